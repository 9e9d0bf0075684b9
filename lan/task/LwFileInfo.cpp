/*
 * Creates, copies and advances the record of one file in a transfer. Each fresh record draws a new
 * proxy key, while a copy takes over the key of its source, so both name the same file.
 */
#include "lan/task/LwFileInfo.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/foundation/Clock.h"

namespace {

// The proxy key names a record for its whole life; a counter never repeats, where a freed
// address could.
std::string nextProxyKey() {
    static std::atomic<uint64_t> counter{0x1000};
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(counter.fetch_add(0x10)));
    return buf;
}

}  // namespace

LwFileInfo::LwFileInfo() : mProxy(nextProxyKey()) {}

LwFileInfoPtr LwFileInfo::initWithProxy(const std::string& proxy) {
    auto f = std::make_shared<LwFileInfo>();
    f->mProxy = proxy;
    return f;
}

// The speed window (mTime, mTmpOperatedSize) is not copied; a copy starts with no window open.
LwFileInfoPtr LwFileInfo::clone() const {
    auto f = initWithProxy(mProxy);
    f->mErrCode = mErrCode;
    f->mLocalPath = mLocalPath;
    f->mName = mName;
    f->mProgress = mProgress;
    f->mSize = mSize;
    f->mSpeed = mSpeed;
    f->mStatus = mStatus;
    f->mTaskId = mTaskId;
    f->mType = mType;
    f->mUrl = mUrl;
    return f;
}

void LwFileInfo::updateProgress(uint64_t n) {
    mProgress += n;
    const auto now = core::Clock::wallTime();
    if (mTime == std::chrono::system_clock::time_point{}) {
        mTime = now;
        mTmpOperatedSize = n;
        return;
    }
    const double elapsed = std::chrono::duration<double>(now - mTime).count();
    if (elapsed < 0.5) {
        mTmpOperatedSize += n;
        return;
    }
    // The piece that closes a window counts toward the next one: with 40000 bytes gathered and
    // 10000 more arriving at 0.5 s, the sample is 40000 / 0.5 * 100 = 8000000 and the new window
    // begins with 10000.
    mSpeed = static_cast<int32_t>(static_cast<double>(mTmpOperatedSize) / elapsed * 100);
    mTime = now;
    mTmpOperatedSize = n;
}
