// The registration screen in the running application, opened by name over the headless socket
// beside kalverno-cloud: the e-mail account is put to the availability query, a taken name is
// told in its bubble, and a wrong code is refused with a new picture fetched.
#include <gtest/gtest.h>

#include <httplib.h>

#include "AppProcess.h"
#include "LoopbackClient.h"
#include "TempHome.h"
#include "platform/foundation/FileManager.h"

TEST(RegistrationJourney, TakenNameAndWrongCodeOverTheSocket) {
    kvtest::TempHome tmp;
    std::string why;
    auto cloud = kvtest::CloudProcess::start(tmp.path() + "/cloud", &why);
    ASSERT_TRUE(cloud) << why;
    httplib::Client admin("127.0.0.1", cloud->port());
    auto made = admin.Post("/_admin/accounts", R"({"account":"taken@b.cn","password":"pw123456","type":1})",
                           "application/json");
    ASSERT_TRUE(made && made->status == 200);
    auto countCalls = [&](const std::string& path, const std::string& m) {
        auto r = admin.Get("/_admin/journal");
        if (!r) return size_t(0);
        auto j = core::Value::parse(r->body, nullptr, false);
        size_t n = 0;
        for (const auto& e : j["entries"])
            if (e["path"] == path && (m.empty() || e["params"].value("m", "") == m)) ++n;
        return n;
    };

    kvtest::AppProcess::Options o;
    o.home = tmp.path() + "/home";
    o.env = cloud->env();
    o.env["KALVERNO_LAN_HTTP_PORT"] = "127.0.0.1:0";
    o.env["KALVERNO_LAN_SSDP_PORT"] = "0";
    auto app = kvtest::AppProcess::start(o, &why);
    ASSERT_TRUE(app) << why;
    auto ok = [&](const core::Value& command) {
        auto answer = app->ask(command);
        EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
        return answer;
    };

    ok({{"cmd", "navigate"}, {"screen", "NetBoxRegisterViewController"}});
    ok({{"cmd", "advance"}, {"seconds", 0.5}});
    ok({{"cmd", "waitFor"}, {"view", {{"text", "注册"}}}});
    ASSERT_TRUE(kvtest::waitFor([&] { return countCalls("/image", "") == 1; }));

    ok({{"cmd", "tap"}, {"view", {{"text", "邮箱或者其他非纯数字用户名"}}}});
    ok({{"cmd", "type"}, {"text", "taken@b.cn"}});
    ok({{"cmd", "key"}, {"key", "return"}});  // on to the nickname: the account is tested
    ok({{"cmd", "waitFor"}, {"view", {{"text", "用户名已存在"}}}});
    // The service notes a request just after answering it: wait for the note, then count.
    EXPECT_TRUE(kvtest::waitFor([&] { return countCalls("/register", "checkBind") >= 1; }));
    EXPECT_EQ(countCalls("/register", "checkBind"), 1u);
    // Back to the account: a free name, then the other fields in turn.
    ok({{"cmd", "tap"}, {"view", {{"text", "taken@b.cn"}}}});
    ok({{"cmd", "type"}, {"text", "x"}});
    ok({{"cmd", "key"}, {"key", "return"}});

    for (const char* text : {"小明", "goodpass9", "goodpass9", "XXXX"}) {
        ok({{"cmd", "type"}, {"text", text}});
        ok({{"cmd", "key"}, {"key", "return"}});  // the code's return registers
    }
    ok({{"cmd", "waitFor"}, {"view", {{"text", "验证码错误"}}}});
    EXPECT_TRUE(kvtest::waitFor([&] { return countCalls("/register", "new") >= 1; }));
    EXPECT_EQ(countCalls("/register", "new"), 1u);
    EXPECT_TRUE(kvtest::waitFor([&] { return countCalls("/image", "") == 2; }));
    const std::string png = std::string(KV_BINARY_DIR) + "/snapshots/registration_journey.png";
    core::files::createDirectory(std::string(KV_BINARY_DIR) + "/snapshots");
    ok({{"cmd", "png"}, {"path", png}});
    EXPECT_TRUE(core::files::exists(png));
    EXPECT_EQ(app->quit(), 0);
}
