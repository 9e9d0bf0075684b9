#pragma once
// ui::Window: the root of a view tree on the screen (320 x 480 points), the place where the
// hosts deliver touches and typed text, and the keeper of the first responder.
//
// Touch routing, one finger: the deepest visible, touchable view under the point takes the
// touch; the tap and swipe recognisers of that view and its ancestors watch it; a scroll view
// among the ancestors takes it over once the finger has moved 10 points along an axis it can
// scroll (the touched view then gets touchesCancelled). Text goes to the first responder.
//
// A second finger joins the first one's gesture, never starts one of its own. It goes, in this
// order of preference, to the pinch recognisers watching the first finger; else to the nearest
// scroll view above the touched view that can zoom (a drag in progress ends, the touched view
// gets touchesCancelled); else to the touched view itself when it takes multiple touches
// (touchesBegan/Moved/Ended carry both fingers, the first one first); else it is ignored. Two
// fingers make no tap or swipe. When one of the two lifts, the two-finger gesture ends; the
// finger left over reaches only a multiple-touch view. A third finger is ignored.
//
// The on-screen keyboard: while the first responder takes text (a text field, an editable text
// view), the bottom of the window is the keyboard's area, 216 points high in portrait and 162 in
// landscape. It is drawn over the window, takes the touches that land on it (they reach no view
// below), and its coming and going is posted as the keyboard will-show and will-hide
// notifications with the frames in userInfo (Application.h). Moving the focus from one field to
// another posts will-show again, as the phone does. Main thread only.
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
    // One finger's step; finger numbers tell the fingers apart (any two distinct numbers).
    void sendTouch(TouchPhase phase, Point location, int finger = 0);
    // Several fingers moved in one event.
    void sendMoves(const std::vector<std::pair<int, Point>>& moves);
    // Two fingers around center, side by side, going from one distance apart to another in
    // steps (moving the manual clock like drag()): a pinch (closer) or a spread.
    void pinch(Point center, double fromDistance, double toDistance, int steps = 8, double seconds = 0.3);
    // A tap: touch down and up at one point.
    void tap(Point location);
    // A drag from one point to another in steps; with a manual clock installed, the clock moves
    // seconds/steps per step so that the drag has a speed.
    void drag(Point from, Point to, int steps = 8, double seconds = 0.2);
    // Text typed on the keyboard: to the first responder ("\n" is the return key).
    void sendText(const std::string& text);
    void sendBackspace();
    bool isTouching() const { return mTouchActive; }
    int touchCount() const { return (mTouchActive ? 1 : 0) + (mSecondActive ? 1 : 0); }

    std::shared_ptr<View> firstResponder() const { return mFirstResponder.lock(); }
    // Moves the focus; the old responder may refuse to resign (returns false then).
    bool makeFirstResponder(const std::shared_ptr<View>& v);
    // The responder left the window without resigning: the keyboard goes as well.
    void setFirstResponderForToolkit(const std::shared_ptr<View>& v);

    // ---- the on-screen keyboard ----
    static constexpr double kKeyboardHeight = 216;
    static constexpr double kKeyboardHeightLandscape = 162;
    static constexpr double kKeyboardAnimationDuration = 0.25;
    bool isKeyboardVisible() const { return mKeyboardVisible; }
    // Where the keyboard is (window coordinates) while it shows; an empty rectangle otherwise.
    Rect keyboardFrame() const;
    // Where it would be when shown, for the window's present size.
    Rect keyboardFrameWhenShown() const;

    ViewPtr hitTest(Point p) override;

    // ---- orientation (ui/Device.h) ----
    // 1 to 4; the window is 320 x 480 in portrait and 480 x 320 in landscape.
    int interfaceOrientation() const { return mInterfaceOrientation; }
    static constexpr double kRotationDuration = 0.3;
    // Turns to the device's orientation when the top screen allows it; otherwise, when the top
    // screen refuses the present orientation, to the first it allows of 1, 3, 4, 2. The window
    // and the views of the root and presented screens take the new size (their margins kept),
    // navigation stacks fit their top screens again, and the top screen hears the rotation
    // calls. Called when the device turns and after screens come and go.
    void attemptRotationToDeviceOrientation();
    // The screen on top: presented screens and navigation stacks followed from the root.
    std::shared_ptr<ViewController> topViewControllerForToolkit() const;

private:
    void sendPrimary(TouchPhase phase, Point location);
    void endTouch(bool cancelled);
    void beginSecond(Point p, int finger);
    void endSecond(bool cancelled);
    void cancelTouchView();
    enum class TwoFingers { None, Pinch, Zoom, View, Ignored };
    TwoFingers mTwoMode = TwoFingers::None;
    bool mSecondActive = false;
    bool mTwoFingersDone = false;
    int mPrimaryFinger = 0;
    int mSecondFinger = 1;
    Touch mSecond;
    std::vector<std::shared_ptr<GestureRecognizer>> mPinches;
    std::shared_ptr<ScrollView> mZooming;
    double mZoomStartDistance = 0;
    void updateKeyboard(bool wanted);
    void postKeyboard(bool show);
    void rotateTo(int orientation, const std::shared_ptr<ViewController>& top);
    // The root, then each presented screen or navigation top in turn.
    std::vector<std::shared_ptr<ViewController>> controllerChain() const;
    int mInterfaceOrientation = 1;
    bool mKeyboardVisible = false;
    unsigned mKeyboardGeneration = 0;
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
    // The scroll views under the finger, nearest first: the first that can move the finger's
    // way takes the drag (a page that cannot scroll passes it to the paging area around it).
    std::vector<std::weak_ptr<ScrollView>> mScrollCandidates;
    std::shared_ptr<ScrollView> mDragging;
    std::vector<std::pair<core::TimePoint, Point>> mTrail;
    core::TimePoint mLastTapEnd{};
    Point mLastTapPoint;
    int mTapCount = 0;
};

}  // namespace ui
