/*
 * Runs the voice recording screen: it records to one temporary file, plays it back, shows level
 * and time, and submits a copy to the upload queue. Whichever queue is active, the recorder's or
 * the player's, is handed to setAq, which starts a timer; each tick moves the needle, and the
 * first tick without a queue ends the timer and resets the buttons. Playback reaches setAq through
 * the resumed and stopped notifications, recording directly. Session interruptions and route
 * changes stop or pause the same objects. The audio session has to be set up before recording, and
 * a recording must be stopped before its file is played or copied.
 */
#include "app/timeline/AudioRecorderViewController.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/model/UploadInfo.h"
#include "app/model/UploadManager.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/tools/Util.h"
#include "common/kv_common.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/host/ScreenDirectory.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

using media::AudioSession;

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

// The local date and time of now as "yyyyMMddHHmmss".
std::string localDateText() {
    const std::time_t t = std::chrono::system_clock::to_time_t(core::Clock::wallTime());
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

void printError(const char* what, int32_t status) {
    std::fprintf(stderr, "Error: %s (%s)\n", what, media::statusText(status).c_str());
}

std::shared_ptr<ui::Button> makeButton(const ui::Rect& frame, const std::string& normal, const std::string& hover,
                                       const std::string& disabled) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setBackgroundImageNamed(normal, ui::Normal);
    b->setBackgroundImageNamed(hover, ui::Highlighted);
    if (!disabled.empty()) b->setBackgroundImageNamed(disabled, ui::Disabled);
    return b;
}

// Copies from to a new file made with O_EXCL at to; false (and nothing left at to) on failure.
bool copyToNewFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        // Leaves without unlinking: when the name was taken, the file at that path is not ours to
        // remove.
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal can break off a read before any data came; that is no error, so the read is
            // tried again.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked. If 40000 of 65536 go out, the next pass writes
        // the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a failed write only on close, so a copy counts as good only after
    // this succeeds.
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace

// Prepares just the meter state. Whatever needs self() waits for viewDidLoad, since no shared
// pointer owns the object during construction.
AudioRecorderViewController::AudioRecorderViewController() {
    initializeLevelMeter();
    _hasUpload = false;
}

std::shared_ptr<AudioRecorderViewController> AudioRecorderViewController::create() {
    return ui::makeController<AudioRecorderViewController>();
}

// The opener answers false when there is no main navigation controller to push onto, and no screen
// is created then.
void AudioRecorderViewController::registerScreenOpener() {
    host::registerScreen("AudioRecorderViewController", [] {
        auto nav = KQUIManager::mainNavigationController();
        if (!nav) return false;
        nav->pushViewController(create(), true);
        return true;
    });
}

// Observers and listeners go first, so none is called while the player and recorder are taken
// down. Resetting the recorder also stops a recording still in progress.
AudioRecorderViewController::~AudioRecorderViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    AudioSession::shared().removePropertyListeners(this);
    if (_player) _player->disposeQueue(true);
    _player.reset();
    _recorder.reset();
    if (_updateTimer) _updateTimer->invalidate();
    _updateTimer.reset();
}

// Works only while a shared pointer owns the screen, so it must not be called from the constructor
// or the destructor.
std::shared_ptr<AudioRecorderViewController> AudioRecorderViewController::self() {
    return std::static_pointer_cast<AudioRecorderViewController>(shared_from_this());
}

double AudioRecorderViewController::now() {
    return std::chrono::duration<double>(core::Clock::nowTime().time_since_epoch()).count();
}

std::string AudioRecorderViewController::savedRecordingsFolder() {
    return core::files::appendingPathComponent(core::AppHome::tmp(), "recordings");
}

// ---- the view ----

void AudioRecorderViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    setTitleLayerTitle("添加录音");
    // The button actions hold the screen weakly. A strong pointer would form a cycle from screen
    // to button to action and back, and the screen would never be freed.
    std::weak_ptr<AudioRecorderViewController> weak = self();
    auto on = [weak](void (AudioRecorderViewController::*action)(ui::Control*)) {
        return [weak, action](ui::Control& sender) {
            if (auto s = weak.lock()) ((*s).*action)(&sender);
        };
    };

    const double titleHeight = titleLayerView->bounds().size.height;
    auto back = makeButton(ui::Rect(6, (titleHeight - 37) / 2, 50, 37), "setting_back_normal", "setting_back_hover", "");
    back->titleLabel()->setFont(ui::Font::system(14));
    back->addAction(on(&AudioRecorderViewController::backBtnTap), ui::TouchUpInside);
    titleLayerView->addSubview(back);

    _saveBtn = makeButton(ui::Rect(276, (titleHeight - 38) / 2, 38, 38), "save_normal", "save_hover", "save_disable");
    _saveBtn->titleLabel()->setFont(ui::Font::system(14));
    _saveBtn->addAction([weak](ui::Control&) {
        if (auto s = weak.lock()) s->uploadBtnClick();
    }, ui::TouchUpInside);
    // There is nothing to submit yet; didStartRecord enables the button once a recording has
    // begun.
    _saveBtn->setEnabled(false);
    titleLayerView->addSubview(_saveBtn);

    auto background = ui::ImageView::create(contentLayerView->bounds());
    background->setImageNamed("local_background");
    contentLayerView->addSubview(background);

    auto board = ui::ImageView::create(ui::Rect(12, 36, 296, 145));
    board->setImageNamed("record_measure_board");
    contentLayerView->addSubview(board);

    // The needle is drawn at the top of a tall view that turns about its centre, so the needle
    // swings in an arc across the board.
    _pointerView = ui::View::create(ui::Rect(144, 22, 8, 374));
    _pointerView->setBackgroundColor(ui::Color::clear());
    _pointerView->setUserInteractionEnabled(false);
    // The pivot lies at 22 + 374 / 2 = 209 in the board's coordinates, 64 points below its
    // 145-point height. The needle therefore sweeps between 90 and 187 points from the pivot, and
    // its middle, 144 + 4 = 148, is half the board's width.
    auto needle = ui::ImageView::create(ui::Rect(0, 0, 8, 97));
    needle->setImageNamed("record_pointer");
    _pointerView->addSubview(needle);
    _pointerView->setTransform(ui::AffineTransform::rotation(radians(kNeedleRestDegrees)));
    board->addSubview(_pointerView);

    _timeLabel = ui::Label::create(ui::Rect(110, 152, 100, 36));
    _timeLabel->setBackgroundColor(ui::Color::clear());
    _timeLabel->setTextColor(ui::Color::black());
    _timeLabel->setTextAlignment(ui::TextAlignment::Center);
    _timeLabel->setFont(ui::Font::system(14));
    _timeLabel->setText("0s");
    contentLayerView->addSubview(_timeLabel);

    _beginBtn = makeButton(ui::Rect(94, 184, 131, 131), "record_begin_normal", "record_begin_hover",
                           "record_begin_disable");
    _beginBtn->addAction(on(&AudioRecorderViewController::startRecordButtonClick), ui::TouchUpInside);
    contentLayerView->addSubview(_beginBtn);

    _pauseBtn = makeButton(ui::Rect(40, 270, 71, 71), "record_pause_normal", "record_pause_hover",
                           "record_pause_disable");
    _pauseBtn->addAction(on(&AudioRecorderViewController::stopBtnClick), ui::TouchUpInside);
    contentLayerView->addSubview(_pauseBtn);

    _playBtn = makeButton(ui::Rect(209, 270, 71, 71), "record_play_normal", "record_play_hover",
                          "record_play_disable");
    _playBtn->addAction(on(&AudioRecorderViewController::playRecordButtonClick), ui::TouchUpInside);
    contentLayerView->addSubview(_playBtn);

    _pauseBtn->setEnabled(false);
    _playBtn->setEnabled(false);
    _beginBtn->setEnabled(true);

    // Comes after the controls exist and makes the recorder and the player that the button actions
    // use.
    setupAudioSessionEnvironment();

    auto& center = core::NotificationCenter::defaultCenter();
    // A view built again observes once, not twice.
    center.removeObserver(this, kLoginSucceedMessage);
    center.addObserver(kLoginSucceedMessage, [weak](const core::Notification& note) {
        if (auto s = weak.lock()) s->loginSuccess(note);
    }, this);
    _logHere = false;
}

// The three buttons are empty from here on, which is why the methods that change them test each
// one first.
void AudioRecorderViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    _beginBtn.reset();
    _pauseBtn.reset();
    _playBtn.reset();
}

void AudioRecorderViewController::didReceiveMemoryWarning() { TwoLayerViewController::didReceiveMemoryWarning(); }

void AudioRecorderViewController::showAlert(const std::optional<std::string>& title,
                                            const std::optional<std::string>& message,
                                            const std::optional<std::string>& cancel,
                                            const std::optional<std::string>& confirm, int32_t tag) {
    auto alert = KVAlertView::initWithTitle(title, message, std::static_pointer_cast<KVAlertViewDelegate>(self()),
                                            cancel, confirm);
    alert->setTag(tag);
    alert->show();
}

// ---- actions ----

void AudioRecorderViewController::backBtnTap(ui::Control*) {
    stopBtnClick(nullptr);
    _logHere = false;
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) nav = navigationController();
    if (nav) nav->popViewControllerAnimated(true);
}

void AudioRecorderViewController::startRecordButtonClick(ui::Control*) {
    // The recorder keeps its queue after a stop, so having one means something was recorded. The
    // question is asked only if that recording was not submitted; a first recording, or one after
    // a submit, starts at once.
    if (_hasUpload || !_recorder || !_recorder->Queue()) {
        didStartRecord();
        return;
    }
    showAlert(std::nullopt, "您有录音未保存，再次录音会覆盖之前的录音", "取消", "确定", kReRecordAlertTag);
}

void AudioRecorderViewController::didStartRecord() {
    if (record()) {
        if (_saveBtn) _saveBtn->setEnabled(true);
        if (_pauseBtn) _pauseBtn->setEnabled(true);
        if (_playBtn) _playBtn->setEnabled(false);
        // A new recording has replaced the submitted one, so the next start has to ask again.
        _hasUpload = false;
    } else {
        showAlert("初始化录音环境失败", "您可以尝试退出应用并重启设备", "知道了", std::nullopt, 0);
        if (_playBtn) _playBtn->setEnabled(false);
    }
}

// Acts as a toggle: with a recording running it stops that one and still answers true. Otherwise
// category and activation come before StartRecord, because the recording format is taken from the
// session's hardware values.
bool AudioRecorderViewController::record() {
    if (!_recorder) return false;
    if (_recorder->IsRunning()) {
        stopRecord();
        return true;
    }
    auto& session = AudioSession::shared();
    if (session.setCategory(media::AudioSessionCategory::PlayAndRecord) != 0) {
        std::fprintf(stderr, "couldn't set audio category!\n");
        return false;
    }
    if (session.setActive(true) != 0) {
        std::fprintf(stderr, "AudioSessionSetActive (true) failed\n");
        return false;
    }
    if (!_recorder->StartRecord(kRecordFileName)) return false;
    setFileDescriptionForFormat(_recorder->DataFormat(), "Recorded File");
    // Gives the meter the recording queue, which starts the clock and switches the buttons over.
    setAq(_recorder->Queue());
    return true;
}

void AudioRecorderViewController::stopRecord() {
    // The meter lets go of the queue before it is stopped and disposed, so no later tick asks a
    // dead queue for levels.
    setAq(nullptr);
    _recorder->StopRecord();
    _player->disposeQueue(true);
    _recordFilePath = AQRecorder::recordPath(kRecordFileName);
    // The player's queue is built only now because StopRecord closes the file. The earlier queue,
    // made for the previous contents, was disposed just above.
    _player->createQueueForFile(*_recordFilePath);
}

void AudioRecorderViewController::stopBtnClick(ui::Control*) {
    if (_recorder && _recorder->IsRunning()) stopRecord();
    // play() is a toggle, so calling it on a running player that is not paused stops it.
    if (_player && _player->isRunning()) play(nullptr);
    // Playback is offered at once here; the meter's next tick would otherwise be the one to enable
    // the button.
    if (_recorder && _recorder->Queue() && _playBtn) _playBtn->setEnabled(true);
}

void AudioRecorderViewController::playRecordButtonClick(ui::Control* sender) {
    if (_player && !_player->isRunning()) play(sender);
}

// Has three cases: a running player is stopped, a paused one resumes, and an idle one starts
// afresh. Only a successful start posts the notification, through which playbackQueueResumed hands
// the player's queue to the meter.
void AudioRecorderViewController::play(ui::Control*) {
    if (!_player) return;
    int32_t status;
    if (_player->isRunning()) {
        if (!_playbackWasPaused) {
            stopPlayQueue();
            return;
        }
        status = _player->startQueue(true);
        _playbackWasPaused = false;
    } else {
        status = _player->startQueue(false);
    }
    if (status == 0) core::NotificationCenter::defaultCenter().post(kPlaybackQueueResumedNotification, self());
}

void AudioRecorderViewController::stopPlayQueue() {
    _player->stopQueue();
    setAq(nullptr);
}

void AudioRecorderViewController::pausePlayQueue() {
    _player->pauseQueue();
    _playbackWasPaused = true;
}

uint64_t AudioRecorderViewController::recordLength() const {
    // Converts seconds to whole milliseconds after adding half a timer period, as the time was
    // last taken on a tick. With a period of 1/30 s, 12.4 s gives (12.4 + 0.0167) * 1000, cut to
    // 12416.
    return static_cast<uint64_t>((_timeInterval + _refreshHz * 0.5) * 1000);
}

// Answers the path of a fresh copy, or nothing if there is no recording or no copy could be made.
// The folder is cleaned before copying, so the new file, which no upload entry names yet, is not
// swept away with the old ones.
std::optional<std::string> AudioRecorderViewController::copyRecordingForUpload(const std::string& dateText) {
    if (!_recordFilePath || !core::files::isRegularFile(*_recordFilePath)) return std::nullopt;
    const std::string folder = savedRecordingsFolder();
    if (!cloud::CkFileManager::isDirExist(folder)) core::files::createDirectory(folder);

    // Copies of earlier saves that the queue no longer needs (uploaded, deleted, or from an
    // earlier run) go first.
    std::set<std::string> needed;
    for (const auto& entry : UploadManager::defautManger()->getUPloadList()) {
        // Entries in any other state, failed ones included, still count as needing their file.
        if (entry->mUploadStatus != UploadInfo::kFinished && entry->mUploadStatus != UploadInfo::kDeleted) {
            needed.insert(entry->mLocalPath);
        }
    }
    for (const auto& name : core::files::listDirectory(folder)) {
        const std::string path = core::files::appendingPathComponent(folder, name);
        if (!needed.count(path)) core::files::removeItem(path);
    }

    // Two saves in the same second would share a name, so the second gets "-1" before the
    // extension, and so on up to "-99".
    for (int n = 0; n < 100; ++n) {
        const std::string name = "Record_" + dateText + (n ? "-" + std::to_string(n) : "") + ".aac";
        const std::string path = core::files::appendingPathComponent(folder, name);
        if (copyToNewFile(*_recordFilePath, path)) return path;
        // Another name helps only if this one was taken; after any other error a new suffix would
        // fail the same way.
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

// Also called by loginSuccess, so the checks run again after a login. It refuses without a login
// or a recording, then stops what is running so that the file is complete before it is copied,
// measured and queued.
void AudioRecorderViewController::uploadBtnClick() {
    if (!CKSystem::isLoged()) {
        showAlert(std::nullopt, "请先登录再提交录音", "取消", "确定", kLoginAlertTag);
        return;
    }
    if (!_recorder || !_recorder->Queue()) {
        showAlert(std::nullopt, "您还没录音，不能提交", "确定", std::nullopt, 0);
        return;
    }
    stopBtnClick(nullptr);
    const std::string dateText = localDateText();
    const std::string batchId = cloud::Util::getPeerId() + dateText;
    // The queue reads a copy of its own: a new recording replaces recordedFile.aac.
    std::string localPath = _recordFilePath.value_or("");
    // If no copy can be made, the upload falls back to the recording itself.
    if (auto copy = copyRecordingForUpload(dateText)) localPath = *copy;
    // The cloud name carries only the date text, without the suffix a local copy may have
    // received.
    const std::string cloudPath = cloud::CkFileManager::getRecordCloudPath() + "/Record_" + dateText + ".aac";
    KV_LOG("clounFullPath:%s", cloudPath.c_str());

    auto info = UploadInfo::create();
    info->mLocalPath = localPath;
    info->mCloudPath = cloudPath;
    info->mBatchID = batchId;
    info->isRecordFile = true;
    info->recordTime = recordLength();
    // A negative size would turn into a huge number in the unsigned field, so it is raised to 0.
    info->mFileSize = static_cast<uint64_t>(std::max<int64_t>(0, core::files::fileSize(localPath)));
    info->mCid = kv_common::getCidWithFilePath(localPath).value_or("");
    info->mUserID = CKSystem::getUserId().value_or("");
    UploadManager::defautManger()->uploadFileWithInfo({info});
    // The queue lists what it cannot read as failed at once; that recording was not submitted.
    if (info->mUploadStatus == UploadInfo::kFailed) {
        showAlert(std::nullopt, kSubmitFailedMessage, "确定", std::nullopt, 0);
        return;
    }
    // Set only after the queue took the entry, so a failed submit still brings up the overwrite
    // question before the next recording.
    _hasUpload = true;
    showAlert(std::nullopt, "录音已提交", "确定", std::nullopt, 0);
}

void AudioRecorderViewController::loginSuccess(const core::Notification&) {
    // The message is posted for any login. Only one that began from this screen's alert carries on
    // with the submit, and clearing the flag first makes that happen once.
    if (!_logHere) return;
    _logHere = false;
    uploadBtnClick();
}

void AudioRecorderViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    // Only the confirm button has an effect. The tag then tells which question was answered; plain
    // notices use tag 0 and match neither branch.
    if (buttonIndex != KVAlertView::kConfirmIndex) return;
    if (alertView.tag() == kReRecordAlertTag) {
        didStartRecord();
    } else if (alertView.tag() == kLoginAlertTag) {
        stopBtnClick(nullptr);
        // Remembers that the login was opened for a submit, so loginSuccess can finish it.
        _logHere = true;
        auto nav = KQUIManager::mainNavigationController();
        if (!nav) nav = navigationController();
        auto login = KQUIManager::newLoginController();
        if (nav && login) nav->pushViewController(login, true);
    }
}

// ---- the level meter ----

void AudioRecorderViewController::initializeLevelMeter() {
    _refreshHz = 1.0 / 30;
    _channelNumbers = {0};
    _chan_lvls.assign(1, media::LevelMeterState{});
    _meterTable = std::make_unique<media::MeterTable>(-80.f, 400, 2.f);
}

void AudioRecorderViewController::scheduleMeterTimer() {
    std::weak_ptr<AudioRecorderViewController> weak = self();
    _updateTimer = core::Timer::scheduled(_refreshHz, true, [weak] {
        if (auto s = weak.lock()) s->_refresh();
    });
}

// The value is a period in seconds despite the name: 1.0 / 30 means thirty ticks a second. A
// running timer is replaced so the new period takes effect; without one it applies from the next
// start.
void AudioRecorderViewController::setRefreshHz(double period) {
    _refreshHz = period;
    if (_updateTimer && _updateTimer->isValid()) {
        _updateTimer->invalidate();
        scheduleMeterTimer();
    }
}

void AudioRecorderViewController::setChannelNumbers(const std::vector<uint32_t>& channels) { _channelNumbers = channels; }

void AudioRecorderViewController::setAq(const std::shared_ptr<media::AudioQueue>& aq) {
    // Only the step from no queue to a queue starts the clock and switches the buttons; swapping
    // one queue for another keeps the time running.
    if (!_aq && aq) {
        // A timer from the last queue may still be waiting for its final tick. Without this, a
        // quick restart would leave two timers running.
        if (_updateTimer) _updateTimer->invalidate();
        scheduleMeterTimer();
        if (_playBtn) _playBtn->setEnabled(false);
        if (_beginBtn) _beginBtn->setEnabled(false);
        if (_pauseBtn) _pauseBtn->setEnabled(true);
        _beginTime = now();
    }
    // Clearing the queue changes no button by itself; the next tick of _refresh sees it gone and
    // does the tidying up.
    _aq = aq;
    if (!_aq) return;
    if (int32_t s = _aq->setMeteringEnabled(true)) {
        printError("couldn't enable metering", s);
        return;
    }
    media::StreamFormat format;
    if (int32_t s = _aq->streamFormat(&format)) {
        printError("couldn't get stream description", s);
        return;
    }
    // Room is made for one level per channel, yet at most two channel numbers are kept: a mono
    // format gives {0}, anything wider {0, 1}.
    if (format.channelsPerFrame != _channelNumbers.size()) {
        setChannelNumbers(format.channelsPerFrame < 2 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0, 1});
        _chan_lvls.assign(format.channelsPerFrame, media::LevelMeterState{});
    }
}

void AudioRecorderViewController::_refresh() {
    // The first tick after the queue is gone ends the timer, restores the buttons and brings the
    // needle and the time label back to their start.
    if (!_aq) {
        if (_updateTimer) _updateTimer->invalidate();
        _updateTimer.reset();
        if (_playBtn) _playBtn->setEnabled(true);
        if (_pauseBtn) _pauseBtn->setEnabled(false);
        if (_beginBtn) _beginBtn->setEnabled(true);
        setIndicatorValue(0);
        return;
    }
    std::vector<media::LevelMeterState> levels;
    // Without levels the tick is skipped, so the needle and the time stay as they were until the
    // next one.
    if (_aq->currentLevels(&levels) != 0 || levels.empty()) return;
    for (size_t i = 0; i < _chan_lvls.size() && i < levels.size(); ++i) _chan_lvls[i] = levels[i];
    // A format that reported no channels leaves the list empty; one entry is needed for the read
    // below.
    if (_chan_lvls.empty()) _chan_lvls.push_back(levels[0]);
    // Only the first channel moves the needle.
    setIndicatorValue(_meterTable->valueAt(_chan_lvls[0].averagePower));
}

void AudioRecorderViewController::setIndicatorValue(float value) {
    if (_pointerView) {
        ui::Animation::begin("setIndicatorValue");
        ui::Animation::setDuration(0.1);
        // A value of 0 puts the needle at its rest angle, 0.5 halfway through the sweep and 1 at
        // its end.
        _pointerView->setTransform(
            ui::AffineTransform::rotation(radians(value * kNeedleSweepDegrees + kNeedleRestDegrees)));
        ui::Animation::commit();
    }
    if (_aq) {
        // The time is refreshed only while a queue is set, so the last reading survives a stop for
        // recordLength even though the label goes back to "0s".
        _timeInterval = now() - _beginTime;
        if (_timeLabel) {
            char text[64];
            // Rounds to whole seconds rather than cutting: 3.6 shows as "4s".
            std::snprintf(text, sizeof text, "%.0fs", _timeInterval);
            _timeLabel->setText(text);
        }
    } else if (_timeLabel) {
        _timeLabel->setText("0s");
    }
}

// ---- the audio session ----

bool AudioRecorderViewController::setupAudioSessionEnvironment() {
    _recorder = std::make_unique<AQRecorder>();
    if (_player) _player->disposeQueue(true);
    _player = std::make_unique<media::AudioFilePlayer>();
    if (!initializeAudioSession()) return false;
    std::weak_ptr<AudioRecorderViewController> weak = self();
    auto& center = core::NotificationCenter::defaultCenter();
    center.addObserver(media::kPlaybackQueueStoppedNotification, [weak](const core::Notification& note) {
        if (auto s = weak.lock()) s->playbackQueueStopped(note);
    }, this);
    center.addObserver(kPlaybackQueueResumedNotification, [weak](const core::Notification& note) {
        if (auto s = weak.lock()) s->playbackQueueResumed(note);
    }, this);
    _playbackWasInterrupted = false;
    _playbackWasPaused = false;
    return true;
}

// Only a failed initialize gives false. Later failures are printed and passed over; record() sets
// the category and activates the session again and checks both.
bool AudioRecorderViewController::initializeAudioSession() {
    auto& session = AudioSession::shared();
    std::weak_ptr<AudioRecorderViewController> weak = self();
    // The session keeps its listener for the life of the process; a screen that is gone is
    // simply not told.
    if (int32_t s = session.initialize([weak](int state) {
            if (auto r = weak.lock()) r->interruptionListener(state);
        }, core::RunLoop::mainShared())) {
        std::fprintf(stderr, "ERROR INITIALIZING AUDIO SESSION! %ld\n", static_cast<long>(s));
        return false;
    }
    if (session.setCategory(media::AudioSessionCategory::PlayAndRecord) != 0) {
        std::fprintf(stderr, "couldn't set audio category!\n");
    }
    auto listener = [weak](media::AudioSessionProperty property, const core::Value& data) {
        if (auto r = weak.lock()) r->propListener(property, data);
    };
    // Registered under this screen's address, which is the key the destructor uses to remove both
    // listeners.
    if (int32_t s = session.addPropertyListener(media::AudioSessionProperty::AudioRouteChange, listener, this)) {
        std::fprintf(stderr, "ERROR ADDING AUDIO SESSION PROP LISTENER! %ld\n", static_cast<long>(s));
    }
    bool inputAvailable = false;
    if (int32_t s = session.inputAvailable(&inputAvailable)) {
        std::fprintf(stderr, "ERROR GETTING INPUT AVAILABILITY! %ld\n", static_cast<long>(s));
    }
    if (int32_t s = session.addPropertyListener(media::AudioSessionProperty::AudioInputAvailable, listener, this)) {
        std::fprintf(stderr, "ERROR ADDING AUDIO SESSION PROP LISTENER! %ld\n", static_cast<long>(s));
    }
    if (session.setActive(true) != 0) std::fprintf(stderr, "AudioSessionSetActive (true) failed\n");
    return true;
}

// Only detaches the meter; the player itself is not touched here.
void AudioRecorderViewController::playbackQueueStopped(const core::Notification&) { setAq(nullptr); }

void AudioRecorderViewController::playbackQueueResumed(const core::Notification&) {
    if (_player) setAq(_player->queue());
}

void AudioRecorderViewController::interruptionListener(int inInterruptionState) {
    KV_LOG("interruptionListener");
    auto& center = core::NotificationCenter::defaultCenter();
    if (inInterruptionState == media::kBeginInterruption) {
        // An interrupted recording is ended and its file closed, and it does not resume
        // afterwards. Playback is only marked as interrupted, so that the end of the interruption
        // can start it again.
        if (_recorder && _recorder->IsRunning()) {
            stopRecord();
        } else if (_player && _player->isRunning()) {
            center.post(media::kPlaybackQueueStoppedNotification, self());
            _playbackWasInterrupted = true;
        }
    } else if (inInterruptionState == media::kEndInterruption && _playbackWasInterrupted) {
        _player->startQueue(true);
        center.post(kPlaybackQueueResumedNotification, self());
        _playbackWasInterrupted = false;
    }
    KV_LOG("interruptionListener---end");
}

void AudioRecorderViewController::propListener(media::AudioSessionProperty inID, const core::Value& inData) {
    KV_LOG("propListener--begin");
    if (inID == media::AudioSessionProperty::AudioRouteChange) {
        int32_t reason = 0;
        // The shape is checked before reading, so data without a whole-number reason leaves 0
        // instead of failing.
        if (inData.is_object() && inData.contains(media::kRouteChangeReasonKey) &&
            inData[media::kRouteChangeReasonKey].is_number_integer()) {
            reason = inData[media::kRouteChangeReasonKey].get<int32_t>();
        }
        // record() sets the category itself, and the route change this can cause must not end the
        // recording it was made for.
        if (reason != media::RouteChangeCategoryChange) {
            // Losing the old output, such as unplugged headphones, pauses playback so that it does
            // not carry on through the speaker. Other changes leave the player alone, while a
            // recording is ended by any reason that gets this far.
            if (reason == media::RouteChangeOldDeviceUnavailable && _player && _player->isRunning()) {
                pausePlayQueue();
                core::NotificationCenter::defaultCenter().post(media::kPlaybackQueueStoppedNotification, self());
            }
            if (_recorder && _recorder->IsRunning()) stopRecord();
        }
    }
    KV_LOG("propListener---end");
}
