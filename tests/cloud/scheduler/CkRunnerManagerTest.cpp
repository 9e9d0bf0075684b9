/*
 * Drives the runner queue from outside by starting runners, pushing status changes into them by
 * hand, and reading the manager's counter and queue directly. A runner's status change is the
 * signal that makes the manager adjust its running count, drop ended runners and start the next
 * waiting one, so the tests check count, queue size and statuses together after each change. The
 * runners do no real work, which leaves the test in charge of when each one ends. The last tests
 * cover the worker thread: where its work runs, how work comes back through the main loop, that it
 * uses almost no CPU when idle, and cancelling.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cloud/scheduler/CkFuture.h"
#include "cloud/scheduler/CkRunner.h"
#include "cloud/scheduler/CkRunnerManager.h"
#include "cloud/scheduler/CkThread.h"

using namespace cloud;

namespace {

// run() finishes without reporting anything, so the runner stays Running until a test changes its
// status. cancel() passes the call on to CkFuture, so that the base behaviour still takes place
// and the counter only observes it.
struct CountingFuture : CkFuture {
    int runs = 0;
    int cancels = 0;
    void run() override { ++runs; }
    void cancel() override {
        ++cancels;
        CkFuture::cancel();
    }
};

std::shared_ptr<CkRunner> makeRunner() {
    auto r = std::make_shared<CkRunner>();
    r->setFuture(std::make_shared<CountingFuture>());
    return r;
}

// The cast is unchecked: it holds only for runners from makeRunner, which gives each one a
// CountingFuture of its own.
CountingFuture& futureOf(const std::shared_ptr<CkRunner>& r) { return static_cast<CountingFuture&>(*r->getFuture()); }

// The mask is an OR of status bits. The manager answers a null list when nothing matches, and that
// counts as 0 here.
int countWithStatus(CkRunnerManager& m, uint32_t mask) {
    auto list = m.getRunnerInfoListWithType(mask);
    return list ? static_cast<int>(list->size()) : 0;
}

}  // namespace

TEST(CkRunnerManager, IdsStartAtOneAndSkipZeroOnWrap) {
    auto m = std::make_shared<CkRunnerManager>();
    EXPECT_EQ(m->startRunner(makeRunner()), 1u);
    EXPECT_EQ(m->startRunner(makeRunner()), 2u);
    // The counter stands at the largest 32-bit value, so the next increment wraps to 0. That value
    // is passed over and the runner gets 1, although the first runner, also numbered 1, has not
    // ended.
    m->mRunnerId = 4294967295u;
    EXPECT_EQ(m->startRunner(makeRunner()), 1u);
    EXPECT_EQ(m->createRunnerId(), 2u);
}

// Five runners get the ids 1 to 5 and the default limit lets three of them run. When the second
// succeeds, the count goes 3 - 1 + 1 = 3, because the fourth starts within the same
// setRunnerStatus call, and the queue shrinks from 5 to 4.
TEST(CkRunnerManager, StartsUpToTheLimitAndTheNextWhenOneSucceeds) {
    auto m = std::make_shared<CkRunnerManager>();
    std::vector<std::shared_ptr<CkRunner>> runners;
    for (int i = 0; i < 5; ++i) {
        runners.push_back(makeRunner());
        m->startRunner(runners.back());
    }
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 3);
    EXPECT_EQ(countWithStatus(*m, kCkRunnerRunning), 3);
    EXPECT_EQ(runners[3]->getRunnerStatus(), kCkRunnerWaiting);
    EXPECT_EQ(futureOf(runners[0]).runs, 1);

    runners[1]->setRunnerStatus(kCkRunnerSucceeded);
    EXPECT_EQ(m->mRunnerQueue.count(), 4u);
    EXPECT_EQ(runners[3]->getRunnerStatus(), kCkRunnerRunning);
    EXPECT_EQ(runners[4]->getRunnerStatus(), kCkRunnerWaiting);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 3);
    // runners[1] was started second, so its id is 2. An ended runner can no longer be looked up.
    EXPECT_EQ(m->getRunnerInfo(2), nullptr);
}

TEST(CkRunnerManager, StatusChangeReactions) {
    // Each row: the path a runner takes after it was started; the running count and queue
    // size that must follow (limit 1, one extra waiting runner behind it).
    struct Row {
        const char* name;
        std::vector<uint32_t> path;
        int runningCount;  // after the path, including the runner behind if it started
        size_t queued;
        uint32_t behind;  // status of the waiting runner behind
    };
    // In the row "verifying then succeeded", Verifying lowers the count from 1 to 0 and the runner
    // behind starts, which makes it 1 again. Succeeded then takes the first runner out of the
    // queue (2 to 1) but must not lower the count a second time, or it would read 0 with a runner
    // still running. Verifying and Paused alone free the place but keep the runner queued, hence
    // 2.
    const Row rows[] = {
        {"succeeded", {kCkRunnerSucceeded}, 1, 1, kCkRunnerRunning},
        {"failed", {kCkRunnerFailed}, 1, 1, kCkRunnerRunning},
        {"stopped", {kCkRunnerStopped}, 1, 1, kCkRunnerRunning},
        {"verifying frees the place", {kCkRunnerVerifying}, 1, 2, kCkRunnerRunning},
        {"verifying then succeeded does not count twice", {kCkRunnerVerifying, kCkRunnerSucceeded}, 1, 1,
         kCkRunnerRunning},
        {"paused", {kCkRunnerPaused}, 1, 2, kCkRunnerRunning},
        {"same status twice is one change", {kCkRunnerFailed, kCkRunnerFailed}, 1, 1, kCkRunnerRunning},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto m = std::make_shared<CkRunnerManager>();
        // Set before the first start, since with the default limit both runners would start at
        // once and nothing would be waiting behind.
        m->mMaxConcurrentRunnerCount = 1;
        auto first = makeRunner();
        auto behind = makeRunner();
        m->startRunner(first);
        m->startRunner(behind);
        ASSERT_EQ(first->getRunnerStatus(), kCkRunnerRunning);
        for (uint32_t s : row.path) first->setRunnerStatus(s);
        EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), row.runningCount);
        EXPECT_EQ(m->mRunnerQueue.count(), row.queued);
        EXPECT_EQ(behind->getRunnerStatus(), row.behind);
    }
}

TEST(CkRunnerManager, StoppingAWaitingRunnerRemovesItWithoutTouchingTheCount) {
    auto m = std::make_shared<CkRunnerManager>();
    m->mMaxConcurrentRunnerCount = 1;
    auto a = makeRunner();
    auto b = makeRunner();
    m->startRunner(a);
    uint32_t idB = m->startRunner(b);
    // The waiting runner never took a place, so the count must stay at 1 for the runner still
    // running. Lowering it here would let one runner too many start later.
    m->stopRunner(idB);
    EXPECT_EQ(b->getRunnerStatus(), kCkRunnerStopped);
    EXPECT_EQ(futureOf(b).cancels, 1);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 1);
    EXPECT_EQ(m->mRunnerQueue.count(), 1u);
    m->stopRunner(999);  // unknown id: nothing but the start loop
    EXPECT_EQ(m->mRunnerQueue.count(), 1u);
}

// Pausing cancels the future and gives the place back. Resuming runs the same future again from
// Running, which is why it ends with two runs and one cancel.
TEST(CkRunnerManager, PauseAndResumeKeepTheRunningCount) {
    auto m = std::make_shared<CkRunnerManager>();
    auto a = makeRunner();
    uint32_t id = m->startRunner(a);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 1);
    m->pauseRunner(id);
    EXPECT_EQ(a->getRunnerStatus(), kCkRunnerPaused);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 0);
    m->resumeRunner(id);
    EXPECT_EQ(a->getRunnerStatus(), kCkRunnerRunning);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 1);
    EXPECT_EQ(futureOf(a).runs, 2);
    EXPECT_EQ(futureOf(a).cancels, 1);
}

TEST(CkRunnerManager, PauseAllAndResumeAllRespectTheQueue) {
    auto m = std::make_shared<CkRunnerManager>();
    m->mMaxConcurrentRunnerCount = 2;
    std::vector<std::shared_ptr<CkRunner>> rs;
    for (int i = 0; i < 3; ++i) {
        rs.push_back(makeRunner());
        m->startRunner(rs.back());
    }
    // Pausing the first frees a place, so the waiting third starts before it is paused in turn.
    m->pauseAllRunner();
    EXPECT_EQ(countWithStatus(*m, kCkRunnerPaused), 3);
    EXPECT_EQ(futureOf(rs[2]).runs, 1);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 0);
    // Resuming is not held back by the limit; the count still equals the running runners.
    m->resumeAllRunner();
    EXPECT_EQ(countWithStatus(*m, kCkRunnerRunning), 3);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 3);
}

TEST(CkRunnerManager, MaskQueryAnswersNoneWhenNothingMatches) {
    auto m = std::make_shared<CkRunnerManager>();
    m->mMaxConcurrentRunnerCount = 1;
    auto a = makeRunner();
    auto b = makeRunner();
    m->startRunner(a);
    m->startRunner(b);
    auto list = m->getRunnerInfoListWithType(kCkRunnerWaiting | kCkRunnerRunning);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0], a->getRunnerInfo());
    EXPECT_EQ((*list)[1], b->getRunnerInfo());
    EXPECT_FALSE(m->getRunnerInfoListWithType(kCkRunnerFailed | kCkRunnerVerifying));
}

// With mIsCancelRemoved off, a stopped runner stays in the queue, where it can still be found by
// its status. Three of the five run at first and two wait; whichever state a runner is in when its
// turn comes, its future is cancelled exactly once.
TEST(CkRunnerManager, StopAllWithoutRemovalLeavesStoppedRunnersQueued) {
    auto m = std::make_shared<CkRunnerManager>();
    m->mIsCancelRemoved = false;
    std::vector<std::shared_ptr<CkRunner>> rs;
    for (int i = 0; i < 5; ++i) {
        rs.push_back(makeRunner());
        m->startRunner(rs.back());
    }
    m->stopAllRunner();
    EXPECT_EQ(m->mRunnerQueue.count(), 5u);
    EXPECT_EQ(countWithStatus(*m, kCkRunnerStopped), 5);
    for (auto& r : rs) EXPECT_EQ(futureOf(r).cancels, 1);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 0);
}

// start() works here without a manager. It accepts only a waiting runner, so the second call is
// refused and leaves the future alone.
TEST(CkRunnerManager, StartOnANonWaitingRunnerAnswersNo) {
    auto r = makeRunner();
    EXPECT_TRUE(r->start());
    EXPECT_FALSE(r->start());
    EXPECT_EQ(futureOf(r).runs, 1);
}

TEST(CkRunnerManager, RemoveRunnerLeavesCountAlone) {
    auto m = std::make_shared<CkRunnerManager>();
    auto a = makeRunner();
    uint32_t id = m->startRunner(a);
    // Removal only takes the runner out of the queue. It changes no status, so the count, which
    // follows status changes, stays at 1.
    m->removeRunner(id);
    EXPECT_EQ(m->mRunnerQueue.count(), 0u);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 1);
    EXPECT_EQ(a->getRunnerStatus(), kCkRunnerRunning);
}

TEST(CkRunnerManager, RunnerEndingInsideItsOwnStartFreesItsPlace) {
    // A future that ends at once (a refused request) reports from inside start.
    struct EndsAtOnce : CkRunner {
        bool start() override {
            if (!CkRunner::start()) return false;
            // The status change arrives while the manager is still inside its own start of this
            // runner, so the manager has to cope with being re-entered. The base start must come
            // first, because it is what makes the runner Running and occupies the place given back
            // here.
            setRunnerStatus(kCkRunnerFailed);
            return true;
        }
    };
    auto m = std::make_shared<CkRunnerManager>();
    m->mMaxConcurrentRunnerCount = 1;
    // With a limit of 1, a place that was not given back would leave the later runners waiting,
    // and the queue would not be empty.
    for (int i = 0; i < 4; ++i) m->startRunner(std::make_shared<EndsAtOnce>());
    EXPECT_EQ(m->mRunnerQueue.count(), 0u);
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 0);
}

TEST(CkRunnerManager, TwoThreadsStartingAndEndingRunnersKeepTheCount) {
    auto m = std::make_shared<CkRunnerManager>();
    m->mMaxConcurrentRunnerCount = 5;
    std::atomic<bool> go{false};
    auto worker = [&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
            auto r = makeRunner();
            uint32_t id = m->startRunner(r);
            // Every third runner is stopped whether it runs or waits. The check before Succeeded
            // cannot go stale: the other thread may start this runner by freeing a place, but only
            // this thread ends it. A runner still waiting is left in the queue for the cleanup
            // below.
            if (i % 3 == 0) m->stopRunner(id);
            else if (r->getRunnerStatus() == kCkRunnerRunning) r->setRunnerStatus(kCkRunnerSucceeded);
        }
    };
    std::thread t1(worker), t2(worker);
    go = true;
    t1.join();
    t2.join();
    // Finish whatever is still queued.
    while (auto list = m->getRunnerInfoListWithType(kCkRunnerRunning | kCkRunnerWaiting)) {
        for (auto& r : m->mRunnerQueue.getEnumerator()) {
            if (r->getRunnerStatus() == kCkRunnerRunning) r->setRunnerStatus(kCkRunnerSucceeded);
        }
    }
    EXPECT_EQ(m->mCurrentRunningRunnerCount.load(), 0);
    EXPECT_EQ(m->mRunnerQueue.count(), 0u);
}

TEST(CkThread, RunsWorkOnItsOwnThreadAndSleepsWhenIdle) {
    auto& t = CkThread::instance();
    EXPECT_EQ(&t, &CkThread::instance());
    std::thread::id seen;
    // performAndWait returns only after the work has run, so a local captured by reference can be
    // read right after it without a lock.
    t.performAndWait([&] { seen = std::this_thread::get_id(); });
    EXPECT_NE(seen, std::this_thread::get_id());
    EXPECT_TRUE(t.getShouldLoopRun());

    // A pass of work posted from here comes back through the main loop.
    bool back = false;
    auto main = core::RunLoop::mainShared();
    t.perform([&, main] { main->post([&] { back = true; }); });
    // runUntil works the main loop on this thread, so the flag is written and read on the same
    // thread and can be a plain bool. The five seconds only bound a failure.
    EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return back; }, std::chrono::seconds(5)));

    // Idle: the thread's CPU time does not grow while nothing is posted.
    clockid_t cid;
    pthread_t handle{};
    // The handle has to be taken on the worker itself, since pthread_self() names the calling
    // thread.
    t.performAndWait([&] { handle = pthread_self(); });
    ASSERT_EQ(pthread_getcpuclockid(handle, &cid), 0);
    timespec before{}, after{};
    clock_gettime(cid, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    clock_gettime(cid, &after);
    // The nanosecond part may be negative and the sum still holds: from 0 s 900000000 ns to 1 s
    // 100000000 ns gives 1 - 0.8 = 0.2. A loop spinning through the 200 ms sleep would use about
    // 0.2 s of CPU, ten times the bound.
    double used = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(used, 0.02);
}

TEST(CkThread, CancelEndsTheLoop) {
    CkThread t;
    t.start();
    int ran = 0;
    t.performAndWait([&] { ++ran; });
    t.cancel();
    EXPECT_FALSE(t.getShouldLoopRun());
    EXPECT_EQ(ran, 1);
}
