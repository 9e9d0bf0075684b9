/*
 * Turns finger steps from a host into calls on views, gesture recognisers and scroll views, and
 * also moves the keyboard focus and rotates the controllers' views. A touch opens in sendTouch,
 * which sorts steps by finger number: the first finger runs through sendPrimary, a second one
 * through beginSecond, sendMoves and endSecond, and endTouch closes the whole gesture. These
 * methods share the touched view, the candidate recognisers and the current two-finger mode, set
 * when a finger lands and cleared when it lifts. Moves and lifts therefore mean nothing until a
 * Began has hit a view. Focus changes drive the keyboard state, which in turn blocks hit testing
 * over the keyboard's area.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace ui {

Window::Window(Rect frame) : View(frame) {}

Window::~Window() = default;

void Window::makeKeyAndVisible() {
    setHidden(false);
    // shared_from_this needs a shared_ptr that already owns the window, so this cannot be called
    // from a constructor or on a window held by value.
    Application::shared().setKeyWindowForToolkit(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

// Swaps the root in a fixed order: the old view leaves, the pointer changes, then the new view is
// added, so code run by addSubview already sees the new root. Null just leaves the window without
// a root.
void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    if (mRootViewController) mRootViewController->view()->removeFromSuperview();
    mRootViewController = vc;
    if (vc) {
        auto v = vc->view();
        addSubview(v);
    }
}

// Null drops the focus. If the new view refuses, the old one has already resigned and is not
// restored: the window ends with no responder and the keyboard hidden.
bool Window::makeFirstResponder(const std::shared_ptr<View>& v) {
    auto cur = mFirstResponder.lock();
    if (cur == v) return true;
    if (cur) {
        // Cleared before the hook runs, so firstResponder() is null while the old view resigns; a
        // refusal puts it back.
        mFirstResponder.reset();
        if (!cur->resignFirstResponderHook()) {
            mFirstResponder = cur;
            return false;
        }
    }
    mFirstResponder = v;
    if (v && !v->becomeFirstResponderHook()) {
        mFirstResponder.reset();
        updateKeyboard(false);
        return false;
    }
    updateKeyboard(v && v->takesKeyboard());
    return true;
}

// Stores the responder without calling the resign or become hooks. A non-null view leaves the
// keyboard as it is; null hides it.
void Window::setFirstResponderForToolkit(const std::shared_ptr<View>& v) {
    mFirstResponder = v;
    if (v || !mKeyboardVisible) return;
    // Called while a subtree leaves the window: observers hear of it once the tree is whole.
    mKeyboardVisible = false;
    // The number lets the posted task notice that it is stale. If this hide makes generation 5 and
    // a text field takes the focus before the task runs, updateKeyboard makes it 6 and the late
    // hide notice is dropped. The weak pointer covers a window destroyed in between.
    const unsigned generation = ++mKeyboardGeneration;
    std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared_from_this());
    core::RunLoop::main().post([weak, generation] {
        auto w = weak.lock();
        if (w && w->mKeyboardGeneration == generation && !w->mKeyboardVisible) w->postKeyboard(false);
    });
    Renderer::markDirty();
}

Rect Window::keyboardFrameWhenShown() const {
    const Rect b = bounds();
    // A 320 x 480 window gives a frame at y 264, 216 high; a 480 x 320 one gives y 158, 162 high.
    // Equal sides count as portrait.
    const double h = b.width() > b.height() ? kKeyboardHeightLandscape : kKeyboardHeight;
    return Rect(0, b.height() - h, b.width(), h);
}

Rect Window::keyboardFrame() const { return mKeyboardVisible ? keyboardFrameWhenShown() : Rect(); }

void Window::updateKeyboard(bool wanted) {
    // Swallows a hide when nothing shows, but lets a repeated show through, which is how a move
    // between two fields gets announced again.
    if (!wanted && !mKeyboardVisible) return;
    // State changes before the notification goes out, so an observer that asks for keyboardFrame()
    // gets the new answer.
    mKeyboardVisible = wanted;
    ++mKeyboardGeneration;
    Renderer::markDirty();
    postKeyboard(wanted);
}

void Window::postKeyboard(bool show) {
    const Rect shown = keyboardFrameWhenShown();
    // The hidden position is the shown frame moved down by its own height: y 264 becomes 480, just
    // past the bottom edge of a portrait window. Showing runs from below to shown, hiding the
    // other way.
    const Rect below = shown.offsetBy(0, shown.height());
    auto asValue = [](const Rect& r) { return core::Value::array({r.x(), r.y(), r.width(), r.height()}); };
    core::Value info = {{kKeyboardFrameBeginUserInfoKey, asValue(show ? below : shown)},
                        {kKeyboardFrameEndUserInfoKey, asValue(show ? shown : below)},
                        {kKeyboardAnimationDurationUserInfoKey, kKeyboardAnimationDuration}};
    core::NotificationCenter::defaultCenter().post(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification,
                                                   {}, info);
}

ViewPtr Window::hitTest(Point p) {
    // A null hit makes sendPrimary drop the Began before any tracking starts, so the later moves
    // and lift of that finger are ignored too.
    if (mKeyboardVisible && keyboardFrame().contains(p)) return nullptr;
    return View::hitTest(p);
}

std::vector<std::shared_ptr<ViewController>> Window::controllerChain() const {
    std::vector<std::shared_ptr<ViewController>> chain;
    // A presented controller takes precedence over a navigation stack's top: a navigation
    // controller that presents something is followed by that screen, not by its own top. A null
    // successor ends the walk, and the limit of 64 stops a cycle from looping for ever.
    for (auto c = mRootViewController; c && chain.size() < 64;) {
        chain.push_back(c);
        if (auto m = c->modalViewController()) c = m;
        else if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) c = nav->topViewController();
        else break;
    }
    return chain;
}

std::shared_ptr<ViewController> Window::topViewControllerForToolkit() const {
    auto chain = controllerChain();
    return chain.empty() ? nullptr : chain.back();
}

void Window::attemptRotationToDeviceOrientation() {
    auto top = topViewControllerForToolkit();
    if (!top) return;
    const int device = Device::current().orientation();
    if (isInterfaceOrientation(device) && device != mInterfaceOrientation &&
        top->shouldAutorotateToInterfaceOrientation(device)) {
        rotateTo(device, top);
        return;
    }
    // Reached when the device's orientation is unusable, unchanged or refused. The window stays
    // put if the top screen accepts the present one; otherwise the first accepted candidate wins.
    // With 1 current and only 3 and 4 accepted, it turns to 3. If none is accepted, nothing
    // changes.
    if (top->shouldAutorotateToInterfaceOrientation(mInterfaceOrientation)) return;
    for (int o : {1, 3, 4, 2}) {
        if (o != mInterfaceOrientation && top->shouldAutorotateToInterfaceOrientation(o)) {
            rotateTo(o, top);
            return;
        }
    }
}

// The order matters to the top controller: it hears willRotate with the old size and orientation
// still in place, willAnimate once the frames are set, and didRotate, with the old orientation,
// after layout.
void Window::rotateTo(int orientation, const std::shared_ptr<ViewController>& top) {
    const int old = mInterfaceOrientation;
    top->willRotateToInterfaceOrientation(orientation, kRotationDuration);
    const Size oldSize = bounds().size;
    const Size newSize = isLandscapeOrientation(orientation) ? Size{std::max(kScreenWidth, kScreenHeight), std::min(kScreenWidth, kScreenHeight)}
                                                            : Size{std::min(kScreenWidth, kScreenHeight), std::max(kScreenWidth, kScreenHeight)};
    mInterfaceOrientation = orientation;
    if (newSize != oldSize) {
        // The screens' views keep their margins to the window's edges; other views of the window
        // (alerts, hints) follow their autoresizing.
        const double dw = newSize.width - oldSize.width, dh = newSize.height - oldSize.height;
        std::vector<std::pair<ViewPtr, Rect>> screens;
        // Target frames are taken before the window is resized, because autoresizing could alter
        // them first. From 320 x 480 to 480 x 320, dw is 160 and dh is -160, so a view at (0, 20,
        // 320, 460) goes to (0, 20, 480, 300). Views not loaded or not directly in the window are
        // passed over.
        for (auto& c : controllerChain()) {
            if (!c->isViewLoaded() || c->view()->superview().get() != this) continue;
            const Rect f = c->view()->frame();
            screens.push_back({c->view(), Rect(f.x(), f.y(), std::max(0.0, f.width() + dw), std::max(0.0, f.height() + dh))});
        }
        setFrame(Rect(0, 0, newSize.width, newSize.height));
        for (auto& [v, f] : screens) v->setFrame(f);
        for (auto& c : controllerChain())
            if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) nav->layoutForToolkit();
    }
    top->willAnimateRotationToInterfaceOrientation(orientation, kRotationDuration);
    layoutIfNeeded();
    Renderer::markDirty();
    top->didRotateFromInterfaceOrientation(old);
}

static bool isEnabledControl(View* v) {
    auto* c = dynamic_cast<Control*>(v);
    return c && c->isEnabled();
}

// Until a first finger is down, only Began counts. Afterwards steps are sorted by finger number,
// and a number that matches neither tracked finger falls through without effect.
void Window::sendTouch(TouchPhase phase, Point p, int finger) {
    if (!mTouchActive) {
        if (phase != TouchPhase::Began) return;
        mPrimaryFinger = finger;
        sendPrimary(phase, p);
        return;
    }
    if (finger != mPrimaryFinger) {
        if (phase == TouchPhase::Began) {
            if (!mSecondActive) beginSecond(p, finger);
        } else if (mSecondActive && finger == mSecondFinger) {
            if (phase == TouchPhase::Moved) sendMoves({{finger, p}});
            else endSecond(phase == TouchPhase::Cancelled);
        }
        return;
    }
    // While a two-finger mode is at work, or after one has ended, the first finger's moves must
    // bypass sendPrimary, which would otherwise start a scroll drag or a swipe from them.
    if (phase == TouchPhase::Moved && (mTwoFingersDone || (mTwoMode != TwoFingers::None && mTwoMode != TwoFingers::Ignored))) {
        sendMoves({{finger, p}});
        return;
    }
    if (phase == TouchPhase::Began) {
        // The same finger cannot come down twice: the old touch was lost.
        endTouch(true);
        mPrimaryFinger = finger;
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        if (mSecondActive) endSecond(phase == TouchPhase::Cancelled);
    }
    sendPrimary(phase, p);
}

void Window::cancelTouchView() {
    if (!mTouchView || mTouchViewCancelled) return;
    // Set before the callback, and checked on entry, so the view hears of the cancellation once
    // per touch. A copy carries the Cancelled phase, leaving mTouch as it was for the gesture that
    // continues.
    mTouchViewCancelled = true;
    Touch c = mTouch;
    c.phase = TouchPhase::Cancelled;
    std::vector<Touch> list{c};
    if (mSecondActive && mTwoMode == TwoFingers::View) {
        Touch c2 = mSecond;
        c2.phase = TouchPhase::Cancelled;
        list.push_back(c2);
    }
    mTouchView->touchesCancelled(list);
}

void Window::beginSecond(Point p, int finger) {
    mSecondActive = true;
    mSecondFinger = finger;
    mSecond = Touch{p, p, TouchPhase::Began, 1, mTouchView};
    // Ignored is the fallback; the searches below replace it when a taker is found.
    mTwoMode = TwoFingers::Ignored;
    // Two fingers are no tap and no swipe.
    for (auto& g : mCandidates)
        if (g->state() == GestureRecognizer::State::Possible && !g->wantsTwoFingers())
            g->setState(GestureRecognizer::State::Failed);
    mPinches.clear();
    for (auto& g : mCandidates) {
        if (!g->wantsTwoFingers() || g->state() != GestureRecognizer::State::Possible) continue;
        g->twoFingersBegan(mTouch, mSecond);
        mPinches.push_back(g);
    }
    if (!mPinches.empty()) {
        mTwoMode = TwoFingers::Pinch;
        return;
    }
    for (View* v = mTouchView.get(); v; v = v->superview().get()) {
        auto sv = std::dynamic_pointer_cast<ScrollView>(v->shared_from_this());
        if (!sv || !sv->canZoomForToolkit()) continue;
        if (mDragging) {
            // The member is cleared first and the local pointer keeps the scroll view alive
            // through the call. Zero velocity ends the drag without passing on any speed.
            auto d = mDragging;
            mDragging.reset();
            d->endDragForToolkit({0, 0});
        }
        cancelTouchView();
        mZooming = sv;
        // All later zoom factors are relative to this distance: fingers that start 100 points
        // apart and reach 150 give 1.5, however many steps that takes.
        mZoomStartDistance = std::hypot(mTouch.location.x - p.x, mTouch.location.y - p.y);
        mTwoMode = TwoFingers::Zoom;
        sv->beginZoomForToolkit();
        return;
    }
    if (mTouchView && !mTouchViewCancelled && !mDragging && mTouchView->isMultipleTouchEnabled()) {
        mTwoMode = TwoFingers::View;
        mTouchView->touchesBegan({mSecond});
    }
}

void Window::sendMoves(const std::vector<std::pair<int, Point>>& moves) {
    if (!mTouchActive) return;
    bool primaryMoved = false, secondMoved = false;
    // Both fingers are updated before anything is dispatched, so a pinch or zoom measures
    // positions from the same event rather than one new and one old.
    for (auto& [finger, p] : moves) {
        if (finger == mPrimaryFinger) {
            mTouch.previousLocation = mTouch.location;
            mTouch.location = p;
            mTouch.phase = TouchPhase::Moved;
            primaryMoved = true;
        } else if (mSecondActive && finger == mSecondFinger) {
            mSecond.previousLocation = mSecond.location;
            mSecond.location = p;
            mSecond.phase = TouchPhase::Moved;
            secondMoved = true;
        }
    }
    if (mTwoFingersDone || !mSecondActive || mTwoMode == TwoFingers::Ignored || mTwoMode == TwoFingers::None) {
        if (!primaryMoved) return;
        if (mTwoFingersDone) {
            if (mTouchView && !mTouchViewCancelled && mTouchView->isMultipleTouchEnabled()) mTouchView->touchesMoved({mTouch});
            return;
        }
        // The one-finger road, from the previous location.
        const Point to = mTouch.location;
        // sendPrimary shifts location into previousLocation itself, so the update made above is
        // undone first. For a move from x 100 to 110, it then sees 100 and 110, a drag of 10;
        // without this step both would be 110 and the drag would be 0.
        mTouch.location = mTouch.previousLocation;
        sendPrimary(TouchPhase::Moved, to);
        return;
    }
    switch (mTwoMode) {
        case TwoFingers::Pinch:
            // Walks a copy, since a recogniser's callback may come back into the window and end
            // the touch, which clears mPinches.
            for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(mPinches)) {
                const bool wasPossible = g->state() == GestureRecognizer::State::Possible;
                g->twoFingersMoved(mTouch, mSecond);
                if (wasPossible && g->state() == GestureRecognizer::State::Began) {
                    if (!mRecognized) mRecognized = g;
                    if (g->cancelsTouchesInView) cancelTouchView();
                }
            }
            break;
        case TwoFingers::Zoom: {
            // A zero starting distance would divide by zero, so fingers that landed on one spot
            // produce no zoom.
            if (!mZooming || mZoomStartDistance <= 0) break;
            const double d = std::hypot(mTouch.location.x - mSecond.location.x, mTouch.location.y - mSecond.location.y);
            const Point mid{(mTouch.location.x + mSecond.location.x) / 2, (mTouch.location.y + mSecond.location.y) / 2};
            mZooming->zoomForToolkit(d / mZoomStartDistance, mZooming->convertPointFrom(mid, nullptr));
            break;
        }
        case TwoFingers::View: {
            if (!mTouchView || mTouchViewCancelled) break;
            std::vector<Touch> list;
            if (primaryMoved) list.push_back(mTouch);
            if (secondMoved) list.push_back(mSecond);
            if (!list.empty()) mTouchView->touchesMoved(list);
            break;
        }
        default: break;
    }
}

void Window::endSecond(bool cancelled) {
    if (!mSecondActive) return;
    mSecond.phase = cancelled ? TouchPhase::Cancelled : TouchPhase::Ended;
    // The mode is saved and the shared state cleared before the callbacks, so the window already
    // counts one finger when they run.
    const TwoFingers mode = mTwoMode;
    mSecondActive = false;
    mTwoMode = TwoFingers::None;
    switch (mode) {
        case TwoFingers::Pinch:
            for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(mPinches)) g->twoFingersEnded(cancelled);
            mPinches.clear();
            break;
        case TwoFingers::Zoom:
            if (auto sv = mZooming) {
                mZooming.reset();
                sv->endZoomForToolkit();
            }
            break;
        case TwoFingers::View:
            if (mTouchView && !mTouchViewCancelled) {
                if (cancelled) mTouchView->touchesCancelled({mSecond});
                else mTouchView->touchesEnded({mSecond});
            }
            break;
        default: break;
    }
    // Marks the touch as spent, so the remaining finger cannot begin a scroll drag. A second
    // finger that was ignored leaves no mark, and the first finger may still drag.
    if (mode != TwoFingers::Ignored && mode != TwoFingers::None) mTwoFingersDone = true;
}

void Window::pinch(Point c, double d0, double d1, int steps, double seconds) {
    steps = std::max(1, steps);
    // Fingers sit half the distance either side of the centre: x 160 with distance 100 puts them
    // at 110 and 210. Going from 100 to 200 in 4 steps gives 125, 150, 175 and 200.
    auto at = [&](double d) { return std::pair<Point, Point>{{c.x - d / 2, c.y}, {c.x + d / 2, c.y}}; };
    auto [a0, b0] = at(d0);
    sendTouch(TouchPhase::Began, a0, 0);
    sendTouch(TouchPhase::Began, b0, 1);
    auto& clock = core::Clock::current();
    Point a = a0, b = b0;
    for (int i = 1; i <= steps; ++i) {
        if (clock.isManual()) static_cast<core::ManualClock&>(clock).advanceSeconds(seconds / steps);
        std::tie(a, b) = at(d0 + (d1 - d0) * i / steps);
        sendMoves({{0, a}, {1, b}});
    }
    sendTouch(TouchPhase::Ended, b, 1);
    sendTouch(TouchPhase::Ended, a, 0);
}

void Window::sendPrimary(TouchPhase phase, Point p) {
    // Pending layout runs first so that hit testing uses current frames.
    layoutIfNeeded();
    const auto now = core::Clock::nowTime();
    if (phase == TouchPhase::Began) {
        if (mTouchActive) endTouch(true);
        auto hit = hitTest(p);
        if (!hit) return;
        // A touch 0.2 seconds after the last one ended and 5 points away raises the tap count; at
        // 0.35 seconds or 20 points it restarts at 1. Touches that ended as scroll drags do not
        // update the remembered time and place.
        const bool repeat = now - mLastTapEnd < core::seconds(0.35) &&
                            std::hypot(p.x - mLastTapPoint.x, p.y - mLastTapPoint.y) < 20;
        mTapCount = repeat ? mTapCount + 1 : 1;
        mTouchActive = true;
        mTouch = Touch{p, p, TouchPhase::Began, mTapCount, hit};
        mTouchStart = p;
        mTouchView = hit;
        mTouchViewCancelled = false;
        mRecognized.reset();
        mDragging.reset();
        mScrollCandidates.clear();
        mTrail.clear();
        mTrail.push_back({now, p});
        mCandidates.clear();
        const bool controlTouched = isEnabledControl(hit.get());
        for (View* v = hit.get(); v; v = v->superview().get()) {
            for (auto& g : v->gestureRecognizers()) {
                if (!g->enabled) continue;
                // An enabled control keeps its tap: tap recognisers on its ancestors are left out,
                // while its own still watch.
                if (controlTouched && g->isTap() && v != hit.get()) continue;
                if (auto d = g->delegate.lock(); d && !d->gestureRecognizerShouldReceiveTouch(*g, mTouch)) continue;
                // Recognisers keep their state between touches, and only those in Possible are
                // offered moves and lifts, so each must be reset before it joins.
                g->reset();
                g->touchBegan(mTouch);
                mCandidates.push_back(g);
            }
            if (auto sv = std::dynamic_pointer_cast<ScrollView>(v->shared_from_this()); sv && sv->scrollEnabled) {
                mScrollCandidates.push_back(sv);
                sv->stopScrollingForToolkit();
            }
        }
        hit->touchesBegan({mTouch});
        return;
    }
    if (!mTouchActive) return;
    mTouch.previousLocation = mTouch.location;
    mTouch.location = p;
    mTouch.phase = phase;
    if (phase == TouchPhase::Moved) {
        mTrail.push_back({now, p});
        // Keeps the six latest points, so the release speed reflects the finger's last stretch and
        // not the whole path.
        if (mTrail.size() > 6) mTrail.erase(mTrail.begin());
        if (mDragging) {
            mDragging->dragForToolkit({p.x - mTouch.previousLocation.x, p.y - mTouch.previousLocation.y});
            return;
        }
        for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(mCandidates)) {
            if (g->state() != GestureRecognizer::State::Possible) continue;
            g->touchMoved(mTouch);
            if (g->state() == GestureRecognizer::State::Ended) {
                bool allowed = !mRecognized || g->recognizesSimultaneously || mRecognized->recognizesSimultaneously;
                if (auto d = g->delegate.lock(); d && !d->gestureRecognizerShouldBegin(*g)) allowed = false;
                if (!allowed) { g->setState(GestureRecognizer::State::Failed); continue; }
                if (!mRecognized) mRecognized = g;
                g->fire();
                if (g->cancelsTouchesInView && !mTouchViewCancelled && mTouchView) {
                    mTouchViewCancelled = true;
                    mTouch.phase = TouchPhase::Cancelled;
                    mTouchView->touchesCancelled({mTouch});
                }
            }
        }
        // The drag of a scroll view starts once the finger moved 10 points its way.
        if (!mRecognized) {
            // Measured from the touch's start, not the last step, so slow small moves add up. The
            // same total is passed to the first dragForToolkit call, so the distance covered
            // before the drag began is not lost.
            const Point d0 = {p.x - mTouchStart.x, p.y - mTouchStart.y};
            std::shared_ptr<ScrollView> sv;
            for (const auto& weak : mScrollCandidates) {
                auto candidate = weak.lock();
                if (candidate && candidate->canDragForToolkit(d0)) {
                    sv = candidate;
                    break;
                }
            }
            if (sv) {
                // This also fails the two-finger recognisers, so a second finger landing during
                // the drag finds no pinch to feed and looks for a zoomable scroll view instead.
                for (auto& g : mCandidates)
                    if (g->state() == GestureRecognizer::State::Possible) g->setState(GestureRecognizer::State::Failed);
                if (mTouchView && !mTouchViewCancelled) {
                    mTouchViewCancelled = true;
                    Touch c = mTouch;
                    c.phase = TouchPhase::Cancelled;
                    mTouchView->touchesCancelled({c});
                }
                mDragging = sv;
                sv->beginDragForToolkit();
                sv->dragForToolkit(d0);
                return;
            }
        }
        if (mTouchView && !mTouchViewCancelled) mTouchView->touchesMoved({mTouch});
        return;
    }
    endTouch(phase == TouchPhase::Cancelled);
}

void Window::endTouch(bool cancelled) {
    const auto now = core::Clock::nowTime();
    // Must come before mTouchView is reset, because a view taking both fingers gets the second
    // one's end through that pointer.
    if (mSecondActive) endSecond(cancelled);
    mTwoFingersDone = false;
    mTwoMode = TwoFingers::None;
    mTouchActive = false;
    mTouch.phase = cancelled ? TouchPhase::Cancelled : TouchPhase::Ended;
    auto touchView = mTouchView;
    mTouchView.reset();
    if (mDragging) {
        auto sv = mDragging;
        mDragging.reset();
        Point v{0, 0};
        // Speed is the trail's total distance over its total time. It stays zero with fewer than
        // two points or when no time has passed, as with a manual clock nobody advanced, which
        // also avoids dividing by zero.
        if (mTrail.size() >= 2) {
            auto& a = mTrail.front();
            auto& b = mTrail.back();
            double dt = std::chrono::duration<double>(b.first - a.first).count();
            if (dt > 0) v = {(b.second.x - a.second.x) / dt, (b.second.y - a.second.y) / dt};
        }
        sv->endDragForToolkit(cancelled ? Point{0, 0} : v);
        mCandidates.clear();
        return;
    }
    if (!cancelled) {
        // Candidates are ordered from the touched view outwards, so with two competing tap
        // recognisers the inner one is recognised and the outer one fails, unless a flag or a
        // delegate on either side lets both through. The delegate's shouldBegin is asked last and
        // overrides that permission. A cancelled touch skips all of this.
        for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(mCandidates)) {
            if (g->state() != GestureRecognizer::State::Possible) continue;
            g->touchEnded(mTouch);
            if (g->state() == GestureRecognizer::State::Ended) {
                bool allowed = !mRecognized || g->recognizesSimultaneously || mRecognized->recognizesSimultaneously;
                if (mRecognized && !allowed) {
                    if (auto d = g->delegate.lock(); d && d->gestureRecognizerShouldRecognizeSimultaneously(*g, *mRecognized))
                        allowed = true;
                    if (auto d = mRecognized->delegate.lock(); d && d->gestureRecognizerShouldRecognizeSimultaneously(*mRecognized, *g))
                        allowed = true;
                }
                if (auto d = g->delegate.lock(); d && !d->gestureRecognizerShouldBegin(*g)) allowed = false;
                if (!allowed) { g->setState(GestureRecognizer::State::Failed); continue; }
                if (!mRecognized) mRecognized = g;
                if (g->cancelsTouchesInView && touchView && !mTouchViewCancelled) {
                    mTouchViewCancelled = true;
                    Touch c = mTouch;
                    c.phase = TouchPhase::Cancelled;
                    touchView->touchesCancelled({c});
                }
                g->fire();
            }
        }
    }
    if (touchView && !mTouchViewCancelled) {
        if (cancelled) touchView->touchesCancelled({mTouch});
        else touchView->touchesEnded({mTouch});
    }
    mCandidates.clear();
    mRecognized.reset();
    mLastTapEnd = now;
    mLastTapPoint = mTouch.location;
}

// No time passes between down and up, nor between two calls under a manual clock, so repeated taps
// at one point count as a double tap unless the clock is advanced.
void Window::tap(Point p) {
    sendTouch(TouchPhase::Began, p);
    sendTouch(TouchPhase::Ended, p);
}

// With 8 steps over 0.2 seconds and 80 points, each step is 10 points in 0.025 seconds. The six
// kept trail points span 50 points in 0.125 seconds, a release speed of 400 points per second.
void Window::drag(Point from, Point to, int steps, double seconds) {
    steps = std::max(1, steps);
    sendTouch(TouchPhase::Began, from);
    auto& clock = core::Clock::current();
    for (int i = 1; i <= steps; ++i) {
        if (clock.isManual()) static_cast<core::ManualClock&>(clock).advanceSeconds(seconds / steps);
        Point p{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        sendTouch(TouchPhase::Moved, p);
    }
    sendTouch(TouchPhase::Ended, to);
}

void Window::sendText(const std::string& text) {
    // The local pointer keeps the responder alive even if handling the text makes it lose the
    // focus. Without a responder the text is dropped.
    auto fr = firstResponder();
    if (!fr) return;
    fr->insertText(text);
}

void Window::sendBackspace() {
    if (auto fr = firstResponder()) fr->deleteBackward();
}

}  // namespace ui
