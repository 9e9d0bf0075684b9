#include "platform/ui/GestureRecognizer.h"

#include <cmath>

namespace ui {

Point GestureRecognizer::locationInView(const View* v) const {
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
    auto keep = shared_from_this();
    auto actions = mActions;
    for (auto& a : actions) a(*this);
}

void TapGestureRecognizer::touchMoved(const Touch& t) {
    mLast = t.location;
    if (std::hypot(t.location.x - mStart.x, t.location.y - mStart.y) > kSlop) mState = State::Failed;
}

void TapGestureRecognizer::touchEnded(const Touch& t) {
    mLast = t.location;
    if (mState != State::Possible) return;
    if (std::hypot(t.location.x - mStart.x, t.location.y - mStart.y) > kSlop) {
        mState = State::Failed;
        return;
    }
    if (t.tapCount >= numberOfTapsRequired) mState = State::Ended;
    else mState = State::Failed;
}

unsigned SwipeGestureRecognizer::directionOf(Point d) {
    const double ax = std::fabs(d.x), ay = std::fabs(d.y);
    if (ax >= kMinDistance && ax > 2 * ay) return d.x > 0 ? SwipeRight : SwipeLeft;
    if (ay >= kMinDistance && ay > 2 * ax) return d.y > 0 ? SwipeDown : SwipeUp;
    return 0;
}

void SwipeGestureRecognizer::touchMoved(const Touch& t) {
    mLast = t.location;
    if (mState != State::Possible) return;
    unsigned dir = directionOf({t.location.x - mStart.x, t.location.y - mStart.y});
    if (dir & direction) mState = State::Ended;
}

void SwipeGestureRecognizer::touchEnded(const Touch& t) {
    touchMoved(t);
    if (mState == State::Possible) mState = State::Failed;
}

}  // namespace ui
