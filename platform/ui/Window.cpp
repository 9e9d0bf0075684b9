#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace ui {

Window::Window(Rect frame) : View(frame) {}

Window::~Window() = default;

void Window::makeKeyAndVisible() {
    setHidden(false);
    Application::shared().setKeyWindowForToolkit(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    if (mRootViewController) mRootViewController->view()->removeFromSuperview();
    mRootViewController = vc;
    if (vc) {
        auto v = vc->view();
        addSubview(v);
    }
}

bool Window::makeFirstResponder(const std::shared_ptr<View>& v) {
    auto cur = mFirstResponder.lock();
    if (cur == v) return true;
    if (cur) {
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

void Window::setFirstResponderForToolkit(const std::shared_ptr<View>& v) {
    mFirstResponder = v;
    if (v || !mKeyboardVisible) return;
    // Called while a subtree leaves the window: observers hear of it once the tree is whole.
    mKeyboardVisible = false;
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
    const double h = b.width() > b.height() ? kKeyboardHeightLandscape : kKeyboardHeight;
    return Rect(0, b.height() - h, b.width(), h);
}

Rect Window::keyboardFrame() const { return mKeyboardVisible ? keyboardFrameWhenShown() : Rect(); }

void Window::updateKeyboard(bool wanted) {
    if (!wanted && !mKeyboardVisible) return;
    mKeyboardVisible = wanted;
    ++mKeyboardGeneration;
    Renderer::markDirty();
    postKeyboard(wanted);
}

void Window::postKeyboard(bool show) {
    const Rect shown = keyboardFrameWhenShown();
    const Rect below = shown.offsetBy(0, shown.height());
    auto asValue = [](const Rect& r) { return core::Value::array({r.x(), r.y(), r.width(), r.height()}); };
    core::Value info = {{kKeyboardFrameBeginUserInfoKey, asValue(show ? below : shown)},
                        {kKeyboardFrameEndUserInfoKey, asValue(show ? shown : below)},
                        {kKeyboardAnimationDurationUserInfoKey, kKeyboardAnimationDuration}};
    core::NotificationCenter::defaultCenter().post(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification,
                                                   {}, info);
}

ViewPtr Window::hitTest(Point p) {
    if (mKeyboardVisible && keyboardFrame().contains(p)) return nullptr;
    return View::hitTest(p);
}

static bool isEnabledControl(View* v) {
    auto* c = dynamic_cast<Control*>(v);
    return c && c->isEnabled();
}

void Window::sendTouch(TouchPhase phase, Point p) {
    layoutIfNeeded();
    const auto now = core::Clock::nowTime();
    if (phase == TouchPhase::Began) {
        if (mTouchActive) endTouch(true);
        auto hit = hitTest(p);
        if (!hit) return;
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
        mScrollCandidate.reset();
        mTrail.clear();
        mTrail.push_back({now, p});
        mCandidates.clear();
        const bool controlTouched = isEnabledControl(hit.get());
        for (View* v = hit.get(); v; v = v->superview().get()) {
            for (auto& g : v->gestureRecognizers()) {
                if (!g->enabled) continue;
                if (controlTouched && g->isTap() && v != hit.get()) continue;
                if (auto d = g->delegate.lock(); d && !d->gestureRecognizerShouldReceiveTouch(*g, mTouch)) continue;
                g->reset();
                g->touchBegan(mTouch);
                mCandidates.push_back(g);
            }
            if (!mScrollCandidate.lock()) {
                if (auto sv = std::dynamic_pointer_cast<ScrollView>(v->shared_from_this()); sv && sv->scrollEnabled) {
                    mScrollCandidate = sv;
                    sv->stopScrollingForToolkit();
                }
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
            if (auto sv = mScrollCandidate.lock()) {
                Point d0 = {p.x - mTouchStart.x, p.y - mTouchStart.y};
                if (sv->canDragForToolkit(d0)) {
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
        }
        if (mTouchView && !mTouchViewCancelled) mTouchView->touchesMoved({mTouch});
        return;
    }
    endTouch(phase == TouchPhase::Cancelled);
}

void Window::endTouch(bool cancelled) {
    const auto now = core::Clock::nowTime();
    mTouchActive = false;
    mTouch.phase = cancelled ? TouchPhase::Cancelled : TouchPhase::Ended;
    auto touchView = mTouchView;
    mTouchView.reset();
    if (mDragging) {
        auto sv = mDragging;
        mDragging.reset();
        Point v{0, 0};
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

void Window::tap(Point p) {
    sendTouch(TouchPhase::Began, p);
    sendTouch(TouchPhase::Ended, p);
}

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
    auto fr = firstResponder();
    if (!fr) return;
    fr->insertText(text);
}

void Window::sendBackspace() {
    if (auto fr = firstResponder()) fr->deleteBackward();
}

}  // namespace ui
