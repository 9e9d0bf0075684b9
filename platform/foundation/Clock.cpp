#include "platform/foundation/Clock.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace core {
namespace {

class SteadyClock : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

std::mutex gClockMutex;
// Never destroyed: worker threads that are not joined (the cloud worker) still read the
// clock while the process's static objects are being destroyed at exit.
std::shared_ptr<Clock>& gClock = *new std::shared_ptr<Clock>;  // guarded by gClockMutex; read through gRaw
std::atomic<Clock*> gRaw{nullptr};
// Clocks that were replaced. A thread that read gRaw a moment before a swap may still be
// asking the old clock the time, so a replaced clock lives on for the rest of the process
// (tests install one per case: a few hundred small objects at most).
std::vector<std::shared_ptr<Clock>>& gRetired = *new std::vector<std::shared_ptr<Clock>>;  // guarded by gClockMutex

}  // namespace

Clock& Clock::current() {
    Clock* c = gRaw.load(std::memory_order_acquire);
    if (c) return *c;
    static SteadyClock steady;
    return steady;
}

void Clock::install(std::shared_ptr<Clock> clock) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    if (gClock) gRetired.push_back(std::move(gClock));
    gClock = std::move(clock);
    gRaw.store(gClock.get(), std::memory_order_release);
    RunLoop::wakeAll();
}

void Clock::reset() { install(nullptr); }

ManualClock::ManualClock()
    : mStart(std::chrono::steady_clock::now()), mWallStart(std::chrono::system_clock::now()) {}

TimePoint ManualClock::now() const { return mStart + std::chrono::nanoseconds(mOffsetNs.load()); }

WallTime ManualClock::wallNow() const {
    return mWallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::nanoseconds(mOffsetNs.load()));
}

void ManualClock::advance(Duration d) {
    mOffsetNs += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    RunLoop::wakeAll();
}

std::shared_ptr<ManualClock> ManualClock::install() {
    auto clock = std::make_shared<ManualClock>();
    Clock::install(clock);
    return clock;
}

}  // namespace core
