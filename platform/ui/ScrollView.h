#pragma once
// ui::ScrollView: a view whose bounds origin is the content offset over a content size, moved
// by dragging (with bouncing past the edges, paging, deceleration) or by setContentOffset.
//
// Delegate calls follow the phone toolkit: willBeginDragging, didScroll on every offset change,
// didEndDragging(willDecelerate), willBeginDecelerating, didEndDecelerating,
// didEndScrollingAnimation after an animated setContentOffset, and the zoom calls.
//
// Zoom: when the delegate names a view for zooming and maximumZoomScale is above
// minimumZoomScale, two fingers pinch the content: willBeginZooming, then didZoom at every step
// (the zoomed view is scaled about its origin, the content size follows it, and the content
// point between the fingers stays between them), then didEndZooming with the scale. The scale
// stays within the limits. setZoomScale and zoomToRect do the same in one step.
//
// Scroll indicators: thin bars along the right and bottom edges, drawn over the content, whose
// length is the visible part of the content and whose place is the offset's (shorter while the
// content bounces past an edge). They show, for each axis that can scroll and whose shows...
// flag is set, while a finger drags, the content decelerates, an offset animates or a zoom
// runs, and for kIndicatorLinger seconds after, or for a second after flashScrollIndicators().
// While a finger drags, the main run loop is in tracking mode (default-mode delayed calls
// wait). Deceleration and animated offsets run on core::Clock. The delegate is held weakly.
#include <memory>

#include "platform/foundation/Timer.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& sv) {}
    virtual void scrollViewWillBeginDragging(ScrollView& sv) {}
    virtual void scrollViewDidEndDragging(ScrollView& sv, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& sv) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& sv) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& sv) {}
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView& sv) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView& sv, View* view) {}
    virtual void scrollViewDidZoom(ScrollView& sv) {}
    virtual void scrollViewDidEndZooming(ScrollView& sv, View* view, double scale) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView& sv) { return true; }
};

class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = Rect());
    ~ScrollView() override;
    static std::shared_ptr<ScrollView> create(Rect frame = Rect()) { return make<ScrollView>(frame); }
    std::string className() const override { return "ScrollView"; }
    // contentOffset, contentSize and zoomScale.
    void addToDump(core::Value& v) const override;

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p);
    void setContentOffset(Point p, bool animated);
    Size contentSize() const { return mContentSize; }
    void setContentSize(Size s) { mContentSize = s; setNeedsLayout(); }
    EdgeInsets contentInset() const { return mContentInset; }
    void setContentInset(EdgeInsets i) { mContentInset = i; }
    void scrollRectToVisible(Rect r, bool animated);

    std::weak_ptr<ScrollViewDelegate> delegate;
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& d) { delegate = d; }
    bool scrollEnabled = true;
    bool pagingEnabled = false;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    bool scrollsToTop = true;
    bool directionalLockEnabled = false;
    bool delaysContentTouches = true;
    bool canCancelContentTouches = true;
    double decelerationRate = 0.998;

    // ---- indicators ----
    enum class IndicatorStyle { Default, Black, White };
    IndicatorStyle indicatorStyle = IndicatorStyle::Default;
    static constexpr double kIndicatorThickness = 3;
    static constexpr double kIndicatorInset = 2.5;
    static constexpr double kIndicatorMinLength = 12;
    static constexpr double kIndicatorLinger = 0.5;
    void flashScrollIndicators();
    bool areIndicatorsShowing() const;
    // The bars where they would be drawn now (bounds coordinates); empty when not shown.
    Rect verticalIndicatorFrame() const;
    Rect horizontalIndicatorFrame() const;
    void drawOverlay(gfx::Canvas& canvas, Rect rect) override;

    bool isTracking() const { return mTracking; }
    bool isDragging() const { return mDragging; }
    bool isDecelerating() const { return mDecelerating; }

    // ---- zoom ----
    double zoomScale() const { return mZoomScale; }
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale = 1.0;
    double maximumZoomScale = 1.0;
    void zoomToRect(Rect r, bool animated);
    bool isZooming() const { return mZooming; }
    bool bouncesZoom = true;
    // Whether two fingers zoom it now (a zoom view and room between the limits).
    bool canZoomForToolkit();

    // The offsets the content may rest at (insets included).
    Point minimumOffset() const;
    Point maximumOffset() const;

    // ---- toolkit side (the window's drag routing) ----
    bool canDragForToolkit(Point delta) const;
    void beginDragForToolkit();
    void dragForToolkit(Point delta);
    void endDragForToolkit(Point velocity);
    // Stops deceleration or an offset animation at the current place (a finger came down).
    void stopScrollingForToolkit();
    // A pinch: factor is the fingers' distance over their distance at the start; anchor is the
    // point between them in this view's coordinates (its bounds, offset included).
    void beginZoomForToolkit();
    void zoomForToolkit(double factor, Point anchor);
    void endZoomForToolkit();

protected:
    void setBounds(Rect b) override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    virtual void didScroll();

private:
    void startMove(Point target, double duration, bool decelerating);
    void step();
    void finishMove();
    // Scales the zoom view, keeping the content point under anchor (bounds coordinates) there.
    void applyZoom(double scale, const View* zoomView, const Point* anchor);

    Size mContentSize;
    EdgeInsets mContentInset;
    bool mTracking = false;
    bool mDragging = false;
    bool mDecelerating = false;
    bool mAnimatingOffset = false;
    double mZoomScale = 1.0;
    bool mZooming = false;
    double mZoomStart = 1.0;
    Point mMoveFrom, mMoveTo;
    core::TimePoint mMoveStart;
    double mMoveDuration = 0;
    std::shared_ptr<core::Timer> mMoveTimer;
    bool mSettingOffset = false;
    void showIndicatorsFor(double seconds);
    bool verticalIndicatorSpanEmpty() const;
    bool horizontalIndicatorSpanEmpty() const;
    core::TimePoint mIndicatorsUntil{};
};

}  // namespace ui
