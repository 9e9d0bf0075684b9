/*
 * Plays one movie in landscape, from a local path or from the user's cloud store after a download.
 * viewDidLoad puts up the loading panel and calls launchVideoFile, which starts either the player
 * or a download task; progress is polled into the panel's label until onDownloadCompleted plays
 * the stored file. The player's view joins the screen once a notification reports it playable. The
 * user's exit and the end of full screen both go through stopAndLeave, while fileConsumerWillExit
 * stops what is still running. The player member also decides which notifications count.
 */
#include "app/viewers/VideoConsumer.h"

#include <algorithm>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/model/UploadStatusBar.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkTaskInfo.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {
constexpr double kProgressPollSeconds = 0.3;
}

std::shared_ptr<VideoConsumer> VideoConsumer::initWithLocalPath(const std::string& path) {
    auto c = ui::makeController<VideoConsumer>();
    c->m_fileLocalPath = path;
    return c;
}

std::shared_ptr<VideoConsumer> VideoConsumer::initWithDownloadUrl(const std::string& url, const std::string& cloudPath) {
    auto c = ui::makeController<VideoConsumer>();
    c->m_fileUrl = url;
    c->m_fileCloudPath = cloudPath;
    return c;
}

VideoConsumer::~VideoConsumer() {
    core::RunLoop::main().cancel(this);
    auto& nc = core::NotificationCenter::defaultCenter();
    // The counterpart of the notification posted in viewDidLoad; sent from the destructor, it goes
    // out however the screen was closed.
    nc.post(kTakePhotoDidEndNotification);
    nc.removeObserver(this);
    if (mMoviePlayerControler) mMoviePlayerControler->stop();
}

void VideoConsumer::viewDidLoad() {
    FileConsumer::viewDidLoad();
    core::NotificationCenter::defaultCenter().post(kTakePhotoWillPresentNotification);
    const bool haveLocal = !m_fileLocalPath.empty() && core::files::exists(m_fileLocalPath);
    // One half of the cloud pair is useless alone: the url starts the download and the cloud path
    // finds the stored file afterwards.
    if (!haveLocal && (m_fileUrl.empty() || m_fileCloudPath.empty())) {
        showMissingAlert();
        return;
    }
    addLoadingView();
    // The movie plays in landscape: the screen turns the device there (the window then turns
    // to it, this screen allowing only landscape).
    mAskedForLandscape = true;
    ui::Device::current().setOrientation(ui::DeviceOrientationLandscapeLeft);
    launchVideoFile();
}

void VideoConsumer::showMissingAlert() {
    auto alert = KVAlertView::initWithTitle("", "该文件不存在", {}, "知道了", std::nullopt);
    // With no delegate and tag 0, dismissing this alert triggers nothing here, unlike the login
    // alert, whose answer leaves the screen.
    alert->setTag(0);
    alert->show();
}

void VideoConsumer::addLoadingView() {
    if (mLoadingView) return;
    mLoadingView = ui::View::create({0, 44, 480, 320});
    mLoadingView->setBackgroundColor(ui::Color::clear());
    view()->addSubview(mLoadingView);
    mTipLabel = ui::Label::create({0, 176, 480, 44});
    mTipLabel->setText("加载中...");
    mTipLabel->setTextColor(ui::Color::whiteColor());
    mTipLabel->setTextAlignment(ui::TextAlignment::Center);
    mTipLabel->setBackgroundColor(ui::Color::clear());
    mLoadingView->addSubview(mTipLabel);
    m_activityView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::White);
    m_activityView->setFrame({170, 189, 25, 25});
    mLoadingView->addSubview(m_activityView);
    m_activityView->startAnimating();
}

// mTipLabel is not reset with the panel, so a late setText still has a label to write to, though
// it is no longer on screen.
void VideoConsumer::removeLoadingView() {
    m_activityView.reset();
    if (mLoadingView) mLoadingView->removeFromSuperview();
    mLoadingView.reset();
}

// The sources are tried in order: the local path, the copy already in the user's cloud store, then
// a download. The last two need a login; a local movie plays without one.
void VideoConsumer::launchVideoFile() {
    if (!m_fileLocalPath.empty()) {
        playVideoWithLocalPath(m_fileLocalPath);
        return;
    }
    if (m_fileUrl.empty() || m_fileCloudPath.empty()) {
        showMissingAlert();
        return;
    }
    if (!CKSystem::isLoged()) {
        auto alert = KVAlertView::initWithTitle("", "您还没登录", selfPtr(), "确定", std::nullopt);
        alert->setTag(kNotLoggedInTag);
        alert->show();
        return;
    }
    const std::string user = CKSystem::getUserId().value_or("");
    auto files = cloud::CkFileManager::manager();
    if (files->isUserFilePathExist(user, m_fileCloudPath)) {
        if (auto cached = files->getUserFilePath(user, m_fileCloudPath)) playVideoWithLocalPath(*cached);
        return;
    }
    shouldUpdateInfo = true;
    mDownTaskId = int32_t(cloud::CkTaskManager::startDownloadTaskByUrl(m_fileUrl, m_fileCloudPath, user, selfPtr()));
    getDownloadInfo();
}

void VideoConsumer::getDownloadInfo() {
    if (mDownTaskId <= 0 || !shouldUpdateInfo) return;
    auto info = cloud::CkTaskManager::getDownloadTaskInfo(uint32_t(mDownTaskId));
    if (!info) {
        mTipLabel->setText("0.0%");
        return;
    }
    // The clamp keeps odd reports in range: -1 reads as 0% and 104 as 100%.
    mTipLabel->setText(std::to_string(std::clamp(info->mProgress.load(), 0, 100)) + "%");
    std::weak_ptr<VideoConsumer> weak = selfPtr();
    // Each poll books the next one, so clearing shouldUpdateInfo or the task id ends the chain at
    // the next tick.
    core::RunLoop::main().postDelayed(kProgressPollSeconds, this, [weak] {
        if (auto c = weak.lock()) c->getDownloadInfo();
    });
}

void VideoConsumer::onDownloadCompleted(uint32_t, int32_t errCode) {
    shouldUpdateInfo = false;
    if (hasLeft()) return;  // nothing plays off screen
    if (errCode != 0) {
        if (mTipLabel) mTipLabel->setText("下载失败.");
    } else {
        const std::string user = CKSystem::getUserId().value_or("");
        auto files = cloud::CkFileManager::manager();
        if (files->isUserFilePathExist(user, m_fileCloudPath))
            if (auto cached = files->getUserFilePath(user, m_fileCloudPath)) playVideoWithLocalPath(*cached);
        if (mTipLabel) mTipLabel->setText("加载中...");
    }
    // Once this is -1, fileConsumerWillExit no longer asks to stop a task that has already ended.
    mDownTaskId = -1;
}

void VideoConsumer::playVideoWithLocalPath(const std::string& path) {
    auto player = media::MoviePlayer::create(path);
    if (!player) return;
    mMoviePlayerControler = player;
    // The observers go in after the player member is set, because they compare against it, and
    // before prepareToPlay, so the first load-state change is not missed.
    installMovieNotificationObservers();
    player->movieSourceType = media::MovieSourceType::File;
    player->scalingMode = media::MovieScalingMode::AspectFit;
    player->repeatMode = media::MovieRepeatMode::None;
    player->useApplicationAudioSession = false;
    player->prepareToPlay();
    player->play();
    player->view()->setFrame({0, 0, 480, 320});
}

void VideoConsumer::installMovieNotificationObservers() {
    auto& nc = core::NotificationCenter::defaultCenter();
    std::weak_ptr<VideoConsumer> weak = selfPtr();
    // Every player posts under the same names: only this screen's player counts.
    auto route = [weak](void (VideoConsumer::*handler)(const core::Notification&)) {
        // Wraps a member function in a weak, filtered callback. A handler runs only while the
        // player member is set, which is why the handlers use it without a null check.
        return [weak, handler](const core::Notification& n) {
            auto self = weak.lock();
            if (!self || !self->mMoviePlayerControler) return;
            if (media::MoviePlayer::fromNotification(n) != self->mMoviePlayerControler) return;
            ((*self).*handler)(n);
        };
    };
    nc.addObserver(media::kMoviePlayerLoadStateDidChangeNotification, route(&VideoConsumer::loadStateDidChange), this);
    nc.addObserver(media::kMoviePlayerPlaybackDidFinishNotification, route(&VideoConsumer::moviePlayBackDidFinish), this);
    nc.addObserver(media::kMoviePlayerDidExitFullscreenNotification, route(&VideoConsumer::moviePlayerDidExitFullScreen),
                   this);
    nc.addObserver(media::kMoviePlayerPlaybackStateDidChangeNotification,
                   route(&VideoConsumer::moviePlayBackStateDidChange), this);
}

void VideoConsumer::loadStateDidChange(const core::Notification&) {
    if (mMoviePlayerControler->loadState() & media::MovieLoadStatePlayable) addMoviePlayerView();
}

void VideoConsumer::addMoviePlayerView() {
    removeLoadingView();
    auto v = mMoviePlayerControler->view();
    // Playable may be reported more than once; a view already on this screen is left as it is,
    // without another switch to full screen.
    if (v->superview() == view()) return;
    v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    v->setBackgroundColor(ui::Color::black());
    v->setFrame(view()->bounds());
    view()->addSubview(v);
    mMoviePlayerControler->setFullscreen(true);
}

void VideoConsumer::removeMoviePlayerView() {
    if (!mMoviePlayerControler) return;
    mMoviePlayerControler->stop();
    mMoviePlayerControler->view()->removeFromSuperview();
}

void VideoConsumer::moviePlayBackDidFinish(const core::Notification& n) {
    // A notification without a reason gives -1. Of the finish reasons, only the user's exit leaves
    // the screen from here; a movie that plays to its end does not.
    const int reason = n.userInfo.is_object() ? n.userInfo.value(media::kMoviePlayerPlaybackDidFinishReasonKey, -1) : -1;
    if (reason == int(media::MovieFinishReason::UserExited)) stopAndLeave(false);
}

void VideoConsumer::moviePlayerDidExitFullScreen(const core::Notification&) { stopAndLeave(true); }

void VideoConsumer::moviePlayBackStateDidChange(const core::Notification&) {
    KV_LOG("movie playback state %d", int(mMoviePlayerControler->playbackState()));
}

void VideoConsumer::stopAndLeave(bool animated) {
    if (mMoviePlayerControler) mMoviePlayerControler->stop();
    // mLeft is set before the pop, so a second report arriving during it only stops the player
    // again.
    if (mLeft) return;
    mLeft = true;
    auto nav = KQUIManager::mainNavigationController();
    // Pops only when this screen is on top, since a pop takes whichever controller is there and
    // could close another screen.
    if (nav && nav->topViewController().get() == this) nav->popViewControllerAnimated(animated);
}

void VideoConsumer::kvAlertViewClickedButtonAtIndex(KVAlertView& alert, int32_t) {
    if (alert.tag() == kNotLoggedInTag) onExitBtnClicked();
}

// Ends the download, the polling and the player together. The id is tested because it is 0 before
// a download and -1 after one, and neither names a task.
void VideoConsumer::fileConsumerWillExit() {
    if (mDownTaskId > 0) cloud::CkTaskManager::stopDownloadTask(uint32_t(mDownTaskId));
    if (mDownTaskId > 0) mDownTaskId = -1;
    shouldUpdateInfo = false;
    core::RunLoop::main().cancel(this);
    if (mMoviePlayerControler) mMoviePlayerControler->stop();
}
