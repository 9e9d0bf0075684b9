// The voice recorder in the running application: opened by name over the headless socket,
// recording the stand-in input in the host's virtual time, cut by an audio interruption,
// played back, and asking for a login before it saves.
#include <gtest/gtest.h>

#include "AppProcess.h"
#include "MediaFixtures.h"
#include "TempHome.h"
#include "platform/foundation/FileManager.h"

namespace {

// Drives one application process through a single recording session, sending JSON commands over
// its socket and reading the screen back by visible text or picture name. The steps form a chain:
// playback needs the recording that the interruption ended, and the save prompt needs that
// recording too. The tests move the application's time with "advance" commands, so label changes
// and animations are checked after an explicit step.
core::Value byPicture(const std::string& picture) { return {{"picture", picture + ".png"}}; }

}  // namespace

TEST(RecorderJourney, RecordsInterruptsPlaysBackAndAsksForALoginBeforeSaving) {
    kvtest::TempHome tmp;
    std::string why;
    auto cloud = kvtest::CloudProcess::start(tmp.path() + "/cloud", &why);
    ASSERT_TRUE(cloud) << why;
    const std::string wav = tmp.path() + "/voice.wav";
    ASSERT_TRUE(kvtest::makeTone(wav, {5.0, 1000, 0.8}));
    kvtest::AppProcess::Options o;
    o.home = tmp.path() + "/home";
    o.env = cloud->env();
    o.env["KALVERNO_LAN_HTTP_PORT"] = "127.0.0.1:0";
    o.env["KALVERNO_LAN_SSDP_PORT"] = "0";
    o.env["KALVERNO_MEDIA_INPUT_WAV"] = wav;
    auto app = kvtest::AppProcess::start(o, &why);
    ASSERT_TRUE(app) << why;
    // The check is non-fatal, so a refused command is reported with its answer and the journey
    // goes on. The answer is returned for callers that need another field, such as "interrupted".
    auto ok = [&](const core::Value& command) {
        auto answer = app->ask(command);
        EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
        return answer;
    };
    // A refused query, a missing "views" field and an empty list all count as not shown.
    auto shows = [&](const core::Value& query) {
        auto answer = app->ask({{"cmd", "find"}, {"view", query}});
        return answer.value("ok", false) && answer.contains("views") && !answer["views"].empty();
    };

    // The default is true here, so an answer without an "ok" field fails the test instead of
    // passing as a refusal.
    auto unknown = app->ask({{"cmd", "navigate"}, {"screen", "NoSuchScreen"}});
    EXPECT_FALSE(unknown.value("ok", true));
    ok({{"cmd", "navigate"}, {"screen", "AudioRecorderViewController"}});
    ok({{"cmd", "advance"}, {"seconds", 0.5}});  // the push animation
    EXPECT_TRUE(shows({{"text", "添加录音"}}));
    EXPECT_TRUE(shows({{"text", "0s"}}));
    EXPECT_TRUE(shows(byPicture("record_play_disable")));
    EXPECT_TRUE(shows(byPicture("save_disable")));

    ok({{"cmd", "tap"}, {"view", byPicture("record_begin_normal")}});
    ok({{"cmd", "advance"}, {"seconds", 2.0}});
    EXPECT_TRUE(shows({{"text", "2s"}}));
    EXPECT_TRUE(shows(byPicture("record_begin_disable")));
    EXPECT_TRUE(ok({{"cmd", "audio"}, {"event", "interrupt"}}).value("interrupted", false));
    ok({{"cmd", "advance"}, {"seconds", 0.1}});
    EXPECT_TRUE(shows({{"text", "0s"}}));  // stopped as the stop button would
    EXPECT_TRUE(shows(byPicture("record_play_normal")));
    ok({{"cmd", "audio"}, {"event", "resume"}});
    const std::string recorded = o.home + "/tmp/recordedFile.aac";
    EXPECT_GT(core::files::fileSize(recorded), 1000);

    ok({{"cmd", "tap"}, {"view", byPicture("record_play_normal")}});
    ok({{"cmd", "advance"}, {"seconds", 1.0}});
    EXPECT_TRUE(shows({{"text", "1s"}}));
    EXPECT_TRUE(shows(byPicture("record_pause_normal")));
    const std::string png = std::string(KV_BINARY_DIR) + "/snapshots/recorder_playing_headless.png";
    // The snapshot goes to the build directory, not the temporary home, and its folder has to
    // exist before the picture is written.
    core::files::createDirectory(std::string(KV_BINARY_DIR) + "/snapshots");
    ok({{"cmd", "png"}, {"path", png}});
    EXPECT_GT(core::files::fileSize(png), 1000);
    // Playback has now been given 1.0 + 2.0 = 3 seconds against about 2 seconds recorded, so the
    // counter is back at 0s and the play button returns.
    ok({{"cmd", "advance"}, {"seconds", 2.0}});  // past the end
    EXPECT_TRUE(shows({{"text", "0s"}}));
    EXPECT_TRUE(shows(byPicture("record_play_normal")));

    // Nobody is logged in: saving asks first and queues nothing.
    ok({{"cmd", "tap"}, {"view", byPicture("save_normal")}});
    EXPECT_TRUE(shows({{"text", "请先登录再提交录音"}}));
    ok({{"cmd", "tap"}, {"view", {{"text", "取消"}}}});
    // Gives the dismissed alert time to leave the screen before its absence is checked.
    ok({{"cmd", "advance"}, {"seconds", 1.0}});
    EXPECT_FALSE(shows({{"text", "请先登录再提交录音"}}));
    EXPECT_EQ(app->quit(), 0);
}
