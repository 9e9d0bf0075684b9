#pragma once
// One unit of cloud work with a status and an id; its future does the work.
//
// start() runs the future and moves a waiting runner to running (NO in any other status);
// stop() and pause() cancel the future; resume() runs it again. A status set to a new value is
// reported once to the listener; an equal value reports nothing.
//
// Locking: start, stop, pause and resume hold the record's lock while they run the future and
// change the status, and report the change after the lock is released. So a runner never holds
// its lock while its manager holds the manager's, and two threads cannot meet in opposite lock
// orders. Subclasses that override start/stop must do the same: never call setRunnerStatus() or
// reportStatusChange() while holding the record's lock from another thread's point of view
// (use exchangeStatus() under the lock, then reportStatusChange() after it).
//
// Make runners with std::make_shared: the listener is handed the runner as a shared_ptr.
// The listener is not owned (a weak reference): the manager that queues a runner outlives it.
#include <memory>
#include <optional>

#include "cloud/scheduler/ICkFuture.h"
#include "cloud/scheduler/ICkRunner.h"

namespace cloud {

class CkRunner : public ICkRunner, public std::enable_shared_from_this<CkRunner> {
public:
    CkRunner();
    ~CkRunner() override = default;

    bool start() override;
    bool stop() override;
    bool pause() override;
    bool resume() override;

    std::shared_ptr<CkRunnerInfo> getRunnerInfo() override { return mRunnerInfo; }
    void setRunnerInfo(std::shared_ptr<CkRunnerInfo> info) { mRunnerInfo = std::move(info); }
    uint32_t getRunnerId() override { return mRunnerInfo->mId.load(); }
    void setRunnerId(uint32_t runnerId) override { mRunnerInfo->mId = runnerId; }
    uint32_t getRunnerStatus() override { return mRunnerInfo->mStatus.load(); }
    void setRunnerStatus(uint32_t status) override;

    void setRunnerStatusChangedListener(const std::shared_ptr<ICkRunnerStatusChangedListener>& listener) override {
        mRunnerStatusChangedListener = listener;
    }
    std::shared_ptr<ICkRunnerStatusChangedListener> getRunnerStatusChangedListener() {
        return mRunnerStatusChangedListener.lock();
    }
    std::shared_ptr<ICkFuture> getFuture() { return mFuture; }
    void setFuture(std::shared_ptr<ICkFuture> future) { mFuture = std::move(future); }

    std::shared_ptr<CkRunnerInfo> mRunnerInfo;
    std::weak_ptr<ICkRunnerStatusChangedListener> mRunnerStatusChangedListener;
    std::shared_ptr<ICkFuture> mFuture;

protected:
    // Stores the status under the record's lock; answers the old value when it changed.
    std::optional<uint32_t> exchangeStatus(uint32_t status);
    // Tells the listener (call without holding the record's lock).
    void reportStatusChange(uint32_t status, uint32_t originalStatus);
};

}  // namespace cloud
