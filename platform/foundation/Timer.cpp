/*
 * Arms one loop timer at a time: onFire() runs the action and then calls schedule() again for a
 * repeating timer. mMutex guards mValid, mId and mDue, and is not held while the action runs, so
 * the action may call invalidate().
 */
#include "platform/foundation/Timer.h"

namespace core {

Timer::Timer(double seconds, bool repeats, std::function<void()> fn, RunLoop::Mode mode)
    : mInterval(seconds), mRepeats(repeats), mFn(std::move(fn)), mMode(mode),
      mLoop(RunLoop::currentShared()) {}

std::shared_ptr<Timer> Timer::scheduled(double seconds, bool repeats, std::function<void()> fn,
                                        RunLoop::Mode mode) {
    auto t = std::make_shared<Timer>(seconds, repeats, std::move(fn), mode);
    t->schedule(Clock::nowTime() + core::seconds(seconds));
    return t;
}

void Timer::schedule(TimePoint due) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mValid) return;
    mDue = due;
    auto self = shared_from_this();
    mId = mLoop->addTimer(due, [self] { self->onFire(); }, mMode);
}

void Timer::onFire() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mValid) return;
        mId = 0;
        if (!mRepeats) mValid = false;
    }
    auto keep = shared_from_this();
    if (mFn) mFn();
    if (mRepeats && isValid()) {
        // Counts from the planned time, not from now, so that delays do not add up.
        TimePoint next = mDue + core::seconds(mInterval > 0 ? mInterval : 0.0001);
        const TimePoint now = Clock::nowTime();
        if (next <= now && mInterval > 0) {
            auto step = core::seconds(mInterval);
            // With interval 1, due 10 and now 13, next is 11 and behind is 2 + 1 = 3, so the timer
            // is set for 14.
            auto behind = (now - next) / step + 1;
            next += step * behind;
        }
        schedule(next);
    }
}

void Timer::invalidate() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mValid) return;
    mValid = false;
    if (mId) mLoop->removeTimer(mId);
    mId = 0;
}

bool Timer::isValid() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mValid;
}

void Timer::fire() {
    auto keep = shared_from_this();
    if (!isValid()) return;
    if (mFn) mFn();
    if (!mRepeats) invalidate();
}

}  // namespace core
