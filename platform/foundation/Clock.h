#pragma once
// The one source of time for timers, delayed calls, animations and time-outs.
//
// Production reads the steady clock. A test installs a ManualClock and moves time itself with
// advance(): every run loop is woken and fires what became due, so a 30 s time-out is tested in
// microseconds. Sockets and threads still run on real time; only what reads Clock is moved.
// Install or reset the clock only while no other thread is reading it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace core {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Seconds as the system writes them (0.3, 15, 30) to a Duration.
inline Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;
    virtual bool isManual() const { return false; }

    // The installed clock (the steady clock unless a test installed another).
    static Clock& current();
    static TimePoint nowTime() { return current().now(); }
    static WallTime wallTime() { return current().wallNow(); }

    static void install(std::shared_ptr<Clock> clock);
    static void reset();
};

// Time stands still until advance(); wall time moves with it from the moment of creation.
class ManualClock : public Clock {
public:
    ManualClock();
    TimePoint now() const override;
    WallTime wallNow() const override;
    bool isManual() const override { return true; }

    // Moves time forward and wakes every run loop so that due timers fire.
    void advance(Duration d);
    void advanceSeconds(double s) { advance(seconds(s)); }

    // Installs a fresh manual clock and returns it.
    static std::shared_ptr<ManualClock> install();

private:
    TimePoint mStart;
    WallTime mWallStart;
    std::atomic<int64_t> mOffsetNs{0};
};

}  // namespace core
