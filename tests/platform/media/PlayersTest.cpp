/*
 * Drives the audio and movie players through generated media files while time is moved by hand.
 * The fixture installs a manual clock, and its advance step moves that clock and then lets the
 * main run loop deliver what has come due, so seconds of playback cost no real waiting. Opening a
 * movie is the exception: it happens on a worker thread, so movie tests first wait in real time
 * for the load or finish event. Movie notifications are flattened into strings, which lets a test
 * compare their order as well as their number. Both the clock and the audio session are shared, so
 * the session is reset around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "MediaFixtures.h"
#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Surface.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

using namespace media;

namespace {

struct PlayersTest : ::testing::Test {
    kvtest::TempHome home;
    std::shared_ptr<core::ManualClock> clock = core::ManualClock::install();

    void SetUp() override { AudioSession::shared().resetForTesting(); }
    void TearDown() override { AudioSession::shared().resetForTesting(); }

    // The clock jumps in a single step and only then does the run loop run, so callbacks see the
    // new time rather than the times in between. Assertions placed right after this call see the
    // results of those callbacks.
    void advance(double s) {
        clock->advanceSeconds(s);
        core::RunLoop::main().runUntilIdle();
    }
    std::string file(const std::string& name) { return home.path() + "/" + name; }
};

// Keeps the success flag of each finish, so the size of the list gives the number of finishes and
// its content tells how they ended.
struct FinishRecorder : AudioPlayerDelegate {
    std::vector<bool> finishes;
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool ok) override { finishes.push_back(ok); }
};

// Everything a movie player posts, in order: "name" or "name:reason".
struct MovieLog {
    std::vector<std::string> events;
    std::shared_ptr<MoviePlayer> player;
    // Construct the log before preparing or playing, otherwise early events are missed. The
    // observers capture this object's address, so a log has to stay where it was built; that same
    // address is the token under which the destructor removes all five registrations.
    explicit MovieLog(std::shared_ptr<MoviePlayer> p) : player(std::move(p)) {
        auto& nc = core::NotificationCenter::defaultCenter();
        for (const char* name : {kMoviePlayerLoadStateDidChangeNotification, kMoviePlayerPlaybackStateDidChangeNotification,
                                 kMoviePlayerPlaybackDidFinishNotification, kMoviePlayerDidExitFullscreenNotification,
                                 kMoviePlayerDidEnterFullscreenNotification}) {
            nc.addObserver(name, [this, name](const core::Notification& n) {
                // The observers are registered by name alone, so notifications from other players
                // arrive here too and are dropped.
                if (MoviePlayer::fromNotification(n) != player) return;
                std::string e = name;
                if (e == kMoviePlayerPlaybackDidFinishNotification) {
                    // The number is the reason carried by the notification. In these tests 0 is
                    // the natural end, 1 a playback error and 2 the user leaving.
                    e = "finish:" + std::to_string(n.userInfo[kMoviePlayerPlaybackDidFinishReasonKey].get<int>());
                } else if (e == kMoviePlayerPlaybackStateDidChangeNotification) {
                    // The state is read from the player at delivery, not from the notification, so
                    // the string shows what an observer asking at that moment would be told.
                    e = "state:" + std::to_string(static_cast<int>(player->playbackState()));
                } else if (e == kMoviePlayerLoadStateDidChangeNotification) {
                    e = "load:" + std::to_string(player->loadState());
                } else {
                    e = e == kMoviePlayerDidExitFullscreenNotification ? "exit-fullscreen" : "enter-fullscreen";
                }
                events.push_back(e);
            }, this);
        }
    }
    ~MovieLog() { core::NotificationCenter::defaultCenter().removeObserver(this); }
    // The loader runs on a worker thread: wait (real time) until it has answered.
    bool waitForLoad() {
        // A movie that cannot be opened posts a finish and no load event, so either prefix ends
        // the wait. The whole list is searched, which makes the call return true for an answer
        // that was logged earlier.
        return core::RunLoop::main().runUntil([&] {
            for (auto& e : events)
                if (e.rfind("load:", 0) == 0 || e.rfind("finish:", 0) == 0) return true;
            return false;
        }, std::chrono::seconds(10));
    }
    int count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
};

}  // namespace

TEST_F(PlayersTest, AudioPlayerPlaysToItsEndInVirtualTimeAndRewinds) {
    for (const char* name : {"tone.wav", "tone.mp3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(kvtest::makeTone(file(name), {2.0, 440, 0.5}));
        std::string error;
        auto player = AudioPlayer::create(file(name), &error);
        ASSERT_TRUE(player) << error;
        // MP3 stores whole frames of 1152 samples, about 26 ms at 44.1 kHz, so the file may run
        // slightly longer than the tone it was made from.
        EXPECT_NEAR(player->duration(), 2.0, 0.06);
        auto delegate = std::make_shared<FinishRecorder>();
        player->delegate = delegate;
        ASSERT_TRUE(player->prepareToPlay());
        ASSERT_TRUE(player->play());
        advance(0.5);
        EXPECT_TRUE(player->isPlaying());
        EXPECT_NEAR(player->currentTime(), 0.5, 1e-6);
        player->pause();
        // More than the rest of the tone passes while paused. The position must hold and no finish
        // may arrive, so the end has to follow played time and not elapsed time.
        advance(5);
        EXPECT_NEAR(player->currentTime(), 0.5, 1e-6);
        EXPECT_TRUE(delegate->finishes.empty());
        // Seeking while paused sets where play continues: 1.5 + 0.4 = 1.9 is still short of the
        // end, and another 0.2 makes 2.1, which is past it even with the tolerance on the
        // duration.
        player->setCurrentTime(1.5);
        player->play();
        advance(0.4);
        EXPECT_TRUE(delegate->finishes.empty());
        advance(0.2);
        EXPECT_EQ(delegate->finishes, std::vector<bool>{true});
        EXPECT_FALSE(player->isPlaying());
        // Reaching the end also rewinds, which is why the replay below needs no seek.
        EXPECT_EQ(player->currentTime(), 0.0);
        advance(5);
        EXPECT_EQ(delegate->finishes.size(), 1u);
        // Play again from the start.
        player->play();
        // Uses the measured duration instead of 2.0, because a compressed file can be a little
        // longer than its tone.
        advance(player->duration() + 0.01);
        EXPECT_EQ(delegate->finishes.size(), 2u);
    }
}

TEST_F(PlayersTest, AudioPlayerRefusesWhatItCannotPlay) {
    std::string error;
    EXPECT_FALSE(AudioPlayer::create(file("missing.mp3"), &error));
    EXPECT_FALSE(error.empty());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the player opens the file.
    std::ofstream(file("text.mp3")) << "not a sound at all";
    // Cleared so that the next check cannot pass on the message left by the missing file.
    error.clear();
    EXPECT_FALSE(AudioPlayer::create(file("text.mp3"), &error));
    EXPECT_FALSE(error.empty());
    // A well-formed movie without audio must be told apart from an unreadable file, hence the
    // exact message below.
    kvtest::MovieClip silent;
    ASSERT_TRUE(kvtest::makeMovie(file("silent.mp4"), silent));
    EXPECT_FALSE(AudioPlayer::create(file("silent.mp4"), &error));
    EXPECT_EQ(error, "the file has no sound track");
}

TEST_F(PlayersTest, AudioPlayerPausesForAnInterruption) {
    ASSERT_TRUE(kvtest::makeTone(file("tone.wav"), {1.0}));
    auto player = AudioPlayer::create(file("tone.wav"));
    ASSERT_TRUE(player);
    player->play();
    advance(0.25);
    AudioSession::shared().beginInterruption();
    EXPECT_FALSE(player->isPlaying());
    advance(3);
    AudioSession::shared().endInterruption();
    // The end of an interruption does not resume playback by itself, and the position stays where
    // the interruption found it.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.25, 1e-6);
}

TEST_F(PlayersTest, MovieReachesItsEndOnceAndDrawsItsFrames) {
    kvtest::MovieClip clip;
    clip.seconds = 2.0;
    clip.withAudio = true;
    clip.rotation = 90;
    ASSERT_TRUE(kvtest::makeMovie(file("clip.mp4"), clip));
    auto player = MoviePlayer::create(file("clip.mp4"));
    ASSERT_TRUE(player);
    MovieLog log(player);
    player->movieSourceType = MovieSourceType::File;
    // The turned picture is 120 by 160. Fitting it into 480 by 320 gives a scale of min(4, 2) = 2,
    // so it covers 240 by 320 and, centred, spans x from 120 to 360. The pixel at x = 20 therefore
    // lies in the side bar.
    player->scalingMode = MovieScalingMode::AspectFit;
    player->prepareToPlay();
    player->play();  // before the load finished: starts once it has
    auto view = player->view();
    view->setFrame(ui::Rect(0, 0, 480, 320));
    ASSERT_TRUE(log.waitForLoad());
    // The early play request shows up only after the load event. Full screen is entered after this
    // check, so its event is not in the list yet.
    EXPECT_EQ(log.events, (std::vector<std::string>{"load:3", "state:1"}));
    EXPECT_NEAR(player->duration(), 2.0, 0.1);
    EXPECT_EQ(player->naturalSize().width, 120);
    EXPECT_EQ(player->naturalSize().height, 160);
    player->setFullscreen(true);

    advance(1.0);
    EXPECT_NEAR(player->currentPlaybackTime(), 1.0, 1e-6);
    auto surface = gfx::Surface::create(480, 320);
    {
        gfx::Canvas canvas(*surface);
        view->draw(canvas, view->bounds());
    }
    std::filesystem::create_directories(KV_BINARY_DIR "/snapshots");
    surface->writePng(KV_BINARY_DIR "/snapshots/media_movie_frame.png");
    // Upright and letterboxed: red above blue in the middle, black at the sides.
    auto red = surface->pixel(240, 100), blue = surface->pixel(240, 240), side = surface->pixel(20, 160);
    // Pixels carry red in bits 16 to 23 and blue in the lowest eight. The limits are wide because
    // video coding does not keep colours exact.
    EXPECT_GT((red >> 16) & 0xff, 150u);
    EXPECT_LT(red & 0xff, 100u);
    EXPECT_GT(blue & 0xff, 150u);
    EXPECT_LT((blue >> 16) & 0xff, 100u);
    EXPECT_EQ(side & 0xffffff, 0u);

    // One second has been played, so this crosses the end by 0.01 s. The ten seconds after it
    // would reveal a second finish.
    advance(player->duration() - 1.0 + 0.01);
    advance(10);
    EXPECT_EQ(log.count("finish:0"), 1);
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
    EXPECT_EQ(log.events.back(), "finish:0");
}

TEST_F(PlayersTest, MovieCutShortEndsWithAPlaybackErrorWhereItsDataStops) {
    kvtest::MovieClip clip;
    clip.seconds = 4.0;
    clip.fastStart = true;  // the index survives the cut
    ASSERT_TRUE(kvtest::makeMovie(file("cut.mp4"), clip));
    kvtest::truncateFile(file("cut.mp4"), 0.5);
    auto player = MoviePlayer::create(file("cut.mp4"));
    MovieLog log(player);
    player->prepareToPlay();
    ASSERT_TRUE(log.waitForLoad());
    ASSERT_EQ(log.events.at(0), "load:3");
    // The duration comes from the surviving index, so it still reports the full four seconds
    // although half of the file is gone.
    EXPECT_NEAR(player->duration(), 4.0, 0.11);
    player->play();
    advance(0.5);
    EXPECT_EQ(log.count("finish:1"), 0);
    // The clock is now at 4.5 s, beyond the nominal end. The player must have stopped with an
    // error where the data ran out, with its position left short of 3.5 s.
    advance(4.0);
    EXPECT_EQ(log.count("finish:1"), 1);
    EXPECT_EQ(log.count("finish:0"), 0);
    EXPECT_LT(player->currentPlaybackTime(), 3.5);
}

TEST_F(PlayersTest, MovieThatCannotBeOpenedFinishesWithAPlaybackErrorAtLoad) {
    kvtest::MovieClip clip;
    clip.fastStart = false;  // the index is at the tail and is cut away
    ASSERT_TRUE(kvtest::makeMovie(file("broken.mp4"), clip));
    kvtest::truncateFile(file("broken.mp4"), 0.6);
    std::ofstream(file("text.3gp")) << "no movie here";
    for (const char* name : {"broken.mp4", "text.3gp", "missing.mov"}) {
        SCOPED_TRACE(name);
        auto player = MoviePlayer::create(file(name));
        // Creation succeeds even for a missing file; the failure is reported later through the
        // finish notification. Only the empty path at the end of this test is refused outright.
        ASSERT_TRUE(player);
        MovieLog log(player);
        player->prepareToPlay();
        player->play();
        ASSERT_TRUE(log.waitForLoad());
        // The pending play request must leave no trace: no playing state is logged, just the
        // error.
        EXPECT_EQ(log.events, std::vector<std::string>{"finish:1"});
        EXPECT_EQ(player->loadState(), MovieLoadStateUnknown);
        advance(10);
        EXPECT_EQ(log.events.size(), 1u);
    }
    EXPECT_FALSE(MoviePlayer::create(""));
}

TEST_F(PlayersTest, DoneControlFinishesAsUserExitedThenLeavesFullScreen) {
    ASSERT_TRUE(kvtest::makeMovie(file("clip.mov"), {}));
    auto player = MoviePlayer::create(file("clip.mov"));
    MovieLog log(player);
    // Playing without preparing first also starts the load.
    player->play();
    ASSERT_TRUE(log.waitForLoad());
    player->setFullscreen(true);
    // The Done control is the view's button.
    std::shared_ptr<ui::Button> done;
    for (auto& v : player->view()->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) done = b;
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->isHidden());
    advance(0.3);
    done->sendActionsForControlEvents(ui::TouchUpInside);
    // The order matters to observers: playback has stopped before the finish is posted, and full
    // screen is left only after it.
    EXPECT_EQ(log.events, (std::vector<std::string>{"load:3", "state:1", "enter-fullscreen", "state:0", "finish:2",
                                                    "exit-fullscreen"}));
    EXPECT_TRUE(done->isHidden());
    advance(5);
    EXPECT_EQ(log.count("finish:0"), 0);
}

TEST_F(PlayersTest, MovieInterruptedByTheAudioSessionStopsItsClock) {
    ASSERT_TRUE(kvtest::makeMovie(file("clip.mp4"), {}));
    auto player = MoviePlayer::create(file("clip.mp4"));
    MovieLog log(player);
    player->play();
    ASSERT_TRUE(log.waitForLoad());
    advance(0.25);
    AudioSession::shared().beginInterruption();
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Interrupted);
    advance(5);
    EXPECT_NEAR(player->currentPlaybackTime(), 0.25, 1e-6);
    AudioSession::shared().endInterruption();
    // The session's end leaves the movie paused, so the test has to call play again. The position
    // kept at 0.25 plus one more second then carries it past the end of the short clip.
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Paused);
    player->play();
    advance(1);
    EXPECT_EQ(log.count("finish:0"), 1);
}
