#pragma once
// A test echo thread of the pairing-server path: connects to a test peer (the setting
// "pairing.test_address", default 127.0.0.1, port "pairing.test_port", default 12300), reads
// texts of at most 512 bytes and, each time trigger() is called, sends the last text it
// received back without its last byte. Nothing in the application starts it.
// Destroying the object stops the thread and waits for it.
#include <atomic>
#include <memory>
#include <thread>

class LwSTFPFileServerThread {
public:
    LwSTFPFileServerThread();
    ~LwSTFPFileServerThread();
    LwSTFPFileServerThread(const LwSTFPFileServerThread&) = delete;
    LwSTFPFileServerThread& operator=(const LwSTFPFileServerThread&) = delete;

    void initStfpBlock();
    // Makes the thread echo the last text it received (instead of waiting on standard input).
    void trigger();
    void stop();
    bool isRunning() const { return mRunning; }

private:
    void run();

    int mWakeFd = -1;
    int mStopFd = -1;
    std::atomic<bool> mRunning{false};
    std::thread mThread;
};
