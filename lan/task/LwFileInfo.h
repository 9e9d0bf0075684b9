#pragma once
// One file of a transfer task.
//
// Records are shared objects (LwFileInfoPtr): the controller's own record is the one the
// transfers move; screens and notifications get copies (clone()), which keep the record's
// proxy key so they still name the same file. Fields are changed only under the owning task's
// file-list lock (LwTaskInfo::mLock); the status setters refuse to move a file that has ended.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "lan/task/LwTaskCodes.h"

class LwShakeFile;
class LwFileInfo;
using LwFileInfoPtr = std::shared_ptr<LwFileInfo>;

class LwFileInfo {
public:
    LwFileInfo();
    // An empty record that keeps the given proxy key (used by copies).
    static LwFileInfoPtr initWithProxy(const std::string& proxy);
    // A record for one offered file of a task of the given type (16 / 0, no task id yet).
    static LwFileInfoPtr initWithShakeFile(const LwShakeFile& file, int32_t taskType);

    LwFileInfoPtr clone() const;

    // Adds n bytes to mProgress and keeps the speed sample: a window opens on the first call
    // and a sample is taken only once half a second of the window has passed.
    void updateProgress(uint64_t n);

    bool isEnded() const { return LwFileStatus::isEnded(mStatus); }
    const std::string& getProxy() const { return mProxy; }

    std::string mTaskId;
    std::string mName;
    uint64_t mSize = 0;
    std::string mLocalPath;
    uint64_t mProgress = 0;
    int32_t mSpeed = 0;
    uint32_t mStatus = LwFileStatus::kNew;
    int32_t mType = 0;
    std::string mUrl;
    int32_t mErrCode = LwErrCode::kNone;
    // Start of the current speed window; the epoch while no window is open. Kept as a time
    // point so that a half-second window is measured exactly, not as a difference of two large
    // doubles.
    std::chrono::system_clock::time_point mTime{};
    uint64_t mTmpOperatedSize = 0;

private:
    std::string mProxy;
};
