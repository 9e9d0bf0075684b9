/*
 * Shows a download panel that starts its own transfer as soon as it is built, polls the task
 * manager for progress and closes itself. A stored request id links the steps: polling goes on
 * while it is nonzero, and completion or cancelling sets it to zero and drops the pending poll.
 * The delegate hears of success at once, of failure when the alert is dismissed, and of cancelling
 * not at all.
 */
#include "app/model/DownloadView.h"

#include "app/base/CKSystem.h"
#include "app/base/ImageUtility.h"
#include "cloud/protocol/task/CkTaskInfo.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

DownloadView::DownloadView(std::string url, std::string path)
    : ui::View({0, 0, 320, 460}), mDownloadUrl(std::move(url)), mDownloadPath(std::move(path)) {}

// Polls are posted under this object's address, so any still waiting are dropped with it.
DownloadView::~DownloadView() { core::RunLoop::main().cancel(this); }

std::shared_ptr<DownloadView> DownloadView::initWithUrl(const std::string& url, const std::string& path) {
    auto v = ui::make<DownloadView>(url, path);
    v->makeUI();
    return v;
}

std::shared_ptr<DownloadView> DownloadView::initWithUrlToLocalFile(const std::string& url, const std::string& localPath) {
    auto v = ui::make<DownloadView>(url, localPath);
    // Must be set before makeUI, which ends by starting the download and so already picks the kind
    // of task.
    v->mToLocalFile = true;
    v->makeUI();
    return v;
}

void DownloadView::makeUI() {
    setBackgroundColor(ui::Color::clear());
    auto background = ui::ImageView::create({0, 0, 320, 460});
    background->setImageNamed("download_background.png");
    addSubview(background);
    auto content = ui::ImageView::create({18.5, 160, 283, 131});
    content->setImageNamed("download_content.png");
    addSubview(content);
    auto label = ui::Label::create({0, 175, 320, 20});
    label->setFont(ui::Font::system(14));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::whiteColor());
    label->setBackgroundColor(ui::Color::clear());
    label->setText("正在下载...");
    addSubview(label);
    auto track = ui::ImageView::create({160 - kBarWidth / 2, 213 - 13 / 2.0, kBarWidth, 13});
    track->setImageNamed("download_progress_bg.png");
    addSubview(track);
    // The bar starts with width 0 and setProgress changes only the width, so it grows to the right
    // from x = 30.
    mProgressView = ui::ImageView::create({30, 206.5, 0, 12});
    mProgressView->setClipsToBounds(true);
    mProgressView->setCornerRadius(2);
    mProgressView->setImage(ImageUtility::ResizableImage(gfx::Picture::named("download_progress.png"), {12, 4, 12, 4}));
    addSubview(mProgressView);
    auto cancelBtn = ui::Button::create({28.5, 241, 263, 38});
    cancelBtn->setBackgroundImageNamed("download_cancel.png", ui::Normal);
    cancelBtn->setBackgroundImageNamed("download_cancel_l.png", ui::Highlighted);
    cancelBtn->setTitle("取  消", ui::Normal);
    cancelBtn->titleLabel()->setFont(ui::Font::system(14));
    cancelBtn->addTarget(selfPtr(), &DownloadView::cancel, ui::TouchUpInside);
    addSubview(cancelBtn);
    // Comes last because starting the download leads straight to getDownloadInfo, which needs the
    // progress bar to exist.
    downloadFile();
}

void DownloadView::downloadFile() {
    // With no address or no path no task is started, and the panel stays up until it is cancelled.
    if (mDownloadUrl.empty() || mDownloadPath.empty()) return;
    if (mToLocalFile)
        mRequestId = int32_t(cloud::CkTaskManager::startDownloadTaskToLocalFile(mDownloadUrl, mDownloadPath, selfPtr()));
    else
        mRequestId = int32_t(cloud::CkTaskManager::startDownloadTaskByUrl(mDownloadUrl, mDownloadPath,
                                                                          CKSystem::getUserId().value_or(""), selfPtr()));
    getDownloadInfo();
}

void DownloadView::getDownloadInfo() {
    // Ends the polling chain: each run posts the next one, so returning here or on missing task
    // info stops it.
    if (mRequestId == 0) return;
    auto info = cloud::CkTaskManager::getDownloadTaskInfo(uint32_t(mRequestId));
    if (!info) return;
    // A weak pointer lets the panel be released while a poll is waiting.
    std::weak_ptr<DownloadView> weak = selfPtr();
    core::RunLoop::main().postDelayed(kPollSeconds, this, [weak] {
        if (auto v = weak.lock()) v->getDownloadInfo();
    });
    // The task's percentage is held within 0 to 100 before scaling: 45 gives 0.45 of the bar, and
    // 130 gives a full bar.
    setProgress(std::min(100, std::max(0, info->mProgress.load())) / 100.0);
}

void DownloadView::setProgress(double fraction) {
    ui::Rect r = mProgressView->frame();
    r.size.width = fraction * kBarWidth;
    mProgressView->setFrame(r);
}

void DownloadView::onDownloadCompleted(uint32_t taskId, int32_t errCode) {
    // The id is saved before being cleared, because the lookup below still needs it. The taskId
    // argument serves when no positive id was stored.
    const int32_t id = mRequestId;
    mRequestId = 0;
    core::RunLoop::main().cancel(this);
    auto info = errCode == 0 ? cloud::CkTaskManager::getDownloadTaskInfo(id > 0 ? uint32_t(id) : taskId) : nullptr;
    // Success also needs the task's info, since the delegate is given the local path from it.
    // Without it the download is treated as failed.
    if (errCode == 0 && info) {
        setProgress(1.0);
        if (auto d = mDelegate.lock()) d->DownloadCallBackWithStatus(1, info->mLocalPath);
        exit();
        return;
    }
    setProgress(0);
    // The delegate is not told here but when the alert's button is pressed, so the panel stays on
    // screen behind the message.
    auto alert = KVAlertView::initWithTitle(std::nullopt, "下载失败", selfPtr(), "确定", std::nullopt);
    alert->setTag(0);
    alert->show();
}

void DownloadView::kvAlertViewClickedButtonAtIndex(KVAlertView&, int32_t) {
    auto self = selfPtr();  // the panel stays alive through its own removal
    if (auto d = mDelegate.lock()) d->DownloadCallBackWithStatus(0, std::nullopt);
    exit();
}

void DownloadView::cancel() {
    auto self = selfPtr();
    if (mRequestId != 0) {
        // Only a task still under way is stopped; after completion the id is 0 and this step is
        // skipped.
        cloud::CkTaskManager::stopDownloadTask(uint32_t(mRequestId));
        mRequestId = 0;
    }
    core::RunLoop::main().cancel(this);
    exit();
}

void DownloadView::exit() {
    // Dropping the delegate first means that nothing is reported once the panel has left, so
    // callers must notify it before calling exit.
    mDelegate.reset();
    removeFromSuperview();
}
