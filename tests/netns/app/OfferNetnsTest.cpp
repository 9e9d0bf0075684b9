// Incoming offers between namespaces: kalverno (headless, manual clock) beside kalverno-cloud in
// one namespace, kalverno-lan peers in the other. The card shows what the peer offers; accepting
// writes the files under their category folders; no answer refuses at 15.0 s of the app's clock
// and the peer hears the refusal; with transfers switched off the peer is refused and no card
// comes; with the vibrate setting on, one offer is one vibration.
#include <gtest/gtest.h>

#include <sstream>

#include "AppProcess.h"
#include "Netns.h"
#include "NetnsEvents.h"
#include "platform/foundation/FileManager.h"

namespace {

using namespace std::chrono_literals;

using kvtest::events;

// What the offer tests share: the app in namespace 0 and the home folder of a peer in namespace 1.
// start must have succeeded before the other methods are used, because they rely on the pair, the
// paths, the peer id and the app that it sets.
struct Scene {
    kvtest::NetnsPair* pair = nullptr;
    std::string appHome, peerHome;
    std::unique_ptr<kvtest::AppProcess> app;
    std::string appPeerId;

    // The app (with its defaults file, when given) and a peer that has met it.
    void start(kvtest::NetnsPair& p, const std::string& userDefaults = {}) {
        // A failed ASSERT in here leaves only start, not the test that called it, which is why the
        // tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        pair = &p;
        appHome = p.makeHome(0);
        peerHome = p.makeHome(1);
        auto* cloud = p.spawn(0, {KV_BINARY_DIR "/kalverno-cloud", "--data", appHome + "/cloud", "--port", "8960"});
        // The app is given this port in its environment, so the service must be listening before
        // the app is spawned.
        ASSERT_TRUE(cloud->waitForOutput("port 8960", 20s)) << cloud->errorOutput();
        kvtest::AppProcess::Options o;
        o.home = appHome + "/home";
        core::files::createDirectory(o.home + "/Library/Preferences");
        // The defaults file has to be on the disk before the spawn below, so that the app finds it
        // when it starts.
        if (!userDefaults.empty()) {
            core::files::writeFile(o.home + "/Library/Preferences/UserDefaults.json", userDefaults.data(),
                                   userDefaults.size());
        }
        auto env = kvtest::CloudProcess::envFor("http://127.0.0.1:8960");
        env["KALVERNO_UI_RESOURCES_DIR"] = KV_BINARY_DIR "/resources/pictures";
        auto* appProcess = p.spawn(0, kvtest::AppProcess::argv(o), env);
        std::string why;
        app = kvtest::AppProcess::attach(*appProcess, o, &why);
        ASSERT_TRUE(app) << why << appProcess->errorOutput();
        // The app's peer id is its Wi-Fi MAC address (en0 of its namespace), without colons.
        auto* link = p.spawn(0, {"ip", "-o", "link", "show", "en0"});
        link->wait(5000ms);
        const std::string out = link->output();
        const size_t at = out.find("link/ether ");
        ASSERT_NE(at, std::string::npos) << out << link->errorOutput();
        // Skips the 11 characters of "link/ether " and takes the 17 of the address; dropping five
        // colons leaves the 12 that are checked below.
        for (char c : out.substr(at + 11, 17)) {
            if (c != ':') appPeerId += char(std::tolower(static_cast<unsigned char>(c)));
        }
        ASSERT_EQ(appPeerId.size(), 12u);
    }
    // A computer (product 24) offers the files.
    kvtest::NetnsProcess* offer(const std::vector<std::string>& names) {
        // The target is written as peer id, @ and IP address. The sender ends by itself when the
        // transfer is done, so every offer is a new process.
        std::vector<std::string> argv = {KV_BINARY_DIR "/kalverno-lan", "--home", peerHome, "--product", "24",
                                         "--exit-when-done", "--send", appPeerId + "@" + pair->address(0)};
        for (const auto& n : names) {
            const std::string path = peerHome + "/" + n;
            // The content of a file is its own name, which lets a test recognise a received file
            // by reading it back.
            core::files::writeFile(path, n.data(), n.size());
            argv.push_back(path);
        }
        return pair->spawn(1, argv);
    }
    // Hands back the whole answer; a caller must read its "ok" to learn whether the view came, or
    // went when gone is set.
    core::Value waitFor(const core::Value& view, double seconds = 20, bool gone = false) {
        return app->ask({{"cmd", "waitFor"}, {"view", view}, {"timeout", seconds}, {"gone", gone}});
    }
    // Builds the path only; the file need not exist, so it also serves to check that nothing was
    // written.
    std::string received(const std::string& category, const std::string& name) const {
        return appHome + "/home/Documents/Kalverno/Cache/Spider/Home/" + category + "/" + name;
    }
};

TEST(OfferNetns, AcceptedFilesLandInTheirCategoryFolders) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    Scene s;
    ASSERT_NO_FATAL_FAILURE(s.start(*pair));
    auto* sender = s.offer({"photo.jpg", "song.mp3", "notes.txt"});
    ASSERT_TRUE(s.waitFor({{"text", "的3个文件"}}).value("ok", false)) << sender->output() << sender->errorOutput();
    EXPECT_TRUE(s.waitFor({{"text", "是否接收？"}}, 1).value("ok", false));
    EXPECT_TRUE(s.waitFor({{"text", "PC"}}, 1).value("ok", false));
    EXPECT_TRUE(s.waitFor({{"picture", "transfer_to_pc.png"}}, 1).value("ok", false));
    // The app's clock is moved by hand, so the card does not finish its slide until time is
    // advanced. Without this step the tap below could miss the button.
    s.app->ask({{"cmd", "advance"}, {"seconds", 0.3}});
    const std::string png = std::string(KV_BINARY_DIR) + "/snapshots/offer_card_from_peer.png";
    core::files::createDirectory(std::string(KV_BINARY_DIR) + "/snapshots");
    EXPECT_TRUE(s.app->ask({{"cmd", "png"}, {"path", png}}).value("ok", false));
    // The accept button: on the card at (23, 129, 274, 43), the card at rest at y 146.5 under
    // the status bar.
    EXPECT_TRUE(s.app->ask({{"cmd", "tap"}, {"x", 160}, {"y", 20 + 146.5 + 150}}).value("ok", false));
    ASSERT_TRUE(sender->waitForOutput("\"event\":\"task_end\"", 30s)) << sender->output() << sender->errorOutput();
    EXPECT_TRUE(s.waitFor({{"class", "TransferAlertView"}}, 5, true).value("ok", false));
    // The sender can report the end of the task before the app has filed everything. The last file
    // offered is awaited for up to 10 s of real time, and the reads below fail if it did not come.
    for (int i = 0; i < 100 && !core::files::exists(s.received("txt", "notes.txt")); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(core::files::readText(s.received("image", "photo.jpg")), std::optional<std::string>("photo.jpg"));
    EXPECT_EQ(core::files::readText(s.received("music", "song.mp3")), std::optional<std::string>("song.mp3"));
    EXPECT_EQ(core::files::readText(s.received("txt", "notes.txt")), std::optional<std::string>("notes.txt"));
    EXPECT_TRUE(events(*sender, "task_reject").empty());
}

TEST(OfferNetns, NoAnswerIsARefusalAtFifteenSeconds) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    Scene s;
    ASSERT_NO_FATAL_FAILURE(s.start(*pair));
    auto* sender = s.offer({"a.txt"});
    ASSERT_TRUE(s.waitFor({{"text", "的1个文件"}}).value("ok", false)) << sender->output();
    // Stops 0.2 s short of the limit; the later step of 0.3 s brings the sum to 15.1 s and so
    // crosses 15.0.
    s.app->ask({{"cmd", "advance"}, {"seconds", 14.8}});
    // Real time, not the app's: a refusal sent too early needs a moment to reach the peer, or the
    // check below would pass before it could be seen.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(events(*sender, "task_reject").empty());
    s.app->ask({{"cmd", "advance"}, {"seconds", 0.3}});
    EXPECT_TRUE(sender->waitForOutput("\"event\":\"task_reject\"", 20s)) << sender->output();
    // Gives the card time on the app's clock to leave the screen, which it cannot do while that
    // clock stands still.
    s.app->ask({{"cmd", "advance"}, {"seconds", 1}});
    EXPECT_TRUE(s.waitFor({{"class", "TransferAlertView"}}, 5, true).value("ok", false));
    EXPECT_FALSE(core::files::exists(s.received("txt", "a.txt")));
}

TEST(OfferNetns, AnOfferVibratesOnceWhenSoSet) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    Scene s;
    ASSERT_NO_FATAL_FAILURE(s.start(*pair, R"({"userVibrateTypeName":"1"})"));
    auto* sender = s.offer({"a.txt"});
    ASSERT_TRUE(s.waitFor({{"text", "的1个文件"}}).value("ok", false)) << sender->output();
    s.app->ask({{"cmd", "advance"}, {"seconds", 0.3}});
    auto status = s.app->ask({{"cmd", "status"}});
    ASSERT_TRUE(status.value("ok", false)) << status.dump();
    // The list must hold exactly one entry: none would mean the setting was not applied, two that
    // one offer was signalled twice.
    EXPECT_EQ(status["vibrations"].size(), 1u) << status.dump();
}

TEST(OfferNetns, TransfersSwitchedOffAreRefusedWithoutACard) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    Scene s;
    ASSERT_NO_FATAL_FAILURE(s.start(*pair, R"({"userTransferTypeName":"1"})"));
    auto* sender = s.offer({"a.txt"});
    // Nothing in this test advances the app's clock, so this refusal cannot be the one that
    // follows 15 s without an answer.
    EXPECT_TRUE(sender->waitForOutput("\"event\":\"task_reject\"", 30s)) << sender->output();
    auto found = s.app->ask({{"cmd", "find"}, {"view", {{"class", "TransferAlertView"}}}});
    // The query itself must have succeeded, or an empty list would not prove that there is no
    // card.
    EXPECT_TRUE(found.value("ok", false));
    EXPECT_TRUE(found["views"].empty());
}

}  // namespace
