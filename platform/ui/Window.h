#pragma once
// ui::Window: the root of a view tree on the screen (320 x 480 points), the place where the
// hosts deliver touches and typed text, and the keeper of the first responder.
//
// Touch routing, one finger: the deepest visible, touchable view under the point takes the
// touch; the tap and swipe recognisers of that view and its ancestors watch it; a scroll view
// among the ancestors takes it over once the finger has moved 10 points along an axis it can
// scroll (the touched view then gets touchesCancelled). Text goes to the first responder.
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

private:
    void endTouch(bool cancelled);
    void updateKeyboard(bool wanted);
    void postKeyboard(bool show);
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
    std::weak_ptr<ScrollView> mScrollCandidate;
    std::shared_ptr<ScrollView> mDragging;
    std::vector<std::pair<core::TimePoint, Point>> mTrail;
    core::TimePoint mLastTapEnd{};
    Point mLastTapPoint;
    int mTapCount = 0;
};

}  // namespace ui
