#pragma once
// The two cloud transfer queues and the facade through which the screens reach transfers.
//
// downloadManager() and uploadManager() are process-wide singletons, three transfers at a time
// each. A download leaves its manager as soon as it ends in any way; an upload that succeeded
// or failed stays (with its final status) for the rest of the process, and only a stopped one
// leaves. An upload that waits for the service's confirmation (verifying) does not hold one of
// the three places. Task ids are per manager: a download and an upload may share one.
//
// Call everything on the main thread (the transfers report back on the thread that started
// them). The start operations for downloads and uploads live with their task classes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/protocol/task/CkTask.h"
#include "cloud/protocol/task/CkTaskInfo.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"
#include "cloud/protocol/task/ICkUploadListenner.h"
#include "cloud/scheduler/CkRunnerManager.h"

namespace cloud {

class CkTaskManager : public CkRunnerManager {
public:
    CkTaskManager(bool successRemoved, bool failedRemoved, bool cancelRemoved, uint32_t concurrentCount);

    uint32_t startTask(const std::shared_ptr<ICkRunner>& task) { return startRunner(task); }
    void stopTask(uint32_t taskId) { stopRunner(taskId); }
    void pauseTask(uint32_t taskId) { pauseRunner(taskId); }
    void resumeTask(uint32_t taskId) { resumeRunner(taskId); }
    void removeTask(uint32_t taskId) { removeRunner(taskId); }
    void stopAllTask() { stopAllRunner(); }
    std::shared_ptr<ICkRunner> getTaskByTaskId(uint32_t taskId) { return getRunnerByRunnerId(taskId); }
    std::optional<std::vector<std::shared_ptr<CkTaskInfo>>> getTaskInfoListWithType(uint32_t mask);
    // The first queued task of that user and cloud path (exact text), or null.
    std::shared_ptr<ICkRunner> getTaskByUser(const std::string& userId, const std::string& cloudPath);

    static std::shared_ptr<CkTaskManager> downloadManager();
    static std::shared_ptr<CkTaskManager> uploadManager();

    static void stopDownloadTask(uint32_t taskId);
    static void stopUploadTask(uint32_t taskId);
    static void stopAllUploadTask();
    static std::shared_ptr<CkTaskInfo> getDownloadTaskInfo(uint32_t taskId);
    static std::shared_ptr<CkTaskInfo> getUploadTaskInfo(uint32_t taskId);
    static std::shared_ptr<CkTaskInfo> getDownloadTaskInfoByUser(const std::string& userId, const std::string& cloudPath);
    static std::shared_ptr<CkTaskInfo> getUploadTaskInfoByUser(const std::string& userId, const std::string& cloudPath);
    static std::optional<std::vector<std::shared_ptr<CkTaskInfo>>> getDownloadTaskInfoListForState(uint32_t mask);
    static std::optional<std::vector<std::shared_ptr<CkTaskInfo>>> getUploadTaskInfoListForState(uint32_t mask);

    // Downloads (CkDownloadTask.cpp): the file goes to the user's mirror of the cloud path.
    // Answers 0 when the cloud path or user id cannot become a path inside the mirror; the
    // listener then hears task 0 with 2001 (no file can be made there) on the caller's run loop's
    // next pass, never during this call.
    static uint32_t startDownloadTaskByUrl(const std::string& url, const std::string& cloudPath,
                                           const std::string& userId,
                                           std::shared_ptr<ICkDownloadListenner> listener = nullptr);
    // The same download into one given local file instead of the mirror (a file another
    // device shared, fetched into the folder of received files). The caller has checked where
    // the URL points and that localPath is a place of its own; no user is involved. Answers 0
    // for an empty URL or path, with the same late 2001 as above.
    static uint32_t startDownloadTaskToLocalFile(const std::string& url, const std::string& localPath,
                                                 std::shared_ptr<ICkDownloadListenner> listener = nullptr);
    static void setDownloadListener(std::shared_ptr<ICkDownloadListenner> listener, uint32_t taskId);

    // Uploads (CkUploadTask.cpp).
    static uint32_t startUploadTaskByFile(const std::string& localPath, const std::string& cloudPath,
                                          const std::string& userId, const std::string& cid,
                                          std::shared_ptr<ICkUploadListenner> listener = nullptr);
    static void setUploadListener(std::shared_ptr<ICkUploadListenner> listener, uint32_t taskId);

    // Drops both singletons (tests start each case with fresh queues).
    static void resetForTesting();

private:
    static std::shared_ptr<CkTaskInfo> infoOf(const std::shared_ptr<ICkRunner>& task);
};

}  // namespace cloud
