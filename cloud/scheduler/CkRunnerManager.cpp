/*
 * Schedules queued runners within a concurrency limit. startRunner() queues a runner, and
 * runRunnerIfNeccessary() claims waiting ones in queue order and starts them. Their status changes
 * come back through onChanged(), which gives up places, removes ended runners and runs another
 * pass, so that one runner's end starts the next. The running count ties the two together: the
 * start loop raises it for fresh starts, onChanged() for resumed ones.
 */
#include "cloud/scheduler/CkRunnerManager.h"

namespace cloud {

uint32_t CkRunnerManager::createRunnerId() {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    uint32_t next = mRunnerId.load() + 1;  // wraps to 0 after 4294967295
    // Zero is skipped because startRunner() answers 0 for a null runner.
    if (next == 0) next = 1;
    mRunnerId = next;
    return next;
}

uint32_t CkRunnerManager::startRunner(const std::shared_ptr<ICkRunner>& runner) {
    if (!runner) return 0;
    uint32_t id = createRunnerId();
    // Id and listener are set before the runner is queued, since another thread's pass may start
    // it as soon as it is in the queue.
    runner->setRunnerId(id);
    // A manager not owned by a shared_ptr cannot be a listener; make managers with make_shared.
    runner->setRunnerStatusChangedListener(weak_from_this().lock());
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        mRunnerQueue.enQueue(runner);
    }
    runRunnerIfNeccessary();
    return id;
}

std::shared_ptr<ICkRunner> CkRunnerManager::getRunnerByRunnerId(uint32_t runnerId) {
    // Searches a snapshot, so the manager's lock is not needed; an unknown id gives null, and the
    // callers then leave the runners alone.
    for (auto& runner : mRunnerQueue.getEnumerator())
        if (runner->getRunnerId() == runnerId) return runner;
    return nullptr;
}

void CkRunnerManager::stopRunner(uint32_t runnerId) {
    if (auto runner = getRunnerByRunnerId(runnerId)) runner->stop();
    runRunnerIfNeccessary();
}

void CkRunnerManager::pauseRunner(uint32_t runnerId) {
    if (auto runner = getRunnerByRunnerId(runnerId)) runner->pause();
    runRunnerIfNeccessary();
}

void CkRunnerManager::resumeRunner(uint32_t runnerId) {
    if (auto runner = getRunnerByRunnerId(runnerId)) runner->resume();
    runRunnerIfNeccessary();
}

void CkRunnerManager::removeRunner(uint32_t runnerId) {
    // Only takes the runner out of the queue: it is not stopped and the running count stays as it
    // is.
    if (auto runner = getRunnerByRunnerId(runnerId)) removeRunnerFromQueue(runner);
}

void CkRunnerManager::removeRunnerFromQueue(const std::shared_ptr<ICkRunner>& runner) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mRunnerQueue.deQueue(runner);
}

void CkRunnerManager::pauseAllRunner() {
    for (auto& runner : mRunnerQueue.getEnumerator()) runner->pause();
}

void CkRunnerManager::resumeAllRunner() {
    for (auto& runner : mRunnerQueue.getEnumerator()) {
        runner->resume();
        runRunnerIfNeccessary();
    }
}

void CkRunnerManager::stopAllRunner() {
    // Walks a snapshot because each stop() can remove its runner through onChanged(). A freed
    // place may also start a waiting runner, which this walk stops when it reaches it.
    for (auto& runner : mRunnerQueue.getEnumerator()) runner->stop();
}

std::optional<std::vector<std::shared_ptr<CkRunnerInfo>>> CkRunnerManager::getRunnerInfoListWithType(uint32_t mask) {
    std::vector<std::shared_ptr<CkRunnerInfo>> infos;
    for (auto& runner : mRunnerQueue.getEnumerator())
        if (runner->getRunnerStatus() & mask) infos.push_back(runner->getRunnerInfo());
    if (infos.empty()) return std::nullopt;
    return infos;
}

std::shared_ptr<CkRunnerInfo> CkRunnerManager::getRunnerInfo(uint32_t runnerId) {
    auto runner = getRunnerByRunnerId(runnerId);
    return runner ? runner->getRunnerInfo() : nullptr;
}

void CkRunnerManager::runRunnerIfNeccessary() {
    // Each runner is tried at most once per pass, so a subclass whose start() refuses while it
    // stays waiting cannot make the loop spin.
    std::set<const ICkRunner*> tried;
    for (;;) {
        std::shared_ptr<ICkRunner> next;
        {
            std::lock_guard<std::recursive_mutex> guard(mLock);
            // With a limit of 3 and a count of 3 the pass ends here; the next status change tries
            // again.
            if (mCurrentRunningRunnerCount.load() >= mMaxConcurrentRunnerCount.load()) return;
            for (auto& runner : mRunnerQueue.getEnumerator()) {
                if (runner->getRunnerStatus() != kCkRunnerWaiting) continue;
                // mStarting keeps out runners that another pass, or an outer one on this thread,
                // has claimed but not finished starting.
                if (mStarting.count(runner.get()) || tried.count(runner.get())) continue;
                next = runner;
                break;
            }
            if (!next) return;
            // The place is taken before start() is called: with a limit of 3 and a count of 2, a
            // second thread now sees 3 and starts nothing.
            ++mCurrentRunningRunnerCount;
            mStarting.insert(next.get());
            tried.insert(next.get());
        }
        bool started = next->start();
        std::lock_guard<std::recursive_mutex> guard(mLock);
        mStarting.erase(next.get());
        // A runner that refused to start (stopped meanwhile by another thread) holds no place.
        if (!started) --mCurrentRunningRunnerCount;
    }
}

void CkRunnerManager::onChanged(uint32_t status, uint32_t originalStatus, const std::shared_ptr<ICkRunner>& runner) {
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        const bool wasRunning = originalStatus == kCkRunnerRunning;
        switch (status) {
        case kCkRunnerStopped:
            // Only a runner leaving running gives up a place. Going from running (4) to verifying
            // (64) lowers the count, and the later step to succeeded (16) does not lower it again.
            if (wasRunning) --mCurrentRunningRunnerCount;
            if (mIsCancelRemoved) removeRunnerFromQueue(runner);
            break;
        case kCkRunnerPaused:
        case kCkRunnerVerifying:
            if (wasRunning) --mCurrentRunningRunnerCount;
            break;
        case kCkRunnerSucceeded:
            if (wasRunning) --mCurrentRunningRunnerCount;
            if (mIsSuccessRemoved) removeRunnerFromQueue(runner);
            break;
        case kCkRunnerFailed:
            if (wasRunning) --mCurrentRunningRunnerCount;
            if (mIsFailedRemoved) removeRunnerFromQueue(runner);
            break;
        case kCkRunnerRunning:
            // A waiting runner was already counted by the start loop, so only a paused one adds a
            // place here.
            if (originalStatus == kCkRunnerPaused) ++mCurrentRunningRunnerCount;
            break;
        default:
            break;
        }
    }
    // Runs after this function's lock is released, because the pass calls start() on other
    // runners.
    runRunnerIfNeccessary();
}

}  // namespace cloud
