// The device card driven headless through kalverno's socket, in a network namespace beside a
// peer kalverno-lan in the other: the name field refuses a 13th character, and a saved name
// reaches the peer in the device introduction ("server_info_req") that the save sends to every
// listed device; an avatar chosen from the photo library and cropped is a 100 x 100 JPEG at the
// own avatar path, and the peer stores the same file after the next introduction. Snapshots of
// the card with the long name, the avatar picker and the crop screen.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "AppProcess.h"
#include "Netns.h"
#include "NetnsEvents.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace {

using namespace std::chrono_literals;
using kvtest::events;

struct CardRoad {
    kvtest::NetnsPair* pair = nullptr;
    std::string appHome, peerHome;
    std::unique_ptr<kvtest::AppProcess> app;
    kvtest::NetnsProcess* peer = nullptr;

    void start(kvtest::NetnsPair& p, const std::map<std::string, std::string>& settings = {}) {
        pair = &p;
        appHome = p.makeHome(0);
        peerHome = p.makeHome(1);
        auto* cloud = p.spawn(0, {KV_BINARY_DIR "/kalverno-cloud", "--data", appHome + "/cloud", "--port", "8960"});
        ASSERT_TRUE(cloud->waitForOutput("port 8960", 20s)) << cloud->errorOutput();
        kvtest::AppProcess::Options o;
        o.home = appHome + "/home";
        core::files::createDirectory(o.home);
        auto env = kvtest::CloudProcess::envFor("http://127.0.0.1:8960");
        env["KALVERNO_UI_RESOURCES_DIR"] = KV_BINARY_DIR "/resources/pictures";
        for (const auto& [k, v] : settings) env[k] = v;
        auto* process = p.spawn(0, kvtest::AppProcess::argv(o), env);
        std::string why;
        app = kvtest::AppProcess::attach(*process, o, &why);
        ASSERT_TRUE(app) << why << process->errorOutput();
        peer = p.spawn(1, {KV_BINARY_DIR "/kalverno-lan", "--home", peerHome, "--accept"});
        ASSERT_TRUE(peer->waitForOutput("\"event\":\"started\"", 20s)) << peer->errorOutput();
    }
    core::Value ask(const core::Value& c) { return app->ask(c); }
    bool tapAt(double x, double y) { return ask({{"cmd", "tap"}, {"x", x}, {"y", y}}).value("ok", false); }
    bool shows(const core::Value& view) {
        return ask({{"cmd", "waitFor"}, {"view", view}, {"timeout", 0.5}}).value("ok", false);
    }
    void advance(double seconds) {
        for (double t = 0; t < seconds; t += 0.5) ask({{"cmd", "advance"}, {"seconds", 0.5}});
    }
    void png(const std::string& name) {
        core::files::createDirectory(std::string(KV_BINARY_DIR) + "/snapshots");
        EXPECT_TRUE(ask({{"cmd", "png"}, {"path", std::string(KV_BINARY_DIR) + "/snapshots/" + name + ".png"}})
                        .value("ok", false));
    }
    // The card is page 0 of the side menu: the menu button, then the first row.
    void openCard() {
        advance(5);  // past the start-up network checks
        ASSERT_TRUE(tapAt(22, 20 + 22));
        advance(0.5);
        ASSERT_TRUE(tapAt(100, 20 + 20));
        advance(0.5);
        ASSERT_TRUE(shows({{"text", "名片"}})) << ask({{"cmd", "dump"}}).dump();
    }
    // Taps the save key until the peer heard an introduction whose name is name (the app lists
    // the peer only once discovery met it, in real time).
    core::Value saveUntilThePeerHears(const std::function<bool(const core::Value&)>& wanted) {
        for (int round = 0; round < 20; ++round) {
            tapAt(289, 20 + 22);
            advance(0.5);
            for (int i = 0; i < 10; ++i) {
                for (const auto& e : events(*peer, "device_info"))
                    if (wanted(e)) return e;
                std::this_thread::sleep_for(100ms);
            }
            // The save opened the side menu; back to the card for the next round.
            tapAt(100, 20 + 20);
            advance(0.5);
        }
        return {};
    }
};

TEST(DeviceCardNetns, ASavedNameReachesThePeerAndAThirteenthCharacterIsRefused) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    CardRoad r;
    ASSERT_NO_FATAL_FAILURE(r.start(*pair));
    ASSERT_TRUE(r.peer->waitForOutput("\"event\":\"peer_met\"", 30s)) << r.peer->output();
    ASSERT_NO_FATAL_FAILURE(r.openCard());

    // The name field: twelve characters are taken, the thirteenth is not.
    ASSERT_TRUE(r.tapAt(205, 20 + 44 + 190));
    for (int i = 0; i < 40; ++i) r.ask({{"cmd", "key"}, {"key", "backspace"}});  // the preset name
    ASSERT_TRUE(r.ask({{"cmd", "type"}, {"text", "NewName12345"}}).value("ok", false));
    ASSERT_TRUE(r.ask({{"cmd", "type"}, {"text", "6"}}).value("ok", false));
    EXPECT_TRUE(r.shows({{"text", "NewName12345"}})) << r.ask({{"cmd", "dump"}}).dump();
    EXPECT_FALSE(r.shows({{"text", "NewName123456"}}));
    r.png("device_card_twelve_characters");
    for (int i = 0; i < 5; ++i) r.ask({{"cmd", "key"}, {"key", "backspace"}});
    ASSERT_TRUE(r.shows({{"text", "NewName"}}));

    const core::Value heard =
        r.saveUntilThePeerHears([](const core::Value& e) { return e.value("name", "") == "NewName"; });
    ASSERT_FALSE(heard.is_null()) << r.peer->output();
    const auto met = events(*r.peer, "peer_met");
    ASSERT_FALSE(met.empty());
    EXPECT_EQ(heard.value("peer_id", ""), met[0].value("peer_id", ""));
    EXPECT_EQ(heard.value("product_id", 0), 25);
    // The side menu's first row carries the new name.
    EXPECT_TRUE(r.shows({{"text", "NewName"}}));
}

TEST(DeviceCardNetns, ACroppedLibraryPhotoBecomesTheAvatarThatThePeerStores) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    CardRoad r;
    // The phone's photo library: two photos.
    const std::string library = pair->makeHome(0) + "-library";
    core::files::createDirectory(library);
    for (int i = 0; i < 2; ++i) {
        core::Bytes rgba(size_t(240 * 180 * 4), uint8_t(60 + 90 * i));
        auto jpeg = gfx::Image(240, 180, rgba).encodeJpeg(0.9);
        ASSERT_TRUE(jpeg);
        core::files::writeFile(library + "/photo" + std::to_string(i) + ".jpg", jpeg->data(), jpeg->size());
    }
    ASSERT_NO_FATAL_FAILURE(r.start(*pair, {{"KALVERNO_MEDIA_PHOTO_LIBRARY_DIR", library}}));
    ASSERT_TRUE(r.peer->waitForOutput("\"event\":\"peer_met\"", 30s)) << r.peer->output();
    ASSERT_NO_FATAL_FAILURE(r.openCard());

    // The avatar opens the picker; a photo opens the crop screen; its save writes the avatar.
    ASSERT_TRUE(r.tapAt(160, 20 + 44 + 77));
    r.advance(0.5);
    ASSERT_TRUE(r.shows({{"text", "选择相片"}})) << r.ask({{"cmd", "dump"}}).dump();
    bool tiles = false;
    for (int i = 0; i < 20 && !tiles; ++i) {
        tiles = r.shows({{"class", "UIImageViewAdditions"}});
        r.advance(0.5);
    }
    ASSERT_TRUE(tiles) << r.ask({{"cmd", "dump"}}).dump();
    r.png("avatar_picker_journey");
    // The first tile: below the section's 60-point header, in the first of the 77-point rows.
    ASSERT_TRUE(r.tapAt(40, 20 + 44 + 60 + 38));
    bool cropping = false;
    for (int i = 0; i < 40 && !cropping; ++i) {
        r.advance(0.25);
        cropping = r.shows({{"text", "编辑名片"}});
    }
    ASSERT_TRUE(cropping) << r.ask({{"cmd", "dump"}}).dump();
    r.advance(0.5);  // the push has ended
    r.png("avatar_crop_journey");
    ASSERT_TRUE(r.tapAt(289, 20 + 22));
    r.advance(1);
    ASSERT_TRUE(r.shows({{"text", "名片"}}));

    const auto met = events(*r.peer, "peer_met");
    ASSERT_FALSE(met.empty());
    const std::string appId = met[0].value("peer_id", "");
    const std::string avatar = r.appHome + "/home/Documents/Kalverno/Cache/Spider/Avatar/" + appId;
    auto written = gfx::Image::loadFromFile(avatar);
    ASSERT_TRUE(written) << avatar;
    EXPECT_EQ(written->width(), 100);
    EXPECT_EQ(written->height(), 100);
    auto bytes = core::files::readFile(avatar);
    ASSERT_TRUE(bytes);
    EXPECT_EQ((*bytes)[0], 0xFF);  // a JPEG
    EXPECT_EQ((*bytes)[1], 0xD8);

    // The next introduction carries it; the peer stores the same bytes under the app's id.
    const core::Value heard = r.saveUntilThePeerHears(
        [&](const core::Value& e) { return e.value("avatar_bytes", int64_t(0)) == int64_t(bytes->size()); });
    ASSERT_FALSE(heard.is_null()) << r.peer->output();
    EXPECT_EQ(heard.value("peer_id", ""), appId);
    auto stored = core::files::readFile(heard.value("avatar_path", ""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, *bytes);
}

}  // namespace
