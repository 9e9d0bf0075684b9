/*
 * Plays one sound file on a record-player screen and keeps the disc, clock, slider and volume icon
 * in step with it. viewDidLoad builds the views and then calls launchAudioFile, which picks a
 * local file, a cached cloud copy or a new download. All three end in playAudioWithLocalPath,
 * which creates the player and starts the progress timer. isPlaying, mPlayer, progressTimer and
 * mDownTaskId carry the state between button presses, timer ticks and download callbacks.
 * fileConsumerWillExit undoes that state, both on leaving and from the destructor. Delayed and
 * repeating callbacks hold weak pointers, so a pending one does not keep the page alive.
 */
#include "app/viewers/MusicConsumer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/base/CKSystem.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkTaskInfo.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/TextLayout.h"
#include "platform/media/SystemVolume.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"

namespace {
constexpr double kProgressSeconds = 1.0;
// Delay between two reads of the download percentage; each poll posts the next one.
constexpr double kPollSeconds = 0.3;
}  // namespace

// ---- BoxScrollLabel ----

BoxScrollLabel::BoxScrollLabel(ui::Rect frame) : ui::View(frame) {}

// Clipping matters because the label inside grows wider than this view and slides out past its
// left edge.
void BoxScrollLabel::didCreate() {
    setClipsToBounds(true);
    setBackgroundColor(ui::Color::clear());
    mLabel = ui::Label::create({0, 0, bounds().width(), bounds().height()});
    mLabel->setBackgroundColor(ui::Color::clear());
    addSubview(mLabel);
}

// The restart is posted under this object's address, so it is cancelled under the same key; the
// running animation is stopped as well.
BoxScrollLabel::~BoxScrollLabel() {
    core::RunLoop::main().cancel(this);
    if (mAnimation) ui::Animation::cancelValue(mAnimation);
}

// The frame can be set before didCreate has made the label, hence the null check. Resizing also
// puts the label back at the left edge, as wide as the view.
void BoxScrollLabel::setFrame(ui::Rect frame) {
    ui::View::setFrame(frame);
    if (mLabel) mLabel->setFrame({0, 0, frame.width(), frame.height()});
}

// Call this after the text is set, since it measures the text to decide whether to scroll. Empty
// text returns at once and leaves the label as it was.
void BoxScrollLabel::labelDidScroll() {
    if (mLabel->text().empty()) return;
    const double textWidth = gfx::measureText(mLabel->text(), mLabel->font()).width;
    const double width = std::max(textWidth, bounds().width());
    mLabel->setFrame({0, 0, width, bounds().height()});
    const double overflow = width - bounds().width();
    if (overflow > 0) {
        const double unit = gfx::measureText("年", mLabel->font()).width;
        // Duration grows with the overflow, counted in widths of one full-width character, plus 11
        // units. With a view of 160, text of 240 and a character of 16, the overflow is 80, so the
        // time is (5 + 11) * 0.3 = 4.8 seconds.
        mTime = unit > 0 ? float((int(overflow / unit) + 11) * mUnitTime) : 0.f;
        // A loop already running picks up the new mTime on its next pass; starting a second one
        // would run two animations on the same label.
        if (!isLabelScrolling) scroll();
    } else {
        // Zero is the stop signal: a pending scroll() sees it and ends the loop.
        mTime = 0;
    }
}

// Runs one pass and posts itself again after mTime seconds, so the loop goes on until mTime falls
// to 0.1 or less.
void BoxScrollLabel::scroll() {
    if (mTime <= 0.1f) {
        isLabelScrolling = false;
        return;
    }
    isLabelScrolling = true;
    ui::Rect f = mLabel->frame();
    f.origin.x = 0;
    mLabel->setFrame(f);
    std::weak_ptr<ui::Label> label = mLabel;
    const double w = f.width();
    // The label moves by its full width, not just by the overflow, so the text has left the view
    // completely before the next pass puts it back at 0.
    mAnimation = ui::Animation::animateValue(mTime, 0, -w, [label](double x) {
        if (auto l = label.lock()) {
            ui::Rect r = l->frame();
            r.origin.x = x;
            l->setFrame(r);
        }
    });
    std::weak_ptr<BoxScrollLabel> weak = std::static_pointer_cast<BoxScrollLabel>(shared_from_this());
    core::RunLoop::main().postDelayed(mTime, this, [weak] {
        if (auto self = weak.lock()) self->scroll();
    });
}

// Ends the loop through mTime: the call already posted by scroll() finds 0, clears
// isLabelScrolling and posts nothing more.
void BoxScrollLabel::labelEndScroll() {
    mTime = 0;
    mLabel->setFrame({0, 0, bounds().width(), bounds().height()});
}

// ---- MusicConsumer ----

std::shared_ptr<MusicConsumer> MusicConsumer::initWithLocalPath(const std::string& path) {
    // With no URL or cloud path set, launchAudioFile has nothing to fall back on if this file is
    // missing, and shows the missing-file alert.
    auto c = ui::makeController<MusicConsumer>();
    c->m_fileLocalPath = path;
    return c;
}

std::shared_ptr<MusicConsumer> MusicConsumer::initWithDownloadUrl(const std::string& url, const std::string& cloudPath) {
    // The download needs both values: the URL to fetch from, and the cloud path, which is also the
    // key to the cached copy.
    auto c = ui::makeController<MusicConsumer>();
    c->m_fileUrl = url;
    c->m_fileCloudPath = cloudPath;
    return c;
}

// fileConsumerWillExit may already have run when the page was left; its second run finds the task
// id at -1 and no player. The run loop and notification entries were registered under this
// address, so they are removed by it.
MusicConsumer::~MusicConsumer() {
    fileConsumerWillExit();
    core::RunLoop::main().cancel(this);
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

void MusicConsumer::viewDidLoad() {
    FileConsumer::viewDidLoad();
    auto page = view();
    // The record player covers the base title bar.
    m_titleView.reset();
    auto background = ui::ImageView::create({0, 0, 320, 480});
    background->setImageNamed("music_bg.png");
    page->addSubview(background);

    auto self = selfPtr();
    auto tapArea = ui::View::create({0, 0, 320, 460});
    tapArea->setBackgroundColor(ui::Color::clear());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->cancelsTouchesInView = false;
    tap->addTarget(self, &MusicConsumer::backgroundTap);
    tapArea->addGestureRecognizer(tap);
    page->addSubview(tapArea);

    // This view lies over part of the tap area and takes the touches there, so it needs its own
    // tap recognizer for the same toggle.
    auto middle = ui::View::create({0, 100, 320, 250});
    middle->setBackgroundColor(ui::Color::clear());
    auto middleTap = std::make_shared<ui::TapGestureRecognizer>();
    middleTap->cancelsTouchesInView = false;
    middleTap->addTarget(self, &MusicConsumer::backgroundTap);
    middle->addGestureRecognizer(middleTap);
    // The swipes of the middle area have nothing to change (one file plays); they are kept so
    // that a swipe there is taken and does nothing.
    for (unsigned direction : {ui::SwipeLeft, ui::SwipeRight}) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>();
        swipe->direction = direction;
        swipe->cancelsTouchesInView = false;
        middle->addGestureRecognizer(swipe);
    }
    page->addSubview(middle);

    mCDBoxImageView = ui::ImageView::create({52, 100, 205, 192});
    mCDBoxImageView->setImageNamed("CDbox.png");
    page->addSubview(mCDBoxImageView);
    // A still disc lies under the animated one, so the box keeps showing a disc while the
    // animation is stopped.
    auto still = ui::ImageView::create({19, 3, 180, 180});
    still->setImageNamed("CD1.png");
    mCDBoxImageView->addSubview(still);
    mCDImageView = ui::ImageView::create({19, 3, 180, 180});
    mCDImageView->animationImages = {gfx::Picture::named("CD1.png"), gfx::Picture::named("CD2.png")};
    mCDImageView->animationDuration = 0.1;
    mCDImageView->startAnimating();
    mCDBoxImageView->addSubview(mCDImageView);
    // The light is added last because it has to lie over the disc; the cover methods below keep
    // that order.
    mLeftImageView = ui::ImageView::create({19, 3, 73, 180});
    mLeftImageView->setImageNamed("CDLeftLight.png");
    mCDBoxImageView->addSubview(mLeftImageView);

    // Built before the back button and the name, so that both lie above the panel, which covers
    // the top 114 points of the page when shown.
    setupProgressbar();

    auto back = ui::Button::create({0, 0, 48, 48});
    back->setImageNamed("music_back_normal.png", ui::Normal);
    back->setImageNamed("music_back_hover.png", ui::Highlighted);
    back->addTarget(std::static_pointer_cast<FileConsumer>(self), &FileConsumer::onExitBtnClicked, ui::TouchUpInside);
    page->addSubview(back);
    m_backbtn = back;

    mMusicNameLabel = BoxScrollLabel::initWithFrame({80, 12, 160, 25});
    mMusicNameLabel->setAlpha(0.5);
    mMusicNameLabel->mLabel->setTextAlignment(ui::TextAlignment::Center);
    // The first non-empty name wins: the given file name, the last part of the local path, the
    // last part of the cloud path, then a fixed word.
    std::string name = m_fileName;
    if (name.empty()) name = core::files::lastPathComponent(m_fileLocalPath);
    if (name.empty()) name = core::files::lastPathComponent(m_fileCloudPath);
    if (name.empty()) name = "AudioFile";
    mMusicNameLabel->mLabel->setText(name);
    page->addSubview(mMusicNameLabel);
    // Comes after setText, because the scroll time is worked out from the measured text.
    mMusicNameLabel->labelDidScroll();

    auto textLine = [](ui::Rect frame, double size) {
        auto l = ui::Label::create(frame);
        l->setFont(ui::Font::system(size));
        l->setBackgroundColor(ui::Color::clear());
        l->setTextColor(ui::Color::white(0.5, 0.5));
        l->setTextAlignment(ui::TextAlignment::Center);
        return l;
    };
    errLabel = textLine({0, 390, 320, 25}, 12);
    page->addSubview(errLabel);
    lrcErrLabel = textLine({0, 300, 320, 25}, 14);
    page->addSubview(lrcErrLabel);

    setupPlayView();
    setupVolumeView();
    // Has to come last: playing a local or cached file happens inside this call and changes the
    // play button and the disc, and a download hides the play button.
    launchAudioFile();
}

void MusicConsumer::viewDidUnload() {
    mMusicNameLabel.reset();
    playBtn.reset();
    prevBtn.reset();
    nextBtn.reset();
    progressSlider.reset();
    m_sVolume.reset();
    m_btnVolume.reset();
    progressView.reset();
    positionLabel.reset();
    durationLabel.reset();
    m_playAbleDuration.reset();
    mCDImageView.reset();
    mCDBoxImageView.reset();
    mLeftImageView.reset();
    errLabel.reset();
}

// The panel starts hidden and backgroundTap toggles it. The track picture, the playable bar and
// the slider are added in that order, so the slider lies on top and gets the touches.
void MusicConsumer::setupProgressbar() {
    progressView = ui::View::create({0, 0, 320, 114});
    progressView->setBackgroundColor(ui::Color::white(1.0, 0.8));
    progressView->setHidden(true);
    positionLabel = ui::Label::create({16, 75, 80, 25});
    positionLabel->setTextColor(ui::Color::black());
    positionLabel->setTextAlignment(ui::TextAlignment::Left);
    positionLabel->setBackgroundColor(ui::Color::clear());
    positionLabel->setFont(ui::Font::system(14));
    progressView->addSubview(positionLabel);
    durationLabel = ui::Label::create({224, 75, 80, 25});
    durationLabel->setTextColor(ui::Color::gray());
    durationLabel->setTextAlignment(ui::TextAlignment::Right);
    durationLabel->setBackgroundColor(ui::Color::clear());
    durationLabel->setFont(ui::Font::system(14));
    progressView->addSubview(durationLabel);
    auto track = ui::ImageView::create({17, 60, 287, 10});
    track->setImageNamed("play_bg.png");
    progressView->addSubview(track);
    m_playAbleDuration = ui::ImageView::create({18, 61, 3, 8});
    m_playAbleDuration->setImageNamed("play_able.png");
    m_playAbleDuration->setHidden(true);
    progressView->addSubview(m_playAbleDuration);
    progressSlider = ui::Slider::create({16, 53, 288, 8});
    progressSlider->thumbImage = gfx::Picture::named("click_btn.png");
    progressSlider->minimumTrackImage = gfx::Picture::named("play_pass.png");
    progressSlider->maximumTrackImage = gfx::Picture::named("play_clear.png");
    // Value changes are sent during the drag, which lets the position text follow the thumb.
    progressSlider->continuous = true;
    auto self = selfPtr();
    progressSlider->addTarget(self, &MusicConsumer::OnProSliderValueChanged, ui::ValueChanged);
    // A finger lifted off the slider has to count too. OnProSliderValueChanged stops the timer
    // during the drag, and this handler is what seeks and starts it again.
    progressSlider->addTarget(self, &MusicConsumer::OnsliderMoved, ui::TouchUpInside | ui::TouchUpOutside);
    progressView->addSubview(progressSlider);
    view()->addSubview(progressView);
}

void MusicConsumer::setupPlayView() {
    auto self = selfPtr();
    auto makeButton = [&](double x, const std::string& kind) {
        auto b = ui::Button::create({x, 346, 48, 48});
        b->setBackgroundImageNamed(kind + "_normal.png", ui::Normal);
        b->setBackgroundImageNamed(kind + "_hover.png", ui::Highlighted);
        b->setBackgroundImageNamed(kind + "_disable.png", ui::Disabled);
        view()->addSubview(b);
        return b;
    };
    // Previous and next have no other track to go to: they stay off.
    prevBtn = makeButton(48, "prev");
    prevBtn->setEnabled(false);
    playBtn = makeButton(136, "play");
    playBtn->addTarget(self, &MusicConsumer::clickPlayBtn, ui::TouchDown);
    nextBtn = makeButton(228, "next");
    nextBtn->setEnabled(false);
    // Matches isPlaying being false at this point, and stops the disc animation that viewDidLoad
    // started, so the disc stands still until sound plays.
    setPauseBtnState();
}

void MusicConsumer::setupVolumeView() {
    auto self = selfPtr();
    m_btnVolume = ui::Button::create({16, 412, 26, 24});
    m_btnVolume->setBackgroundImageNamed("volumn_1.png", ui::Normal);
    m_btnVolume->addTarget(self, &MusicConsumer::OnBtnVolumClicked, ui::TouchUpInside);
    view()->addSubview(m_btnVolume);
    // The system volume view of the platform (its own slider off, hidden) has nothing to show here.
    auto systemVolumeView = ui::View::create({48, 412, 273, 40});
    systemVolumeView->setHidden(true);
    view()->addSubview(systemVolumeView);
    auto track = ui::ImageView::create({49, 419, 255, 10});
    track->setImageNamed("play_bg.png");
    view()->addSubview(track);
    m_sVolume = ui::Slider::create({48, 412, 255, 12});
    m_sVolume->minimumValue = 0.0;
    m_sVolume->maximumValue = 1.0;
    // A starting position for display, in the same range as the volumn_1 icon set above (0.01 up
    // to 0.33). The first system volume notification replaces both.
    m_sVolume->setValue(0.3);
    m_sVolume->thumbImage = gfx::Picture::named("click_btn.png");
    m_sVolume->minimumTrackImage = gfx::Picture::named("play_pass.png");
    m_sVolume->maximumTrackImage = gfx::Picture::named("play_clear.png");
    m_sVolume->addTarget(self, &MusicConsumer::OnVolumeValueChanged, ui::ValueChanged);
    m_sVolume->addTarget(self, &MusicConsumer::volumeSliderMoved, ui::TouchUpInside);
    view()->addSubview(m_sVolume);
    // The notification center keeps this closure, so it holds the page weakly; the last argument
    // is the key the destructor removes it by.
    std::weak_ptr<MusicConsumer> weak = self;
    core::NotificationCenter::defaultCenter().addObserver(media::kSystemVolumeDidChangeNotification,
                                                          [weak](const core::Notification& n) {
                                                              if (auto s = weak.lock()) s->updateCurrentVolume(n);
                                                          },
                                                          this);
}

// ---- source ----

void MusicConsumer::launchAudioFile() {
    // An existing local file is preferred and needs no login.
    if (!m_fileLocalPath.empty() && core::files::exists(m_fileLocalPath)) {
        playAudioWithLocalPath(m_fileLocalPath);
        return;
    }
    if (m_fileUrl.empty() || m_fileCloudPath.empty()) {
        // This alert has no delegate, so closing it leaves the page open.
        auto alert = KVAlertView::initWithTitle("", "该文件不存在", {}, "知道了", std::nullopt);
        alert->setTag(0);
        alert->show();
        return;
    }
    // Login is checked before the cache because cached files are looked up per user.
    if (!CKSystem::isLoged()) {
        auto alert = KVAlertView::initWithTitle("", "您还没登录", selfPtr(), "确定", std::nullopt);
        // The tag is how the alert callback knows that this alert has to close the page.
        alert->setTag(kNotLoggedInTag);
        alert->show();
        return;
    }
    const std::string user = CKSystem::getUserId().value_or("");
    auto files = cloud::CkFileManager::manager();
    // A copy cached earlier plays at once, with no task started.
    if (files->isUserFilePathExist(user, m_fileCloudPath)) {
        if (auto cached = files->getUserFilePath(user, m_fileCloudPath)) playAudioWithLocalPath(*cached);
        return;
    }
    // The order of these three calls matters: getDownloadInfo returns at once unless the task id
    // is positive, and it writes to the label that startDownloadWait creates.
    mDownTaskId = int32_t(cloud::CkTaskManager::startDownloadTaskByUrl(m_fileUrl, m_fileCloudPath, user, selfPtr()));
    startDownloadWait();
    getDownloadInfo();
}

void MusicConsumer::startDownloadWait() {
    // The wait view is built once; a second call must not stack another spinner over the first.
    if (mLoadingView) return;
    mLoadingView = ui::View::create({118, 346, 48, 48});
    mLoadingView->setBackgroundColor(ui::Color::clear());
    auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
    spinner->setFrame({12, 12, 25, 25});
    spinner->startAnimating();
    mLoadingView->addSubview(spinner);
    mTipLabel = ui::Label::create({40, 12, 96, 25});
    mTipLabel->setBackgroundColor(ui::Color::clear());
    mTipLabel->setFont(ui::Font::system(16));
    mLoadingView->addSubview(mTipLabel);
    view()->addSubview(mLoadingView);
    // The spinner takes the place of the play button, which is hidden rather than removed so that
    // stopDownloadWait can show it again.
    playBtn->setHidden(true);
}

void MusicConsumer::stopDownloadWait() {
    // Tolerates a wait that never began and a view already taken off the page.
    if (mLoadingView && mLoadingView->superview()) mLoadingView->removeFromSuperview();
    if (playBtn) playBtn->setHidden(false);
}

void MusicConsumer::getDownloadInfo() {
    // Ends the polling: completion and leaving both set the id to -1, so a call still pending
    // stops here.
    if (mDownTaskId <= 0) return;
    auto info = cloud::CkTaskManager::getDownloadTaskInfo(uint32_t(mDownTaskId));
    if (!info) {
        mTipLabel->setText("0.0%");
        return;
    }
    // Clamped to keep the text within 0% to 100%; a reported 103 shows as "100%".
    mTipLabel->setText(std::to_string(std::clamp(info->mProgress.load(), 0, 100)) + "%");
    std::weak_ptr<MusicConsumer> weak = selfPtr();
    core::RunLoop::main().postDelayed(kPollSeconds, this, [weak] {
        if (auto c = weak.lock()) c->getDownloadInfo();
    });
}

void MusicConsumer::onDownloadCompleted(uint32_t, int32_t errCode) {
    if (hasLeft()) {  // nothing plays off screen
        mDownTaskId = -1;
        return;
    }
    if (errCode == 0) {
        // The play button comes back before playback starts, as playAudioWithLocalPath only
        // changes its pictures and does not unhide it.
        stopDownloadWait();
        const std::string user = CKSystem::getUserId().value_or("");
        auto files = cloud::CkFileManager::manager();
        if (files->isUserFilePathExist(user, m_fileCloudPath))
            if (auto cached = files->getUserFilePath(user, m_fileCloudPath)) playAudioWithLocalPath(*cached);
    } else if (mTipLabel) {
        mTipLabel->setText("下载失败.");
    }
    // Also stops the poll, which would otherwise overwrite the failure text with a percentage
    // within 0.3 seconds.
    mDownTaskId = -1;
}

// ---- playing ----

void MusicConsumer::playAudioWithLocalPath(const std::string& path) {
    // On failure the error is logged and the function returns before touching isPlaying, the
    // button or the timer, so the page stays in its paused look.
    std::string error;
    auto player = media::AudioPlayer::create(path, &error);
    if (!player) {
        KV_LOG("player init fail--%s", error.c_str());
        return;
    }
    mPlayer = player;
    // Set before play() so that the end of even a very short sound is reported to this page.
    mPlayer->delegate = std::static_pointer_cast<media::AudioPlayerDelegate>(selfPtr());
    mPlayer->prepareToPlay();
    isPlaying = true;
    mPlayer->play();
    setPlayBtnState();
    startTimer();
}

// isPlaying decides which way the press goes; the player, the pictures and the timer are then
// brought in line with it.
void MusicConsumer::clickPlayBtn() {
    if (isPlaying) {
        isPlaying = false;
        stopTimer();
        if (mPlayer) mPlayer->pause();
        setPauseBtnState();
    } else {
        isPlaying = true;
        if (mPlayer) mPlayer->play();
        setPlayBtnState();
        startTimer();
    }
}

// The button shows what a press will do, so the playing state gets the pause pictures.
void MusicConsumer::setPlayBtnState() {
    playBtn->setBackgroundImageNamed("pause_normal.png", ui::Normal);
    playBtn->setBackgroundImageNamed("pause_hover.png", ui::Highlighted);
    playBtn->setBackgroundImageNamed("pause_disable.png", ui::Disabled);
    playBtn->setEnabled(true);
    // The frame list is empty once a cover picture has replaced the disc; there is then nothing to
    // animate.
    if (mCDImageView && !mCDImageView->animationImages.empty()) mCDImageView->startAnimating();
}

// The counterpart for the paused state: play pictures and a still disc.
void MusicConsumer::setPauseBtnState() {
    playBtn->setBackgroundImageNamed("play_normal.png", ui::Normal);
    playBtn->setBackgroundImageNamed("play_hover.png", ui::Highlighted);
    playBtn->setBackgroundImageNamed("play_disable.png", ui::Disabled);
    playBtn->setEnabled(true);
    if (mCDImageView && !mCDImageView->animationImages.empty()) mCDImageView->stopAnimating();
}

void MusicConsumer::startTimer() {
    // Any earlier timer goes first, so repeated starts leave one timer running.
    stopTimer();
    std::weak_ptr<MusicConsumer> weak = selfPtr();
    progressTimer = core::Timer::scheduled(kProgressSeconds, true, [weak] {
        if (auto c = weak.lock()) c->updateProgress();
    });
}

// Accepts a missing or already invalid timer, so callers need not check first.
void MusicConsumer::stopTimer() {
    if (progressTimer && progressTimer->isValid()) progressTimer->invalidate();
    progressTimer.reset();
}

// The caller must make sure that duration is above 0, because it is the divisor here.
void MusicConsumer::showPlayableBar(double duration) {
    ui::Rect f = m_playAbleDuration->frame();
    const double sliderWidth = progressSlider->frame().width();
    // The bar covers the whole seconds of the sound. On the 288-point slider, 4.5 seconds give 288
    // * 4 / 4.5 = 256. For 200.5 seconds the result is 287, which is at least 286 and so is cut to
    // 285, keeping the bar's end inside the slider.
    double width = std::trunc(sliderWidth * (std::trunc(duration) / duration));
    if (width >= sliderWidth - 2) width = sliderWidth - 3;
    f.size.width = width;
    m_playAbleDuration->setFrame(f);
    m_playAbleDuration->setHidden(false);
}

void MusicConsumer::updateProgress() {
    if (!mPlayer) return;
    const double current = mPlayer->currentTime(), duration = mPlayer->duration();
    // Written as a negation so that a NaN duration is rejected along with zero and negative ones.
    if (!(duration > 0) || current < 0) return;
    positionLabel->setText(IntFormartToTimeString(int32_t(current)));
    durationLabel->setText(IntFormartToTimeString(int32_t(duration)));
    progressSlider->setEnabled(true);
    // The slider runs in seconds, so its value can go straight to setCurrentTime. The maximum is
    // set first, to have the new value land on the right scale.
    progressSlider->maximumValue = duration;
    progressSlider->setValue(current);
    showPlayableBar(duration);
}

// Hours appear from 3600 seconds on, while minutes and seconds are padded to two digits: 65 gives
// "01:05" and 3725 gives "01:02:05".
std::string MusicConsumer::IntFormartToTimeString(int32_t seconds) {
    const int32_t hours = seconds / 3600;
    const int32_t rest = seconds % 3600;
    const int32_t minutes = rest / 60;
    const int32_t secs = rest % 60;
    std::string out;
    char buf[16];
    if (hours >= 1) {
        std::snprintf(buf, sizeof buf, hours < 10 ? "0%d:" : "%d:", hours);
        out += buf;
    }
    if (minutes >= 0) {
        std::snprintf(buf, sizeof buf, minutes < 10 ? "0%d:" : "%d:", minutes);
        out += buf;
    }
    if (secs >= 0) {
        std::snprintf(buf, sizeof buf, secs < 10 ? "0%d" : "%d", secs);
        out += buf;
    }
    return out;
}

void MusicConsumer::OnProSliderValueChanged() {
    // Without this, the next tick would pull the thumb back to the playing position during the
    // drag. The sound goes on; just the text changes until release.
    stopTimer();
    positionLabel->setText(IntFormartToTimeString(int32_t(progressSlider->value())));
}

void MusicConsumer::OnsliderMoved() {
    if (mPlayer && mPlayer->duration() >= 0) {
        // The seek is made once, on release, and the timer then takes over the display again.
        mPlayer->setCurrentTime(progressSlider->value());
        startTimer();
    }
}

// The player object is kept, so the next press of the play button starts the same one again
// without loading the file.
void MusicConsumer::audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool) {
    isPlaying = false;
    stopTimer();
    player.stop();
    setPauseBtnState();
    // Read after stop(), so the slider shows the position the stopped player reports, while the
    // text is set to 00:00.
    const double duration = player.duration(), current = player.currentTime();
    if (duration > 0 && current >= 0) {
        positionLabel->setText(IntFormartToTimeString(0));
        durationLabel->setText(IntFormartToTimeString(int32_t(duration)));
        progressSlider->setEnabled(true);
        progressSlider->maximumValue = duration;
        progressSlider->setValue(current);
        showPlayableBar(duration);
    }
}

// ---- volume ----

void MusicConsumer::setVolumeIcon(const std::string& picture) {
    if (m_btnVolume) m_btnVolume->setBackgroundImageNamed(picture, ui::Normal);
}

// The upper bounds are exclusive: 0.005 shows no sound, 0.32 the first level, 0.33 the second and
// 0.67 the third.
void MusicConsumer::updateVolumnimage(double value) {
    if (value < 0.01) setVolumeIcon("noSound.png");
    else if (value < 0.33) setVolumeIcon("volumn_1.png");
    else if (value < 0.67) setVolumeIcon("volumn_2.png");
    else setVolumeIcon("volumn_3.png");
}

void MusicConsumer::setVolumnValue(double value) {
    media::SystemVolume::setVolume(value);
    updateVolumnimage(value);
}

void MusicConsumer::OnVolumeValueChanged() { setVolumnValue(m_sVolume->value()); }

// Toggles between silence and the remembered level. Muting at 0.6 stores 0.6 and sets the system
// to 0; the next press sets 0.6 again, with the second-level icon.
void MusicConsumer::OnBtnVolumClicked() {
    if (m_bIsMute) {
        m_bIsMute = false;
        setVolumnValue(m_fMuteVolumeValue);
        return;
    }
    m_bIsMute = true;
    setVolumeIcon("noSound.png");
    // Saved before the system volume goes to 0, because the notification of that change moves the
    // slider to the new level and the old one would be lost.
    m_fMuteVolumeValue = m_sVolume->value();
    media::SystemVolume::setVolume(0);
}

// Reads the level from the system rather than from the notification. The slider is gone after
// viewDidUnload, while the observer stays until destruction, hence the check.
void MusicConsumer::updateCurrentVolume(const core::Notification&) {
    if (!m_sVolume) return;
    const double v = media::SystemVolume::volume();
    m_sVolume->setValue(v);
    updateVolumnimage(v);
}

void MusicConsumer::backgroundTap() {
    if (progressView) progressView->setHidden(!progressView->isHidden());
}

// ---- leaving ----

void MusicConsumer::kvAlertViewClickedButtonAtIndex(KVAlertView& alert, int32_t) {
    // Whichever button was pressed, the not-logged-in alert closes the page, since nothing can be
    // fetched without a user.
    if (alert.tag() == kNotLoggedInTag) onExitBtnClicked();
}

void MusicConsumer::fileConsumerWillExit() {
    if (nextBtn) nextBtn->setEnabled(false);
    if (prevBtn) prevBtn->setEnabled(false);
    if (mDownTaskId > 0) {
        cloud::CkTaskManager::stopDownloadTask(uint32_t(mDownTaskId));
        // Keeps a second run from stopping the task again, and ends the progress poll.
        mDownTaskId = -1;
    }
    stopTimer();
    if (mPlayer) {
        mPlayer->stop();
        // Detached before the player is released, so that a player still held elsewhere no longer
        // reports to this page.
        mPlayer->delegate.reset();
        mPlayer.reset();
    }
}

// ---- cover (no screen calls these) ----

void MusicConsumer::addCoverImageWithPath(const std::string& path) {
    // Taking the disc out and adding it again puts it on top of the box, so the light is added
    // after it to stay above.
    mCDImageView->removeFromSuperview();
    if (!path.empty()) {
        mCDImageView->stopAnimating();
        // The empty list marks that a cover is in place: the play and pause states check it and
        // leave the picture still. An empty path skips this and keeps the turning disc.
        mCDImageView->animationImages.clear();
        mCDImageView->setImage(gfx::Picture::fromFile(path));
    }
    mCDBoxImageView->addSubview(mCDImageView);
    mCDBoxImageView->addSubview(mLeftImageView);
}

void MusicConsumer::removeCoverImage() {
    mCDImageView->removeFromSuperview();
    mCDImageView->setImage(nullptr);
    // Refills the frames if a cover had cleared them; otherwise the disc animation is left in the
    // state it was in.
    if (mCDImageView->animationImages.empty()) {
        mCDImageView->animationImages = {gfx::Picture::named("CD1.png"), gfx::Picture::named("CD2.png")};
        mCDImageView->setAlpha(1.0);
        mCDImageView->startAnimating();
    }
    mCDBoxImageView->addSubview(mCDImageView);
    mCDBoxImageView->addSubview(mLeftImageView);
}
