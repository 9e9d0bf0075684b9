#pragma once
// The record of one cloud transfer (download, upload or thumbnail): what moves where, and how
// far it got. It is the runner record of its task, so it also carries the status and task id.
//
// The transfer thread reports progress while the screens read it on the main thread: the four
// update operations take the record's lock, and the sizes, progress, speed and error code are
// atomic, so a reader always sees whole values (possibly progress from one report and the
// completed size from the next). The text fields are set before the task starts and are not
// changed afterwards.
#include <atomic>
#include <cstdint>
#include <string>

#include "cloud/scheduler/CkRunnerInfo.h"

namespace cloud {

class CkTaskInfo : public CkRunnerInfo {
public:
    std::string mLocalPath;  // a download's destination, an upload's source
    std::string mCloudPath;
    std::string mUserId;
    std::atomic<int32_t> mProgress{0};  // percent; may pass 100 when a reply sends more than announced
    std::atomic<int32_t> mSpeed{0};     // byte count of the latest report (a count, not a rate)
    std::atomic<uint64_t> mFileSize{0};
    std::atomic<uint64_t> mCurOperatedSize{0};
    std::atomic<uint64_t> mAllCompletedSize{0};
    std::string mGcid;
    std::string mCid;
    std::atomic<int32_t> mErrCode{0};

    void setFileSize(uint64_t size);
    // A download's piece of n bytes; ignored while the size is unknown (0).
    void setCurOperatedSize(uint64_t n);
    // An upload's send report; ignored while the size is unknown (0).
    void setTaskInfo(uint64_t sent, uint64_t allCompleted, uint64_t total);
    void setErrCode(int32_t code);

private:
    void recomputeProgressLocked();
};

}  // namespace cloud
