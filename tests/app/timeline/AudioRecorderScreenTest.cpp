// The voice recorder screen in the test process: the headless input in virtual time, the
// application's upload queue against the reference cloud service on loopback, and the audio
// session's events fired as the phone would send them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "../../cloud/file/DiskTestService.h"
#include "RecorderSupport.h"
#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/model/UploadManager.h"
#include "app/root/AppDelegate.h"
#include "app/root/AppRegistries.h"
#include "app/timeline/AudioRecorderViewController.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "cloud/tools/Util.h"
#include "common/kv_common.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Surface.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

using media::AudioSession;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A delegate with the window and the main navigation stack only (no engines).
struct ScreenApp : AppDelegate {
    bool didFinishLaunching(ui::Application&) override {
        window = ui::Window::create(ui::Rect(0, 0, ui::kScreenWidth, ui::kScreenHeight));
        viewController = ui::makeController<TwoLayerViewController>();
        window->makeKeyAndVisible();
        navigationController = ui::makeController<ui::NavigationController>(viewController);
        navigationController->setNavigationBarHidden(true);
        navigationController->view()->setFrame(ui::Rect(0, 20, 320, 460));
        window->addSubview(navigationController->view());
        return true;
    }
};

class RecorderScreen : public ::testing::Test {
public:
    void SetUp() override {
        core::Settings::instance().set("ui.resources_dir", KV_BINARY_DIR "/resources/pictures");
        AudioSession::shared().resetForTesting();
        KVAlertView::hideAll();
        UploadManager::resetForTesting();
        CKSystem::resetForTesting();
        ui::Application::shared().resetForTesting();
        ui::Animation::resetForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        app = std::make_shared<ScreenApp>();
        ui::Application::shared().launch(app);
        app->setCurNetStatus(1);
        KQUIManager::setLoginControllerMaker([this] {
            ++loginScreens;
            return ui::makeController<TwoLayerViewController>();
        });
        core::NotificationCenter::defaultCenter().addObserver(media::kPlaybackQueueStoppedNotification,
                                                              [this](const core::Notification& n) {
                                                                  stoppedObjects.push_back(n.object.has_value());
                                                              }, this);
    }
    void TearDown() override {
        if (recorder && recorder->_recorder && recorder->_recorder->IsRunning()) recorder->stopRecord();
        UploadManager::defautManger()->stopAllUpload();
        KVAlertView::hideAll();
        KQUIManager::setLoginControllerMaker(nullptr);
        recorder.reset();
        app.reset();
        ui::Application::shared().resetForTesting();
        UploadManager::resetForTesting();
        CKSystem::resetForTesting();
        core::RunLoop::main().runUntilIdle();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        AudioSession::shared().resetForTesting();
    }

    void logIn() { CKSystem::setUser(cloud::CkFeedBox::instance().getUser()); }
    void input(const std::vector<kvtest::Segment>& segments) {
        const std::string path = env.home.path() + "/input.wav";
        ASSERT_TRUE(kvtest::writeWav(path, segments));
        core::Settings::instance().set("media.input_wav", path);
        if (segments.at(0).amplitudes.size() == 2) core::Settings::instance().set("media.input_channels", "2");
    }
    void open() {
        recorder = AudioRecorderViewController::create();
        app->navigationController->pushViewController(recorder, false);
        core::RunLoop::main().runUntilIdle();
    }
    void advance(double seconds) { kvtest::advanceInTicks(*clock, seconds); }
    void tap(const ui::ViewPtr& view) {
        ASSERT_TRUE(view);
        const ui::Rect b = view->bounds();
        const ui::Point centre = view->convertPointTo(ui::Point{b.origin.x + b.size.width / 2,
                                                                b.origin.y + b.size.height / 2},
                                                      nullptr);
        app->window->tap(centre);
        core::RunLoop::main().runUntilIdle();
    }
    std::shared_ptr<KVAlertView> alert() {
        auto alerts = KVAlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // Taps the button of the alert on top (10 confirm, 11 cancel) and lets it go.
    void answer(int32_t index) {
        auto a = alert();
        ASSERT_TRUE(a);
        ui::ViewPtr button;
        std::function<void(const ui::ViewPtr&)> find = [&](const ui::ViewPtr& v) {
            if (std::dynamic_pointer_cast<ui::Button>(v) && v->tag() == index) button = v;
            for (auto& s : v->subviews()) find(s);
        };
        find(a->backgroudView);
        ASSERT_TRUE(button);
        tap(button);
        advance(KVAlertView::kFadeSeconds + 0.1);
    }
    // The needle's turn in degrees, as the model holds it.
    double needle() const {
        const auto t = recorder->_pointerView->transform();
        return std::atan2(t.b, t.a) * 180 / kPi;
    }
    // The needle's turn for a level in decibels.
    double needleFor(float decibels) const { return media::MeterTable().valueAt(decibels) * 84 - 42; }
    std::string timeText() const { return recorder->_timeLabel->text(); }
    struct Buttons {
        bool start, stop, play, save;
        bool operator==(const Buttons& o) const {
            return start == o.start && stop == o.stop && play == o.play && save == o.save;
        }
    };
    Buttons buttons() const {
        return {recorder->_beginBtn->isEnabled(), recorder->_pauseBtn->isEnabled(), recorder->_playBtn->isEnabled(),
                recorder->_saveBtn->isEnabled()};
    }
    const std::vector<UploadInfoPtr>& queued() { return UploadManager::defautManger()->getUPloadList(); }
    static int snapshot(const std::string& name) {
        const std::string dir = std::string(KV_BINARY_DIR) + "/snapshots";
        core::files::createDirectory(dir);
        auto surface = ui::Renderer::renderScreen(1);
        if (!surface || !surface->writePng(dir + "/" + name + ".png")) return 0;
        return surface->distinctColors(64);
    }
    // Records `seconds` through the buttons and stops.
    void recordFor(double seconds) {
        tap(recorder->_beginBtn);
        advance(seconds);
        tap(recorder->_pauseBtn);
        advance(1.0 / 30);
    }

    kvtest::DiskTestService env;
    std::shared_ptr<core::ManualClock> clock = core::ManualClock::install();
    std::shared_ptr<ScreenApp> app;
    std::shared_ptr<AudioRecorderViewController> recorder;
    int loginScreens = 0;
    std::vector<bool> stoppedObjects;  // per "playbackQueueStopped": whether it had an object
};

std::ostream& operator<<(std::ostream& os, const RecorderScreen::Buttons& b) {
    return os << "start " << b.start << " stop " << b.stop << " play " << b.play << " save " << b.save;
}

}  // namespace

TEST_F(RecorderScreen, LoadsWithItsControlsAtRest) {
    open();
    EXPECT_EQ(recorder->titleLayerTitleLabel->text(), "添加录音");
    EXPECT_EQ(recorder->_saveBtn->frame(), ui::Rect(276, 3, 38, 38));
    EXPECT_EQ(recorder->_beginBtn->frame(), ui::Rect(94, 184, 131, 131));
    EXPECT_EQ(recorder->_pauseBtn->frame(), ui::Rect(40, 270, 71, 71));
    EXPECT_EQ(recorder->_playBtn->frame(), ui::Rect(209, 270, 71, 71));
    EXPECT_EQ(recorder->_timeLabel->frame(), ui::Rect(110, 152, 100, 36));
    EXPECT_EQ(recorder->_pointerView->bounds().size, (ui::Size{8, 374}));
    EXPECT_EQ(recorder->_pointerView->center(), (ui::Point{148, 209}));
    EXPECT_NEAR(needle(), -42, 1e-9);
    EXPECT_EQ(timeText(), "0s");
    EXPECT_EQ(buttons(), (Buttons{true, false, false, false}));
    EXPECT_EQ(recorder->refreshHz(), 1.0 / 30);
    EXPECT_EQ(recorder->channelNumbers(), std::vector<uint32_t>{0});
    EXPECT_TRUE(recorder->shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(recorder->shouldAutorotateToInterfaceOrientation(3));
    EXPECT_GT(snapshot("recorder_idle"), 3);
}

TEST_F(RecorderScreen, TheNeedleFollowsTheSignalAndTheLabelCountsSeconds) {
    // Near silence, then a full-scale tone, then one at a tenth of full scale.
    input({{1.0, {0.0}}, {1.0, {1.0}}, {1.0, {0.1}}});
    open();
    tap(recorder->_beginBtn);
    EXPECT_EQ(buttons(), (Buttons{false, true, false, true}));
    advance(0.8);
    EXPECT_NEAR(needle(), -42, 1e-6);  // silence rests the needle
    EXPECT_EQ(timeText(), "1s");
    advance(0.8);  // 1.6 s: the loud tone
    EXPECT_NEAR(needle(), needleFor(-3.01f), 1.0);
    EXPECT_GT(needle(), 25);
    EXPECT_EQ(timeText(), "2s");
    EXPECT_GT(snapshot("recorder_recording"), 3);
    advance(0.8);  // 2.4 s: twenty decibels lower
    EXPECT_NEAR(needle(), needleFor(-23.01f), 1.0);
    EXPECT_EQ(timeText(), "2s");
    advance(0.2);  // 2.6 s
    EXPECT_EQ(timeText(), "3s");
    EXPECT_NEAR(recorder->_timeInterval, 2.6, 1e-6);

    // Stopped: the next tick finds no queue, rests the needle and sets the buttons back.
    tap(recorder->_pauseBtn);
    EXPECT_TRUE(recorder->_playBtn->isEnabled());
    EXPECT_TRUE(recorder->_updateTimer);
    advance(1.0 / 30);
    EXPECT_FALSE(recorder->_updateTimer);
    EXPECT_EQ(buttons(), (Buttons{true, false, true, true}));
    EXPECT_EQ(timeText(), "0s");
    EXPECT_NEAR(needle(), -42, 1e-6);
    EXPECT_NEAR(recorder->_timeInterval, 2.6, 1e-6);  // kept for the save
    EXPECT_EQ(recorder->_recordFilePath, AQRecorder::recordPath("recordedFile.aac"));
}

TEST_F(RecorderScreen, TheNeedleShowsTheFirstOfTwoChannels) {
    for (bool loudFirst : {true, false}) {
        SCOPED_TRACE(loudFirst ? "first channel loud" : "second channel loud");
        input({{1.0, {loudFirst ? 1.0 : 0.0, loudFirst ? 0.0 : 1.0}}});
        open();
        tap(recorder->_beginBtn);
        advance(0.5);
        EXPECT_EQ(recorder->channelNumbers(), (std::vector<uint32_t>{0, 1}));
        ASSERT_EQ(recorder->_chan_lvls.size(), 2u);
        EXPECT_NEAR(recorder->_chan_lvls[loudFirst ? 0 : 1].averagePower, -3.01, 0.1);
        if (loudFirst) EXPECT_GT(needle(), 25);
        else EXPECT_NEAR(needle(), -42, 1e-6);
        tap(recorder->_pauseBtn);
        app->navigationController->popViewControllerAnimated(false);
        recorder.reset();
        AudioSession::shared().resetForTesting();
    }
}

TEST_F(RecorderScreen, PlaybackMetersThePlayerAndPostsStoppedAtItsEnd) {
    input({{1.0, {1.0}}});
    open();
    recordFor(1.0);
    const double duration = recorder->_player->duration();
    EXPECT_NEAR(duration, 1.0, 3 * 1024 / 44100.0);
    int resumed = 0;
    core::NotificationCenter::defaultCenter().addObserver(kPlaybackQueueResumedNotification,
                                                          [&](const core::Notification&) { ++resumed; }, &resumed);
    tap(recorder->_playBtn);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(recorder->_aq, recorder->_player->queue());
    EXPECT_EQ(buttons(), (Buttons{false, true, false, true}));
    advance(0.6);
    EXPECT_GT(needle(), 20);
    EXPECT_EQ(timeText(), "1s");
    EXPECT_GT(snapshot("recorder_playing"), 3);
    // The play button does nothing while the player runs.
    recorder->playRecordButtonClick(nullptr);
    EXPECT_EQ(resumed, 1);

    advance(duration - 0.6 + 0.1);
    EXPECT_FALSE(recorder->_player->isRunning());
    EXPECT_EQ(stoppedObjects, std::vector<bool>{false});  // the player's own notice, no object
    EXPECT_FALSE(recorder->_aq);
    advance(1.0 / 30);
    EXPECT_EQ(buttons(), (Buttons{true, false, true, true}));
    EXPECT_EQ(timeText(), "0s");
    // The elapsed measure is the playback's now.
    EXPECT_NEAR(recorder->_timeInterval, duration, 0.05);

    // Played again and stopped with the stop button: one more notice.
    tap(recorder->_playBtn);
    advance(0.2);
    tap(recorder->_pauseBtn);
    EXPECT_FALSE(recorder->_player->isRunning());
    EXPECT_EQ(stoppedObjects.size(), 2u);
    core::NotificationCenter::defaultCenter().removeObserver(&resumed);
}

TEST_F(RecorderScreen, AnInterruptionStopsARecordingAndPausesAPlaybackUntilItEnds) {
    input({{3.0, {0.5}}});
    open();
    tap(recorder->_beginBtn);
    advance(1.0);
    AudioSession::shared().beginInterruption();
    EXPECT_FALSE(recorder->_recorder->IsRunning());
    EXPECT_FALSE(recorder->_aq);
    EXPECT_TRUE(recorder->_recordFilePath);
    advance(2.0);
    AudioSession::shared().endInterruption();
    advance(1.0 / 30);
    EXPECT_EQ(buttons(), (Buttons{true, false, true, true}));
    size_t trailing = 0;
    const auto frames = kvtest::parseAdts(*recorder->_recordFilePath, &trailing);
    EXPECT_NEAR((frames.size() - 1) * 1024 / 44100.0, 1.0, 1024 / 44100.0);  // the second of sound before it

    // During playback: the meter lets go and the player holds; at the end it goes on.
    tap(recorder->_playBtn);
    advance(0.3);
    AudioSession::shared().beginInterruption();
    EXPECT_EQ(stoppedObjects, std::vector<bool>{true});  // posted by the screen
    EXPECT_FALSE(recorder->_aq);
    EXPECT_TRUE(recorder->_player->isRunning());
    EXPECT_TRUE(recorder->_playbackWasInterrupted);
    advance(2.0);
    EXPECT_NEAR(recorder->_player->currentTime(), 0.3, 0.05);
    AudioSession::shared().endInterruption();
    EXPECT_FALSE(recorder->_playbackWasInterrupted);
    EXPECT_EQ(recorder->_aq, recorder->_player->queue());
    advance(0.2);
    EXPECT_NEAR(recorder->_player->currentTime(), 0.5, 0.05);
    EXPECT_EQ(buttons(), (Buttons{false, true, false, true}));
}

TEST_F(RecorderScreen, RouteChangesStopARecordingAndPauseAPlaybackWhoseDeviceWent) {
    input({{5.0, {0.5}}});
    open();
    // A category change leaves a recording alone; any other change stops it.
    tap(recorder->_beginBtn);
    advance(0.5);
    AudioSession::shared().routeChange(media::RouteChangeCategoryChange);
    EXPECT_TRUE(recorder->_recorder->IsRunning());
    AudioSession::shared().routeChange(media::RouteChangeNewDeviceAvailable);
    EXPECT_FALSE(recorder->_recorder->IsRunning());
    advance(1.0 / 30);

    // The output unplugged during playback: paused, meter let go.
    tap(recorder->_playBtn);
    advance(0.2);
    AudioSession::shared().routeChange(media::RouteChangeNewDeviceAvailable);
    EXPECT_TRUE(recorder->_aq);  // a new device does not touch a playback
    AudioSession::shared().routeChange(media::RouteChangeOldDeviceUnavailable);
    EXPECT_TRUE(recorder->_playbackWasPaused);
    EXPECT_EQ(stoppedObjects, std::vector<bool>{true});
    EXPECT_FALSE(recorder->_aq);
    advance(1.0);
    EXPECT_NEAR(recorder->_player->currentTime(), 0.2, 0.05);
    EXPECT_EQ(buttons(), (Buttons{true, false, true, true}));
    // The next stop action resumes that playback; the one after stops it.
    recorder->stopBtnClick(nullptr);
    EXPECT_FALSE(recorder->_playbackWasPaused);
    EXPECT_TRUE(recorder->_player->isRunning());
    EXPECT_EQ(recorder->_aq, recorder->_player->queue());
    advance(0.1);
    EXPECT_NEAR(recorder->_player->currentTime(), 0.3, 0.05);
    recorder->stopBtnClick(nullptr);
    EXPECT_FALSE(recorder->_player->isRunning());
}

TEST_F(RecorderScreen, SavingUploadsACopyAndCommitsTheRecordLength) {
    input({{3.0, {0.5}}});
    logIn();
    open();
    recordFor(2.0);
    // The length: the last measure plus half a tick period, in whole milliseconds.
    const double measured = recorder->_timeInterval;
    EXPECT_NEAR(measured, 2.0, 1e-6);
    EXPECT_EQ(recorder->recordLength(), static_cast<uint64_t>((measured + 1.0 / 60) * 1000));
    EXPECT_EQ(recorder->recordLength(), 2016u);

    const std::time_t t = std::chrono::system_clock::to_time_t(core::Clock::wallTime());
    tap(recorder->_saveBtn);
    ASSERT_EQ(queued().size(), 1u);
    char date[32];
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(date, sizeof date, "%Y%m%d%H%M%S", &tm);
    const auto info = queued()[0];
    EXPECT_EQ(info->mCloudPath, std::string("/录音/Record_") + date + ".aac");
    EXPECT_EQ(info->mBatchID, cloud::Util::getPeerId() + date);
    EXPECT_TRUE(info->isRecordFile);
    EXPECT_EQ(info->recordTime, 2016u);
    EXPECT_EQ(info->mUserID, env.userId);
    EXPECT_FALSE(info->observer.lock());
    // The queue reads a copy of its own in the private folder, the same bytes as the recording.
    EXPECT_EQ(core::files::deletingLastPathComponent(info->mLocalPath),
              AudioRecorderViewController::savedRecordingsFolder());
    EXPECT_EQ(core::files::readFile(info->mLocalPath), core::files::readFile(*recorder->_recordFilePath));
    EXPECT_EQ(info->mFileSize, static_cast<uint64_t>(core::files::fileSize(info->mLocalPath)));
    EXPECT_EQ(info->mCid, kv_common::getCidWithFilePath(info->mLocalPath).value_or("?"));
    EXPECT_TRUE(recorder->_hasUpload);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->mMsg, "录音已提交");
    answer(KVAlertView::kCancelIndex);
    const auto saved = core::files::readFile(info->mLocalPath);

    // Recording again at once (no question after a save) leaves the queued copy as it was.
    tap(recorder->_beginBtn);
    EXPECT_FALSE(alert());
    advance(0.5);
    tap(recorder->_pauseBtn);
    EXPECT_EQ(core::files::readFile(info->mLocalPath), saved);

    // The queue uploads it into the recordings folder and commits the recording batch.
    auto committed = [&] {
        const auto journal = env.service->journal(0);
        for (auto& e : journal["entries"]) {
            if (e.contains("command") && e["command"] == "commit_batch_req" && e.contains("plain")) return true;
        }
        return false;
    };
    for (int i = 0; i < 100 && !committed(); ++i) {
        clock->advanceSeconds(UploadManager::kTimerSeconds);
        env.pump(committed, 0.1);
    }
    ASSERT_TRUE(committed());
    EXPECT_EQ(info->mUploadStatus, UploadInfo::kFinished);
    auto node = env.disk().stat(env.userId, info->mCloudPath);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->size, info->mFileSize);
    EXPECT_EQ(node->cid, info->mCid);
    std::string plain;
    const auto journal = env.service->journal(0);
    for (auto& e : journal["entries"]) {
        if (e.contains("command") && e["command"] == "commit_batch_req") plain = e["plain"];
    }
    EXPECT_NE(plain.find("record_length=\"2016\""), std::string::npos) << plain;
    EXPECT_NE(plain.find(info->mCloudPath), std::string::npos) << plain;
    EXPECT_NE(plain.find(info->mBatchID), std::string::npos) << plain;

    // A later save sweeps the copies the queue no longer needs.
    advance(1.0);
    tap(recorder->_saveBtn);
    ASSERT_EQ(queued().size(), 2u);
    EXPECT_FALSE(core::files::exists(info->mLocalPath));
    EXPECT_TRUE(core::files::exists(queued()[1]->mLocalPath));
    EXPECT_NE(queued()[1]->mBatchID, info->mBatchID);
    EXPECT_NE(queued()[1]->mCloudPath, info->mCloudPath);
}

TEST_F(RecorderScreen, SavingNeedsARecordingAndALogin) {
    // Logged out: asked to log in, nothing queued.
    open();
    tap(recorder->_saveBtn);  // disabled: nothing happens
    EXPECT_FALSE(alert());
    recorder->uploadBtnClick();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->tag(), AudioRecorderViewController::kLoginAlertTag);
    EXPECT_FALSE(alert()->mTitle);
    EXPECT_EQ(alert()->mMsg, "请先登录再提交录音");
    EXPECT_EQ(alert()->mCancelTitle, "取消");
    EXPECT_EQ(alert()->mConfirmTitle, "确定");
    answer(KVAlertView::kCancelIndex);
    EXPECT_EQ(loginScreens, 0);
    // Logged in with nothing recorded on this screen.
    logIn();
    recorder->uploadBtnClick();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->mMsg, "您还没录音，不能提交");
    EXPECT_EQ(alert()->mCancelTitle, "确定");
    EXPECT_FALSE(alert()->mConfirmTitle);
    answer(KVAlertView::kCancelIndex);
    EXPECT_TRUE(queued().empty());
    // Without a stand-in the login screen asked for is the real one, as the application wires it.
    installAppRegistries();
    auto login = KQUIManager::newLoginController();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->className(), "NetBoxLoginViewController");
}

TEST_F(RecorderScreen, LoggedOutItSavesAfterTheLoginItAskedForOnly) {
    input({{2.0, {0.5}}});
    open();
    recordFor(1.0);
    // A login nobody asked for saves nothing.
    logIn();
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    EXPECT_TRUE(queued().empty());
    CKSystem::resetForTesting();

    tap(recorder->_saveBtn);
    answer(KVAlertView::kConfirmIndex);
    EXPECT_EQ(loginScreens, 1);
    EXPECT_NE(app->navigationController->topViewController(), recorder);  // the login screen
    EXPECT_TRUE(recorder->_logHere);
    EXPECT_TRUE(queued().empty());
    // The login screen logs in, leaves, and tells.
    logIn();
    app->navigationController->popViewControllerAnimated(false);
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0]->mUserID, env.userId);
    EXPECT_EQ(alert()->mMsg, "录音已提交");
    answer(KVAlertView::kCancelIndex);
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    EXPECT_EQ(queued().size(), 1u);

    // Asked again, but the user leaves the recorder before logging in: no save later.
    CKSystem::resetForTesting();
    recorder->uploadBtnClick();
    answer(KVAlertView::kConfirmIndex);
    EXPECT_EQ(loginScreens, 2);
    app->navigationController->popViewControllerAnimated(false);
    recorder->backBtnTap(nullptr);
    EXPECT_FALSE(recorder->_logHere);
    logIn();
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    EXPECT_EQ(queued().size(), 1u);
    // The animated pop ends: a move still under way holds its screens until it does.
    advance(1.0);
}

TEST_F(RecorderScreen, StartingOverAnUnsavedRecordingAsksFirst) {
    input({{5.0, {0.5}}});
    open();
    recordFor(1.0);
    const auto first = core::files::readFile(*recorder->_recordFilePath);
    tap(recorder->_beginBtn);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->tag(), AudioRecorderViewController::kReRecordAlertTag);
    EXPECT_EQ(alert()->mMsg, "您有录音未保存，再次录音会覆盖之前的录音");
    answer(KVAlertView::kCancelIndex);
    EXPECT_FALSE(recorder->_recorder->IsRunning());
    EXPECT_EQ(core::files::readFile(*recorder->_recordFilePath), first);
    tap(recorder->_beginBtn);
    answer(KVAlertView::kConfirmIndex);
    EXPECT_TRUE(recorder->_recorder->IsRunning());
    EXPECT_EQ(buttons(), (Buttons{false, true, false, true}));
    tap(recorder->_pauseBtn);
}

TEST_F(RecorderScreen, AStartThatFailsSaysSoAndCountsAsARecording) {
    open();
    ASSERT_TRUE(core::files::createDirectory(AQRecorder::recordPath("recordedFile.aac")));
    testing::internal::CaptureStderr();
    tap(recorder->_beginBtn);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->mTitle, "初始化录音环境失败");
    EXPECT_EQ(alert()->mMsg, "您可以尝试退出应用并重启设备");
    EXPECT_EQ(alert()->mCancelTitle, "知道了");
    answer(KVAlertView::kCancelIndex);
    EXPECT_EQ(buttons(), (Buttons{true, false, false, false}));
    // The queue made before the failure counts: starting again asks first.
    EXPECT_TRUE(recorder->_recorder->Queue());
    tap(recorder->_beginBtn);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->tag(), AudioRecorderViewController::kReRecordAlertTag);
}

TEST_F(RecorderScreen, ARecordingTheQueueCannotTakeIsNotReportedSubmitted) {
    // A start that failed leaves a queue but no recording: the queue lists the entry as failed.
    logIn();
    open();
    ASSERT_TRUE(core::files::createDirectory(AQRecorder::recordPath("recordedFile.aac")));
    testing::internal::CaptureStderr();
    tap(recorder->_beginBtn);
    testing::internal::GetCapturedStderr();
    answer(KVAlertView::kCancelIndex);
    // The save button stays off, but the login the screen asked for saves all the same.
    recorder->uploadBtnClick();
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0]->mUploadStatus, UploadInfo::kFailed);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->mMsg, AudioRecorderViewController::kSubmitFailedMessage);
    EXPECT_FALSE(recorder->_hasUpload);
    answer(KVAlertView::kCancelIndex);
}

TEST_F(RecorderScreen, TheMeterTimerCanChangeItsPeriod) {
    input({{2.0, {0.5}}});
    open();
    tap(recorder->_beginBtn);
    recorder->setRefreshHz(0.5);
    EXPECT_EQ(recorder->_updateTimer->interval(), 0.5);
    advance(0.4);
    EXPECT_EQ(timeText(), "0s");  // no tick yet at the new period
    advance(0.2);
    EXPECT_EQ(timeText(), "1s");
    EXPECT_EQ(recorder->recordLength(), static_cast<uint64_t>((recorder->_timeInterval + 0.25) * 1000));
    tap(recorder->_pauseBtn);
}

TEST_F(RecorderScreen, AViewBuiltAgainAfterAMemoryWarningStartsAfreshWithTheNoticesOfTheFirst) {
    input({{5.0, {0.5}}});
    open();
    recordFor(0.5);
    // Covered by another screen, the recorder loses its view to a memory warning.
    app->navigationController->pushViewController(ui::makeController<TwoLayerViewController>(), false);
    ui::ViewController::sendMemoryWarningToAll();
    ASSERT_FALSE(recorder->isViewLoaded());
    EXPECT_FALSE(recorder->_beginBtn);
    testing::internal::CaptureStderr();
    app->navigationController->popViewControllerAnimated(false);
    core::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(recorder->isViewLoaded());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR INITIALIZING AUDIO SESSION! "), std::string::npos);
    // Fresh controls, a fresh recorder that has made nothing yet.
    EXPECT_EQ(buttons(), (Buttons{true, false, false, false}));
    EXPECT_FALSE(recorder->_recorder->Queue());
    logIn();
    recorder->uploadBtnClick();
    EXPECT_EQ(alert()->mMsg, "您还没录音，不能提交");
    answer(KVAlertView::kCancelIndex);
    // It records and plays; the playback's end still reaches it, once.
    recordFor(1.0);
    tap(recorder->_playBtn);
    EXPECT_TRUE(recorder->_aq);
    advance(recorder->_player->duration() + 0.1);
    EXPECT_FALSE(recorder->_aq);
    EXPECT_EQ(stoppedObjects.size(), 1u);

    // Let go while it records: the input stops with it.
    tap(recorder->_beginBtn);
    advance(0.6);
    app->navigationController->popViewControllerAnimated(false);
    recorder.reset();
    advance(1.0);
    size_t trailing = 99;
    EXPECT_FALSE(kvtest::parseAdts(AQRecorder::recordPath("recordedFile.aac"), &trailing).empty());
    EXPECT_EQ(trailing, 0u);
}
