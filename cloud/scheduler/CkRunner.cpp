/*
 * Moves a runner between statuses in two steps: the future and the status change under the
 * record's lock, then the listener is told once the lock is free. The optional old status links
 * the steps: an empty one means nothing changed and nothing is reported.
 */
#include "cloud/scheduler/CkRunner.h"

#include <mutex>

namespace cloud {

CkRunner::CkRunner() : mRunnerInfo(std::make_shared<CkRunnerInfo>()) {}

std::optional<uint32_t> CkRunner::exchangeStatus(uint32_t status) {
    std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
    uint32_t old = mRunnerInfo->mStatus.load();
    if (old == status) return std::nullopt;
    mRunnerInfo->mStatus = status;
    return old;
}

void CkRunner::reportStatusChange(uint32_t status, uint32_t originalStatus) {
    // Both references are weak, so a change is dropped quietly when the manager is gone or the
    // runner is not owned by a shared_ptr.
    auto listener = mRunnerStatusChangedListener.lock();
    auto self = weak_from_this().lock();
    if (listener && self) listener->onChanged(status, originalStatus, self);
}

void CkRunner::setRunnerStatus(uint32_t status) {
    if (auto old = exchangeStatus(status)) reportStatusChange(status, *old);
}

bool CkRunner::start() {
    std::optional<uint32_t> old;
    {
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        if (mRunnerInfo->mStatus.load() != kCkRunnerWaiting) return false;
        // The future runs before the status becomes running, and on the caller's thread.
        if (mFuture) mFuture->run();
        old = exchangeStatus(kCkRunnerRunning);
    }
    if (old) reportStatusChange(kCkRunnerRunning, *old);
    return true;
}

bool CkRunner::stop() {
    std::optional<uint32_t> old;
    {
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        // The future is cancelled even when the runner is already stopped; only the report is
        // skipped then.
        if (mFuture) mFuture->cancel();
        old = exchangeStatus(kCkRunnerStopped);
    }
    if (old) reportStatusChange(kCkRunnerStopped, *old);
    return true;
}

bool CkRunner::pause() {
    std::optional<uint32_t> old;
    {
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        if (mFuture) mFuture->cancel();
        old = exchangeStatus(kCkRunnerPaused);
    }
    if (old) reportStatusChange(kCkRunnerPaused, *old);
    return true;
}

bool CkRunner::resume() {
    std::optional<uint32_t> old;
    {
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        if (mFuture) mFuture->run();
        old = exchangeStatus(kCkRunnerRunning);
    }
    if (old) reportStatusChange(kCkRunnerRunning, *old);
    return true;
}

}  // namespace cloud
