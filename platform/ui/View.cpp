/*
 * Keeps a tree of rectangles and carries geometry, layout, touches, keyboard focus and animation
 * through it. A view stores bounds, centre and transform and works out its frame from them; a
 * parent owns its children in a list ordered back to front. The geometry and alpha setters pass
 * the value on screen and the new one to Animation::record, then store the new one, so stored
 * values are already final while the presentation methods give what shows. Moves between parents
 * run the will hooks, relink, then run the did hooks.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewInternal.h"
#include "platform/ui/Window.h"

namespace ui {

// Touches carry window coordinates, which a null view stands for in the conversions, so a null v
// gives the location unchanged.
Point Touch::locationInView(const View* v) const { return v ? v->convertPointFrom(location, nullptr) : location; }
Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFrom(previousLocation, nullptr) : previousLocation;
}

View::View(Rect frame) {
    Rect f = frame.standardized();
    mBounds = Rect(0, 0, f.width(), f.height());
    mCenter = f.center();
}

View::~View() {
    for (auto& g : mGestures) g->setViewForToolkit(nullptr);
    // Someone may still hold the layer: it no longer speaks for this view.
    if (mLayer) mLayer->detachViewForToolkit();
}

// ---------------------------------------------------------------- geometry

Rect View::frame() const {
    const Rect b = mBounds;
    if (mTransform.isIdentity())
        return Rect(mCenter.x - b.width() / 2, mCenter.y - b.height() / 2, b.width(), b.height());
    // The transform acts about the centre and the frame is the upright box around the result: 100
    // by 50 turned a quarter becomes 50 by 100 about the same centre.
    Rect local(-b.width() / 2, -b.height() / 2, b.width(), b.height());
    Rect r = mTransform.apply(local);
    return r.offsetBy(mCenter.x, mCenter.y);
}

void View::setFrame(Rect f) {
    f = f.standardized();
    Size size = f.size;
    if (!mTransform.isIdentity()) {
        // The bounds whose turned box is the frame: |a|w + |c|h = W, |b|w + |d|h = H.
        const double a = std::fabs(mTransform.a), b = std::fabs(mTransform.b), c = std::fabs(mTransform.c),
                     d = std::fabs(mTransform.d);
        // At a quarter turn a and d are 0, b and c are 1 and det is -1, so a 50 by 100 frame gives
        // bounds of 100 by 50. At an eighth turn all four are equal and det is 0: there is no
        // single answer, and the present size is kept.
        const double det = a * d - b * c;
        if (std::fabs(det) > 1e-9) {
            double w = (d * f.width() - c * f.height()) / det;
            double h = (a * f.height() - b * f.width()) / det;
            size = {std::max(0.0, w), std::max(0.0, h)};
        } else {
            size = mBounds.size;
        }
    }
    setCenter(f.center());
    Rect nb = mBounds;
    nb.size = size;
    setBounds(nb);
}

void View::setBounds(Rect b) {
    if (b == mBounds) return;
    // Starts from what is on screen, so a change during an animation goes on without a jump. It
    // must be read before mBounds is assigned, because with no animation presentationBounds
    // returns mBounds itself.
    const double from[4] = {presentationBounds().x(), presentationBounds().y(), presentationBounds().width(),
                            presentationBounds().height()};
    const double to[4] = {b.x(), b.y(), b.width(), b.height()};
    Animation::record(*this, Animation::Bounds, from, to, 4);
    const Size old = mBounds.size;
    mBounds = b;
    // Moving the origin alone, as in scrolling, does not resize the subviews, though it still asks
    // for layout.
    if (old != b.size) boundsSizeDidChange(old);
    setNeedsLayout();
}

void View::boundsSizeDidChange(Size oldSize) { resizeSubviews(oldSize); }

void View::resizeSubviews(Size oldSize) {
    if (!mAutoresizesSubviews) return;
    // Walks a copy, so that a change to the subview list during the resizing cannot invalidate the
    // loop.
    for (auto& v : std::vector<ViewPtr>(mSubviews)) v->autoresize(oldSize, mBounds.size);
}

void View::autoresize(Size oldSuper, Size newSuper) {
    const unsigned m = mAutoresizingMask;
    if (m == AutoresizingNone) return;
    Rect f = frame();
    // Shares the parent's growth along one axis among the flexible parts in proportion to their
    // present sizes. With margins of 10, a length of 80 and a parent going from 100 to 200, a
    // flexible length alone becomes 180; with all three flexible, position becomes 20 and length
    // 160.
    auto axis = [](double& pos, double& len, double oldTotal, double newTotal, bool flexA, bool flexLen, bool flexB) {
        const double delta = newTotal - oldTotal;
        if (delta == 0) return;
        const double a = pos, l = len, b = oldTotal - pos - len;
        double sum = (flexA ? a : 0) + (flexLen ? l : 0) + (flexB ? b : 0);
        int count = int(flexA) + int(flexLen) + int(flexB);
        if (count == 0) return;
        // With no positive sum there is no proportion to follow, so the flexible parts take equal
        // shares of the change.
        auto share = [&](double part) { return sum > 0 ? delta * part / sum : delta / count; };
        if (flexA) pos += share(a);
        if (flexLen) len += share(l);
    };
    double x = f.x(), w = f.width(), y = f.y(), h = f.height();
    axis(x, w, oldSuper.width, newSuper.width, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin);
    axis(y, h, oldSuper.height, newSuper.height, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin);
    setFrame(Rect(x, y, std::max(0.0, w), std::max(0.0, h)));
}

void View::setCenter(Point c) {
    if (c == mCenter) return;
    const Point pc = presentationCenter();
    const double from[2] = {pc.x, pc.y}, to[2] = {c.x, c.y};
    Animation::record(*this, Animation::Center, from, to, 2);
    mCenter = c;
    setNeedsDisplay();
}

void View::setTransform(const AffineTransform& t) {
    if (t == mTransform) return;
    const AffineTransform p = presentationTransform();
    const double from[6] = {p.a, p.b, p.c, p.d, p.tx, p.ty}, to[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
    Animation::record(*this, Animation::Transform, from, to, 6);
    mTransform = t;
    setNeedsDisplay();
}

void View::setAlpha(double a) {
    a = std::clamp(a, 0.0, 1.0);
    if (a == mAlpha) return;
    const double from[1] = {presentationAlpha()}, to[1] = {a};
    Animation::record(*this, Animation::Alpha, from, to, 1);
    mAlpha = a;
    setNeedsDisplay();
}

void View::setHidden(bool h) {
    if (h == mHidden) return;
    mHidden = h;
    setNeedsDisplay();
}

void View::setBackgroundColor(const Color& c) {
    mBackgroundColor = c;
    setNeedsDisplay();
}

Rect View::presentationBounds() const {
    double v[4];
    if (samplePropAnim(mAnims, Animation::Bounds, v)) return Rect(v[0], v[1], v[2], v[3]);
    return mBounds;
}
Point View::presentationCenter() const {
    double v[2];
    if (samplePropAnim(mAnims, Animation::Center, v)) return {v[0], v[1]};
    return mCenter;
}
AffineTransform View::presentationTransform() const {
    double v[6];
    if (samplePropAnim(mAnims, Animation::Transform, v)) return {v[0], v[1], v[2], v[3], v[4], v[5]};
    return mTransform;
}
double View::presentationAlpha() const {
    double v[1];
    if (samplePropAnim(mAnims, Animation::Alpha, v)) return v[0];
    return mAlpha;
}
Rect View::presentationFrame() const {
    Rect b = presentationBounds();
    Point c = presentationCenter();
    Rect local(-b.width() / 2, -b.height() / 2, b.width(), b.height());
    return presentationTransform().apply(local).offsetBy(c.x, c.y);
}

bool View::isAnimating() const {
    double v[6];
    for (int p = 0; p < 4; ++p)
        if (samplePropAnim(mAnims, p, v)) return true;
    return mTransition != nullptr;
}

void View::removeAllAnimations() {
    // The groups are reached through the animations, so they are marked before the list is
    // cleared. After that the view shows its stored values, which are the end state.
    for (auto& a : mAnims) a->group->interrupted = true;
    mAnims.clear();
    mTransition.reset();
    setNeedsDisplay();
}

// ---------------------------------------------------------------- tree

void View::attach(const ViewPtr& v, size_t index) {
    if (!v || v.get() == this) return;
    Window* newWindow = window();
    if (auto* w = dynamic_cast<Window*>(this)) newWindow = w;
    // The old superview's list may hold the last owner, so this keeps the view alive between
    // parents.
    ViewPtr keep = v;
    auto oldSuper = v->superview();
    Window* oldWindow = v->window();
    if (oldSuper.get() == this) {
        auto it = std::find(mSubviews.begin(), mSubviews.end(), v);
        size_t cur = size_t(it - mSubviews.begin());
        mSubviews.erase(it);
        // The index counts places before the removal. In [A, B, C], A sent to 2 is erased from 0,
        // so the target becomes 1 and the result is [B, A, C].
        if (index > cur) --index;
        index = std::min(index, mSubviews.size());
        mSubviews.insert(mSubviews.begin() + long(index), v);
        setNeedsDisplay();
        return;
    }
    v->willMoveToSuperview(this);
    // Skipped for a move inside one window, so controllers there do not hear a disappear and an
    // appear.
    if (oldWindow != newWindow) v->windowWillChange(oldWindow, newWindow);
    if (oldSuper) {
        oldSuper->willRemoveSubview(v.get());
        auto& subs = oldSuper->mSubviews;
        subs.erase(std::remove(subs.begin(), subs.end(), v), subs.end());
        oldSuper->setNeedsDisplay();
    }
    // Clamped only now because the hooks above may have changed the list; an index past the end
    // means in front.
    index = std::min(index, mSubviews.size());
    mSubviews.insert(mSubviews.begin() + long(index), v);
    // Weak, so parent and child do not keep each other alive. It is empty until a shared_ptr owns
    // this view, so a constructor is too early to add children.
    v->mSuperview = weak_from_this();
    v->didMoveToSuperview();
    didAddSubview(v.get());
    if (oldWindow != newWindow) v->windowDidChange(oldWindow, newWindow);
    setNeedsDisplay();
}

// A controller whose view this is, and that no container manages, hears appear and disappear
// when its view enters or leaves a window.
void View::windowWillChange(Window* oldWindow, Window* newWindow) {
    willMoveToWindow(newWindow);
    if (auto vc = mViewController.lock(); vc && !vc->parentViewController()) {
        // Going straight from one window to another meets neither condition, so it counts as
        // neither appearing nor disappearing.
        if (newWindow && !oldWindow) vc->beginAppearanceForToolkit(true, false);
        if (!newWindow && oldWindow) vc->beginAppearanceForToolkit(false, false);
    }
    for (auto& s : std::vector<ViewPtr>(mSubviews)) s->windowWillChange(oldWindow, newWindow);
}

void View::windowDidChange(Window* oldWindow, Window* newWindow) {
    didMoveToWindow();
    if (auto vc = mViewController.lock(); vc && !vc->parentViewController()) {
        if (newWindow && !oldWindow) vc->endAppearanceForToolkit(true, false);
        if (!newWindow && oldWindow) vc->endAppearanceForToolkit(false, false);
    }
    for (auto& s : std::vector<ViewPtr>(mSubviews)) s->windowDidChange(oldWindow, newWindow);
}

void View::addSubview(const ViewPtr& v) { attach(v, mSubviews.size()); }
void View::insertSubview(const ViewPtr& v, size_t index) { attach(v, index); }

void View::insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling) {
    auto it = std::find(mSubviews.begin(), mSubviews.end(), sibling);
    if (it == mSubviews.end()) { addSubview(v); return; }
    attach(v, size_t(it - mSubviews.begin()));
}

void View::insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling) {
    auto it = std::find(mSubviews.begin(), mSubviews.end(), sibling);
    if (it == mSubviews.end()) { addSubview(v); return; }
    // One past the sibling is just in front of it. If v was below, erasing it shifts the sibling
    // down: A above B in [A, B, C] goes from 2 to 1, giving [B, A, C].
    size_t idx = size_t(it - mSubviews.begin()) + 1;
    if (v->superview().get() == this) {
        auto cur = std::find(mSubviews.begin(), mSubviews.end(), v);
        if (size_t(cur - mSubviews.begin()) < idx) --idx;
        mSubviews.erase(cur);
        mSubviews.insert(mSubviews.begin() + long(std::min(idx, mSubviews.size())), v);
        setNeedsDisplay();
        return;
    }
    attach(v, idx);
}

void View::bringSubviewToFront(const ViewPtr& v) {
    auto it = std::find(mSubviews.begin(), mSubviews.end(), v);
    if (it == mSubviews.end()) return;
    // Copied out first, since v may refer to the very element that erase removes.
    ViewPtr keep = *it;
    mSubviews.erase(it);
    mSubviews.push_back(keep);
    setNeedsDisplay();
}

void View::sendSubviewToBack(const ViewPtr& v) {
    auto it = std::find(mSubviews.begin(), mSubviews.end(), v);
    if (it == mSubviews.end()) return;
    ViewPtr keep = *it;
    mSubviews.erase(it);
    mSubviews.insert(mSubviews.begin(), keep);
    setNeedsDisplay();
}

void View::exchangeSubviews(size_t i, size_t j) {
    if (i >= mSubviews.size() || j >= mSubviews.size()) return;
    std::swap(mSubviews[i], mSubviews[j]);
    setNeedsDisplay();
}

void View::removeFromSuperview() {
    auto sup = superview();
    if (!sup) return;
    // Without this the erase below could destroy the view before its remaining hooks run.
    ViewPtr keep = shared_from_this();
    // window() walks up the superviews, so it is asked before that link is cut.
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) windowWillChange(oldWindow, nullptr);
    if (oldWindow) {
        // A first responder inside the removed subtree gives up the keyboard.
        if (auto fr = oldWindow->firstResponder(); fr && fr->isDescendantOf(this)) oldWindow->setFirstResponderForToolkit(nullptr);
    }
    sup->willRemoveSubview(this);
    auto& subs = sup->mSubviews;
    subs.erase(std::remove(subs.begin(), subs.end(), keep), subs.end());
    mSuperview.reset();
    didMoveToSuperview();
    if (oldWindow) windowDidChange(oldWindow, nullptr);
    sup->setNeedsDisplay();
}

bool View::isDescendantOf(const View* v) const {
    if (!v) return false;
    // Starts at the view itself, so removeFromSuperview also finds the focus when the removed view
    // holds it.
    for (const View* p = this; p; p = p->mSuperview.lock().get())
        if (p == v) return true;
    return false;
}

ViewPtr View::viewWithTag(int tag) {
    if (mTag == tag) return shared_from_this();
    for (auto& v : mSubviews)
        if (auto r = v->viewWithTag(tag)) return r;
    return nullptr;
}

Window* View::window() const {
    const View* p = this;
    while (true) {
        if (auto* w = dynamic_cast<const Window*>(p)) return const_cast<Window*>(w);
        auto s = p->mSuperview.lock();
        if (!s) return nullptr;
        p = s.get();
    }
}

// ---------------------------------------------------------------- coordinates

Point View::convertToSuperview(Point p) const {
    // Points are in bounds coordinates, so the bounds origin works as a scroll offset. In a 100 by
    // 100 view centred at (50, 50) with origin (0, 40), the point (10, 50) is (-40, -40) from the
    // middle and lands at (10, 10).
    Point local{p.x - mBounds.x() - mBounds.width() / 2, p.y - mBounds.y() - mBounds.height() / 2};
    Point t = mTransform.applyVector(local);
    return {t.x + mCenter.x, t.y + mCenter.y};
}

Point View::convertFromSuperview(Point p) const {
    Point d{p.x - mCenter.x, p.y - mCenter.y};
    Point l = mTransform.isIdentity() ? d : mTransform.inverted().applyVector(d);
    return {l.x + mBounds.x() + mBounds.width() / 2, l.y + mBounds.y() + mBounds.height() / 2};
}

Point View::convertPointTo(Point p, const View* to) const {
    // Up to the root (window coordinates), then down to `to`.
    Point w = p;
    for (const View* v = this; v; v = v->mSuperview.lock().get()) {
        if (dynamic_cast<const Window*>(v) && !v->mSuperview.lock()) break;
        // A view without a superview ends the climb and its own placement is not applied, so the
        // result is in the root's coordinates.
        if (!v->mSuperview.lock()) break;
        w = v->convertToSuperview(w);
    }
    if (!to) return w;
    return to->convertPointFrom(w, nullptr);
}

Point View::convertPointFrom(Point p, const View* from) const {
    Point w = from ? from->convertPointTo(p, nullptr) : p;
    // Collected upward but used in reverse, because each step down needs a point in the
    // coordinates of the view above.
    std::vector<const View*> chain;
    for (const View* v = this; v && v->mSuperview.lock(); v = v->mSuperview.lock().get()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) w = (*it)->convertFromSuperview(w);
    return w;
}

Rect View::convertRectTo(Rect r, const View* to) const {
    Point c[4] = {convertPointTo({r.minX(), r.minY()}, to), convertPointTo({r.maxX(), r.minY()}, to),
                  convertPointTo({r.minX(), r.maxY()}, to), convertPointTo({r.maxX(), r.maxY()}, to)};
    // Turned corners no longer form an upright rectangle, so the result is the box around them: a
    // 10 by 10 square at an eighth turn becomes about 14.1 each way.
    double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& q : c) { x0 = std::min(x0, q.x); x1 = std::max(x1, q.x); y0 = std::min(y0, q.y); y1 = std::max(y1, q.y); }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect View::convertRectFrom(Rect r, const View* from) const {
    Point c[4] = {convertPointFrom({r.minX(), r.minY()}, from), convertPointFrom({r.maxX(), r.minY()}, from),
                  convertPointFrom({r.minX(), r.maxY()}, from), convertPointFrom({r.maxX(), r.maxY()}, from)};
    double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& q : c) { x0 = std::min(x0, q.x); x1 = std::max(x1, q.x); y0 = std::min(y0, q.y); y1 = std::max(y1, q.y); }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// ---------------------------------------------------------------- hit testing

bool View::pointInside(Point p) const { return mBounds.contains(p); }

ViewPtr View::hitTest(Point p) {
    // Such a view shuts its whole subtree off from touches. The stored alpha counts, not the
    // animated one, so a view fading to 0 stops taking touches at once.
    if (mHidden || !mUserInteractionEnabled || mAlpha < 0.01) return nullptr;
    // Asked before the children, so a part of a subview outside these bounds cannot be hit.
    if (!pointInside(p)) return nullptr;
    // The last in the list is in front, so it is asked first.
    for (auto it = mSubviews.rbegin(); it != mSubviews.rend(); ++it) {
        ViewPtr v = *it;
        if (auto hit = v->hitTest(v->convertFromSuperview(p))) return hit;
    }
    return shared_from_this();
}

// ---------------------------------------------------------------- layout and drawing

void View::layoutIfNeeded() {
    if (mNeedsLayout) {
        // Cleared before the call, so that a request for layout made inside layoutSubviews is not
        // lost.
        mNeedsLayout = false;
        layoutSubviews();
    }
    // Children come after the parent, whose layout may size them, and are visited even when the
    // parent needed nothing.
    for (auto& v : std::vector<ViewPtr>(mSubviews)) v->layoutIfNeeded();
}

void View::layoutSubviews() {}

void View::sizeToFit() {
    Size s = sizeThatFits(mBounds.size);
    Rect f = frame();
    setFrame(Rect(f.x(), f.y(), s.width, s.height));
}

void View::draw(gfx::Canvas& canvas, Rect rect) {
    if (drawHook) drawHook(canvas, rect);
}

void View::setNeedsDisplay() { Renderer::markDirty(); }

// ---------------------------------------------------------------- touches

void View::touchesBegan(const std::vector<Touch>& t) {
    // A handler ends the touches' way up; it must pass them to the superview itself if that should
    // hear them too.
    if (onTouchesBegan) onTouchesBegan(t);
    else if (auto s = superview()) s->touchesBegan(t);  // up the responder chain
}
void View::touchesMoved(const std::vector<Touch>& t) {
    if (onTouchesMoved) onTouchesMoved(t);
    else if (auto s = superview()) s->touchesMoved(t);  // up the responder chain
}
void View::touchesEnded(const std::vector<Touch>& t) {
    if (onTouchesEnded) onTouchesEnded(t);
    else if (auto s = superview()) s->touchesEnded(t);  // up the responder chain
}
void View::touchesCancelled(const std::vector<Touch>& t) {
    if (onTouchesCancelled) onTouchesCancelled(t);
    else if (auto s = superview()) s->touchesCancelled(t);  // up the responder chain
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    Window* w = window();
    if (!w) return false;
    return w->makeFirstResponder(shared_from_this());
}

bool View::resignFirstResponder() {
    Window* w = window();
    // Having nothing to give up counts as success; otherwise the window decides and may refuse.
    if (!w || w->firstResponder().get() != this) return true;
    return w->makeFirstResponder(nullptr);
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder().get() == this;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g) return;
    // A recognizer serves one view at a time. Adding it again to the same view moves it to the end
    // and does not list it twice.
    if (auto old = g->view()) old->removeGestureRecognizer(g);
    mGestures.push_back(g);
    g->setViewForToolkit(this);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    auto it = std::find(mGestures.begin(), mGestures.end(), g);
    if (it == mGestures.end()) return;
    g->setViewForToolkit(nullptr);
    mGestures.erase(it);
}

void View::addTransition(TransitionType type, TransitionSubtype subtype, double duration, std::function<void()> didStop) {
    auto t = std::make_shared<ActiveTransition>();
    t->type = type;
    t->subtype = subtype;
    t->duration = duration;
    t->start = core::Clock::nowTime();
    // The look before the change is caught here, so content is to be changed after this call.
    t->snapshot = Renderer::snapshot(*this, t->snapshotScale);
    mTransition = t;
    std::weak_ptr<View> weak = weak_from_this();
    // The block holds the view weakly, so a waiting transition does not keep it alive, and t
    // strongly, for the comparison below.
    core::RunLoop::main().postDelayed(core::seconds(duration), t.get(), [weak, t, didStop] {
        if (auto v = weak.lock()) {
            // A newer transition may have taken the slot; the end of an older one must not clear
            // it.
            if (v->mTransition == t) v->mTransition.reset();
            v->setNeedsDisplay();
        }
        // Outside the check on the view, so it runs even if the view is gone or the transition was
        // replaced.
        if (didStop) didStop();
    }, core::RunLoop::Mode::Common);
    setNeedsDisplay();
}

std::shared_ptr<Layer> View::layer() {
    // Made at the first request and then reused, so mLayer can be null elsewhere and is tested
    // there.
    if (!mLayer) mLayer = Layer::forViewForToolkit(this);
    return mLayer;
}

gfx::Transform3D View::presentationTransform3D() const {
    return mLayer && mLayer->hasAnimations() ? mLayer->presentationTransform() : mTransform3D;
}

namespace {

// The layers a view holds of its own (a fold, a letter), with the keys of their running
// animations, so that a driver from outside can tell that they are there and moving.
core::Value dumpLayers(const Layer& layer) {
    core::Value out = core::Value::array();
    for (const auto& l : layer.sublayers()) {
        core::Value v = {{"class", l->className()}, {"hidden", l->isHidden()}};
        if (!l->name.empty()) v["name"] = l->name;
        const auto keys = l->animationKeys();
        if (!keys.empty()) v["animations"] = keys;
        core::Value subs = dumpLayers(*l);
        if (!subs.empty()) v["sublayers"] = subs;
        out.push_back(v);
    }
    return out;
}

}  // namespace

core::Value View::dump() const {
    core::Value v = core::Value::object();
    v["class"] = className();
    // Converted to window coordinates, so nested views compare directly and a turned one gives its
    // box. During an animation these are already the final values.
    Rect f = convertRectTo(mBounds, nullptr);
    v["frame"] = {f.x(), f.y(), f.width(), f.height()};
    v["tag"] = mTag;
    v["hidden"] = mHidden;
    v["alpha"] = std::round(mAlpha * 1000) / 1000;
    std::string text = textForDump();
    if (!text.empty()) v["text"] = text;
    std::string pic = pictureForDump();
    if (!pic.empty()) v["picture"] = pic;
    v["enabled"] = enabledForDump();
    v["selected"] = selectedForDump();
    addToDump(v);
    if (mLayer && !mLayer->sublayers().empty()) {
        v["layers"] = dumpLayers(*mLayer);
        const auto keys = mLayer->animationKeys();
        if (!keys.empty()) v["animations"] = keys;
    }
    core::Value subs = core::Value::array();
    for (auto& s : mSubviews) subs.push_back(s->dump());
    if (!subs.empty()) v["subviews"] = subs;
    return v;
}

}  // namespace ui
