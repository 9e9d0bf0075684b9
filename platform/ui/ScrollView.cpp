/*
 * Scrolls by moving its own bounds: the content offset is the bounds origin, and
 * setContentOffset() passes through setBounds() to didScroll() and the delegate. Drags, timed
 * moves and anchored zooms all end there; a timed move runs from startMove() through step() to
 * finishMove() on a 60 Hz timer. The flags mDragging, mDecelerating, mAnimatingOffset and mZooming
 * say what is under way and keep the indicators showing. Drag and zoom calls come in begin, step,
 * end order. The view must be owned by a shared_ptr, as it calls shared_from_this() around
 * callbacks.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/Renderer.h"

namespace ui {

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
}

ScrollView::~ScrollView() {
    if (mMoveTimer) mMoveTimer->invalidate();
    // The tracking state belongs to the main run loop, so a view that dies in mid-drag has to end
    // it.
    if (mDragging) core::RunLoop::main().setTracking(false);
    core::RunLoop::main().cancel(this);
}

void ScrollView::showIndicatorsFor(double seconds) {
    const auto until = core::Clock::nowTime() + core::seconds(seconds);
    // Moves only later: a short linger doesn't cut off a longer flash still running.
    if (until > mIndicatorsUntil) mIndicatorsUntil = until;
    setNeedsDisplay();
    // Drawn once more when they have gone.
    std::weak_ptr<View> weak = weak_from_this();
    // The extra 0.01 s puts this redraw past mIndicatorsUntil, when the bars no longer count as
    // showing.
    core::RunLoop::main().postDelayed(seconds + 0.01, this, [weak] {
        if (auto v = weak.lock()) v->setNeedsDisplay();
    }, core::RunLoop::Mode::Common);
}

void ScrollView::flashScrollIndicators() { showIndicatorsFor(1.0); }

bool ScrollView::areIndicatorsShowing() const {
    return mDragging || mDecelerating || mAnimatingOffset || mZooming || core::Clock::nowTime() < mIndicatorsUntil;
}

// One bar along an axis: visible length, content length, offset and its range, the track's
// start and length. Returns {start, length} on the track, or length 0 when there is nothing to show.
static std::pair<double, double> indicatorSpan(double visible, double content, double offset, double lo, double hi,
                                               double track) {
    if (content <= visible + 0.5 || track <= 0) return {0, 0};
    // With 460 visible of 920 and a track of 400 the share is 200, before the minimum length
    // applies; at offset 230 in a range of 0 to 460 such a bar starts at 100.
    double length = std::max(ScrollView::kIndicatorMinLength, track * visible / content);
    double overshoot = 0;
    if (offset < lo) overshoot = lo - offset;
    else if (offset > hi) overshoot = offset - hi;
    // Past an edge the bar shrinks by the overshoot while f stays at 0 or 1, so it looks pressed
    // against the end of the track: 30 points over turns 200 into 170.
    length = std::max(ScrollView::kIndicatorThickness * 2, length - overshoot);
    const double f = hi > lo ? std::clamp((offset - lo) / (hi - lo), 0.0, 1.0) : 0;
    return {(track - length) * f, length};
}

Rect ScrollView::verticalIndicatorFrame() const {
    if (!showsVerticalScrollIndicator || !areIndicatorsShowing()) return {};
    const Rect b = bounds();
    // Leaves the corner free for the other bar. The other bar's frame isn't asked for, as the two
    // frame methods would then call each other without end.
    const bool both = !horizontalIndicatorSpanEmpty();
    const double track = b.height() - 2 * kIndicatorInset - (both ? kIndicatorThickness + kIndicatorInset : 0);
    auto [at, len] = indicatorSpan(b.height(), mContentSize.height + mContentInset.top + mContentInset.bottom, b.y(),
                                   minimumOffset().y, maximumOffset().y, track);
    if (len <= 0) return {};
    return Rect(b.maxX() - kIndicatorInset - kIndicatorThickness, b.y() + kIndicatorInset + at, kIndicatorThickness, len);
}

Rect ScrollView::horizontalIndicatorFrame() const {
    if (!showsHorizontalScrollIndicator || !areIndicatorsShowing()) return {};
    const Rect b = bounds();
    const bool both = !verticalIndicatorSpanEmpty();
    const double track = b.width() - 2 * kIndicatorInset - (both ? kIndicatorThickness + kIndicatorInset : 0);
    auto [at, len] = indicatorSpan(b.width(), mContentSize.width + mContentInset.left + mContentInset.right, b.x(),
                                   minimumOffset().x, maximumOffset().x, track);
    if (len <= 0) return {};
    return Rect(b.x() + kIndicatorInset + at, b.maxY() - kIndicatorInset - kIndicatorThickness, len, kIndicatorThickness);
}

bool ScrollView::verticalIndicatorSpanEmpty() const {
    // The half point matches indicatorSpan(); with a different limit the track could be shortened
    // for a bar that isn't drawn.
    return !showsVerticalScrollIndicator ||
           mContentSize.height + mContentInset.top + mContentInset.bottom <= bounds().height() + 0.5;
}

bool ScrollView::horizontalIndicatorSpanEmpty() const {
    return !showsHorizontalScrollIndicator ||
           mContentSize.width + mContentInset.left + mContentInset.right <= bounds().width() + 0.5;
}

void ScrollView::drawOverlay(gfx::Canvas& canvas, Rect rect) {
    const Color c = indicatorStyle == IndicatorStyle::White ? Color::rgba(1, 1, 1, 0.6) : Color::rgba(0, 0, 0, 0.5);
    for (const Rect& r : {verticalIndicatorFrame(), horizontalIndicatorFrame()})
        if (!r.isEmpty()) canvas.fillRect(r, c, kIndicatorThickness / 2);
}

void ScrollView::addToDump(core::Value& v) const {
    const Point o = contentOffset();
    v["contentOffset"] = {o.x, o.y};
    v["contentSize"] = {mContentSize.width, mContentSize.height};
    v["zoomScale"] = mZoomScale;
    // Where the bars show, in the view's own box (not the content).
    auto inBox = [&](const Rect& r) { return core::Value{r.x() - o.x, r.y() - o.y, r.width(), r.height()}; };
    if (Rect r = verticalIndicatorFrame(); !r.isEmpty()) v["verticalIndicator"] = inBox(r);
    if (Rect r = horizontalIndicatorFrame(); !r.isEmpty()) v["horizontalIndicator"] = inBox(r);
}

Point ScrollView::minimumOffset() const { return {-mContentInset.left, -mContentInset.top}; }

// Held at or above the minimum, which keeps lo <= hi for std::clamp: 300 points of content in a
// 460-point view without insets give max(0, -160) = 0, so it rests at one offset.
Point ScrollView::maximumOffset() const {
    const Rect b = bounds();
    Point mn = minimumOffset();
    return {std::max(mn.x, mContentSize.width + mContentInset.right - b.width()),
            std::max(mn.y, mContentSize.height + mContentInset.bottom - b.height())};
}

void ScrollView::setBounds(Rect b) {
    const bool moved = b.origin != bounds().origin;
    View::setBounds(b);
    if (moved && !mSettingOffset) didScroll();
}

void ScrollView::didScroll() {
    setNeedsLayout();
    if (mDragging || mDecelerating || mAnimatingOffset || mZooming) showIndicatorsFor(kIndicatorLinger);
    // The delegate may release the view; this holds it until the callback returns.
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point p) {
    Rect b = bounds();
    if (b.origin == p) return;
    b.origin = p;
    setBounds(b);
}

void ScrollView::setContentOffset(Point p, bool animated) {
    if (!animated) {
        // A jump replaces a move under way; otherwise the timer's next step would pull the offset
        // back. The delegate gets no end callback for the replaced move.
        if (mMoveTimer) { mMoveTimer->invalidate(); mMoveTimer.reset(); mAnimatingOffset = false; mDecelerating = false; }
        setContentOffset(p);
        return;
    }
    startMove(p, 0.3, false);
}

void ScrollView::scrollRectToVisible(Rect r, bool animated) {
    const Rect b = bounds();
    Point o = b.origin;
    // The far edge is handled first and the near edge second, so a rect larger than the view ends
    // with its top showing. In a 460-point view at offset 0, a rect from 500 to 560 gives 100; one
    // from 100 to 700 gives 240 and then 100.
    if (r.maxY() > o.y + b.height()) o.y = r.maxY() - b.height();
    if (r.minY() < o.y) o.y = r.minY();
    if (r.maxX() > o.x + b.width()) o.x = r.maxX() - b.width();
    if (r.minX() < o.x) o.x = r.minX();
    Point mn = minimumOffset(), mx = maximumOffset();
    o.x = std::clamp(o.x, mn.x, mx.x);
    o.y = std::clamp(o.y, mn.y, mx.y);
    setContentOffset(o, animated);
}

void ScrollView::applyZoom(double scale, const View* zoomView, const Point* anchor) {
    const double old = mZoomScale;
    mZoomScale = scale;
    if (!zoomView) return;
    auto zv = const_cast<View*>(zoomView);
    const Point oldOffset = contentOffset();
    zv->setTransform(AffineTransform::scale(scale, scale));
    const Rect nf = zv->frame();
    // Puts the scaled frame's corner at 0, 0, where the content starts: 320 x 460 at scale 2 gets
    // its center at (320, 460).
    zv->setCenter({nf.width() / 2, nf.height() / 2});
    setContentSize(zv->frame().size);
    if (anchor && old > 0) {
        // The content point under the anchor before the step stays under it.
        const Point inView{anchor->x - oldOffset.x, anchor->y - oldOffset.y};
        // anchor / old is the point at scale 1. Going from scale 1 to 2 with the anchor at 100 and
        // the offset at 40, the point sits 60 into the view, and 200 - 60 gives an offset of 140.
        Point o{anchor->x / old * scale - inView.x, anchor->y / old * scale - inView.y};
        const Point mn = minimumOffset(), mx = maximumOffset();
        o.x = std::clamp(o.x, mn.x, mx.x);
        o.y = std::clamp(o.y, mn.y, mx.y);
        setContentOffset(o);
    }
}

void ScrollView::setZoomScale(double scale, bool animated) {
    (void)animated;
    // The inner max keeps the range valid if the maximum is set below the minimum.
    scale = std::clamp(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
    auto keep = shared_from_this();
    auto d = delegate.lock();
    auto zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    applyZoom(scale, zv.get(), nullptr);
    if (d) {
        d->scrollViewDidZoom(*this);
        d->scrollViewDidEndZooming(*this, zv.get(), scale);
    }
}

bool ScrollView::canZoomForToolkit() {
    if (maximumZoomScale <= minimumZoomScale) return false;
    auto d = delegate.lock();
    return d && d->viewForZoomingInScrollView(*this);
}

void ScrollView::beginZoomForToolkit() {
    // A timer still moving the offset would work against the pinch.
    stopScrollingForToolkit();
    mZooming = true;
    mZoomStart = mZoomScale;
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) {
        auto zv = d->viewForZoomingInScrollView(*this);
        d->scrollViewWillBeginZooming(*this, zv.get());
    }
}

void ScrollView::zoomForToolkit(double factor, Point anchor) {
    if (!mZooming || !(factor > 0)) return;
    // factor is measured from the start of the pinch, not from the last step: from 1.5, a factor
    // of 2 and then 1.2 gives 3 and then 1.8, limits permitting.
    const double scale = std::clamp(mZoomStart * factor, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
    if (scale == mZoomScale) return;
    auto keep = shared_from_this();
    auto d = delegate.lock();
    auto zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    applyZoom(scale, zv.get(), &anchor);
    if (d) d->scrollViewDidZoom(*this);
}

void ScrollView::endZoomForToolkit() {
    if (!mZooming) return;
    mZooming = false;
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) {
        auto zv = d->viewForZoomingInScrollView(*this);
        d->scrollViewDidEndZooming(*this, zv.get(), mZoomScale);
    }
}

void ScrollView::zoomToRect(Rect r, bool animated) {
    if (r.isEmpty()) return;
    const Rect b = bounds();
    // The smaller ratio lets the whole rect fit, and r is measured at the current zoom, hence the
    // product: 160 x 115 in 320 x 460 at zoom 1.5 gives min(2, 4) * 1.5 = 3.
    const double s = std::min(b.width() / r.width(), b.height() / r.height()) * mZoomScale;
    setZoomScale(s, animated);
}

bool ScrollView::canDragForToolkit(Point delta) const {
    if (!scrollEnabled) return false;
    const Rect b = bounds();
    const bool canX = mContentSize.width + mContentInset.left + mContentInset.right > b.width() || alwaysBounceHorizontal;
    const bool canY = mContentSize.height + mContentInset.top + mContentInset.bottom > b.height() || alwaysBounceVertical;
    // Ten points along an axis that can move: with content that only scrolls vertically, (30, 4)
    // is no drag.
    return (canX && std::fabs(delta.x) >= 10) || (canY && std::fabs(delta.y) >= 10);
}

void ScrollView::stopScrollingForToolkit() {
    if (mMoveTimer) {
        mMoveTimer->invalidate();
        mMoveTimer.reset();
        // Remembered because the flag is cleared before the callback; a stopped deceleration is
        // reported, a stopped offset animation isn't.
        const bool wasDecel = mDecelerating;
        mDecelerating = false;
        mAnimatingOffset = false;
        if (wasDecel) {
            if (auto d = delegate.lock()) d->scrollViewDidEndDecelerating(*this);
        }
    }
}

void ScrollView::beginDragForToolkit() {
    stopScrollingForToolkit();
    mTracking = true;
    mDragging = true;
    core::RunLoop::main().setTracking(true);
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragForToolkit(Point delta) {
    const Rect b = bounds();
    const bool canX = mContentSize.width + mContentInset.left + mContentInset.right > b.width() || alwaysBounceHorizontal;
    const bool canY = mContentSize.height + mContentInset.top + mContentInset.bottom > b.height() || alwaysBounceVertical;
    Point o = b.origin;
    Point mn = minimumOffset(), mx = maximumOffset();
    auto axis = [&](double& v, double d, double lo, double hi) {
        // d is the finger's step since the last call; the content follows the finger, so the
        // offset goes the other way.
        double nv = v - d;
        if (nv < lo || nv > hi) {
            // Pulling further out moves at half speed and coming back at full: from 10 with a
            // limit of 0, a step of 30 gives 10 - 15 = -5, and then -4 gives -1.
            if (!bounces) nv = std::clamp(nv, lo, hi);
            else if ((v - d < lo && d > 0) || (v - d > hi && d < 0)) nv = v - d / 2;  // rubber band
        }
        v = nv;
    };
    if (canX) axis(o.x, delta.x, mn.x, mx.x);
    if (canY) axis(o.y, delta.y, mn.y, mx.y);
    setContentOffset(o);
}

void ScrollView::endDragForToolkit(Point velocity) {
    mTracking = false;
    mDragging = false;
    core::RunLoop::main().setTracking(false);
    const Rect b = bounds();
    Point o = b.origin;
    Point mn = minimumOffset(), mx = maximumOffset();
    Point target = o;
    double duration = 0.4;
    if (pagingEnabled) {
        auto page = [&](double off, double size, double v, double lo, double hi) {
            if (size <= 0) return off;
            // The nearest page unless the finger was quick: at 350 with 320-point pages a slow
            // release goes to 320, a speed of -300 goes on to 640 and 300 goes back to 320.
            double p = std::round(off / size);
            if (v < -200) p = std::ceil(off / size);
            else if (v > 200) p = std::floor(off / size);
            return std::clamp(p * size, lo, hi);
        };
        target.x = page(o.x, b.width(), velocity.x, mn.x, mx.x);
        target.y = page(o.y, b.height(), velocity.y, mn.y, mx.y);
        duration = 0.3;
    } else {
        // The finger's speed carries the content on for a while, then it stops at an edge.
        target.x = o.x - velocity.x * 0.35;
        target.y = o.y - velocity.y * 0.35;
        const bool canX = mContentSize.width + mContentInset.left + mContentInset.right > b.width();
        const bool canY = mContentSize.height + mContentInset.top + mContentInset.bottom > b.height();
        if (!canX) target.x = std::clamp(o.x, mn.x, mx.x);
        if (!canY) target.y = std::clamp(o.y, mn.y, mx.y);
        // After a pull past an edge this makes the edge the target, which springs the content
        // back.
        target.x = std::clamp(target.x, mn.x, mx.x);
        target.y = std::clamp(target.y, mn.y, mx.y);
        if (std::fabs(velocity.x) < 50 && std::fabs(velocity.y) < 50) duration = 0.3;
    }
    const bool willDecelerate = std::fabs(target.x - o.x) > 0.5 || std::fabs(target.y - o.y) > 0.5;
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->scrollViewDidEndDragging(*this, willDecelerate);
    if (!willDecelerate) {
        if (target != o) setContentOffset(target);
        return;
    }
    if (auto d = delegate.lock()) d->scrollViewWillBeginDecelerating(*this);
    startMove(target, duration, true);
}

void ScrollView::startMove(Point target, double duration, bool decelerating) {
    if (mMoveTimer) mMoveTimer->invalidate();
    mMoveFrom = contentOffset();
    mMoveTo = target;
    mMoveStart = core::Clock::nowTime();
    mMoveDuration = duration;
    mDecelerating = decelerating;
    mAnimatingOffset = !decelerating;
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    // The view holds the timer, so a strong capture would keep the view alive for as long as the
    // timer repeats.
    mMoveTimer = core::Timer::scheduled(1.0 / 60, true, [weak] {
        if (auto s = weak.lock()) s->step();
    }, core::RunLoop::Mode::Common);
    Renderer::markDirty();
}

void ScrollView::step() {
    // Progress comes from the clock, not from counted ticks, so a late tick catches up; the floor
    // of 1e-6 avoids dividing by zero.
    const double t = std::chrono::duration<double>(core::Clock::nowTime() - mMoveStart).count() / std::max(1e-6, mMoveDuration);
    if (t >= 1) {
        finishMove();
        return;
    }
    // Fast at first, then slowing: half the time covers 0.75 of the way.
    const double e = 1 - (1 - t) * (1 - t);
    setContentOffset({mMoveFrom.x + (mMoveTo.x - mMoveFrom.x) * e, mMoveFrom.y + (mMoveTo.y - mMoveFrom.y) * e});
}

void ScrollView::finishMove() {
    if (mMoveTimer) { mMoveTimer->invalidate(); mMoveTimer.reset(); }
    setContentOffset(mMoveTo);
    auto keep = shared_from_this();
    if (mDecelerating) {
        // Cleared before the callback, so a delegate that starts a new move there doesn't have its
        // flag wiped.
        mDecelerating = false;
        if (auto d = delegate.lock()) d->scrollViewDidEndDecelerating(*this);
    } else if (mAnimatingOffset) {
        mAnimatingOffset = false;
        if (auto d = delegate.lock()) d->scrollViewDidEndScrollingAnimation(*this);
    }
}

void ScrollView::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
}

}  // namespace ui
