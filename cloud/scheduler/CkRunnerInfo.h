#pragma once
// The record of one runner: its status (a single bit of CkRunnerStatus) and its id. The record
// is also the runner's lock (lock()/unlock(), re-entrant). Status and id are atomic, so a
// manager may read them without taking the lock. Transfer records derive from it.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace cloud {

enum CkRunnerStatus : uint32_t {
    kCkRunnerStopped = 1,
    kCkRunnerWaiting = 2,
    kCkRunnerRunning = 4,
    kCkRunnerPaused = 8,
    kCkRunnerSucceeded = 16,
    kCkRunnerFailed = 32,
    kCkRunnerVerifying = 64,
};

class CkRunnerInfo {
public:
    virtual ~CkRunnerInfo() = default;

    void lock() { mLock.lock(); }
    void unlock() { mLock.unlock(); }
    bool try_lock() { return mLock.try_lock(); }

    std::atomic<uint32_t> mStatus{kCkRunnerWaiting};
    std::atomic<uint32_t> mId{0};

private:
    std::recursive_mutex mLock;
};

}  // namespace cloud
