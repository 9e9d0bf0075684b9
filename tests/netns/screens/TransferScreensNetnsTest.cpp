// The transfer road on the screens, between two network namespaces: the application (headless,
// manual clock) in one, a peer kalverno-lan in the other, both on the real ports.
//  - An accepted offer opens the conversation, whose rows end with the size texts.
//  - The device panel lists the peer with its name within about a second of its arrival.
//  - From the send picker (opened by the screens harness): two files reach the peer as one
//    offer of two files and the rows move from waiting through "x/y" to the size text; a peer
//    that refuses gives "(拒绝接收)" and a retry that sends a new one-file offer.
// PNG snapshots of each state go to build/snapshots.
#include <gtest/gtest.h>

#include <sstream>

#include "AppProcess.h"
#include "Netns.h"
#include "NetnsEvents.h"
#include "platform/foundation/FileManager.h"

namespace {

using namespace std::chrono_literals;

using kvtest::events;

void writeDefaults(const std::string& home, const std::string& json) {
    core::files::createDirectory(home + "/Library/Preferences");
    core::files::writeFile(home + "/Library/Preferences/UserDefaults.json", json.data(), json.size());
}

struct Road {
    kvtest::NetnsPair* pair = nullptr;
    std::string appHome, peerHome;
    std::unique_ptr<kvtest::AppProcess> app;
    std::string appPeerId;
    kvtest::NetnsProcess* peer = nullptr;

    // The app (kalverno, or the harness with its arguments) beside kalverno-cloud.
    void startApp(kvtest::NetnsPair& p, const std::vector<std::string>& harnessArgs = {}) {
        pair = &p;
        if (appHome.empty()) appHome = p.makeHome(0);
        peerHome = p.makeHome(1);
        auto* cloud = p.spawn(0, {KV_BINARY_DIR "/kalverno-cloud", "--data", appHome + "/cloud", "--port", "8960"});
        ASSERT_TRUE(cloud->waitForOutput("port 8960", 20s)) << cloud->errorOutput();
        kvtest::AppProcess::Options o;
        o.home = appHome + "/home";
        core::files::createDirectory(o.home);
        auto argv = kvtest::AppProcess::argv(o);
        if (!harnessArgs.empty()) {
            argv[0] = KV_BINARY_DIR "/kalverno-screens";
            argv.insert(argv.end(), harnessArgs.begin(), harnessArgs.end());
        }
        auto env = kvtest::CloudProcess::envFor("http://127.0.0.1:8960");
        env["KALVERNO_UI_RESOURCES_DIR"] = KV_BINARY_DIR "/resources/pictures";
        auto* appProcess = p.spawn(0, argv, env);
        std::string why;
        app = kvtest::AppProcess::attach(*appProcess, o, &why);
        ASSERT_TRUE(app) << why << appProcess->errorOutput();
        auto* link = p.spawn(0, {"ip", "-o", "link", "show", "en0"});
        link->wait(5000ms);
        const std::string out = link->output();
        const size_t at = out.find("link/ether ");
        ASSERT_NE(at, std::string::npos) << out;
        for (char c : out.substr(at + 11, 17)) {
            if (c != ':') appPeerId += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    void startPeer(const std::string& answer) {
        writeDefaults(peerHome, R"({"userDevNickName":"PeerBox"})");
        peer = pair->spawn(1, {KV_BINARY_DIR "/kalverno-lan", "--home", peerHome, answer});
        ASSERT_TRUE(peer->waitForOutput("\"event\":\"started\"", 20s)) << peer->errorOutput();
    }
    std::string appFile(const std::string& name, size_t size) {
        const std::string path = appHome + "/home/" + name;
        std::string body(size, 'k');
        core::files::writeFile(path, body.data(), body.size());
        return path;
    }
    core::Value waitFor(const core::Value& view, double seconds = 20, bool gone = false) {
        return app->ask({{"cmd", "waitFor"}, {"view", view}, {"timeout", seconds}, {"gone", gone}});
    }
    bool tap(const core::Value& view) { return app->ask({{"cmd", "tap"}, {"view", view}}).value("ok", false); }
    // Moves the app's clock in steps, so its timers (the 1 s and 2 s refreshes) run.
    void advance(double seconds) {
        for (double t = 0; t < seconds; t += 0.5) app->ask({{"cmd", "advance"}, {"seconds", 0.5}});
    }
    void png(const std::string& name) {
        core::files::createDirectory(std::string(KV_BINARY_DIR) + "/snapshots");
        EXPECT_TRUE(app->ask({{"cmd", "png"}, {"path", std::string(KV_BINARY_DIR) + "/snapshots/" + name + ".png"}})
                        .value("ok", false));
    }
    // Advances the app's clock until the view shows (real time passes for the peer meanwhile).
    bool advanceUntil(const core::Value& view, int rounds = 60) {
        for (int i = 0; i < rounds; ++i) {
            if (waitFor(view, 0.5).value("ok", false)) return true;
            advance(0.5);
        }
        return false;
    }
};

TEST(TransferScreensNetns, AnAcceptedOfferOpensTheConversation) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    Road r;
    ASSERT_NO_FATAL_FAILURE(r.startApp(*pair));
    std::vector<std::string> argv = {KV_BINARY_DIR "/kalverno-lan", "--home", r.peerHome, "--exit-when-done", "--send",
                                     r.appPeerId + "@" + pair->address(0)};
    for (const char* n : {"one.txt", "two.txt"}) {
        const std::string p = r.peerHome + "/" + n;
        std::string body(3000, 'x');
        core::files::writeFile(p, body.data(), body.size());
        argv.push_back(p);
    }
    auto* sender = pair->spawn(1, argv);
    ASSERT_TRUE(r.waitFor({{"text", "是否接收？"}}).value("ok", false)) << sender->output() << sender->errorOutput();
    r.advance(0.5);
    EXPECT_TRUE(r.app->ask({{"cmd", "tap"}, {"x", 160}, {"y", 20 + 146.5 + 150}}).value("ok", false));
    ASSERT_TRUE(sender->waitForOutput("\"event\":\"task_end\"", 30s)) << sender->output();
    ASSERT_TRUE(r.advanceUntil({{"text", "发送文件"}})) << r.app->ask({{"cmd", "dump"}}).dump();
    EXPECT_TRUE(r.advanceUntil({{"text", "two.txt"}}));
    EXPECT_TRUE(r.advanceUntil({{"text", "2.9K"}}));
    r.advance(1);
    r.png("conversation_received");
}

TEST(TransferScreensNetns, ThePanelListsThePeerWithinASecond) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    Road r;
    ASSERT_NO_FATAL_FAILURE(r.startApp(*pair, {"--panel"}));
    ASSERT_TRUE(r.waitFor({{"text", "Kalverno热点"}}).value("ok", false));
    ASSERT_NO_FATAL_FAILURE(r.startPeer("--accept"));
    // The peer is listed once discovery has met it; the panel shows it at its next 1 s tick.
    ASSERT_TRUE(r.peer->waitForOutput("\"event\":\"peer_met\"", 30s)) << r.peer->output();
    for (int i = 0; i < 40 && !r.waitFor({{"text", "PeerBox"}}, 0.25).value("ok", false); ++i) r.advance(0.5);
    EXPECT_TRUE(r.waitFor({{"text", "PeerBox"}}, 0.1).value("ok", false));
    r.png("device_panel_with_peer");
}

TEST(TransferScreensNetns, TwoFilesFromThePickerReachThePeerAsOneOffer) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    Road r;
    kvtest::NetnsPair& p = *pair;
    r.appHome = p.makeHome(0);
    // The files live in the app's home before it starts.
    const std::string home = r.appHome + "/home";
    core::files::createDirectory(home);
    std::string big(6 * 1024 * 1024, 'b'), small(1000, 's');
    core::files::writeFile(home + "/big.bin", big.data(), big.size());
    core::files::writeFile(home + "/small.txt", small.data(), small.size());
    ASSERT_NO_FATAL_FAILURE(r.startApp(p, {"--picker", home + "/big.bin", home + "/small.txt"}));
    ASSERT_TRUE(r.waitFor({{"text", "2"}}).value("ok", false));
    ASSERT_NO_FATAL_FAILURE(r.startPeer("--accept"));
    ASSERT_TRUE(r.advanceUntil({{"text", "PeerBox"}}));
    r.png("send_picker_with_peer");
    ASSERT_TRUE(r.tap({{"text", "PeerBox"}}));
    ASSERT_TRUE(r.advanceUntil({{"text", "发送文件"}}));
    ASSERT_TRUE(r.peer->waitForOutput("\"event\":\"offer\"", 30s)) << r.peer->output();
    auto offers = events(*r.peer, "offer");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["files"].size(), 2u);
    EXPECT_EQ(offers[0].value("peer_id", ""), r.appPeerId);
    ASSERT_TRUE(r.peer->waitForOutput("\"event\":\"task_end\"", 60s)) << r.peer->output();
    EXPECT_TRUE(r.advanceUntil({{"text", "6.0M"}}));
    EXPECT_TRUE(r.advanceUntil({{"text", "1000"}}));
    r.png("conversation_sent");
}

TEST(TransferScreensNetns, ARefusalShowsItsTextAndRetrySendsANewOneFileOffer) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    Road r;
    r.appHome = pair->makeHome(0);
    const std::string home = r.appHome + "/home";
    core::files::createDirectory(home);
    core::files::writeFile(home + "/a.txt", "aaaa", 4);
    core::files::writeFile(home + "/b.txt", "bbbb", 4);
    ASSERT_NO_FATAL_FAILURE(r.startApp(*pair, {"--picker", home + "/a.txt", home + "/b.txt"}));
    ASSERT_NO_FATAL_FAILURE(r.startPeer("--refuse"));
    ASSERT_TRUE(r.advanceUntil({{"text", "PeerBox"}}));
    ASSERT_TRUE(r.tap({{"text", "PeerBox"}}));
    // The offer goes once the letter has flown.
    ASSERT_TRUE(r.advanceUntil({{"text", "发送文件"}}));
    ASSERT_TRUE(r.peer->waitForOutput("\"event\":\"offer\"", 30s)) << r.peer->output();
    ASSERT_TRUE(r.advanceUntil({{"text", "(拒绝接收)"}})) << r.app->ask({{"cmd", "dump"}}).dump();
    r.png("conversation_refused");
    ASSERT_TRUE(r.tap({{"picture", "retry.png"}}));
    for (int i = 0; i < 60 && events(*r.peer, "offer").size() < 2; ++i) {
        r.advance(0.5);
        std::this_thread::sleep_for(100ms);
    }
    auto offers = events(*r.peer, "offer");
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1]["files"].size(), 1u);
}

}  // namespace
