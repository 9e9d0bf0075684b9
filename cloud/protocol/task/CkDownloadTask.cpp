/*
 * Connects downloads to their listeners and gives the task manager its ways to start them. A start
 * call works out the destination, fills a task record and passes the task to the download manager;
 * the engine later calls the outcome methods here, which tell the listener. A refused start
 * creates no task and returns 0, with the failure posted to the caller's run loop.
 */
#include "cloud/protocol/task/CkDownloadTask.h"

#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace cloud {

CkDownloadTask::CkDownloadTask(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string localPath,
                               std::shared_ptr<ICkDownloadListenner> listener)
    : CkDownloader(std::move(taskInfo), std::move(url), std::move(localPath)),
      mDownloaderListenner(std::move(listener)) {}

void CkDownloadTask::setListener(std::shared_ptr<ICkDownloadListenner> listener) {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    mDownloaderListenner = std::move(listener);
}

std::shared_ptr<ICkDownloadListenner> CkDownloadTask::listener() {
    // The copy is taken under the lock and called after it is released, so a listener may call
    // setListener from its callback without deadlock, and it stays alive during the call even if
    // replaced.
    std::lock_guard<std::mutex> lock(mListenerMutex);
    return mDownloaderListenner;
}

void CkDownloadTask::onDownloadError(int32_t code) {
    // The base stores the code in the task record first, so the listener already finds it there;
    // the status follows last.
    CkDownloader::onDownloadError(code);
    if (auto l = listener()) l->onDownloadCompleted(getRunnerId(), code);
    setRunnerStatus(kCkRunnerFailed);
}

void CkDownloadTask::onFinishDownload() {
    CkDownloader::onFinishDownload();
    if (auto l = listener()) l->onDownloadCompleted(getRunnerId(), 0);
    setRunnerStatus(kCkRunnerSucceeded);
}

uint32_t CkTaskManager::startDownloadTaskByUrl(const std::string& url, const std::string& cloudPath,
                                               const std::string& userId,
                                               std::shared_ptr<ICkDownloadListenner> listener) {
    // An empty result means the user and cloud path give no acceptable place, and nothing may be
    // started.
    auto destination = CkFileManager().getUserFilePath(userId, cloudPath);
    if (!destination) {
        KV_LOG("refused a download whose cloud path or user would leave the mirror");
        // No task is made, yet the caller may be waiting for its callback: it hears the failure
        // on the next pass of its run loop, as it would hear any other.
        if (listener) {
            // Posting instead of calling directly lets this function return 0 before the listener
            // runs. The lambda's copy of the pointer keeps the listener alive until then.
            core::RunLoop::current().post(
                [listener] { listener->onDownloadCompleted(0, CkDownloader::kTempNotCreated); });
        }
        return 0;
    }
    auto info = std::make_shared<CkTaskInfo>();
    info->mUserId = userId;
    info->mCloudPath = cloudPath;
    info->mLocalPath = *destination;
    auto task = std::make_shared<CkDownloadTask>(info, url, *destination, std::move(listener));
    return downloadManager()->startTask(task);
}

// The path is used as given, without the mirror lookup, and the record's user id and cloud path
// are left unset.
uint32_t CkTaskManager::startDownloadTaskToLocalFile(const std::string& url, const std::string& localPath,
                                                     std::shared_ptr<ICkDownloadListenner> listener) {
    if (url.empty() || localPath.empty()) {
        if (listener) {
            core::RunLoop::current().post(
                [listener] { listener->onDownloadCompleted(0, CkDownloader::kTempNotCreated); });
        }
        return 0;
    }
    auto info = std::make_shared<CkTaskInfo>();
    info->mLocalPath = localPath;
    auto task = std::make_shared<CkDownloadTask>(info, url, localPath, std::move(listener));
    return downloadManager()->startTask(task);
}

void CkTaskManager::setDownloadListener(std::shared_ptr<ICkDownloadListenner> listener, uint32_t taskId) {
    // The cast gives null for an unknown id or a task of another kind, and the call then does
    // nothing. A listener set after the outcome was delivered is not called for it.
    auto task = std::dynamic_pointer_cast<CkDownloadTask>(downloadManager()->getTaskByTaskId(taskId));
    if (task) task->setListener(std::move(listener));
}

}  // namespace cloud
