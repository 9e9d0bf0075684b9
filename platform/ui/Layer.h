#pragma once
// ui::Layer: the phone toolkit's layer model for screens that fold, turn and fly views in 3D:
// a tree of layers with bounds, position, anchor point, a 3D transform applied about the anchor
// point, a sublayer transform applied to the sublayers about the layer's anchor point, opacity,
// contents (a picture) and a background. ui::TransformLayer is the layer that keeps its
// sublayers in 3D; ui::BasicAnimation moves one key path ("transform" or "opacity") of a layer
// from one value to another on core::Clock; ui::LayerTransaction groups changes.
//
// Every view has a layer (View::layer()): its bounds, position, transform, opacity and hidden
// are the view's bounds, center, transform3D, alpha and hidden, and its sublayers are drawn
// over the view and its subviews. A layer made with create() stands alone until added to
// another. Changes take effect at once (there are no implicit animations, so a transaction that
// disables actions changes nothing about timing); explicit animations are sampled when a frame
// is drawn and read back with presentationTransform() and presentationOpacity().
//
// Drawing is flat: each layer is drawn through the 2D fit of its full 3D transform (perspective
// included in the fit), and a layer whose back faces the viewer draws no content unless it is
// double-sided. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/Transform3D.h"
#include "platform/ui/Geometry.h"

namespace gfx {
class Canvas;
}

namespace ui {

class View;
class Layer;
class BasicAnimation;

using LayerPtr = std::shared_ptr<Layer>;

// The value of an animated key path: a number (opacity) or a transform.
using AnimationValue = std::variant<double, gfx::Transform3D>;

enum class MediaTiming { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };
// What an animation shows outside its active time: nothing (Removed), its end value after it
// (Forwards), its start value before it (Backwards), or both.
enum class FillMode { Removed, Forwards, Backwards, Both };

class LayerAnimationDelegate {
public:
    virtual ~LayerAnimationDelegate() = default;
    virtual void animationDidStart(BasicAnimation& anim) {}
    // finished is false when the animation was removed or replaced before its end.
    virtual void animationDidStop(BasicAnimation& anim, bool finished) {}
};

// One key path moved from fromValue to toValue. A layer keeps a copy of the animation it is
// given, as on the phone, so changing the original after adding it changes nothing.
class BasicAnimation {
public:
    static std::shared_ptr<BasicAnimation> animationWithKeyPath(const std::string& keyPath);
    std::string keyPath;
    std::optional<AnimationValue> fromValue;  // none: the layer's present value when added
    std::optional<AnimationValue> toValue;    // none: the layer's model value
    double duration = 0.25;
    // Seconds on the layer clock (Layer::currentTime()); 0 starts at once when added.
    double beginTime = 0;
    MediaTiming timing = MediaTiming::Default;
    bool removedOnCompletion = true;
    FillMode fillMode = FillMode::Removed;
    std::weak_ptr<LayerAnimationDelegate> delegate;
    // Set when added: the key it was added under.
    std::string key;

    // The value at a time (seconds on the layer clock), or none outside the time it shows.
    std::optional<AnimationValue> valueAt(double time) const;
    double endTime() const { return beginTime + duration; }
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static LayerPtr create();
    virtual ~Layer();
    virtual std::string className() const { return "Layer"; }
    // Whether its sublayers stay in 3D (drawn alike here; it draws no content of its own).
    virtual bool isTransformLayer() const { return false; }

    // ---- geometry and look (for a view's layer these are the view's) ----
    Rect bounds() const;
    void setBounds(Rect b);
    Point position() const;
    void setPosition(Point p);
    Point anchorPoint() const { return mAnchorPoint; }
    void setAnchorPoint(Point p);
    // The box of bounds placed at position by the anchor point (the transform left out).
    Rect frame() const;
    void setFrame(Rect f);
    gfx::Transform3D transform() const;
    void setTransform(const gfx::Transform3D& t);
    const gfx::Transform3D& sublayerTransform() const { return mSublayerTransform; }
    void setSublayerTransform(const gfx::Transform3D& t);
    double opacity() const;
    void setOpacity(double o);
    bool isHidden() const;
    void setHidden(bool h);
    bool doubleSided = true;
    bool masksToBounds = false;
    Color backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const Color& c);
    PicturePtr contents() const { return mContents; }
    void setContents(PicturePtr p);
    std::string name;

    // ---- tree ----
    const std::vector<LayerPtr>& sublayers() const { return mSublayers; }
    void addSublayer(const LayerPtr& l);
    void insertSublayer(const LayerPtr& l, size_t index);
    void removeFromSuperlayer();
    Layer* superlayer() const { return mSuperlayer; }
    // The view whose layer this is (nullptr for a layer of its own).
    View* view() const { return mView; }

    // ---- animations ----
    // Adds a copy under key (an empty key gets a fresh one); a running animation of the same key
    // is removed first and hears animationDidStop(false).
    void addAnimation(const std::shared_ptr<BasicAnimation>& anim, const std::string& key);
    std::shared_ptr<BasicAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // The values on screen now: the newest animation of the key path that shows a value, else
    // the model value.
    gfx::Transform3D presentationTransform() const;
    double presentationOpacity() const;
    bool hasAnimations() const { return !mAnimations.empty(); }

    // Seconds on core::Clock (the layers' media time).
    static double currentTime();

    // ---- toolkit side ----
    static LayerPtr forViewForToolkit(View* v);
    void detachViewForToolkit() { mView = nullptr; }
    // Draws the sublayers of this layer; parent maps this layer's bounds coordinates to the
    // canvas's present coordinates.
    void drawSublayers(gfx::Canvas& canvas, const gfx::Transform3D& parent) const;

protected:
    Layer() = default;

private:
    void draw(gfx::Canvas& canvas, const gfx::Transform3D& parentSpace) const;
    void animationEnded(const std::string& key, const BasicAnimation* anim);
    void stopRedrawing(const BasicAnimation* anim);
    std::optional<AnimationValue> presentationValue(const std::string& keyPath) const;

    View* mView = nullptr;
    Rect mBounds;
    Point mPosition;
    Point mAnchorPoint{0.5, 0.5};
    gfx::Transform3D mTransform;
    gfx::Transform3D mSublayerTransform;
    double mOpacity = 1;
    bool mHidden = false;
    Color mBackgroundColor;
    PicturePtr mContents;
    std::vector<LayerPtr> mSublayers;
    Layer* mSuperlayer = nullptr;
    // In the order added; the key of each.
    std::vector<std::pair<std::string, std::shared_ptr<BasicAnimation>>> mAnimations;
    unsigned mNextKey = 1;
    // Animations still inside their time, for which the screen keeps being redrawn.
    std::vector<const BasicAnimation*> mRedrawing;
};

class TransformLayer : public Layer {
public:
    static std::shared_ptr<TransformLayer> create();
    std::string className() const override { return "TransformLayer"; }
    bool isTransformLayer() const override { return true; }
};

// The phone toolkit's transaction: groups layer changes. Actions (implicit animations) do not
// exist here, so disabling them and setting a duration are kept only to be read back.
class LayerTransaction {
public:
    static void begin();
    static void commit();
    static void setDisableActions(bool disable);
    static bool disableActions();
    static void setAnimationDuration(double seconds);
    static double animationDuration();
};

// Interpolates two transforms as the toolkit does for "transform": translation, scale and
// perspective move linearly, the turn moves along the shortest arc between the two rotations.
gfx::Transform3D interpolateTransform(const gfx::Transform3D& from, const gfx::Transform3D& to, double t);

}  // namespace ui
