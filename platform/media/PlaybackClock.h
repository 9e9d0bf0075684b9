#pragma once
// media::PlaybackClock: a play position that moves with core::Clock while running, so every
// player keeps the same time with or without a sound card, in real time and in a test's
// virtual time alike. Not thread-safe: it belongs to its player's thread (the main thread).
#include <algorithm>

#include "platform/foundation/Clock.h"

namespace media {

class PlaybackClock {
public:
    bool running() const { return mRunning; }
    double position() const {
        double p = mAnchor;
        if (mRunning) p += std::chrono::duration<double>(core::Clock::nowTime() - mAnchorTime).count();
        return std::clamp(p, 0.0, mLimit);
    }
    void start() {
        if (mRunning) return;
        mAnchorTime = core::Clock::nowTime();
        mRunning = true;
    }
    void pause() {
        if (!mRunning) return;
        mAnchor = position();
        mRunning = false;
    }
    void seek(double seconds) {
        mAnchor = std::clamp(seconds, 0.0, mLimit);
        mAnchorTime = core::Clock::nowTime();
    }
    // Time never runs past the end.
    void setLimit(double seconds) { mLimit = std::max(0.0, seconds); }
    double limit() const { return mLimit; }
    double remaining() const { return mLimit - position(); }

private:
    bool mRunning = false;
    double mAnchor = 0;
    double mLimit = 0;
    core::TimePoint mAnchorTime{};
};

}  // namespace media
