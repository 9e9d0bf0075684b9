#pragma once
// A one-shot or repeating timer on the run loop of the thread that scheduled it.
//
// The loop keeps a scheduled timer alive (the caller may drop its pointer) until it is
// invalidated or, for a one-shot timer, has fired. invalidate() may be called from any thread;
// after it returns the timer does not fire again. A repeating timer that falls behind skips the
// missed fires instead of firing in a burst.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace core {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> scheduled(double seconds, bool repeats, std::function<void()> fn,
                                            RunLoop::Mode mode = RunLoop::Mode::Default);

    void invalidate();
    bool isValid() const;
    // Runs the action now; a one-shot timer is then invalidated, a repeating one keeps its schedule.
    void fire();
    double interval() const { return mInterval; }

    Timer(double seconds, bool repeats, std::function<void()> fn, RunLoop::Mode mode);

private:
    void schedule(TimePoint due);
    void onFire();

    double mInterval;
    bool mRepeats;
    std::function<void()> mFn;
    RunLoop::Mode mMode;
    std::shared_ptr<RunLoop> mLoop;
    mutable std::mutex mMutex;
    bool mValid = true;
    RunLoop::TimerId mId = 0;
    TimePoint mDue{};
};

}  // namespace core
