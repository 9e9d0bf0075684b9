#pragma once
// Keeps a queue of runners, starts waiting ones while fewer than mMaxConcurrentRunnerCount are
// running, hands out the ids callers use as task ids (1 upwards, never 0) and reacts to every
// status change of its runners (it is their listener).
//
// Guarantees: the running count equals the queued runners in status running (a runner that
// leaves running for any reason stops counting; a runner that ends from verifying does not
// count twice); a runner reaching stopped, succeeded or failed leaves the queue when the
// matching remove flag is set.
//
// Locking: the manager's lock guards the running count, the ids and the set of runners being
// started; it is never held while a runner is called. The start loop claims a waiting runner
// and raises the count under the lock, then calls start() after releasing it. So a runner that
// reports a change while another thread starts runners cannot deadlock with it.
//
// Make managers with std::make_shared (runners keep a weak reference to them). Subclasses set
// their limit and flags when they are made and may override onChanged() to add their own work
// before calling this class's reaction.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "cloud/scheduler/CkRunnerQueue.h"
#include "cloud/scheduler/ICkRunnerManager.h"
#include "cloud/scheduler/ICkRunnerStatusChangedListener.h"

namespace cloud {

class CkRunnerManager : public ICkRunnerManager,
                        public ICkRunnerStatusChangedListener,
                        public std::enable_shared_from_this<CkRunnerManager> {
public:
    CkRunnerManager() = default;
    ~CkRunnerManager() override = default;

    uint32_t startRunner(const std::shared_ptr<ICkRunner>& runner) override;
    void stopRunner(uint32_t runnerId) override;
    void pauseRunner(uint32_t runnerId) override;
    void resumeRunner(uint32_t runnerId) override;
    void removeRunner(uint32_t runnerId) override;
    void pauseAllRunner() override;
    void resumeAllRunner() override;
    void stopAllRunner() override;
    std::optional<std::vector<std::shared_ptr<CkRunnerInfo>>> getRunnerInfoListWithType(uint32_t mask) override;
    std::shared_ptr<CkRunnerInfo> getRunnerInfo(uint32_t runnerId) override;

    std::shared_ptr<ICkRunner> getRunnerByRunnerId(uint32_t runnerId);
    void runRunnerIfNeccessary();
    void removeRunnerFromQueue(const std::shared_ptr<ICkRunner>& runner);
    uint32_t createRunnerId();

    void onChanged(uint32_t status, uint32_t originalStatus, const std::shared_ptr<ICkRunner>& runner) override;

    CkRunnerQueue mRunnerQueue;
    std::atomic<int32_t> mMaxConcurrentRunnerCount{3};
    std::atomic<int32_t> mCurrentRunningRunnerCount{0};
    std::atomic<uint32_t> mRunnerId{0};
    std::atomic<bool> mIsSuccessRemoved{true};
    std::atomic<bool> mIsFailedRemoved{true};
    std::atomic<bool> mIsCancelRemoved{true};

protected:
    std::recursive_mutex mLock;

private:
    std::set<const ICkRunner*> mStarting;
};

}  // namespace cloud
