/*
 * Opens a row's bound file by falling through from a viewer to a copy already on the device and
 * last to a download. openBoundFile returns once the download panel is on screen; the result comes
 * back later through DownloadCallBackWithStatus, which hands the file to the same
 * openLocalFileWithOtherApp used for local copies.
 */
#include "app/timeline/BatchFileOpener.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/base/KVRootContainer.h"
#include "app/model/FileConsumer.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/FileRecord.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/NavigationController.h"

void BatchFileOpener::openLocalFileWithOtherApp(const std::string& path) {
    if (auto root = KVRootContainer::shared()) {
        root->openLocalFileWithOtherApp(path);
        return;
    }
    // Without the root container (a list shown on its own) the offer is made from the window;
    // the menu's controller lives until the next offer.
    static std::shared_ptr<ui::DocumentInteractionController> lastOffer;
    lastOffer = FileConsumer::offerToOtherApplications(path);
}

void BatchFileOpener::openBoundFile(bool withPathList, const std::shared_ptr<DownloadViewDelegate>& self) {
    auto nav = KQUIManager::mainNavigationController();
    // This branch always returns, so a LAN file never reaches the cloud lookup or the download
    // below.
    if (mFileInfo) {
        const std::string path = mFileInfo->mLocalPath;
        std::vector<std::string> list;
        if (withPathList) list.push_back(path);
        if (auto viewer = FileConsumer::fileConsumerWithFileName("", path, list)) {
            if (nav) nav->pushViewController(viewer, true);
            return;
        }
        openLocalFileWithOtherApp(path);
        return;
    }
    if (!mFileRecord) return;
    // A local reference keeps the record alive through the calls below, even if the row is bound
    // to another file meanwhile.
    const auto record = mFileRecord;
    if (auto viewer = FileConsumer::fileConsumerWithCloudPath(record->mPath, record->mURL)) {
        if (nav) nav->pushViewController(viewer, true);
        return;
    }
    const std::string userId = CKSystem::getUserId().value_or("");
    auto files = cloud::CkFileManager::manager();
    // The copy must both exist and yield a path; if either fails, control goes on to the download.
    if (files->isUserFilePathExist(userId, record->mPath)) {
        if (auto local = files->getUserFilePath(userId, record->mPath)) {
            openLocalFileWithOtherApp(*local);
            return;
        }
    }
    // The panel is laid over the top screen's view, so without such a screen no download starts.
    auto top = nav ? nav->topViewController() : nullptr;
    if (!top) return;
    auto panel = DownloadView::initWithUrl(record->mURL, record->mPath);
    panel->setMDelegate(self);
    top->view()->addSubview(panel);
    mDownloadView = panel;
}

// A nonzero status alone is not enough: a missing or empty path also ends in the failure message.
void BatchFileOpener::DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) {
    if (status && path && !path->empty()) {
        openLocalFileWithOtherApp(*path);
        return;
    }
    KVAlertView::initWithTitle(std::nullopt, kDownloadFailedMessage, {}, "确定", std::nullopt)->show();
}
