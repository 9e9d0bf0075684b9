/*
 * Checks how a run loop orders, delays, cancels and hands over calls, on the main thread and on
 * workers. The main loop does nothing by itself here: a test queues work, then runs the loop with
 * runUntilIdle or runUntil and looks at the variables the calls changed. Tests of delays install a
 * manual clock first, so that time moves when the test advances it and a 30 second timer costs no
 * real waiting.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"

using namespace core;

TEST(RunLoop, PostedCallsRunInFifoOrderFromAnyThread) {
    kvtest::TempHome home;
    std::vector<int> order;
    std::thread other([&] {
        // The calls run on the main thread inside runUntilIdle, after the posting thread has been
        // joined, so the vector needs no lock.
        for (int i = 0; i < 100; ++i) RunLoop::main().post([&order, i] { order.push_back(i); });
    });
    other.join();
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

// A worker's loop knows its thread; a child forked from that worker has only its initial thread,
// whose loop is the main loop, however often the worker asked before the fork.
TEST(RunLoop, AChildForkedFromAWorkerIsOnItsInitialThread) {
    // Stays -1 if the worker returns early or the fork fails. WIFEXITED(-1) is false, because the
    // low seven bits are not zero, so the test then fails instead of passing unnoticed.
    int status = -1;
    std::thread worker([&] {
        auto own = RunLoop::currentShared();
        if (own.get() == &RunLoop::main() || !own->isCurrent()) return;
        pid_t pid = fork();
        // _exit skips exit handlers and stream flushing, which would otherwise run a second time
        // in the child's copy of the test process.
        if (pid == 0) _exit(RunLoop::currentShared().get() == &RunLoop::main() ? 0 : 1);
        waitpid(pid, &status, 0);
    });
    worker.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RunLoop, InvokeRunsInlineOnOwnThreadAndBlocksElsewhere) {
    kvtest::TempHome home;
    bool ranInline = false;
    RunLoop::main().invoke([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);

    Thread worker("worker");
    worker.start();
    std::atomic<bool> onWorker{false};
    worker.runLoop().invoke([&] { onWorker = worker.runLoop().isCurrent(); });
    EXPECT_TRUE(onWorker);

    // A worker that invokes onto the main loop waits until the main loop runs it.
    std::atomic<bool> done{false};
    // This has to be post: an invoke from here would block the main thread while the worker waits
    // for that same thread, and neither could go on.
    worker.runLoop().post([&] {
        RunLoop::main().invoke([] {});
        done = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(5)));
}

TEST(RunLoop, CancelWithdrawsEveryDelayedCallOfTheKey) {
    kvtest::TempHome home;
    auto clock = ManualClock::install();
    int a = 0, b = 0;
    int keyA = 0, keyB = 0;
    // The key is the address of the variable, not its value; both keys hold 0 and are still told
    // apart.
    RunLoop::main().postDelayed(1.0, &keyA, [&] { ++a; });
    RunLoop::main().postDelayed(2.0, &keyA, [&] { ++a; });
    RunLoop::main().postDelayed(1.0, &keyB, [&] { ++b; });
    RunLoop::main().cancel(&keyA);
    clock->advanceSeconds(5);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(RunLoop, ThirtySecondTimerFiresOnlyWhenTheManualClockReachesIt) {
    kvtest::TempHome home;
    auto clock = ManualClock::install();
    int fired = 0;
    auto t = Timer::scheduled(30, false, [&] { ++fired; });
    clock->advanceSeconds(29.9);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, 0);
    // 29.9 + 0.2 = 30.1 seconds, just past the due time.
    clock->advanceSeconds(0.2);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(t->isValid());
}

TEST(RunLoop, RepeatingTimerFiresEachIntervalUntilInvalidated) {
    kvtest::TempHome home;
    auto clock = ManualClock::install();
    int fired = 0;
    auto t = Timer::scheduled(1.0, true, [&] { ++fired; });
    for (int i = 0; i < 3; ++i) {
        clock->advanceSeconds(1.0);
        RunLoop::main().runUntilIdle();
    }
    EXPECT_EQ(fired, 3);
    t->invalidate();
    clock->advanceSeconds(5);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, 3);
}

TEST(RunLoop, TrackingModeHoldsDefaultModeCallsButNotPosts) {
    kvtest::TempHome home;
    auto clock = ManualClock::install();
    int delayed = 0, posted = 0, common = 0;
    RunLoop::main().postDelayed(0.1, nullptr, [&] { ++delayed; });
    RunLoop::main().postDelayed(0.1, nullptr, [&] { ++common; }, RunLoop::Mode::Common);
    RunLoop::main().setTracking(true);
    RunLoop::main().post([&] { ++posted; });
    clock->advanceSeconds(1);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delayed, 0);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(common, 1);
    RunLoop::main().setTracking(false);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delayed, 1);
}

TEST(RunLoop, ManualClockWakesTimersOnAnotherThread) {
    kvtest::TempHome home;
    auto clock = ManualClock::install();
    Thread worker("timer-worker");
    worker.start();
    std::atomic<int> fired{0};
    // Scheduling inside invoke puts the timer on the worker's loop. As invoke waits for the call
    // to finish, the timer exists before the clock is advanced.
    worker.runLoop().invoke([&] { Timer::scheduled(15, false, [&] { ++fired; }); });
    clock->advanceSeconds(15);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired.load() == 1; }, std::chrono::seconds(5)));
}
