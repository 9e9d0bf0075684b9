#pragma once
// core::OperationQueue: units of work (core::Operation) run one at a time, in the order they
// were added, on a worker thread the queue owns (the phone platform's operation queue with a
// maximum of one concurrent operation).
//
// An operation that must report on the main thread uses performOnMainAndWait(): the call is
// posted to the main run loop and the worker waits for it, unless the queue is being destroyed
// or the operation was cancelled, in which case the wait ends at once and the posted call is
// dropped (it checks before running). So the owner may destroy the queue on the main thread
// while an operation waits for that thread: the destructor cancels everything, wakes the worker
// and joins it. Operations still queued are never started after cancelAllOperations().
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace core {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;
    // The work, on the queue's thread.
    virtual void main() = 0;
    void cancel() { mCancelled = true; }
    bool isCancelled() const { return mCancelled.load(); }

protected:
    // Runs fn on the main run loop and waits for it (at once when already on the main thread).
    // Answers false when the wait was given up (cancelled or the queue is going); fn then does
    // not run.
    bool performOnMainAndWait(std::function<void()> fn);

private:
    friend class OperationQueue;
    struct Shared;
    std::shared_ptr<Shared> mQueueShared;
    std::atomic<bool> mCancelled{false};
};

class OperationQueue {
public:
    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(const std::shared_ptr<Operation>& op);
    // The operations not yet finished (the running one first).
    std::vector<std::shared_ptr<Operation>> operations() const;
    void cancelAllOperations();
    // Blocks until every added operation has finished (tests; not on the main thread while an
    // operation waits for it).
    void waitUntilAllOperationsAreFinished();

private:
    void run();
    std::shared_ptr<Operation::Shared> mShared;
    std::thread mThread;
};

}  // namespace core
