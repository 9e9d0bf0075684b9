#pragma once
// Tap, swipe and pinch recognisers (the phone toolkit's gesture recognisers).
//
// The window offers a touch to the recognisers of the touched view and of its ancestors. A
// recogniser that recognises calls its targets; by default the other recognisers of that touch
// then fail, unless either's delegate allows recognising together (or the recogniser was told
// so), and the touched view gets touchesCancelled instead of touchesEnded. An enabled control
// keeps its own taps: tap recognisers of its ancestors do not take them. Targets and the
// delegate are held weakly. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace ui {

class GestureRecognizer;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& g) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& g, const Touch& t) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& g, GestureRecognizer& other) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    virtual ~GestureRecognizer() = default;

    // target-action: the action runs only while the target is alive.
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(GestureRecognizer&)) {
        std::weak_ptr<T> weak = target;
        mActions.push_back([weak, action](GestureRecognizer& g) {
            if (auto t = weak.lock()) ((*t).*action)(g);
        });
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)()) {
        std::weak_ptr<T> weak = target;
        mActions.push_back([weak, action](GestureRecognizer&) {
            if (auto t = weak.lock()) ((*t).*action)();
        });
    }
    void addAction(std::function<void(GestureRecognizer&)> action) { mActions.push_back(std::move(action)); }

    std::weak_ptr<GestureRecognizerDelegate> delegate;
    bool enabled = true;
    bool cancelsTouchesInView = true;
    // Recognises together with any other recogniser (the usual delegate answer, built in).
    bool recognizesSimultaneously = false;

    View* view() const { return mView; }
    State state() const { return mState; }
    Point locationInView(const View* v) const;

    // ---- toolkit side ----
    virtual void touchBegan(const Touch& t);
    virtual void touchMoved(const Touch& t) {}
    // Returns whether it recognised.
    virtual void touchEnded(const Touch& t) {}
    virtual void reset();
    virtual bool isTap() const { return false; }
    // Continuous recognisers (pinch) follow two fingers; the window feeds them both.
    virtual bool wantsTwoFingers() const { return false; }
    virtual void twoFingersBegan(const Touch& a, const Touch& b) {}
    virtual void twoFingersMoved(const Touch& a, const Touch& b) {}
    virtual void twoFingersEnded(bool cancelled) {}
    void setViewForToolkit(View* v) { mView = v; }
    void setState(State s) { mState = s; }
    void fire();

protected:
    View* mView = nullptr;
    State mState = State::Possible;
    Point mStart;
    Point mLast;
    std::vector<std::function<void(GestureRecognizer&)>> mActions;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    void touchMoved(const Touch& t) override;
    void touchEnded(const Touch& t) override;
    bool isTap() const override { return true; }
    // A finger that moves more than this many points is no tap.
    static constexpr double kSlop = 10;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    unsigned direction = SwipeRight;
    int numberOfTouchesRequired = 1;
    void touchMoved(const Touch& t) override;
    void touchEnded(const Touch& t) override;
    // Which direction the finger moved in, when it moved far enough (0 otherwise).
    static unsigned directionOf(Point delta);
    static constexpr double kMinDistance = 30;
};

// Two fingers moving apart or together. scale is the fingers' distance over their distance when
// the second came down; the targets hear Began once the distance changed by kMinChange points,
// then Changed on every move, then Ended (or Cancelled) when a finger lifts. A target may reset
// scale to 1 to read each step's change, as on the phone. One finger alone makes it fail.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    double scale = 1.0;
    // Scale per second at the last move.
    double velocity() const { return mVelocity; }
    static constexpr double kMinChange = 4;
    bool wantsTwoFingers() const override { return true; }
    void touchEnded(const Touch& t) override;
    void twoFingersBegan(const Touch& a, const Touch& b) override;
    void twoFingersMoved(const Touch& a, const Touch& b) override;
    void twoFingersEnded(bool cancelled) override;
    void reset() override;

private:
    double mStartDistance = 0;
    double mBaseDistance = 0;
    double mLastRatio = 1.0;
    core::TimePoint mLastTime{};
    double mVelocity = 0;
    bool mTwoFingers = false;
};

}  // namespace ui
