/*
 * Builds the run loop on the new thread itself, because currentShared() gives the loop of the
 * calling thread, and hands it to start() through a promise; join() skips a thread that would wait
 * for itself.
 */
#include "platform/foundation/Thread.h"

#include <pthread.h>

#include <future>

namespace core {
namespace {
void nameThread(const std::string& name) {
    // Linux refuses names longer than 15 characters plus the ending null, so longer ones are cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
}  // namespace

Thread::Thread(std::string name) : mName(std::move(name)) {}

Thread::~Thread() {
    stop();
    join();
}

void Thread::start() {
    if (mLoop) return;
    std::promise<std::shared_ptr<RunLoop>> ready;
    auto loop = ready.get_future();
    mThread = std::thread([this, &ready] {
        nameThread(mName);
        auto l = RunLoop::currentShared();
        ready.set_value(l);
        l->run();
    });
    mLoop = loop.get();
}

void Thread::stop() {
    if (mLoop) mLoop->stop();
}

void Thread::join() {
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

void Thread::detach(std::string name, std::function<void()> fn) {
    std::thread([name = std::move(name), fn = std::move(fn)] {
        nameThread(name);
        fn();
    }).detach();
}

}  // namespace core
