#pragma once
// A named thread that owns a run loop and runs it until stop(); the cloud worker thread and
// the HTTP workers that wait for answers are built on it. start() returns once the loop exists,
// so work can be posted to it right away. Destroying a started Thread stops and joins it.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace core {

class Thread {
public:
    explicit Thread(std::string name);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void start();
    void stop();
    void join();
    bool isStarted() const { return static_cast<bool>(mLoop); }
    RunLoop& runLoop() { return *mLoop; }
    std::shared_ptr<RunLoop> runLoopShared() { return mLoop; }
    const std::string& name() const { return mName; }

    // A short-lived detached thread (writing a picture, listing files).
    static void detach(std::string name, std::function<void()> fn);

private:
    std::string mName;
    std::thread mThread;
    std::shared_ptr<RunLoop> mLoop;
};

}  // namespace core
