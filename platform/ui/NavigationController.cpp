/*
 * Keeps a stack of screens and shows the top one's view below a bar. Each change edits mStack
 * first and then calls transition(), which swaps the views, sends the appearance callbacks and
 * refreshes the bar; setViewControllers() skips it when the top stays the same. Until the stack's
 * own view is loaded no views are swapped, and loadView() later picks up whatever is on top. The
 * object must be owned by a shared_ptr, since it hands itself to the screens as their parent.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace ui {

// The parent link can't be set here, as shared_from_this() needs an owning shared_ptr that doesn't
// exist yet; loadView() sets it.
NavigationController::NavigationController(const std::shared_ptr<ViewController>& root) {
    if (root) mStack.push_back(root);
}

// isViewLoaded() is tested first so that asking doesn't load the view.
bool NavigationController::onScreen() const { return isVisibleForToolkit() || (isViewLoaded() && const_cast<NavigationController*>(this)->view()->window()); }

void NavigationController::loadView() {
    auto v = View::create(Rect(0, 0, kScreenWidth, kScreenHeight - kStatusBarHeight));
    v->setClipsToBounds(true);
    v->setAutoresizesSubviews(true);
    // Set before the top screen is placed, because contentFrame() reads the size through view().
    setView(v);
    mBar = View::create(Rect(0, 0, v->bounds().width(), kBarHeight));
    mBar->setBackgroundColor(Color::rgb255(110, 132, 162));
    mBar->setAutoresizingMask(FlexibleWidth);
    // 60 points are left on both sides, so the title is centred on the bar and clears the back
    // button, which ends at 55.
    mBarTitle = make<Label>(Rect(60, 0, v->bounds().width() - 120, kBarHeight));
    mBarTitle->setBackgroundColor(Color::clear());
    mBarTitle->setTextColor(Color::whiteColor());
    mBarTitle->setFont(Font::boldSystem(20));
    mBarTitle->setTextAlignment(TextAlignment::Center);
    mBar->addSubview(mBarTitle);
    auto back = Button::buttonWithType(ButtonType::RoundedRect);
    back->setFrame(Rect(5, 7, 50, 30));
    back->setTitle("返回", ControlState::Normal);
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    back->addAction([weak](Control&) {
        if (auto n = weak.lock()) n->popViewControllerAnimated(true);
    }, ControlEvent::TouchUpInside);
    mBackButton = back;
    mBar->addSubview(back);
    mBar->setHidden(mBarHidden);
    v->addSubview(mBar);
    if (auto top = topViewController()) {
        // Set before view(), which may load the screen, so that its loading code can already reach
        // the parent.
        top->setParentForToolkit(shared_from_this());
        auto tv = top->view();
        tv->setFrame(contentFrame());
        v->insertSubviewBelow(tv, mBar);
    }
    for (auto& vc : mStack) vc->setParentForToolkit(shared_from_this());
    updateBar();
}

// For a 320 x 460 view this is (0, 44, 320, 416) with the bar and (0, 0, 320, 460) without it.
Rect NavigationController::contentFrame() const {
    Rect b = const_cast<NavigationController*>(this)->view()->bounds();
    const double top = mBarHidden ? 0 : kBarHeight;
    return Rect(0, top, b.width(), b.height() - top);
}

void NavigationController::updateBar() {
    if (!mBar) return;
    mBar->setHidden(mBarHidden);
    if (auto top = topViewController()) mBarTitle->setText(top->title());
    mBackButton->setHidden(mStack.size() < 2);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    mBarHidden = hidden;
    if (!isViewLoaded()) return;
    updateBar();
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
}

void NavigationController::layoutForToolkit() {
    if (!isViewLoaded()) return;
    // Screens further down are left alone; transition() gives them a fresh frame when they come
    // back.
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top && top->modalViewController()) return top->modalViewController();
    return top;
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated, bool forward) {
    // Read once and captured by finish, so each begin call gets its matching end call even if the
    // stack leaves the window during the slide.
    const bool visible = onScreen();
    if (!isViewLoaded()) {
        updateBar();
        return;
    }
    auto root = view();
    ViewPtr toView = to ? to->view() : nullptr;
    if (visible) {
        if (from && from != to) from->beginAppearanceForToolkit(false, animated);
        if (to && from != to) to->beginAppearanceForToolkit(true, animated);
    }
    Rect cf = contentFrame();
    if (toView) {
        toView->setFrame(cf);
        if (toView->superview() != root) root->insertSubviewBelow(toView, mBar);
        else root->insertSubviewBelow(toView, mBar);
    }
    updateBar();
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto finish = [self, from, to, animated, visible] {
        // A pop that came while this push still slid in has put `from` on top again: its view
        // stays (removing it left the stack's top screen without a view: a blank screen).
        const bool onTopAgain = !self->mStack.empty() && self->mStack.back() == from;
        if (from && from != to && from->isViewLoaded() && !onTopAgain) {
            if (from->view()->superview() == self->view() && (!to || from->view() != to->view()))
                from->view()->removeFromSuperview();
        }
        if (visible) {
            if (from && from != to) from->endAppearanceForToolkit(false, animated);
            if (to && from != to) to->endAppearanceForToolkit(true, animated);
            // The screen now on top may want another orientation than the one it came to.
            if (auto* w = self->view()->window()) w->attemptRotationToDeviceOrientation();
        }
    };
    if (animated && from && from != to && toView && from->isViewLoaded()) {
        ViewPtr fromView = from->view();
        const double w = cf.width();
        if (forward) {
            // On a push the new view starts one width to the right while the old one drifts a
            // third of a width left: at 320 points, 320 to 0 and 0 to about -107.
            toView->setFrame(cf.offsetBy(w, 0));
        } else {
            root->insertSubviewBelow(toView, fromView);
        }
        // This block borrows locals by reference, so it must have run before transition() returns;
        // the completion copies what it uses.
        Animation::animate(kPushDuration, [&] {
            if (forward) {
                toView->setFrame(cf);
                fromView->setFrame(cf.offsetBy(-w / 3, 0));
            } else {
                fromView->setFrame(cf.offsetBy(w, 0));
                toView->setFrame(cf);
            }
        }, [finish, fromView, cf](bool) {
            // Undoes the slide's offset, so the old screen's view is in place if it has come back
            // to the top.
            fromView->setFrame(cf);
            finish();
        });
    } else {
        finish();
    }
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    if (!vc || std::find(mStack.begin(), mStack.end(), vc) != mStack.end()) return;
    auto from = topViewController();
    mStack.push_back(vc);
    vc->setParentForToolkit(shared_from_this());
    // Loads the new screen even while the stack's own view isn't loaded, and ahead of the
    // appearance callbacks.
    vc->view();
    transition(from, vc, animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    if (mStack.size() < 2) return nullptr;
    auto from = mStack.back();
    mStack.pop_back();
    transition(from, topViewController(), animated, false);
    // Cleared after transition(), so the leaving screen still has its parent during
    // viewWillDisappear.
    from->setParentForToolkit(nullptr);
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    auto it = std::find(mStack.begin(), mStack.end(), vc);
    if (it == mStack.end() || it + 1 == mStack.end()) return {};
    // Copied before the erase to keep the screens alive: popping A, B, C, D to B returns C and D,
    // and only D, the old top, takes part in the transition.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, mStack.end());
    auto from = mStack.back();
    mStack.erase(it + 1, mStack.end());
    transition(from, vc, animated, false);
    for (auto& p : popped) {
        if (p != from && p->isViewLoaded() && p->view()->superview() == view()) p->view()->removeFromSuperview();
        p->setParentForToolkit(nullptr);
    }
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (mStack.empty()) return {};
    // Passes a reference into mStack itself; the erase in popToViewController() leaves it valid
    // because it removes only what lies after that element.
    return popToViewController(mStack.front(), animated);
}

void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& vcs, bool animated) {
    auto from = topViewController();
    for (auto& old : mStack)
        if (std::find(vcs.begin(), vcs.end(), old) == vcs.end()) old->setParentForToolkit(nullptr);
    mStack = vcs;
    for (auto& vc : mStack) vc->setParentForToolkit(shared_from_this());
    auto to = topViewController();
    // The slide is the push one, wherever the new top came from; with the same top only the bar
    // needs refreshing.
    if (from != to) transition(from, to, animated, true);
    else updateBar();
}

// The stack's own appearance is passed on to the top screen through these four methods; changes
// within the stack are reported by transition() instead.
void NavigationController::viewWillAppear(bool animated) {
    if (auto top = topViewController()) top->beginAppearanceForToolkit(true, animated);
}
void NavigationController::viewDidAppear(bool animated) {
    if (auto top = topViewController()) top->endAppearanceForToolkit(true, animated);
}
void NavigationController::viewWillDisappear(bool animated) {
    if (auto top = topViewController()) top->beginAppearanceForToolkit(false, animated);
}
void NavigationController::viewDidDisappear(bool animated) {
    if (auto top = topViewController()) top->endAppearanceForToolkit(false, animated);
}

}  // namespace ui
