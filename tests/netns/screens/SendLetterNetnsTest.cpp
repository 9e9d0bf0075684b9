// The send picker's letter in the running application, between two network namespaces: kalverno
// (headless, manual clock) in one with a received file, a kalverno-lan peer in the other. The file
// is chosen in the explorer and the picker is tapped on the peer: the picker folds into the
// letter, and while it flies the rows and the back strip take no taps and the peer hears nothing;
// once it has flown the conversation opens and the peer gets one offer of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "AppProcess.h"
#include "Netns.h"
#include "NetnsEvents.h"
#include "platform/foundation/FileManager.h"

namespace {

using namespace std::chrono_literals;

using kvtest::events;

// The views of a dump whose layer holds layers of its own (the folding paper), with the keys of
// the animations running on them.
struct Paper {
    size_t views = 0;
    std::vector<std::string> animations;
};

void collectLayers(const core::Value& layers, std::vector<std::string>& keys) {
    for (const auto& l : layers) {
        if (l.contains("animations"))
            for (const auto& k : l["animations"]) keys.push_back(k.get<std::string>());
        if (l.contains("sublayers")) collectLayers(l["sublayers"], keys);
    }
}

Paper paperIn(const core::Value& view) {
    Paper p;
    std::function<void(const core::Value&)> walk = [&](const core::Value& v) {
        if (v.contains("layers") && !v.value("hidden", false)) {
            ++p.views;
            collectLayers(v["layers"], p.animations);
            if (v.contains("animations"))
                for (const auto& k : v["animations"]) p.animations.push_back(k.get<std::string>());
        }
        if (v.contains("subviews"))
            for (const auto& s : v["subviews"]) walk(s);
    };
    walk(view);
    return p;
}

bool has(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(SendLetterNetns, TheLetterFliesBeforeTheOfferReachesThePeer) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string appHome = pair->makeHome(0), peerHome = pair->makeHome(1);
    kvtest::AppProcess::Options o;
    o.home = appHome + "/home";
    const std::string received = o.home + "/Documents/Kalverno/Cache/Spider/Home/txt";
    core::files::createDirectory(received, true);
    const std::string body(2000, 'l');
    core::files::writeFile(received + "/letter.txt", body.data(), body.size());
    std::map<std::string, std::string> env{{"KALVERNO_UI_RESOURCES_DIR", KV_BINARY_DIR "/resources/pictures"}};
    auto* appProcess = pair->spawn(0, kvtest::AppProcess::argv(o), env);
    std::string why;
    auto app = kvtest::AppProcess::attach(*appProcess, o, &why);
    ASSERT_TRUE(app) << why << appProcess->errorOutput();

    const std::string defaults = R"({"userDevNickName":"PeerBox"})";
    core::files::createDirectory(peerHome + "/Library/Preferences", true);
    core::files::writeFile(peerHome + "/Library/Preferences/UserDefaults.json", defaults.data(), defaults.size());
    auto* peer = pair->spawn(1, {KV_BINARY_DIR "/kalverno-lan", "--home", peerHome, "--accept"});
    ASSERT_TRUE(peer->waitForOutput("\"event\":\"started\"", 20s)) << peer->errorOutput();

    auto ok = [&](const core::Value& command) {
        auto answer = app->ask(command);
        EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump().substr(0, 2000);
        return answer;
    };
    auto waitFor = [&](const core::Value& view, double seconds) {
        return app->ask({{"cmd", "waitFor"}, {"view", view}, {"timeout", seconds}}).value("ok", false);
    };
    auto advance = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.1) ok({{"cmd", "advance"}, {"seconds", 0.1}});
    };
    auto advanceUntil = [&](const core::Value& view, int rounds = 60) {
        for (int i = 0; i < rounds; ++i) {
            if (waitFor(view, 0.5)) return true;
            advance(0.5);
        }
        return false;
    };
    auto png = [&](const std::string& name) {
        core::files::createDirectory(std::string(KV_BINARY_DIR) + "/snapshots");
        ok({{"cmd", "png"}, {"path", std::string(KV_BINARY_DIR) + "/snapshots/" + name + ".png"}});
    };
    auto onStack = [&](const std::string& screen) {
        return ok({{"cmd", "dump"}})["controllers"].dump().find("\"" + screen + "\"") != std::string::npos;
    };

    // The explorer's send mode (which starts with every file chosen), then the send bar. Its
    // count is the number and five blanks (the delete bar's, hidden beneath it, has six).
    ok({{"cmd", "navigate"}, {"screen", "LocalFileViewExplorer"}});
    ASSERT_TRUE(waitFor({{"text", "letter.txt"}}, 20));
    ok({{"cmd", "tap"}, {"view", {{"picture", "transfer_normal.png"}}}});
    advance(0.3);
    ASSERT_TRUE(waitFor({{"picture", "local_transfer_normal.png"}, {"text", "1     "}}, 5))
        << ok({{"cmd", "dump"}}).dump().substr(0, 3000);
    ok({{"cmd", "tap"}, {"view", {{"picture", "local_transfer_normal.png"}}}});
    ASSERT_TRUE(advanceUntil({{"text", "PeerBox"}})) << ok({{"cmd", "dump"}}).dump().substr(0, 3000);
    ASSERT_TRUE(onStack("TransferSendListDevViewPlugController"));
    png("send_letter_picker");
    EXPECT_EQ(paperIn(ok({{"cmd", "dump"}})["tree"]).views, 0u);

    ok({{"cmd", "tap"}, {"view", {{"text", "PeerBox"}}}});
    // The picker is folded: its rows are gone under the paper, whose folds run.
    auto folding = paperIn(ok({{"cmd", "dump"}})["tree"]);
    EXPECT_EQ(folding.views, 1u);
    EXPECT_TRUE(has(folding.animations, "transform2RightBack")) << ::testing::PrintToString(folding.animations);
    EXPECT_FALSE(waitFor({{"text", "PeerBox"}}, 0.1));
    advance(0.3);
    png("send_letter_folding");
    advance(1.2);
    // Turned over: the letter's front, shrinking.
    auto turned = paperIn(ok({{"cmd", "dump"}})["tree"]);
    EXPECT_EQ(turned.views, 1u);
    EXPECT_TRUE(has(turned.animations, "shrink")) << ::testing::PrintToString(turned.animations);
    png("send_letter_front");

    // Taps on the peer's row and on the back strip do nothing while the letter flies.
    ok({{"cmd", "tap"}, {"x", 200}, {"y", 20 + 80}});
    ok({{"cmd", "tap"}, {"x", 20}, {"y", 20 + 240}});
    advance(0.5);
    EXPECT_TRUE(onStack("TransferSendListDevViewPlugController"));
    EXPECT_FALSE(onStack("TransferDevInteractionViewController"));
    EXPECT_EQ(paperIn(ok({{"cmd", "dump"}})["tree"]).views, 1u);
    // Nothing was offered yet: the offer goes only once the letter has flown.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(events(*peer, "offer").empty()) << peer->output();

    ASSERT_TRUE(advanceUntil({{"text", "发送文件"}})) << ok({{"cmd", "dump"}}).dump().substr(0, 3000);
    EXPECT_TRUE(onStack("TransferDevInteractionViewController"));
    EXPECT_EQ(paperIn(ok({{"cmd", "dump"}})["tree"]).views, 0u);
    ASSERT_TRUE(peer->waitForOutput("\"event\":\"offer\"", 30s)) << peer->output();
    auto offers = events(*peer, "offer");
    ASSERT_EQ(offers.size(), 1u);
    ASSERT_EQ(offers[0]["files"].size(), 1u) << offers[0].dump();
    EXPECT_NE(offers[0]["files"][0].value("name", "").find("letter.txt"), std::string::npos) << offers[0].dump();
    ASSERT_TRUE(peer->waitForOutput("\"event\":\"task_end\"", 60s)) << peer->output();
    advance(2);
    png("send_letter_conversation");
    EXPECT_EQ(app->quit(), 0);
}

}  // namespace
