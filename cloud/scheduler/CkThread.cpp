#include "cloud/scheduler/CkThread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace cloud {

CkThread& CkThread::instance() {
    // Made once and never destroyed: the thread serves the process until it exits, and work
    // may still be posted to it from static destructors of other objects.
    static CkThread* thread = [] {
        auto* t = new CkThread();
        t->start();
        return t;
    }();
    return *thread;
}

CkThread::CkThread() = default;

CkThread::~CkThread() {
    cancel();
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

void CkThread::start() {
    if (mThread.joinable()) return;
    mShouldLoopRun = true;
    mThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "CkThread");
        main();
    });
    std::unique_lock<std::mutex> lock(mReadyMutex);
    mReadyCv.wait(lock, [&] { return mReady; });
}

void CkThread::main() {
    auto loop = core::RunLoop::currentShared();
    {
        std::lock_guard<std::mutex> lock(mReadyMutex);
        mLoop = loop;
        mReady = true;
    }
    mReadyCv.notify_all();
    // The run loop sleeps in poll() on its own wake descriptor, which serves as the idle port.
    while (mShouldLoopRun.load()) loop->run();
}

void CkThread::cancel() {
    mShouldLoopRun = false;
    if (mLoop) mLoop->stop();
}

void CkThread::perform(std::function<void()> fn) {
    if (mLoop) mLoop->post(std::move(fn));
}

void CkThread::performAndWait(std::function<void()> fn) {
    if (!mLoop) return;
    mLoop->invoke(std::move(fn));
}

}  // namespace cloud
