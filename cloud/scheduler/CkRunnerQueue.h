#pragma once
// The ordered list of a manager's runners. Every operation takes the queue's own (re-entrant)
// lock; getEnumerator() answers a snapshot, so a walk is not disturbed by runners that a
// callback adds or removes meanwhile.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "cloud/scheduler/ICkRunner.h"

namespace cloud {

class CkRunnerQueue {
public:
    CkRunnerQueue();

    void enQueue(const std::shared_ptr<ICkRunner>& runner);
    // Removes that runner (its first occurrence); false when it was not queued.
    bool deQueue(const std::shared_ptr<ICkRunner>& runner);
    std::vector<std::shared_ptr<ICkRunner>> getEnumerator() const;
    size_t count() const;
    std::shared_ptr<ICkRunner> objectAtIndex(size_t index) const;

    std::vector<std::shared_ptr<ICkRunner>> getCkRunnerQueue() const { return getEnumerator(); }
    void setCkRunnerQueue(std::vector<std::shared_ptr<ICkRunner>> runners);

private:
    mutable std::recursive_mutex mLock;
    std::vector<std::shared_ptr<ICkRunner>> mCkRunnerQueue;
};

}  // namespace cloud
