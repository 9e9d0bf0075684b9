/*
 * Keeps runners in arrival order under a lock of its own and hands out copies of the list, whose
 * shared pointers keep a runner alive even after it is dequeued.
 */
#include "cloud/scheduler/CkRunnerQueue.h"

#include <algorithm>

namespace cloud {

// Room for 30 avoids early reallocations; it is not a limit.
CkRunnerQueue::CkRunnerQueue() { mCkRunnerQueue.reserve(30); }

void CkRunnerQueue::enQueue(const std::shared_ptr<ICkRunner>& runner) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mCkRunnerQueue.push_back(runner);
}

bool CkRunnerQueue::deQueue(const std::shared_ptr<ICkRunner>& runner) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // Compares pointers, not ids, so only the very same runner object matches.
    auto it = std::find(mCkRunnerQueue.begin(), mCkRunnerQueue.end(), runner);
    if (it == mCkRunnerQueue.end()) return false;
    mCkRunnerQueue.erase(it);
    return true;
}

std::vector<std::shared_ptr<ICkRunner>> CkRunnerQueue::getEnumerator() const {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return mCkRunnerQueue;
}

size_t CkRunnerQueue::count() const {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return mCkRunnerQueue.size();
}

std::shared_ptr<ICkRunner> CkRunnerQueue::objectAtIndex(size_t index) const {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // The bounds test and the read share the lock; an index past the end gives null.
    return index < mCkRunnerQueue.size() ? mCkRunnerQueue[index] : nullptr;
}

void CkRunnerQueue::setCkRunnerQueue(std::vector<std::shared_ptr<ICkRunner>> runners) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mCkRunnerQueue = std::move(runners);
}

}  // namespace cloud
