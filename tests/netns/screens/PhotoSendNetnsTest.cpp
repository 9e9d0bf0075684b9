// The photo send picker on the transfer road, between two network namespaces: the application
// (the screens harness with the device panel, headless, manual clock) with a fixture photo
// library of three photos and two received videos, a peer kalverno-lan in the other namespace.
// The panel's row for the peer opens the picker; everything chosen is copied under the counting
// cover, and the peer is offered the five files in one offer.
#include <gtest/gtest.h>

#include "AppProcess.h"
#include "Netns.h"
#include "NetnsEvents.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace {

using namespace std::chrono_literals;

void writePhoto(const std::string& path, uint8_t shade) {
    core::Bytes rgba(40 * 30 * 4, shade);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    auto jpeg = gfx::Image(40, 30, rgba).encodeJpeg(0.9);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(core::files::writeFile(path, jpeg->data(), jpeg->size()));
}

TEST(PhotoSendNetns, EverythingChosenInThePickerIsOfferedToThePeerAsFiveFiles) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string appHome = pair->makeHome(0), peerHome = pair->makeHome(1);
    const std::string home = appHome + "/home";
    const std::string library = home + "/library";
    const std::string videos = home + "/Documents/Kalverno/Cache/Spider/Home/video";
    core::files::createDirectory(library, true);
    core::files::createDirectory(videos, true);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(writePhoto(library + "/p" + std::to_string(i) + ".jpg", uint8_t(50 + 70 * i)));
    core::files::writeFile(videos + "/one.mp4", "first movie", 11);
    core::files::writeFile(videos + "/two.mov", "second movie", 12);

    auto* cloud = pair->spawn(0, {KV_BINARY_DIR "/kalverno-cloud", "--data", appHome + "/cloud", "--port", "8960"});
    ASSERT_TRUE(cloud->waitForOutput("port 8960", 20s)) << cloud->errorOutput();
    kvtest::AppProcess::Options o;
    o.home = home;
    auto argv = kvtest::AppProcess::argv(o);
    argv[0] = KV_BINARY_DIR "/kalverno-screens";
    argv.push_back("--panel");
    auto env = kvtest::CloudProcess::envFor("http://127.0.0.1:8960");
    env["KALVERNO_UI_RESOURCES_DIR"] = KV_BINARY_DIR "/resources/pictures";
    env["KALVERNO_MEDIA_PHOTO_LIBRARY_DIR"] = library;
    auto* appProcess = pair->spawn(0, argv, env);
    std::string why;
    auto app = kvtest::AppProcess::attach(*appProcess, o, &why);
    ASSERT_TRUE(app) << why << appProcess->errorOutput();
    auto waitFor = [&](const core::Value& view, double seconds) {
        return app->ask({{"cmd", "waitFor"}, {"view", view}, {"timeout", seconds}}).value("ok", false);
    };
    auto advance = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.5) app->ask({{"cmd", "advance"}, {"seconds", 0.5}});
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
        app->ask({{"cmd", "png"}, {"path", std::string(KV_BINARY_DIR) + "/snapshots/" + name + ".png"}});
    };

    const std::string defaults = R"({"userDevNickName":"PeerBox"})";
    core::files::createDirectory(peerHome + "/Library/Preferences");
    core::files::writeFile(peerHome + "/Library/Preferences/UserDefaults.json", defaults.data(), defaults.size());
    auto* peer = pair->spawn(1, {KV_BINARY_DIR "/kalverno-lan", "--home", peerHome, "--accept"});
    ASSERT_TRUE(peer->waitForOutput("\"event\":\"started\"", 20s)) << peer->errorOutput();
    ASSERT_TRUE(advanceUntil({{"text", "PeerBox"}})) << app->ask({{"cmd", "dump"}}).dump();
    ASSERT_TRUE(app->ask({{"cmd", "tap"}, {"view", {{"text", "PeerBox"}}}}).value("ok", false));
    ASSERT_TRUE(advanceUntil({{"text", "选择文件"}}));
    // The grid fills: the take-photo tile, three photos, two videos.
    ASSERT_TRUE(advanceUntil({{"class", "LocalBackupCell"}}));
    advance(1);
    png("photo_send_picker_journey");
    // Select all (the toggle at the right of the bottom bar), then send (the wide button).
    ASSERT_TRUE(app->ask({{"cmd", "tap"}, {"x", 284}, {"y", 20 + 44 + 369 + 23}}).value("ok", false));
    ASSERT_TRUE(waitFor({{"text", "5      "}}, 5)) << app->ask({{"cmd", "dump"}}).dump();
    ASSERT_TRUE(app->ask({{"cmd", "tap"}, {"x", 126}, {"y", 20 + 44 + 369 + 23}}).value("ok", false));
    // The copies are written in real time; the letter flies on the app's clock.
    ASSERT_TRUE(advanceUntil({{"text", "发送文件"}})) << app->ask({{"cmd", "dump"}}).dump();
    ASSERT_TRUE(peer->waitForOutput("\"event\":\"offer\"", 30s)) << peer->output();
    auto offers = kvtest::events(*peer, "offer");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["files"].size(), 5u) << offers[0].dump();
    int jpegs = 0, movies = 0;
    for (auto& f : offers[0]["files"]) {
        const std::string name = f.value("name", "");
        jpegs += name.size() > 4 && name.substr(name.size() - 4) == ".jpg";
        movies += name.find("one.mp4") != std::string::npos || name.find("two.mov") != std::string::npos;
    }
    EXPECT_EQ(jpegs, 3) << offers[0].dump();
    EXPECT_EQ(movies, 2) << offers[0].dump();
    ASSERT_TRUE(peer->waitForOutput("\"event\":\"task_end\"", 60s)) << peer->output();
    advance(2);
    png("photo_send_conversation");
}

}  // namespace
