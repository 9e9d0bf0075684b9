/*
 * Offers a file to other applications, first fetching a cloud file into the current user's local
 * store. Half a second after the view loads, launchUnKnownFile tries openWithOtherApp and, when
 * that finds no file, goes on to startDownload. A running download is shown by getDownloadInfo,
 * which posts itself again, and ends in onDownloadCompleted, which opens the file or asks about a
 * retry. _downTaskId and _canUpdateDownloadInfo tie these steps together: polling goes on only
 * while the id is positive and the flag is set.
 */
#include "app/viewers/UnKnownFileConsumer.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkTaskInfo.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"

std::shared_ptr<UnKnownFileConsumer> UnKnownFileConsumer::initWithLocalPath(const std::string& path) {
    auto c = ui::makeController<UnKnownFileConsumer>();
    c->m_fileLocalPath = path;
    return c;
}

std::shared_ptr<UnKnownFileConsumer> UnKnownFileConsumer::initWithDownloadUrl(const std::string& url,
                                                                              const std::string& cloudPath) {
    auto c = ui::makeController<UnKnownFileConsumer>();
    c->m_fileCloudPath = cloudPath;
    c->m_fileUrl = url;
    return c;
}

// Every delayed post here is tagged with `this`, so one cancel drops whichever launch, poll or
// open is still waiting.
UnKnownFileConsumer::~UnKnownFileConsumer() { core::RunLoop::main().cancel(this); }

void UnKnownFileConsumer::viewDidLoad() {
    FileConsumer::viewDidLoad();
    auto background = ui::ImageView::create({0, 0, 320, view()->bounds().size.height});
    background->setImageNamed("download_bg.png");
    view()->insertSubviewBelow(background, m_titleView);
    _progressView = ui::ProgressView::create();
    _progressView->setFrame({16, 200, 288, 10});
    view()->addSubview(_progressView);
    auto cancelBtn = ui::Button::create({74.25, 253, 171.5, 41});
    cancelBtn->setBackgroundImageNamed("cancel_btn.png", ui::Normal);
    cancelBtn->setBackgroundImageNamed("cancel_btn_hover.png", ui::Highlighted);
    cancelBtn->setTitle("取 消", ui::Normal);
    cancelBtn->addTarget(selfPtr(), &UnKnownFileConsumer::cancelAndExit, ui::TouchUpInside);
    view()->addSubview(cancelBtn);
    std::weak_ptr<UnKnownFileConsumer> weak = selfPtr();
    // The lambda holds the controller weakly, so a page left within the half second is not kept
    // alive just to open a menu.
    core::RunLoop::main().postDelayed(0.5, this, [weak] {
        if (auto c = weak.lock()) c->launchUnKnownFile();
    });
}

void UnKnownFileConsumer::launchUnKnownFile() {
    if (!openWithOtherApp()) startDownload();
}

// A local path wins over the cloud pair. False means there is no file to offer, which sends
// launchUnKnownFile on to the download; true says only that the offer was made, not that an
// application took the file.
bool UnKnownFileConsumer::openWithOtherApp() {
    std::string file;
    if (!m_fileLocalPath.empty()) {
        file = m_fileLocalPath;
    } else if (!m_fileCloudPath.empty() && !m_fileUrl.empty()) {
        const std::string user = CKSystem::getUserId().value_or("");
        auto fm = cloud::CkFileManager::manager();
        if (!fm->isUserFilePathExist(user, m_fileCloudPath)) return false;
        file = fm->getUserFilePath(user, m_fileCloudPath).value_or("");
    }
    if (file.empty()) return false;
    _docInteractionController = FileConsumer::offerToOtherApplications(file);
    return true;
}

void UnKnownFileConsumer::startDownload() {
    if (!m_fileCloudPath.empty() && !m_fileUrl.empty()) {
        const std::string user = CKSystem::getUserId().value_or("");
        if (!cloud::CkFileManager::manager()->isUserFilePathExist(user, m_fileCloudPath)) {
            // The flag goes up before the task starts, because getDownloadInfo below returns at
            // once without it.
            _canUpdateDownloadInfo = true;
            _downTaskId = int32_t(cloud::CkTaskManager::startDownloadTaskByUrl(m_fileUrl, m_fileCloudPath, user,
                                                                               selfPtr()));
        }
        getDownloadInfo();
        return;
    }
    auto alert = KVAlertView::initWithTitle("", "该文件不存在", {}, "知道了", std::nullopt);
    alert->setTag(0);
    alert->show();
}

void UnKnownFileConsumer::getDownloadInfo() {
    if (!_canUpdateDownloadInfo || _downTaskId <= 0) return;
    auto info = cloud::CkTaskManager::getDownloadTaskInfo(uint32_t(_downTaskId));
    if (!info) {
        _progressView->setProgress(0);
        return;
    }
    // Clamped to 0..100 before scaling, so a reported 45 shows as 0.45 and a 130 as 1.0.
    _progressView->setProgress(std::min(100, std::max(0, info->mProgress.load())) / 100.0);
    std::weak_ptr<UnKnownFileConsumer> weak = selfPtr();
    core::RunLoop::main().postDelayed(0.3, this, [weak] {
        if (auto c = weak.lock()) c->getDownloadInfo();
    });
}

void UnKnownFileConsumer::onDownloadCompleted(uint32_t, int32_t errCode) {
    // Cleared first, so a poll still queued returns at once and cannot put an older percentage
    // over the final 1.0.
    _canUpdateDownloadInfo = false;
    _downTaskId = -1;
    if (errCode != 0) {
        auto alert = KVAlertView::initWithTitle("下载失败", "是否再尝试?", selfPtr(), "取消", "确定");
        alert->setTag(999);
        alert->show();
        return;
    }
    _progressView->setProgress(1.0);
    std::weak_ptr<UnKnownFileConsumer> weak = selfPtr();
    core::RunLoop::main().postDelayed(0.2, this, [weak] {
        if (auto c = weak.lock()) c->openWithOtherApp();
    });
}

void UnKnownFileConsumer::hintToDownloadFile() {
    auto alert = KVAlertView::initWithTitle("调用其他APP打开该文件之前，需要先下载", "是否继续?", selfPtr(), "取消", "确定");
    alert->setTag(999);
    alert->show();
}

void UnKnownFileConsumer::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    // Tag 999 marks the alerts that ask whether to download; for these, confirm starts the
    // download and any other button leaves the page.
    if (alertView.tag() != 999) return;
    if (buttonIndex == KVAlertView::kConfirmIndex) startDownload();
    else cancelAndExit();
}

void UnKnownFileConsumer::cancelAndExit() {
    if (_downTaskId > 0) {
        cloud::CkTaskManager::stopDownloadTask(uint32_t(_downTaskId));
        _downTaskId = -1;
    }
    _canUpdateDownloadInfo = false;
    // Drops a pending launch or poll before the pop, so no menu opens over the screen underneath.
    core::RunLoop::main().cancel(this);
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}
