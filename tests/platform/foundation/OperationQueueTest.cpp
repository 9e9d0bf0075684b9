// The one-at-a-time operation queue: order, cancellation, and an operation that reports on the
// main thread while the queue's owner destroys the queue on that thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

namespace {

struct Step : core::Operation {
    std::vector<int>* log;
    std::mutex* m;
    int n;
    bool report;
    std::atomic<bool>* reported;
    Step(std::vector<int>* l, std::mutex* mm, int i, bool r = false, std::atomic<bool>* rep = nullptr)
        : log(l), m(mm), n(i), report(r), reported(rep) {}
    void main() override {
        {
            std::lock_guard<std::mutex> lock(*m);
            log->push_back(n);
        }
        if (report) {
            const bool ran = performOnMainAndWait([this] { *reported = true; });
            if (!ran) *reported = false;
        }
    }
};

TEST(OperationQueue, RunsOneAtATimeInOrder) {
    std::vector<int> log;
    std::mutex m;
    core::OperationQueue q;
    for (int i = 0; i < 20; ++i) q.addOperation(std::make_shared<Step>(&log, &m, i));
    q.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(log.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(log[i], i);
}

TEST(OperationQueue, AReportReachesTheMainLoopAndTheWorkerWaitsForIt) {
    std::vector<int> log;
    std::mutex m;
    std::atomic<bool> reported{false};
    core::OperationQueue q;
    q.addOperation(std::make_shared<Step>(&log, &m, 1, true, &reported));
    EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return reported.load(); }, std::chrono::seconds(10)));
}

TEST(OperationQueue, DestroyingTheQueueOnTheMainThreadWhileAReportWaitsDoesNotHang) {
    std::vector<int> log;
    std::mutex m;
    std::atomic<bool> reported{false};
    {
        core::OperationQueue q;
        q.addOperation(std::make_shared<Step>(&log, &m, 1, true, &reported));
        for (int i = 2; i < 10; ++i) q.addOperation(std::make_shared<Step>(&log, &m, i));
        // Wait until the first operation has started (and waits for this thread).
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (!log.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }  // cancels, wakes the worker, joins
    core::RunLoop::main().runUntilIdle();  // the dropped report does not run
    EXPECT_FALSE(reported.load());
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
