#pragma once
// AudioRecorderViewController: the voice recorder screen. It records one voice memo from the
// audio input into "recordedFile.aac" of the private temporary folder, shows a level needle and
// the elapsed seconds while it records or plays (a 1/30 s meter), plays the recording back, and
// saves it through the application's upload queue as "/录音/Record_<yyyyMMddHHmmss>.aac" with
// its length in milliseconds; the queue commits it to the timeline once uploaded. Logged out,
// saving asks for a login first and saves after the login it asked for, once.
//
// Who opens it: the timeline creates one recorder the first time its record button is pressed,
// keeps it, and pushes that same screen on the main navigation stack every time, so the last
// recording and whether it was already saved last for the life of the process.
//
// Each save queues a copy of the recording under a name of its own (a private folder of the
// temporary folder), so recording again never changes a file the queue has yet to read.
// Main thread only: the audio session's listeners and the player's notices reach it there; the
// recorder's input callback runs on its queue's thread and touches only the recorder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/timeline/AQRecorder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/media/AudioFilePlayer.h"
#include "platform/media/AudioQueue.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MeterTable.h"

namespace core {
class Timer;
}
namespace ui {
class Button;
class Control;
class Label;
}  // namespace ui

inline constexpr const char* kPlaybackQueueResumedNotification = "playbackQueueResumed";

class AudioRecorderViewController : public TwoLayerViewController, public KVAlertViewDelegate {
public:
    static constexpr const char* kRecordFileName = "recordedFile.aac";
    static constexpr int32_t kReRecordAlertTag = 999;
    static constexpr int32_t kLoginAlertTag = 555;
    // Said when the upload queue could not take the recording (nothing readable was saved).
    static constexpr const char* kSubmitFailedMessage = "录音提交失败，请重新录音";
    static constexpr double kNeedleRestDegrees = -42;
    static constexpr double kNeedleSweepDegrees = 84;

    // init: the level meter's defaults; nothing saved yet.
    AudioRecorderViewController();
    ~AudioRecorderViewController() override;
    static std::shared_ptr<AudioRecorderViewController> create();
    // Lets the headless host open a new recorder on the main navigation stack by the class name.
    static void registerScreenOpener();
    std::string className() const override { return "AudioRecorderViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    // Actions.
    void backBtnTap(ui::Control* sender);
    void startRecordButtonClick(ui::Control* sender);
    void didStartRecord();
    bool record();
    void stopRecord();
    void stopBtnClick(ui::Control* sender);
    void playRecordButtonClick(ui::Control* sender);
    void play(ui::Control* sender);
    void stopPlayQueue();
    void pausePlayQueue();
    void uploadBtnClick();
    void loginSuccess(const core::Notification& note);
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    // The level meter.
    void setAq(const std::shared_ptr<media::AudioQueue>& aq);
    void _refresh();
    void setIndicatorValue(float value);
    void initializeLevelMeter();
    double refreshHz() const { return _refreshHz; }
    void setRefreshHz(double period);
    const std::vector<uint32_t>& channelNumbers() const { return _channelNumbers; }
    void setChannelNumbers(const std::vector<uint32_t>& channels);

    // The audio session.
    bool setupAudioSessionEnvironment();
    bool initializeAudioSession();
    void playbackQueueStopped(const core::Notification& note);
    void playbackQueueResumed(const core::Notification& note);
    void setFileDescriptionForFormat(const media::StreamFormat& format, const std::string& name) {}
    void interruptionListener(int inInterruptionState);
    void propListener(media::AudioSessionProperty inID, const core::Value& inData);

    // Milliseconds the next save commits: the last measured elapsed time plus half a tick.
    uint64_t recordLength() const;
    // Where each save's copy of the recording is kept until the queue has read it.
    static std::string savedRecordingsFolder();

    std::unique_ptr<AQRecorder> _recorder;
    std::unique_ptr<media::AudioFilePlayer> _player;
    bool _playbackWasInterrupted = false;
    bool _playbackWasPaused = false;
    std::optional<std::string> _recordFilePath;
    double _beginTime = 0;
    double _timeInterval = 0;
    std::shared_ptr<ui::Button> _beginBtn;
    std::shared_ptr<ui::Button> _pauseBtn;
    std::shared_ptr<ui::Button> _playBtn;
    std::shared_ptr<ui::Button> _saveBtn;
    ui::ViewPtr _pointerView;
    std::shared_ptr<ui::Label> _timeLabel;
    bool _hasUpload = false;
    bool _logHere = false;
    std::shared_ptr<media::AudioQueue> _aq;
    std::vector<media::LevelMeterState> _chan_lvls;
    std::vector<uint32_t> _channelNumbers;
    std::unique_ptr<media::MeterTable> _meterTable;
    std::shared_ptr<core::Timer> _updateTimer;
    double _refreshHz = 1.0 / 30;

private:
    static double now();
    std::shared_ptr<AudioRecorderViewController> self();
    void showAlert(const std::optional<std::string>& title, const std::optional<std::string>& message,
                   const std::optional<std::string>& cancel, const std::optional<std::string>& confirm, int32_t tag);
    void scheduleMeterTimer();
    // A copy of the recording under a name no other save uses; nothing when it cannot be made.
    std::optional<std::string> copyRecordingForUpload(const std::string& dateText);
};
