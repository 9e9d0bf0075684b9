#pragma once
// ui::View: one node of the view tree (the phone toolkit's view), in points.
//
// Geometry follows the phone toolkit: frame is the view's box in its superview, derived from
// center, bounds size and transform (the transform turns and scales about the center); setting
// frame under a transform keeps the transform and picks the center and bounds size whose turned
// box is that frame. bounds.origin is the offset of the view's own coordinates (a scroll view's
// content offset). Setters of frame, bounds, center, alpha and transform inside an animation
// block (ui::Animation) take their new value at once; only drawing moves gradually.
//
// Ownership: a superview owns its subviews (shared_ptr); a subview knows its superview weakly.
// Create views with ui::make<T>(...) or T::create(...) so that shared_from_this works.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Transform3D.h"
#include "platform/ui/Geometry.h"

namespace gfx {
class Canvas;
}

namespace ui {

class Window;
class ViewController;
class GestureRecognizer;
class Layer;
class View;
using ViewPtr = std::shared_ptr<View>;

template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args) {
    auto v = std::make_shared<T>(std::forward<Args>(args)...);
    v->didCreate();
    return v;
}

// Autoresizing: which margins and sizes follow the superview's bounds when it changes size.
enum Autoresizing : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center, Top, Left };

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// One finger on the glass. location is in window coordinates.
struct Touch {
    Point location;
    Point previousLocation;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    std::weak_ptr<View> view;  // the view the touch began in
    Point locationInView(const View* v) const;
    Point previousLocationInView(const View* v) const;
};

class View : public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = Rect());
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    static std::shared_ptr<View> create(Rect frame = Rect()) { return make<View>(frame); }
    // Runs after construction, once the object is owned by a shared_ptr (subclasses build here).
    virtual void didCreate() {}
    // The class name shown in dumps ("View", "Label", ...).
    virtual std::string className() const { return "View"; }

    // ---- geometry (model values) ----
    Rect frame() const;
    virtual void setFrame(Rect frame);
    Rect bounds() const { return mBounds; }
    virtual void setBounds(Rect bounds);
    Point center() const { return mCenter; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return mTransform; }
    void setTransform(const AffineTransform& t);

    // A 3D turn of the view's layer about its center (the phone toolkit's layer transform), drawn
    // through its 2D fit; applied after transform. A view whose back faces the viewer is not
    // drawn unless doubleSided. Not animated implicitly: drive it with Animation::animateValue.
    const gfx::Transform3D& transform3D() const { return mTransform3D; }
    void setTransform3D(const gfx::Transform3D& t) { mTransform3D = t; setNeedsDisplay(); }
    // transform3D as drawn now: a "transform" animation of the view's layer, else the model.
    gfx::Transform3D presentationTransform3D() const;
    // The view's layer (ui/Layer.h), made on first use: its sublayers are drawn over the view
    // and its subviews, and its animations of "transform" move transform3D on screen.
    std::shared_ptr<Layer> layer();
    bool hasLayerForToolkit() const { return mLayer != nullptr; }
    const std::shared_ptr<Layer>& layerForToolkit() const { return mLayer; }
    bool doubleSided = true;

    double alpha() const { return mAlpha; }
    void setAlpha(double alpha);
    bool isHidden() const { return mHidden; }
    void setHidden(bool hidden);
    int tag() const { return mTag; }
    void setTag(int tag) { mTag = tag; }
    const Color& backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const Color& c);
    bool clipsToBounds() const { return mClipsToBounds; }
    void setClipsToBounds(bool clips) { mClipsToBounds = clips; setNeedsDisplay(); }
    double cornerRadius() const { return mCornerRadius; }
    void setCornerRadius(double r) { mCornerRadius = r; setNeedsDisplay(); }
    Color borderColor() const { return mBorderColor; }
    double borderWidth() const { return mBorderWidth; }
    void setBorder(const Color& c, double width) { mBorderColor = c; mBorderWidth = width; setNeedsDisplay(); }
    bool isUserInteractionEnabled() const { return mUserInteractionEnabled; }
    void setUserInteractionEnabled(bool e) { mUserInteractionEnabled = e; }
    bool isMultipleTouchEnabled() const { return mMultipleTouch; }
    void setMultipleTouchEnabled(bool e) { mMultipleTouch = e; }
    bool isExclusiveTouch() const { return mExclusiveTouch; }
    void setExclusiveTouch(bool e) { mExclusiveTouch = e; }
    unsigned autoresizingMask() const { return mAutoresizingMask; }
    void setAutoresizingMask(unsigned m) { mAutoresizingMask = m; }
    bool autoresizesSubviews() const { return mAutoresizesSubviews; }
    void setAutoresizesSubviews(bool a) { mAutoresizesSubviews = a; }
    ContentMode contentMode() const { return mContentMode; }
    void setContentMode(ContentMode m) { mContentMode = m; setNeedsDisplay(); }
    bool isOpaque() const { return mOpaque; }
    void setOpaque(bool o) { mOpaque = o; }

    // ---- presentation values (what is on screen now, mid-animation) ----
    Rect presentationBounds() const;
    Point presentationCenter() const;
    AffineTransform presentationTransform() const;
    double presentationAlpha() const;
    Rect presentationFrame() const;
    bool isAnimating() const;
    // Drops running animations of this view (presentation jumps to the model).
    void removeAllAnimations();

    // ---- tree ----
    std::shared_ptr<View> superview() const { return mSuperview.lock(); }
    const std::vector<ViewPtr>& subviews() const { return mSubviews; }
    void addSubview(const ViewPtr& v);
    void insertSubview(const ViewPtr& v, size_t index);
    void insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling);
    void insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling);
    void bringSubviewToFront(const ViewPtr& v);
    void sendSubviewToBack(const ViewPtr& v);
    void exchangeSubviews(size_t i, size_t j);
    void removeFromSuperview();
    bool isDescendantOf(const View* v) const;
    // This view when its tag matches, else the first match depth-first in subview order.
    ViewPtr viewWithTag(int tag);
    Window* window() const;
    ViewPtr self() { return shared_from_this(); }

    // ---- coordinates ----
    // A point in this view's coordinates to the superview's, and back.
    Point convertToSuperview(Point p) const;
    Point convertFromSuperview(Point p) const;
    // to/from nullptr means window coordinates (the root of the tree).
    Point convertPointTo(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRectTo(Rect r, const View* to) const;
    Rect convertRectFrom(Rect r, const View* from) const;

    // ---- hit testing ----
    // The deepest visible, touchable view under p (p in this view's coordinates), front to back.
    // A hidden view, one with alpha below 0.01, or one that takes no touches passes them on,
    // with its whole subtree. A subview that lies outside its superview's bounds gets no
    // touches there (whether or not the superview clips its drawing).
    virtual ViewPtr hitTest(Point p);
    virtual bool pointInside(Point p) const;

    // ---- layout ----
    void setNeedsLayout() { mNeedsLayout = true; setNeedsDisplay(); }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size s) const { return bounds().size; }
    void sizeToFit();

    // ---- drawing ----
    // Content drawn over the background and under the subviews, in the view's coordinates.
    virtual void draw(gfx::Canvas& canvas, Rect rect);
    // Drawn over the subviews (a scroll view's indicators), in the view's coordinates.
    virtual void drawOverlay(gfx::Canvas& canvas, Rect rect) {}
    // A custom draw hook (the phone toolkit's drawRect: override) for views built without a subclass.
    std::function<void(gfx::Canvas&, Rect)> drawHook;
    void setNeedsDisplay();
    // Whether nothing of this view and its subtree shows outside its frame (the renderer skips
    // views that lie outside the clip).
    virtual bool drawsOnlyInsideFrame() const { return mClipsToBounds || mSubviews.empty(); }

    // ---- touches (window coordinates in Touch; locationInView converts) ----
    // By default a view passes its touches up to its superview (the responder chain).
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);
    // Optional handlers for views built without a subclass (called by the defaults above).
    std::function<void(const std::vector<Touch>&)> onTouchesBegan, onTouchesMoved, onTouchesEnded, onTouchesCancelled;

    // ---- responders ----
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    // Called by the window as the focus moves; returning false refuses the move.
    virtual bool becomeFirstResponderHook() { return true; }
    virtual bool resignFirstResponderHook() { return true; }
    // Whether the on-screen keyboard comes up while this view is first responder.
    virtual bool takesKeyboard() const { return false; }
    // Text typed on the keyboard while this view is first responder.
    virtual void insertText(const std::string& text) {}
    virtual void deleteBackward() {}

    // ---- gestures ----
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return mGestures; }

    // ---- transitions (the phone toolkit's layer transition: "push from the top") ----
    enum class TransitionType { Fade, Push, MoveIn, Reveal };
    enum class TransitionSubtype { FromRight, FromLeft, FromTop, FromBottom };
    // The view's current look slides (or fades) out while its new look comes in over duration.
    void addTransition(TransitionType type, TransitionSubtype subtype, double duration,
                       std::function<void()> didStop = nullptr);

    // ---- the controller whose view this is ----
    std::shared_ptr<ViewController> viewController() const { return mViewController.lock(); }

    // ---- hooks ----
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* v) {}
    virtual void willRemoveSubview(View* v) {}

    // ---- dumps (headless host, tests) ----
    virtual std::string textForDump() const { return {}; }
    virtual std::string pictureForDump() const { return {}; }
    virtual bool enabledForDump() const { return true; }
    virtual bool selectedForDump() const { return false; }
    // Further fields a class adds to its dump (a scroll view's offset).
    virtual void addToDump(core::Value& v) const {}
    core::Value dump() const;

    // Animation bookkeeping (ui::Animation).
    struct PropAnim;
    std::vector<std::shared_ptr<PropAnim>>& animationsForToolkit() { return mAnims; }
    struct ActiveTransition;
    std::shared_ptr<ActiveTransition>& transitionForToolkit() { return mTransition; }

protected:
    virtual void boundsSizeDidChange(Size oldSize);
    void resizeSubviews(Size oldSize);

private:
    friend class ViewController;
    friend class Window;
    void attach(const ViewPtr& v, size_t index);
    void detachFromSuperview();
    void windowWillChange(Window* oldWindow, Window* newWindow);
    void windowDidChange(Window* oldWindow, Window* newWindow);
    void autoresize(Size oldSuper, Size newSuper);

    Point mCenter;
    Rect mBounds;
    AffineTransform mTransform;
    gfx::Transform3D mTransform3D;
    double mAlpha = 1.0;
    bool mHidden = false;
    int mTag = 0;
    Color mBackgroundColor;
    bool mClipsToBounds = false;
    double mCornerRadius = 0;
    Color mBorderColor;
    double mBorderWidth = 0;
    bool mUserInteractionEnabled = true;
    bool mMultipleTouch = false;
    bool mExclusiveTouch = false;
    unsigned mAutoresizingMask = AutoresizingNone;
    bool mAutoresizesSubviews = true;
    ContentMode mContentMode = ContentMode::ScaleToFill;
    bool mOpaque = true;
    bool mNeedsLayout = true;
    std::weak_ptr<View> mSuperview;
    std::vector<ViewPtr> mSubviews;
    std::vector<std::shared_ptr<GestureRecognizer>> mGestures;
    std::weak_ptr<ViewController> mViewController;
    std::vector<std::shared_ptr<PropAnim>> mAnims;
    std::shared_ptr<ActiveTransition> mTransition;
    std::shared_ptr<Layer> mLayer;
};

}  // namespace ui
