/*
 * Turns either outcome of a thumbnail download into a final runner status; on an error the base
 * handler runs before the failed status is announced.
 */
#include "cloud/protocol/task/CkThumbTask.h"

namespace cloud {

CkThumbTask::CkThumbTask(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string path)
    : CkDownloader(std::move(taskInfo), std::move(url), std::move(path)) {
    mTimeOut = kTimeOutSeconds;
}

void CkThumbTask::onFinishDownload() { setRunnerStatus(kCkRunnerSucceeded); }

void CkThumbTask::onDownloadError(int32_t code) {
    CkDownloader::onDownloadError(code);
    setRunnerStatus(kCkRunnerFailed);
}

}  // namespace cloud
