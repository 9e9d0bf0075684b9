/*
 * Ties a task to its transfer record; a null record is replaced first, so the constructor always
 * leaves mTaskInfo set.
 */
#include "cloud/protocol/task/CkTask.h"

namespace cloud {

CkTask::CkTask(std::shared_ptr<CkTaskInfo> taskInfo) : mTaskInfo(std::move(taskInfo)) {
    if (!mTaskInfo) mTaskInfo = std::make_shared<CkTaskInfo>();
    setRunnerInfo(mTaskInfo);
    mTaskInfo->mStatus = kCkRunnerWaiting;
}

}  // namespace cloud
