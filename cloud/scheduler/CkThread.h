#pragma once
// The network work thread: one long-lived thread that runs its run loop for the whole process.
// Cloud transfer bodies, the thumbnail maker and the device-card sending are sent to it;
// loaders started on it schedule their connections and timers on its run loop.
//
// instance() makes and starts the thread on its first call (made at start-up on the main
// thread, before any other thread uses it) and answers the same thread ever after. perform()
// queues work on the thread; performAndWait() runs it there and blocks until it ran (at once
// when already on the thread). The idle thread sleeps in its run loop without using the CPU.
// Results go back to the asking thread the same way (core::RunLoop::post on its loop).
//
// Nothing in the system ends the thread; cancel() exists for completeness and ends the loop
// after its current pass. A cancelled thread does not run posted work any more.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace cloud {

class CkThread {
public:
    static CkThread& instance();

    CkThread();
    ~CkThread();
    CkThread(const CkThread&) = delete;
    CkThread& operator=(const CkThread&) = delete;

    // Sets mShouldLoopRun and starts the thread; returns once its run loop exists.
    void start();
    // Clears mShouldLoopRun and stops the run loop; the loop ends when its pass returns.
    void cancel();
    // The thread's body: records the loop, then runs it while mShouldLoopRun holds.
    void main();

    std::shared_ptr<core::RunLoop> getLoop() const { return mLoop; }
    core::RunLoop& runLoop() const { return *mLoop; }
    bool getShouldLoopRun() const { return mShouldLoopRun.load(); }
    void setShouldLoopRun(bool run) { mShouldLoopRun = run; }
    bool isCurrent() const { return mLoop && mLoop->isCurrent(); }

    void perform(std::function<void()> fn);
    void performAndWait(std::function<void()> fn);

    std::shared_ptr<core::RunLoop> mLoop;
    std::atomic<bool> mShouldLoopRun{true};

private:
    std::thread mThread;
    std::mutex mReadyMutex;
    std::condition_variable mReadyCv;
    bool mReady = false;
};

}  // namespace cloud
