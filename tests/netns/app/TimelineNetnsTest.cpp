// The home timeline of the running application with both of its sources: kalverno (headless,
// manual clock) beside kalverno-cloud in one namespace, a kalverno-lan peer in the other. Files
// the peer sent and the app accepted are stored tasks the timeline shows at a pull, logged out;
// after the login the account's batches are merged with them newest first; one delete takes a
// cloud batch and a LAN task in one request to the service and removes the task from the transfer
// database; the logout keeps the LAN rows and drops the cloud rows.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "AppProcess.h"
#include "CloudAppJourney.h"
#include "HostCommands.h"
#include "LoopbackClient.h"
#include "Netns.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace {

using namespace std::chrono_literals;
using core::Value;

constexpr int kCloudPort = 8960;
constexpr const char* kName = "tl-peer";
constexpr const char* kPassword = "tl-peer-pw";
constexpr const char* kNick = "Lan和云";

// Runs fn on a thread of its own that has entered the network namespace (the namespace is a
// thread's own), so that the test reaches the service on that namespace's loopback.
template <typename F>
bool inNamespace(const std::string& ns, F fn) {
    bool entered = false;
    std::thread t([&] {
        entered = kvtest::enterNetns(ns);
        if (entered) fn();
    });
    t.join();
    return entered;
}

struct TimelineNetns : ::testing::Test, kvtest::HostCommands<TimelineNetns> {
    std::unique_ptr<kvtest::NetnsPair> pair;
    std::string appHome, peerHome, appPeerId;
    std::unique_ptr<kvtest::AppProcess> app;
    kvtest::NetnsProcess* appProcess = nullptr;

    void TearDown() override {
        if (app) {
            EXPECT_EQ(app->quit(), 0);
        }
    }

    // ---- the service, on the app's namespace's loopback ----
    Value admin(const std::string& path, const Value& body = Value()) {
        Value answer;
        EXPECT_TRUE(inNamespace(pair->name(0), [&] {
            httplib::Client c("127.0.0.1", kCloudPort);
            c.set_connection_timeout(5);
            auto r = body.is_null() ? c.Get(path.c_str()) : c.Post(path.c_str(), body.dump(), "application/json");
            if (r && r->status == 200) answer = Value::parse(r->body, nullptr, false);
        }));
        EXPECT_TRUE(answer.is_object()) << path;
        return answer;
    }
    Value journal() { return admin("/_admin/journal"); }
    std::vector<std::string> plainsOf(const std::string& command) { return kvtest::plainsIn(journal(), command); }
    std::vector<std::string> plainsAtLeast(const std::string& command, size_t n) {
        return kvtest::plainsAtLeast([this] { return journal(); }, command, n);
    }

    // ---- the programs ----
    void start() {
        std::string why;
        pair = kvtest::NetnsPair::create(&why);
        if (!pair) GTEST_SKIP() << "network namespaces cannot be made here (" << why << "); this test needs root and iproute2";
        appHome = pair->makeHome(0);
        peerHome = pair->makeHome(1);
        auto* cloud = pair->spawn(0, {KV_BINARY_DIR "/kalverno-cloud", "--data", appHome + "/cloud", "--port",
                                      std::to_string(kCloudPort)});
        ASSERT_TRUE(cloud->waitForOutput("port " + std::to_string(kCloudPort), 20s)) << cloud->errorOutput();
        ASSERT_EQ(admin("/_admin/accounts", {{"account", kName}, {"password", kPassword}, {"type", 3}, {"nickname", kNick}})
                      .value("userid", "")
                      .empty(),
                  false);
        ASSERT_NO_FATAL_FAILURE(startApp());
        // The app's peer id is its Wi-Fi MAC address (en0 of its namespace), without colons.
        std::string link;
        ASSERT_EQ(pair->run(0, {"ip", "-o", "link", "show", "en0"}, &link), 0) << link;
        const size_t at = link.find("link/ether ");
        ASSERT_NE(at, std::string::npos) << link;
        for (char c : link.substr(at + 11, 17))
            if (c != ':') appPeerId += char(std::tolower(static_cast<unsigned char>(c)));
    }
    // kalverno in the first namespace, on its home, ready for the cloud.
    void startApp() {
        kvtest::AppProcess::Options o;
        o.home = appHome + "/home";
        core::files::createDirectory(o.home);
        auto env = kvtest::CloudProcess::envFor("http://127.0.0.1:" + std::to_string(kCloudPort));
        env["KALVERNO_UI_RESOURCES_DIR"] = KV_BINARY_DIR "/resources/pictures";
        appProcess = pair->spawn(0, kvtest::AppProcess::argv(o), env);
        std::string why;
        app = kvtest::AppProcess::attach(*appProcess, o, &why);
        ASSERT_TRUE(app) << why << appProcess->errorOutput();
        ok({{"cmd", "network"}, {"status", "wifi"}});
        advance(5);  // past the start-up network checks
    }
    void quitApp() {
        app->quit();
        app.reset();
        EXPECT_EQ(appProcess->wait(10000ms), 0) << appProcess->errorOutput();
    }
    // The peer (a computer) sends one file; the app's card is accepted and the task ends.
    void receive(const std::string& name, const std::string& body) {
        const std::string path = peerHome + "/" + name;
        core::files::writeFile(path, body.data(), body.size());
        auto* sender = pair->spawn(1, {KV_BINARY_DIR "/kalverno-lan", "--home", peerHome, "--product", "24",
                                       "--exit-when-done", "--send", appPeerId + "@" + pair->address(0), path});
        ASSERT_TRUE(waitFor({{"text", "的1个文件"}}, 20)) << sender->output() << sender->errorOutput();
        advance(0.3);
        // The accept button of the card at rest (y 146.5 under the status bar).
        ok({{"cmd", "tap"}, {"x", 160}, {"y", 20 + 146.5 + 150}});
        ASSERT_TRUE(sender->waitForOutput("\"event\":\"task_end\"", 30s)) << sender->output() << sender->errorOutput();
        ASSERT_TRUE(waitFor({{"class", "TransferAlertView"}}, 5, true));
        ASSERT_EQ(sender->wait(10000ms), 0);
    }

    // ---- the screens ----
    // The top edge of the highest view that matches (-1 when none shows).
    double topOf(const Value& query) {
        double top = -1;
        for (const auto& v : views(query)) {
            const double y = v["frame"][1].get<double>();
            if (top < 0 || y < top) top = y;
        }
        return top;
    }
    // The list pulled down past its header and let go: the timeline reads its sources again.
    void pullToRefresh() {
        ok({{"cmd", "swipe"}, {"from", {160, 120}}, {"to", {160, 300}}, {"seconds", 0.4}});
        advance(1);
    }
    void logIn() {
        // The logo button lies over the middle of the title: a finger finds the title beside it.
        ok({{"cmd", "tap"}, {"x", 90}, {"y", 42}});
        advance(0.5);
        ASSERT_TRUE(waitFor({{"picture", "login_l.png"}}));
        for (auto [y, text] : {std::pair<double, const char*>{95, kName}, {144, kPassword}}) {
            ok({{"cmd", "tap"}, {"x", 200}, {"y", y}});
            ok({{"cmd", "type"}, {"text", text}});
        }
        tap({{"picture", "login_l.png"}});
        ASSERT_TRUE(waitFor({{"picture", "login_l.png"}}, 15, true));
        advance(0.6);  // the login is told half a second after the screen left
    }
    // The side menu's page.
    void openPage(const std::string& title) {
        tap({{"picture", "main_menu_normal.png"}, {"index", 0}});
        advance(0.5);
        tap({{"text", title}, {"index", 0}});
        advance(0.5);
    }
};

TEST_F(TimelineNetns, ReceivedFilesAndCloudBatchesInOneOrderOneDeleteForBothAndTheLogoutKeepsTheLanRows) {
    ASSERT_NO_FATAL_FAILURE(start());
    if (!pair) return;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // A memo an hour ahead and two recordings an hour and two behind the files the peer sends.
    admin("/_admin/timeline",
          {{"account", kName},
           {"batches",
            {{{"batch_id", "MEMO"}, {"class", "memo"}, {"batch_time", now + 3600}, {"attrs", {{"memo_content", "云上的便签"}}}},
             {{"batch_id", "REC1"}, {"class", "audio"}, {"batch_time", now - 3600}, {"attrs", {{"path", "/录音/Record_1.aac"}}}},
             {{"batch_id", "REC2"}, {"class", "audio"}, {"batch_time", now - 7200}, {"attrs", {{"path", "/录音/Record_2.aac"}}}}}}});
    gfx::Image image(96, 64);
    for (size_t i = 0; i + 3 < image.pixels().size(); i += 4) {
        image.rgba()[i] = uint8_t(i / 4 % 96 * 2);
        image.rgba()[i + 1] = 90;
        image.rgba()[i + 2] = 200;
        image.rgba()[i + 3] = 255;
    }
    const auto jpeg = *image.encodeJpeg(0.9);
    ASSERT_NO_FATAL_FAILURE(receive("photo.jpg", std::string(jpeg.begin(), jpeg.end())));
    ASSERT_NO_FATAL_FAILURE(receive("notes.txt", "milk, bread"));

    // An accepted offer opened the conversation with the peer; back on the timeline, logged out,
    // the stored tasks are read at a pull and the cloud is not asked.
    ASSERT_TRUE(waitFor({{"text", "notes.txt"}}));
    tap({{"picture", "setting_back_normal.png"}});
    advance(0.6);
    ASSERT_TRUE(waitFor({{"text", "未登录"}}));
    EXPECT_EQ(found({{"class", "SpiderRegularFileCell"}}), 0u);
    pullToRefresh();
    ASSERT_TRUE(waitFor({{"class", "SpiderRegularFileCell"}}));
    EXPECT_EQ(found({{"class", "SpiderSingleImageCell"}}), 1u);
    EXPECT_TRUE(plainsOf("list_batch_req").empty());

    // After the login: the memo above both tasks, the recordings below them.
    ASSERT_NO_FATAL_FAILURE(logIn());
    ASSERT_TRUE(waitFor({{"text", "云上的便签"}}));
    EXPECT_EQ(plainsAtLeast("list_batch_req", 1).size(), 1u);
    advance(0.5);
    EXPECT_LT(topOf({{"class", "MemoCell"}}), topOf({{"class", "SpiderSingleImageCell"}}));
    EXPECT_LT(topOf({{"class", "MemoCell"}}), topOf({{"class", "SpiderRegularFileCell"}}));
    png("timeline_journey_cloud_and_lan");

    // Delete mode from the bottom bar: the text file's task near the top and a recording at the
    // end of the list, one question, one request naming the batch; the task goes once the cloud
    // has answered.
    ok({{"cmd", "swipe"}, {"from", {160, 470}}, {"to", {160, 380}}, {"seconds", 0.2}});
    advance(0.5);
    tap({{"picture", "fp_bottom_delete_btn.png"}});
    advance(0.5);
    ASSERT_TRUE(waitFor({{"text", "请选择要删除的项目"}}));
    // The text file's row may lie under the bar: the list is moved slowly until it is above.
    auto rows = views({{"class", "SpiderRegularFileCell"}});
    ASSERT_EQ(rows.size(), 1u);
    const double below = rows[0]["frame"][1].get<double>() + rows[0]["frame"][3].get<double>() - 420;
    if (below > 0) {
        ok({{"cmd", "swipe"}, {"from", {160, 360}}, {"to", {160, 360 - below}}, {"seconds", 1.5}, {"steps", 30}});
        advance(1);
    }
    EXPECT_NE(ok({{"cmd", "tap"}, {"view", {{"class", "SpiderRegularFileCell"}}}})["hit"].value("class", ""), "Button");
    ok({{"cmd", "swipe"}, {"from", {160, 400}}, {"to", {160, 100}}, {"seconds", 0.5}});
    advance(2);
    ASSERT_TRUE(waitFor({{"class", "RecordCell"}}));
    EXPECT_LT(topOf({{"class", "SpiderSingleImageCell"}}), topOf({{"class", "RecordCell"}}));
    EXPECT_TRUE(waitFor({{"text", "没有更多可加载了"}}));
    png("timeline_journey_cloud_and_lan_end");
    tap({{"class", "RecordCell"}, {"index", 0}});
    tap({{"picture", "fp_delete_normal.png"}});
    ASSERT_TRUE(waitFor({{"text", "确定要删除这2项吗？"}}));
    advance(0.3);
    png("timeline_journey_delete_question");
    tap({{"text", "确定"}});
    ASSERT_TRUE(waitFor({{"class", "SpiderRegularFileCell"}}, 10, true));
    const auto commits = plainsAtLeast("commit_batch_req", 1);
    ASSERT_EQ(commits.size(), 1u);
    const bool first = commits[0].find("batch_id=\"REC1\"") != std::string::npos;
    const bool second = commits[0].find("batch_id=\"REC2\"") != std::string::npos;
    EXPECT_NE(first, second) << commits[0];  // the one recording chosen, and only it
    EXPECT_EQ(commits[0].find("MEMO"), std::string::npos);
    EXPECT_EQ(found({{"class", "RecordCell"}}), 1u);
    EXPECT_TRUE(waitFor({{"text", "QuorelKalverno"}}));
    // A pull reads both sources again: the task is gone from the transfer database too.
    pullToRefresh();
    EXPECT_GE(plainsAtLeast("list_batch_req", 2).size(), 2u);
    advance(1);
    EXPECT_TRUE(waitFor({{"class", "SpiderSingleImageCell"}}));
    EXPECT_EQ(found({{"class", "SpiderRegularFileCell"}}), 0u);
    EXPECT_EQ(found({{"class", "RecordCell"}}), 1u);
    EXPECT_TRUE(core::files::exists(appHome + "/home/Documents/Kalverno/Cache/Spider/Home/image/photo.jpg"));

    // The logout in the settings: the cloud rows go, the picture the peer sent stays.
    openPage("设置");
    tap({{"text", kNick}});
    ASSERT_TRUE(waitFor({{"text", "是否注销？"}}));
    tap({{"text", "注销"}});
    advance(0.6);
    openPage("首页");
    ASSERT_TRUE(waitFor({{"text", "未登录"}}));
    EXPECT_TRUE(waitFor({{"class", "SpiderSingleImageCell"}}));
    EXPECT_EQ(found({{"class", "MemoCell"}}), 0u);
    EXPECT_EQ(found({{"class", "RecordCell"}}), 0u);
    EXPECT_TRUE(waitFor({{"text", "没有更多可加载了"}}));
    png("timeline_journey_logged_out_lan_row");

    // The stored tasks outlive the app: started again, the timeline shows the picture's task at
    // once, and the deleted one stays gone from the transfer database.
    quitApp();
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitFor({{"class", "SpiderSingleImageCell"}}));
    EXPECT_TRUE(waitFor({{"text", "photo.jpg"}}));
    EXPECT_EQ(found({{"class", "SpiderRegularFileCell"}}), 0u);
    EXPECT_EQ(found({{"text", "未登录"}}), 1u);
}

}  // namespace
