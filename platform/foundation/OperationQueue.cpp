/*
 * Runs operations one at a time, in the order added, on a worker thread started by the first
 * addOperation. Queue and operations share one state block holding the mutex, condition variable,
 * waiting list and running operation. An operation can also hand work to the main loop and block
 * until it is done, cancelled or the queue closes.
 */
#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/RunLoop.h"

namespace core {

struct Operation::Shared {
    mutable std::mutex mutex;
    // The worker, main-loop callers and idle waiters all sleep here on different conditions, so
    // wake-ups use notify_all.
    std::condition_variable cv;
    std::deque<std::shared_ptr<Operation>> queue;
    std::shared_ptr<Operation> running;
    bool closing = false;
    bool started = false;
};

bool Operation::performOnMainAndWait(std::function<void()> fn) {
    // Posting and waiting on the main thread would block the very loop that must run fn.
    if (RunLoop::main().isCurrent()) {
        fn();
        return true;
    }
    auto shared = mQueueShared;
    if (!shared) return false;
    struct Call {
        std::mutex m;
        bool done = false;
        bool abandoned = false;
    };
    auto call = std::make_shared<Call>();
    auto self = shared_from_this();
    RunLoop::main().post([call, self, fn = std::move(fn), shared] {
        {
            std::lock_guard<std::mutex> lock(call->m);
            if (call->abandoned) return;
        }
        fn();
        {
            std::lock_guard<std::mutex> lock(call->m);
            call->done = true;
        }
        // Taking this mutex before notifying prevents a lost wake-up: the waiter either sees done
        // in its check or is already asleep.
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->cv.wait(lock, [&] {
        // Lock order is shared->mutex, then call->m. The posted function releases call->m before
        // taking the other, so the two cannot deadlock.
        std::lock_guard<std::mutex> l(call->m);
        return call->done || shared->closing || isCancelled();
    });
    std::lock_guard<std::mutex> l(call->m);
    // Completion is checked first, so finished work reports true even if cancellation came too.
    // Otherwise the flag below makes a call that has not started skip fn.
    if (call->done) return true;
    call->abandoned = true;
    return false;
}

OperationQueue::OperationQueue() : mShared(std::make_shared<Operation::Shared>()) {}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard<std::mutex> lock(mShared->mutex);
        // Closing also wakes an operation waiting on the main loop, so destroying the queue on the
        // main thread does not leave the join below stuck on it.
        mShared->closing = true;
        for (auto& op : mShared->queue) op->cancel();
        mShared->queue.clear();
        if (mShared->running) mShared->running->cancel();
        mShared->cv.notify_all();
    }
    if (mThread.joinable()) mThread.join();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& op) {
    if (!op) return;
    std::lock_guard<std::mutex> lock(mShared->mutex);
    if (mShared->closing) return;
    op->mQueueShared = mShared;
    mShared->queue.push_back(op);
    if (!mShared->started) {
        mShared->started = true;
        mThread = std::thread([this] { run(); });
    }
    mShared->cv.notify_all();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    std::vector<std::shared_ptr<Operation>> out;
    if (mShared->running) out.push_back(mShared->running);
    out.insert(out.end(), mShared->queue.begin(), mShared->queue.end());
    return out;
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    for (auto& op : mShared->queue) op->cancel();
    mShared->queue.clear();
    if (mShared->running) mShared->running->cancel();
    mShared->cv.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(mShared->mutex);
    // The running operation counts as unfinished, so calling this from inside an operation would
    // block until the queue closes.
    mShared->cv.wait(lock, [&] { return mShared->closing || (mShared->queue.empty() && !mShared->running); });
}

void OperationQueue::run() {
    auto shared = mShared;
    for (;;) {
        std::shared_ptr<Operation> op;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->cv.wait(lock, [&] { return shared->closing || !shared->queue.empty(); });
            if (shared->closing) return;
            op = shared->queue.front();
            shared->queue.pop_front();
            shared->running = op;
        }
        // main() runs unlocked, so it can add operations or wait on the main loop. One cancelled
        // after leaving the queue is skipped here.
        if (!op->isCancelled()) op->main();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->running.reset();
        shared->cv.notify_all();
    }
}

}  // namespace core
