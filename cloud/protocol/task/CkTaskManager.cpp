/*
 * Keeps one download and one upload manager per process and finds transfers by id, by user and
 * path, or by status mask. The static calls pick a manager and forward to it, and infoOf() turns a
 * runner that was found into its transfer record. The managers are made on first use, so even a
 * stop or a lookup creates one.
 */
#include "cloud/protocol/task/CkTaskManager.h"

#include <mutex>

namespace cloud {

namespace {

// Guards only the two pointers below, not the queues inside the managers.
std::mutex gClassLock;
std::shared_ptr<CkTaskManager> gDownloadManager;
std::shared_ptr<CkTaskManager> gUploadManager;

}  // namespace

CkTaskManager::CkTaskManager(bool successRemoved, bool failedRemoved, bool cancelRemoved, uint32_t concurrentCount) {
    mIsSuccessRemoved = successRemoved;
    mIsFailedRemoved = failedRemoved;
    mIsCancelRemoved = cancelRemoved;
    mMaxConcurrentRunnerCount = static_cast<int32_t>(concurrentCount);
}

// Gives null for a null task and for a runner whose record is of another type, so the static
// getters can pass a failed lookup straight in.
std::shared_ptr<CkTaskInfo> CkTaskManager::infoOf(const std::shared_ptr<ICkRunner>& task) {
    if (!task) return nullptr;
    return std::dynamic_pointer_cast<CkTaskInfo>(task->getRunnerInfo());
}

std::optional<std::vector<std::shared_ptr<CkTaskInfo>>> CkTaskManager::getTaskInfoListWithType(uint32_t mask) {
    auto list = getRunnerInfoListWithType(mask);
    if (!list) return std::nullopt;
    std::vector<std::shared_ptr<CkTaskInfo>> out;
    for (auto& info : *list) {
        if (auto t = std::dynamic_pointer_cast<CkTaskInfo>(info)) out.push_back(t);
    }
    // An empty result becomes nullopt too, so callers test one case whether nothing matched the
    // mask or no match was a transfer record.
    if (out.empty()) return std::nullopt;
    return out;
}

std::shared_ptr<ICkRunner> CkTaskManager::getTaskByUser(const std::string& userId, const std::string& cloudPath) {
    for (auto& runner : mRunnerQueue.getEnumerator()) {
        auto info = infoOf(runner);
        if (info && info->mUserId == userId && info->mCloudPath == cloudPath) return runner;
    }
    return nullptr;
}

std::shared_ptr<CkTaskManager> CkTaskManager::downloadManager() {
    std::lock_guard<std::mutex> lock(gClassLock);
    if (!gDownloadManager) gDownloadManager = std::make_shared<CkTaskManager>(true, true, true, 3);
    return gDownloadManager;
}

std::shared_ptr<CkTaskManager> CkTaskManager::uploadManager() {
    std::lock_guard<std::mutex> lock(gClassLock);
    // With false for success and failure, an ended upload stays queued and getUploadTaskInfo()
    // still finds it.
    if (!gUploadManager) gUploadManager = std::make_shared<CkTaskManager>(false, false, true, 3);
    return gUploadManager;
}

void CkTaskManager::resetForTesting() {
    // Moving the pointers out leaves them null, so the next downloadManager() or uploadManager()
    // call makes a fresh one. The stops run after the lock is released: gClassLock is not
    // recursive, and a callback that asked for a manager during a stop would block on it.
    std::shared_ptr<CkTaskManager> down, up;
    {
        std::lock_guard<std::mutex> lock(gClassLock);
        down = std::move(gDownloadManager);
        up = std::move(gUploadManager);
    }
    if (down) down->stopAllTask();
    if (up) up->stopAllTask();
}

void CkTaskManager::stopDownloadTask(uint32_t taskId) { downloadManager()->stopTask(taskId); }
void CkTaskManager::stopUploadTask(uint32_t taskId) { uploadManager()->stopTask(taskId); }
void CkTaskManager::stopAllUploadTask() { uploadManager()->stopAllTask(); }

std::shared_ptr<CkTaskInfo> CkTaskManager::getDownloadTaskInfo(uint32_t taskId) {
    return infoOf(downloadManager()->getTaskByTaskId(taskId));
}
std::shared_ptr<CkTaskInfo> CkTaskManager::getUploadTaskInfo(uint32_t taskId) {
    return infoOf(uploadManager()->getTaskByTaskId(taskId));
}
std::shared_ptr<CkTaskInfo> CkTaskManager::getDownloadTaskInfoByUser(const std::string& userId,
                                                                     const std::string& cloudPath) {
    return infoOf(downloadManager()->getTaskByUser(userId, cloudPath));
}
std::shared_ptr<CkTaskInfo> CkTaskManager::getUploadTaskInfoByUser(const std::string& userId,
                                                                   const std::string& cloudPath) {
    return infoOf(uploadManager()->getTaskByUser(userId, cloudPath));
}
std::optional<std::vector<std::shared_ptr<CkTaskInfo>>> CkTaskManager::getDownloadTaskInfoListForState(uint32_t mask) {
    return downloadManager()->getTaskInfoListWithType(mask);
}
std::optional<std::vector<std::shared_ptr<CkTaskInfo>>> CkTaskManager::getUploadTaskInfoListForState(uint32_t mask) {
    return uploadManager()->getTaskInfoListWithType(mask);
}

}  // namespace cloud
