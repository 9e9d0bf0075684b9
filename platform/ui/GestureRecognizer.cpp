/*
 * Recognisers turn touch locations into a state: touchBegan sets Possible, and later moves and
 * lifts lead to Ended or Failed. Tap and swipe only set the state here and leave fire() to their
 * caller, while pinch calls fire() itself for each report. Pinch ignores moves until
 * twoFingersBegan has run.
 */
#include "platform/ui/GestureRecognizer.h"

#include <cmath>

namespace ui {

Point GestureRecognizer::locationInView(const View* v) const {
    // With no view attached there is nothing to convert through, so the raw location is returned
    // whatever v is.
    if (!mView) return mLast;
    Point w = mView->convertPointTo(mView->convertPointFrom(mLast, nullptr), nullptr);
    return v ? v->convertPointFrom(w, nullptr) : w;
}

void GestureRecognizer::touchBegan(const Touch& t) {
    mState = State::Possible;
    mStart = t.location;
    mLast = t.location;
}

void GestureRecognizer::reset() { mState = State::Possible; }

void GestureRecognizer::fire() {
    // An action may release this recogniser or add another action. The reference and the copied
    // list keep the loop valid; an added action first runs at the next fire().
    auto keep = shared_from_this();
    auto actions = mActions;
    for (auto& a : actions) a(*this);
}

void TapGestureRecognizer::touchMoved(const Touch& t) {
    mLast = t.location;
    // Straight-line distance: a move of (6, 8) is exactly 10 and still a tap, (8, 8) is about 11.3
    // and fails. Moving back does not revive it.
    if (std::hypot(t.location.x - mStart.x, t.location.y - mStart.y) > kSlop) mState = State::Failed;
}

void TapGestureRecognizer::touchEnded(const Touch& t) {
    mLast = t.location;
    if (mState != State::Possible) return;
    // Checked again because the lift can be farther away than the last reported move.
    if (std::hypot(t.location.x - mStart.x, t.location.y - mStart.y) > kSlop) {
        mState = State::Failed;
        return;
    }
    if (t.tapCount >= numberOfTapsRequired) mState = State::Ended;
    else mState = State::Failed;
}

unsigned SwipeGestureRecognizer::directionOf(Point d) {
    const double ax = std::fabs(d.x), ay = std::fabs(d.y);
    // One axis must reach 30 points and exceed twice the other: (40, 15) is a right swipe, (40,
    // 20) is none. Positive y is down.
    if (ax >= kMinDistance && ax > 2 * ay) return d.x > 0 ? SwipeRight : SwipeLeft;
    if (ay >= kMinDistance && ay > 2 * ax) return d.y > 0 ? SwipeDown : SwipeUp;
    return 0;
}

void SwipeGestureRecognizer::touchMoved(const Touch& t) {
    mLast = t.location;
    if (mState != State::Possible) return;
    unsigned dir = directionOf({t.location.x - mStart.x, t.location.y - mStart.y});
    // direction is a bit mask, so SwipeLeft | SwipeRight accepts both. A swipe in an unwanted
    // direction leaves the state Possible.
    if (dir & direction) mState = State::Ended;
}

void SwipeGestureRecognizer::touchEnded(const Touch& t) {
    touchMoved(t);
    if (mState == State::Possible) mState = State::Failed;
}

static double fingerDistance(const Touch& a, const Touch& b) {
    return std::hypot(a.location.x - b.location.x, a.location.y - b.location.y);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale = 1.0;
    mVelocity = 0;
    mTwoFingers = false;
}

void PinchGestureRecognizer::touchEnded(const Touch& t) {
    mLast = t.location;
    if (mState == State::Possible) mState = State::Failed;
}

void PinchGestureRecognizer::twoFingersBegan(const Touch& a, const Touch& b) {
    if (mState != State::Possible) return;
    mTwoFingers = true;
    mStartDistance = fingerDistance(a, b);
    mLast = {(a.location.x + b.location.x) / 2, (a.location.y + b.location.y) / 2};
    mLastTime = core::Clock::nowTime();
}

void PinchGestureRecognizer::twoFingersMoved(const Touch& a, const Touch& b) {
    if (!mTwoFingers || mStartDistance <= 0) return;
    const double d = fingerDistance(a, b);
    mLast = {(a.location.x + b.location.x) / 2, (a.location.y + b.location.y) / 2};
    if (mState == State::Possible) {
        // From 100 points apart, 103 reports nothing and 104 begins with scale 1.04.
        if (std::fabs(d - mStartDistance) < kMinChange) return;
        // Asked once, at the threshold; a refusal ends this pinch for good.
        if (auto del = delegate.lock(); del && !del->gestureRecognizerShouldBegin(*this)) {
            mState = State::Failed;
            return;
        }
        // Measured from the fingers' distance when the second came down.
        mBaseDistance = mStartDistance;
        scale = d / mBaseDistance;
        mLastRatio = scale;
        mState = State::Began;
        mLastTime = core::Clock::nowTime();
        fire();
        return;
    }
    if (mState != State::Began && mState != State::Changed) return;
    // Scaled by the step since the last report, so a target that reset scale to 1 reads each
    // step's change.
    const double ratio = d / mBaseDistance;
    // If the ratio goes from 1.2 to 1.5 the step is 1.25: a target that reset scale reads 1.25,
    // one that did not reads 1.5.
    const double step = mLastRatio > 0 ? ratio / mLastRatio : 1.0;
    scale *= step;
    mLastRatio = ratio;
    const auto now = core::Clock::nowTime();
    const double dt = std::chrono::duration<double>(now - mLastTime).count();
    // Two moves at the same clock time keep the earlier velocity, which avoids dividing by zero.
    if (dt > 0) mVelocity = (step - 1) / dt;
    mLastTime = now;
    mState = State::Changed;
    fire();
}

void PinchGestureRecognizer::twoFingersEnded(bool cancelled) {
    if (mState == State::Began || mState == State::Changed) {
        mState = cancelled ? State::Cancelled : State::Ended;
        fire();
    } else if (mState == State::Possible) {
        // A pinch that never began fails without calling its targets.
        mState = State::Failed;
    }
    mTwoFingers = false;
}

}  // namespace ui
