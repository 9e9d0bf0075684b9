/*
 * Runs a test against two live processes: SetUp starts the service and creates its account,
 * startApp later starts the app with the service's address in its environment, and TearDown
 * expects a clean exit. What the app sent is checked from the service's side, by fetching the
 * journal and picking entries by command.
 */
#include "CloudAppJourney.h"

#include <chrono>

#include "LoopbackClient.h"

namespace kvtest {

using core::Value;

std::vector<std::string> plainsIn(const Value& journal, const std::string& command) {
    std::vector<std::string> out;
    // A failed fetch gives a null journal and an unparsable one is no object either, so both count
    // as empty and a polling caller simply tries again.
    if (!journal.is_object() || !journal.contains("entries")) return out;
    for (const auto& e : journal["entries"])
        if (e.value("command", "") == command && e.contains("plain") && e["plain"].is_string())
            out.push_back(e["plain"].get<std::string>());
    return out;
}

std::vector<std::string> plainsAtLeast(const std::function<Value()>& journal, const std::string& command, size_t n) {
    // The result of the wait is dropped: after 8 seconds the caller gets what there is, which may
    // be fewer than n.
    waitFor([&] { return plainsIn(journal(), command).size() >= n; }, std::chrono::seconds(8));
    return plainsIn(journal(), command);
}

CloudAppJourney::CloudAppJourney(std::string account, std::string password, std::string nickname)
    : mAccount(std::move(account)), mPassword(std::move(password)), mNickname(std::move(nickname)) {}

void CloudAppJourney::SetUp() {
    std::string why;
    cloud = CloudProcess::start(tmp.path() + "/cloud", &why);
    ASSERT_TRUE(cloud) << why;
    admin = std::make_unique<httplib::Client>("127.0.0.1", cloud->port());
    adminPost("/_admin/accounts", {{"account", mAccount}, {"password", mPassword}, {"type", 3}, {"nickname", mNickname}});
}

void CloudAppJourney::TearDown() {
    // Null when the test did not call startApp or the start failed.
    if (app) {
        EXPECT_EQ(app->quit(), 0);
    }
}

void CloudAppJourney::startApp(const std::map<std::string, std::string>& extra) {
    AppProcess::Options o;
    o.home = tmp.path() + "/home";
    o.env = cloud->env();
    o.env["KALVERNO_LAN_HTTP_PORT"] = "127.0.0.1:0";
    o.env["KALVERNO_LAN_SSDP_PORT"] = "0";
    o.env["KALVERNO_DEVICE_WIFI_INTERFACE"] = "lo";
    // Last, so that a test's own settings win over those above.
    for (const auto& [k, v] : extra) o.env[k] = v;
    std::string why;
    app = AppProcess::start(o, &why);
    ASSERT_TRUE(app) << why;
    for (const Value& command : {Value{{"cmd", "network"}, {"status", "wifi"}},
                                 // past the start-up network checks
                                 Value{{"cmd", "advance"}, {"seconds", 5}}}) {
        const Value answer = app->ask(command);
        ASSERT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
    }
}

void CloudAppJourney::adminPost(const std::string& path, const Value& body) {
    auto r = admin->Post(path.c_str(), body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << path << " " << body.dump().substr(0, 200) << " -> " << (r ? r->status : -1);
    // Here a 200 is not enough: the answer carries its own status, and a missing one reads as -1
    // and fails.
    if (path == "/_admin/file") {
        ASSERT_EQ(Value::parse(r->body, nullptr, false).value("status", -1), 0) << body.dump().substr(0, 200);
    }
}

Value CloudAppJourney::journal() {
    auto r = admin->Get("/_admin/journal");
    return r ? Value::parse(r->body, nullptr, false) : Value();
}

}  // namespace kvtest
