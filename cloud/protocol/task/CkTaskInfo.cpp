/*
 * Turns byte reports into progress and speed on a transfer's record. The two report paths differ:
 * setCurOperatedSize() adds its piece to the running total, while setTaskInfo() overwrites the
 * total and the file size. Both need a nonzero file size to be set beforehand.
 */
#include "cloud/protocol/task/CkTaskInfo.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace cloud {

void CkTaskInfo::recomputeProgressLocked() {
    uint64_t all = mAllCompletedSize.load();
    uint64_t size = mFileSize.load();
    // The caller holds the record's lock. Equal sizes give 100 without dividing, which also covers
    // 0 of 0; otherwise the fraction is cut off, so 1 of 3 gives 33.
    if (all == size) {
        mProgress = 100;
    } else {
        mProgress = static_cast<int32_t>(static_cast<double>(all) * 100.0 / static_cast<double>(size));
    }
}

void CkTaskInfo::setFileSize(uint64_t size) {
    std::lock_guard<CkTaskInfo> guard(*this);
    mFileSize = size;
}

void CkTaskInfo::setCurOperatedSize(uint64_t n) {
    std::lock_guard<CkTaskInfo> guard(*this);
    if (mFileSize.load() == 0) return;
    mCurOperatedSize = n;
    mAllCompletedSize += n;
    mSpeed = static_cast<int32_t>(static_cast<uint32_t>(n));
    recomputeProgressLocked();
}

void CkTaskInfo::setTaskInfo(uint64_t sent, uint64_t allCompleted, uint64_t total) {
    // Copied under the lock, so the log line shows the values of one report and is written with
    // the lock released.
    int32_t progress = 0;
    int32_t speed = 0;
    uint64_t size = 0;
    {
        std::lock_guard<CkTaskInfo> guard(*this);
        if (mFileSize.load() == 0) return;
        mCurOperatedSize = sent;
        mAllCompletedSize = allCompleted;
        mFileSize = total;
        recomputeProgressLocked();
        mSpeed = static_cast<int32_t>(static_cast<uint32_t>(sent));
        progress = mProgress.load();
        speed = mSpeed.load();
        size = total;
    }
    KV_LOG("progress = %d, speed = %d, fileSize = %llu , curOperateSize = %llu", progress, speed,
           static_cast<unsigned long long>(size), static_cast<unsigned long long>(sent));
}

void CkTaskInfo::setErrCode(int32_t code) {
    std::lock_guard<CkTaskInfo> guard(*this);
    mErrCode = code;
}

}  // namespace cloud
