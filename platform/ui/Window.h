#pragma once
// ui::Window: the root of a view tree on the screen (320 x 480 points), the place where the
// hosts deliver touches and typed text, and the keeper of the first responder.
//
// Touch routing, one finger: the deepest visible, touchable view under the point takes the
// touch; the tap and swipe recognisers of that view and its ancestors watch it; a scroll view
// among the ancestors takes it over once the finger has moved 10 points along an axis it can
// scroll (the touched view then gets touchesCancelled). Text goes to the first responder.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace ui {

class GestureRecognizer;
class ScrollView;
class ViewController;

class Window : public View {
public:
    explicit Window(Rect frame = Rect(0, 0, kScreenWidth, kScreenHeight));
    ~Window() override;
    static std::shared_ptr<Window> create(Rect frame = Rect(0, 0, kScreenWidth, kScreenHeight)) {
        return make<Window>(frame);
    }
    std::string className() const override { return "Window"; }

    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // The controller whose view fills the window (optional; views may be added directly).
    void setRootViewController(const std::shared_ptr<ViewController>& vc);
    std::shared_ptr<ViewController> rootViewController() const { return mRootViewController; }

    // ---- events from a host (window coordinates) ----
    void sendTouch(TouchPhase phase, Point location);
    // A tap: touch down and up at one point.
    void tap(Point location);
    // A drag from one point to another in steps; with a manual clock installed, the clock moves
    // seconds/steps per step so that the drag has a speed.
    void drag(Point from, Point to, int steps = 8, double seconds = 0.2);
    // Text typed on the keyboard: to the first responder ("\n" is the return key).
    void sendText(const std::string& text);
    void sendBackspace();
    bool isTouching() const { return mTouchActive; }

    std::shared_ptr<View> firstResponder() const { return mFirstResponder.lock(); }
    // Moves the focus; the old responder may refuse to resign (returns false then).
    bool makeFirstResponder(const std::shared_ptr<View>& v);
    void setFirstResponderForToolkit(const std::shared_ptr<View>& v) { mFirstResponder = v; }

private:
    void endTouch(bool cancelled);
    std::shared_ptr<ViewController> mRootViewController;
    std::weak_ptr<View> mFirstResponder;
    // The finger being tracked.
    bool mTouchActive = false;
    Touch mTouch;
    Point mTouchStart;
    std::shared_ptr<View> mTouchView;
    bool mTouchViewCancelled = false;
    std::vector<std::shared_ptr<GestureRecognizer>> mCandidates;
    std::shared_ptr<GestureRecognizer> mRecognized;
    std::weak_ptr<ScrollView> mScrollCandidate;
    std::shared_ptr<ScrollView> mDragging;
    std::vector<std::pair<core::TimePoint, Point>> mTrail;
    core::TimePoint mLastTapEnd{};
    Point mLastTapPoint;
    int mTapCount = 0;
};

}  // namespace ui
