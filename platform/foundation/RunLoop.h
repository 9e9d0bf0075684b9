#pragma once
// A run loop: one per thread, fed from any thread.
//
// post() queues a call that runs on the loop's thread in FIFO order; invoke() runs it at once
// when called on that thread and otherwise blocks until the loop ran it (so a worker's
// "perform on the main thread and wait" deadlocks only when the main loop is not running).
// Delayed calls and timers read core::Clock. While the loop is in tracking mode (a finger is
// dragging a scroll view) calls in Mode::Default wait; posted calls and Mode::Common timers do
// not. File-descriptor sources (sockets, curl) are polled with the timers; an idle loop sleeps
// in poll() without using the CPU.
//
// The main loop belongs to the process's initial thread. A loop is shared: keep the
// shared_ptr (RunLoop::currentShared()) when another thread needs to post to it later.
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/Clock.h"

namespace core {

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    enum class Mode { Default, Common };
    using Key = const void*;
    using TimerId = uint64_t;
    using SourceId = uint64_t;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    static RunLoop& main();
    static std::shared_ptr<RunLoop> mainShared();
    // The calling thread's loop, made on first use (the main loop on the initial thread).
    static RunLoop& current();
    static std::shared_ptr<RunLoop> currentShared();
    // Wakes every loop so it re-reads the clock (used when a manual clock moves).
    static void wakeAll();

    void post(std::function<void()> fn);
    void invoke(std::function<void()> fn);
    // Runs fn after delay unless cancel(key) withdraws it first. key may be null (never cancelled).
    void postDelayed(Duration delay, Key key, std::function<void()> fn, Mode mode = Mode::Default);
    void postDelayed(double seconds, Key key, std::function<void()> fn, Mode mode = Mode::Default) {
        postDelayed(core::seconds(seconds), key, std::move(fn), mode);
    }
    // Withdraws every pending delayed call of key.
    void cancel(Key key);

    // Low-level timers (core::Timer is the usual way).
    TimerId addTimer(TimePoint due, std::function<void()> fn, Mode mode, Key key = nullptr);
    void removeTimer(TimerId id);

    // fn(revents) runs on the loop's thread when the descriptor is ready for events (POLLIN/POLLOUT).
    SourceId addFd(int fd, short events, std::function<void(short)> fn);
    void setFdEvents(SourceId id, short events);
    void removeFd(SourceId id);

    // Runs until stop(). A stop() that came before run() makes run() return at once.
    void run();
    void stop();
    // Runs everything that is ready now (posted calls, due timers, ready descriptors) until
    // nothing more is; returns whether anything ran. Never waits.
    bool runUntilIdle();
    // Runs, waiting as needed, until pred() holds or realTimeout of real time passed.
    bool runUntil(const std::function<bool()>& pred, Duration realTimeout);
    // Runs for realTime of real time.
    void runFor(Duration realTime);

    bool isCurrent() const;
    bool isMain() const { return mIsMain; }

    void setTracking(bool tracking);
    bool tracking() const { return mTracking.load(); }

    // Drops every pending call, timer and source (tests reuse the main loop).
    void clearForTesting();

private:
    struct TimerEntry {
        TimePoint due;
        std::function<void()> fn;
        Mode mode;
        Key key;
    };
    struct FdEntry {
        int fd;
        short events;
        std::shared_ptr<std::function<void(short)>> fn;
    };

    // One pass: returns whether anything ran. With block, waits up to the next timer or maxWait.
    bool runOnce(bool block, Duration maxWait);
    void wake();
    void wakeFromOtherThread();

    bool mIsMain = false;
    pid_t mOwnerTid = 0;
    int mWakeFd = -1;
    mutable std::mutex mMutex;
    std::deque<std::function<void()>> mPosted;
    std::map<TimerId, TimerEntry> mTimers;
    std::multimap<TimePoint, TimerId> mTimerOrder;
    std::map<SourceId, FdEntry> mFds;
    uint64_t mNextId = 1;
    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mTracking{false};

    friend class Thread;
};

}  // namespace core
