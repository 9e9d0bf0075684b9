/*
 * Keeps a tree of layers with their animations and paints it through flattened 3D transforms.
 * addAnimation stores a completed copy and posts two tasks on the main run loop, one reporting the
 * start and one leading to animationEnded. Nothing is stepped in between: draw samples the
 * animations at the current time through the presentation methods. Animations do not write the
 * model values, so a layer shows those again once an animation is gone. Each entry of mRedrawing
 * stands for one open Renderer::beginContinuousRedraw, which stopRedrawing or the destructor must
 * close exactly once.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// A rotation as a unit quaternion with w as the scalar part. q and -q mean the same turn, which
// slerp relies on.
struct Quat {
    double w, x, y, z;
};

// Expects perpendicular unit rows with determinant +1. The branches pick a component that is not
// near zero to divide by. A half turn about z has the diagonal (-1, -1, 1) and trace -1, so the
// last branch runs: s is 4 and q is (0, 0, 0, 1). The first formula would divide by zero there.
Quat quatFromRows(const double r[3][3]) {
    const double tr = r[0][0] + r[1][1] + r[2][2];
    Quat q{};
    if (tr > 0) {
        const double s = std::sqrt(tr + 1.0) * 2;
        q = {0.25 * s, (r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q = {(r[2][1] - r[1][2]) / s, 0.25 * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q = {(r[0][2] - r[2][0]) / s, (r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s};
    } else {
        const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q = {(r[1][0] - r[0][1]) / s, (r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s};
    }
    return q;
}

// The inverse of quatFromRows. It holds for unit quaternions only, which is why slerp normalizes
// its result.
void rowsFromQuat(const Quat& q, double r[3][3]) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    r[0][0] = 1 - 2 * (y * y + z * z); r[0][1] = 2 * (x * y - z * w);     r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w);     r[1][1] = 1 - 2 * (x * x + z * z); r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w);     r[2][1] = 2 * (y * z + x * w);     r[2][2] = 1 - 2 * (x * x + y * y);
}

Quat slerp(Quat a, Quat b, double t) {
    double dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // Of the two signs for the same turn, the nearer one is taken; without this the turn could go
    // the long way round.
    if (dot < 0) {
        b = {-b.w, -b.x, -b.y, -b.z};
        dot = -dot;
    }
    double ka = 1 - t, kb = t;
    // For nearly equal rotations sin(th) approaches zero, so the plain linear weights stay.
    // Otherwise, halfway from no turn to 90 degrees about z, th is 45 degrees, both weights are
    // about 0.541 and w becomes 0.924, the cosine of 22.5 degrees: a turn of 45.
    if (dot < 0.9995) {
        const double th = std::acos(std::clamp(dot, -1.0, 1.0));
        ka = std::sin((1 - t) * th) / std::sin(th);
        kb = std::sin(t * th) / std::sin(th);
    }
    Quat q{ka * a.w + kb * b.w, ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z};
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n > 0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
    return q;
}

// Holds what cannot be interpolated entry by entry. Translation and the bottom row are not here,
// because interpolateTransform reads them straight from the matrices.
struct Parts {
    double scale[3];
    Quat rotation;
};

// Splits the upper 3x3 into row lengths and a rotation, so that row i is scale[i] times row i of
// the rotation. Rows are taken to be perpendicular; shear has no place in the result.
Parts decompose(const gfx::Transform3D& m) {
    Parts p{};
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        const double len = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
        p.scale[i] = len;
        // A row of zero length has no direction to keep, so it takes the identity's row while its
        // scale stays 0, avoiding a division by zero.
        for (int j = 0; j < 3; ++j) r[i][j] = len > 1e-12 ? m.m[i][j] / len : (i == j ? 1 : 0);
    }
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    // A mirrored matrix is no rotation, so the mirroring moves into the first scale. The diagonal
    // (1, -1, 1) becomes scale (-1, 1, 1) with rotation rows (-1, -1, 1), a half turn about z;
    // multiplied together they give the original again.
    if (det < 0) {
        p.scale[0] = -p.scale[0];
        for (int j = 0; j < 3; ++j) r[0][j] = -r[0][j];
    }
    p.rotation = quatFromRows(r);
    return p;
}

double timingCurve(MediaTiming t, double x) {
    switch (t) {
        case MediaTiming::Linear: return x;
        case MediaTiming::EaseIn: return Animation::ease(AnimationCurve::EaseIn, x);
        case MediaTiming::EaseOut: return Animation::ease(AnimationCurve::EaseOut, x);
        case MediaTiming::EaseInEaseOut:
        case MediaTiming::Default: return Animation::ease(AnimationCurve::EaseInOut, x);
    }
    return x;
}

// Shared by the whole process, not kept per layer. A value set outside a transaction stays until
// the next outermost commit.
bool gDisableActions = false;
double gTransactionDuration = 0.25;
int gTransactionDepth = 0;

}  // namespace

gfx::Transform3D interpolateTransform(const gfx::Transform3D& a, const gfx::Transform3D& b, double t) {
    // The ends return the inputs untouched, so no rounding from splitting and rebuilding shows
    // there, and a t outside 0 to 1 is held at the nearer end.
    if (t <= 0) return a;
    if (t >= 1) return b;
    const Parts pa = decompose(a), pb = decompose(b);
    double r[3][3];
    rowsFromQuat(slerp(pa.rotation, pb.rotation, t), r);
    gfx::Transform3D out;
    for (int i = 0; i < 3; ++i) {
        const double s = pa.scale[i] + (pb.scale[i] - pa.scale[i]) * t;
        for (int j = 0; j < 3; ++j) out.m[i][j] = r[i][j] * s;
        out.m[i][3] = a.m[i][3] + (b.m[i][3] - a.m[i][3]) * t;
    }
    for (int j = 0; j < 4; ++j) out.m[3][j] = a.m[3][j] + (b.m[3][j] - a.m[3][j]) * t;
    return out;
}

// ---- BasicAnimation ----

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<BasicAnimation>();
    a->keyPath = keyPath;
    return a;
}

// Finds the progress x from 0 to 1, bends it by the timing curve and mixes the two values. With
// beginTime 10 and duration 2, time 11 gives x = 0.5. None tells presentationValue to look
// further, at an older animation or the model value.
std::optional<AnimationValue> BasicAnimation::valueAt(double time) const {
    if (!fromValue || !toValue) return std::nullopt;
    double x;
    if (time < beginTime) {
        if (fillMode != FillMode::Backwards && fillMode != FillMode::Both) return std::nullopt;
        x = 0;
    } else if (time >= endTime()) {
        if (fillMode != FillMode::Forwards && fillMode != FillMode::Both) return std::nullopt;
        x = 1;
    } else {
        x = duration > 0 ? (time - beginTime) / duration : 1;
    }
    const double e = timingCurve(timing, x);
    // Both values must be of the same kind; a number paired with a transform yields none.
    if (auto* f = std::get_if<double>(&*fromValue)) {
        const double* to = std::get_if<double>(&*toValue);
        if (!to) return std::nullopt;
        return *f + (*to - *f) * e;
    }
    const auto* f = std::get_if<gfx::Transform3D>(&*fromValue);
    const auto* to = std::get_if<gfx::Transform3D>(&*toValue);
    if (!f || !to) return std::nullopt;
    return interpolateTransform(*f, *to, e);
}

// ---- Layer ----

LayerPtr Layer::create() { return LayerPtr(new Layer()); }

std::shared_ptr<TransformLayer> TransformLayer::create() { return std::shared_ptr<TransformLayer>(new TransformLayer()); }

LayerPtr Layer::forViewForToolkit(View* v) {
    LayerPtr l(new Layer());
    // A plain pointer, so the view must be detached before it goes away. After that the getters
    // read the layer's own fields, which are not written while a view is attached.
    l->mView = v;
    return l;
}

// Sublayers may be held elsewhere and outlive this layer, so their plain back pointers are
// cleared. Redraw requests still open are closed one by one, and the posted tasks tagged with this
// layer are cancelled. Delegates hear nothing of animations that end this way.
Layer::~Layer() {
    for (auto& s : mSublayers) s->mSuperlayer = nullptr;
    for (size_t i = 0; i < mRedrawing.size(); ++i) Renderer::endContinuousRedraw();
    core::RunLoop::main().cancel(this);
}

double Layer::currentTime() {
    return std::chrono::duration<double>(core::Clock::nowTime().time_since_epoch()).count();
}

// Bounds, position, transform, opacity and hidden go to the view when there is one. Anchor point,
// sublayer transform, background and contents are stored here in both cases.
Rect Layer::bounds() const { return mView ? mView->bounds() : mBounds; }
void Layer::setBounds(Rect b) {
    if (mView) mView->setBounds(b);
    else mBounds = b;
    Renderer::markDirty();
}
Point Layer::position() const { return mView ? mView->center() : mPosition; }
void Layer::setPosition(Point p) {
    if (mView) mView->setCenter(p);
    else mPosition = p;
    Renderer::markDirty();
}
// Position stays put, so the frame moves: on a layer 100 wide, going from (0.5, 0.5) to (0, 0)
// shifts the left edge 50 to the right.
void Layer::setAnchorPoint(Point p) {
    mAnchorPoint = p;
    Renderer::markDirty();
}
Rect Layer::frame() const {
    const Rect b = bounds();
    const Point p = position();
    return Rect(p.x - mAnchorPoint.x * b.width(), p.y - mAnchorPoint.y * b.height(), b.width(), b.height());
}
// Undoes the arithmetic of frame() and keeps the bounds' origin. With a centred anchor, the frame
// (10, 20, 100, 50) gives position (60, 45).
void Layer::setFrame(Rect f) {
    Rect b = bounds();
    b.size = f.size;
    setBounds(b);
    setPosition({f.x() + mAnchorPoint.x * f.width(), f.y() + mAnchorPoint.y * f.height()});
}
gfx::Transform3D Layer::transform() const { return mView ? mView->transform3D() : mTransform; }
void Layer::setTransform(const gfx::Transform3D& t) {
    if (mView) mView->setTransform3D(t);
    else mTransform = t;
    Renderer::markDirty();
}
void Layer::setSublayerTransform(const gfx::Transform3D& t) {
    mSublayerTransform = t;
    Renderer::markDirty();
}
double Layer::opacity() const { return mView ? mView->alpha() : mOpacity; }
void Layer::setOpacity(double o) {
    if (mView) mView->setAlpha(o);
    else mOpacity = o;
    Renderer::markDirty();
}
bool Layer::isHidden() const { return mView ? mView->isHidden() : mHidden; }
void Layer::setHidden(bool h) {
    if (mView) mView->setHidden(h);
    else mHidden = h;
    Renderer::markDirty();
}
void Layer::setBackgroundColor(const Color& c) {
    mBackgroundColor = c;
    Renderer::markDirty();
}
void Layer::setContents(PicturePtr p) {
    mContents = std::move(p);
    Renderer::markDirty();
}

void Layer::addSublayer(const LayerPtr& l) { insertSublayer(l, mSublayers.size()); }

void Layer::insertSublayer(const LayerPtr& l, size_t index) {
    if (!l || l.get() == this) return;
    // Leaving the old superlayer drops its shared pointer; this one keeps the layer alive during
    // the move.
    auto keep = l;
    l->removeFromSuperlayer();
    // Clamped after the removal, because a move within the same superlayer shortens the list
    // first. Adding again one of three sublayers passes index 3, but only two remain, so it goes
    // in at 2, the end.
    index = std::min(index, mSublayers.size());
    mSublayers.insert(mSublayers.begin() + long(index), l);
    l->mSuperlayer = this;
    Renderer::markDirty();
}

void Layer::removeFromSuperlayer() {
    Layer* s = mSuperlayer;
    if (!s) return;
    // Cleared before the erase, which may release the last reference to this layer; no member may
    // be touched after that.
    mSuperlayer = nullptr;
    auto& v = s->mSublayers;
    v.erase(std::remove_if(v.begin(), v.end(), [this](const LayerPtr& p) { return p.get() == this; }), v.end());
    Renderer::markDirty();
}

void Layer::addAnimation(const std::shared_ptr<BasicAnimation>& original, const std::string& keyIn) {
    if (!original) return;
    auto anim = std::make_shared<BasicAnimation>(*original);
    const std::string key = keyIn.empty() ? "_anim" + std::to_string(mNextKey++) : keyIn;
    // Done before fromValue is filled in, so a replaced animation no longer counts as the present
    // value, and its delegate is told before the new one is stored.
    removeAnimationForKey(key);
    anim->key = key;
    const double now = currentTime();
    // A positive beginTime is kept even if it has passed. At time 100, one that began at 99 and
    // lasts 4 seconds starts a quarter of the way through and ends 3 seconds from now.
    if (anim->beginTime <= 0) anim->beginTime = now;
    // For a key path other than "opacity" or "transform" this stays empty. Such an animation shows
    // nothing, yet its start and stop are still reported.
    if (!anim->fromValue) anim->fromValue = presentationValue(anim->keyPath);
    if (!anim->toValue) {
        if (anim->keyPath == "opacity") anim->toValue = opacity();
        else anim->toValue = transform();
    }
    mAnimations.push_back({key, anim});
    mRedrawing.push_back(anim.get());
    Renderer::beginContinuousRedraw();
    Renderer::markDirty();
    std::weak_ptr<Layer> weak = weak_from_this();
    std::weak_ptr<BasicAnimation> weakAnim = anim;
    const auto delayStart = std::max(0.0, anim->beginTime - now);
    // The tasks hold weak pointers, so they do not prolong the life of a removed animation. If it
    // was removed before its start and nobody else holds it, no start is reported.
    core::RunLoop::main().postDelayed(delayStart, this, [weakAnim] {
        auto a = weakAnim.lock();
        if (!a) return;
        if (auto d = a->delegate.lock()) d->animationDidStart(*a);
    }, core::RunLoop::Mode::Common);
    core::RunLoop::main().postDelayed(std::max(0.0, anim->endTime() - now), this, [weak, weakAnim] {
        auto l = weak.lock();
        auto a = weakAnim.lock();
        if (l && a) l->animationEnded(a->key, a.get());
    }, core::RunLoop::Mode::Common);
}

void Layer::animationEnded(const std::string& key, const BasicAnimation* which) {
    // Searched by pointer, not key: the task of a replaced animation must not end the newer one
    // stored under the same key.
    auto it = std::find_if(mAnimations.begin(), mAnimations.end(), [&](auto& e) { return e.second.get() == which; });
    if (it == mAnimations.end()) return;
    auto anim = it->second;
    // The delegate called below may drop the last outside reference to this layer.
    auto keep = shared_from_this();
    stopRedrawing(anim.get());
    // With removal on, a Forwards fill mode has no lasting effect, since the animation leaves the
    // list here. One that stays can go on showing its end value, but no longer keeps the screen
    // redrawing.
    if (anim->removedOnCompletion) mAnimations.erase(it);
    Renderer::markDirty();
    if (auto d = anim->delegate.lock()) d->animationDidStop(*anim, true);
    (void)key;
}

// Does nothing for an animation already taken out, so one that ended, stayed and is removed later
// does not close its redraw request twice.
void Layer::stopRedrawing(const BasicAnimation* a) {
    auto it = std::find(mRedrawing.begin(), mRedrawing.end(), a);
    if (it == mRedrawing.end()) return;
    mRedrawing.erase(it);
    Renderer::endContinuousRedraw();
}

std::shared_ptr<BasicAnimation> Layer::animationForKey(const std::string& key) const {
    for (auto& [k, a] : mAnimations)
        if (k == key) return a;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [k, a] : mAnimations) keys.push_back(k);
    return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(mAnimations.begin(), mAnimations.end(), [&](auto& e) { return e.first == key; });
    if (it == mAnimations.end()) return;
    // Holds the animation past the erase for the calls below. key may refer to the string inside
    // the erased entry, as it does from removeAllAnimations, so it must not be read after that.
    auto anim = it->second;
    mAnimations.erase(it);
    stopRedrawing(anim.get());
    Renderer::markDirty();
    // One that already ran to its end and stayed has said so already.
    if (currentTime() < anim->endTime())
        if (auto d = anim->delegate.lock()) d->animationDidStop(*anim, false);
}

void Layer::removeAllAnimations() {
    while (!mAnimations.empty()) removeAnimationForKey(mAnimations.front().first);
}

// Goes from newest to oldest and skips those without a value now. A newer animation still waiting
// for its beginTime therefore lets an older running one show through, unless its fill mode shows
// the start value early.
std::optional<AnimationValue> Layer::presentationValue(const std::string& keyPath) const {
    const double now = currentTime();
    for (auto it = mAnimations.rbegin(); it != mAnimations.rend(); ++it) {
        if (it->second->keyPath != keyPath) continue;
        if (auto v = it->second->valueAt(now)) return v;
    }
    if (keyPath == "opacity") return AnimationValue(opacity());
    if (keyPath == "transform") return AnimationValue(transform());
    return std::nullopt;
}

gfx::Transform3D Layer::presentationTransform() const {
    auto v = presentationValue("transform");
    if (v)
        if (auto* t = std::get_if<gfx::Transform3D>(&*v)) return *t;
    return transform();
}

// A transform given to an "opacity" animation is not a number, so the model opacity is used
// instead.
double Layer::presentationOpacity() const {
    auto v = presentationValue("opacity");
    if (v)
        if (auto* d = std::get_if<double>(&*v)) return *d;
    return opacity();
}

void Layer::drawSublayers(gfx::Canvas& canvas, const gfx::Transform3D& parent) const {
    if (mSublayers.empty()) return;
    // The sublayer transform turns the sublayers about this layer's anchor point.
    const Rect b = bounds();
    const Point a{b.x() + mAnchorPoint.x * b.width(), b.y() + mAnchorPoint.y * b.height()};
    gfx::Transform3D space = parent;
    if (!mSublayerTransform.isIdentity())
        space = gfx::Transform3D::concat(
            gfx::Transform3D::concat(gfx::Transform3D::makeTranslation(-a.x, -a.y, 0), mSublayerTransform),
            gfx::Transform3D::concat(gfx::Transform3D::makeTranslation(a.x, a.y, 0), parent));
    // Walks a copy of the list, which keeps the sublayers alive and the loop valid if the tree
    // changes during drawing.
    for (auto& s : std::vector<LayerPtr>(mSublayers)) s->draw(canvas, space);
}

void Layer::draw(gfx::Canvas& canvas, const gfx::Transform3D& parentSpace) const {
    if (isHidden()) return;
    // The animated opacity decides, so a layer with model opacity 0 is still drawn while an
    // animation shows it. Below 0.01 the sublayers are skipped as well.
    const double alpha = presentationOpacity();
    if (alpha < 0.01) return;
    const Rect b = bounds();
    const Point pos = position();
    const Point a{b.x() + mAnchorPoint.x * b.width(), b.y() + mAnchorPoint.y * b.height()};
    // A point of the bounds: about the anchor point, through the transform, to the position,
    // then into the superlayer's space.
    const gfx::Transform3D full = gfx::Transform3D::concat(
        gfx::Transform3D::concat(gfx::Transform3D::makeTranslation(-a.x, -a.y, 0), presentationTransform()),
        gfx::Transform3D::concat(gfx::Transform3D::makeTranslation(pos.x, pos.y, 0), parentSpace));
    const AffineTransform fit = full.affineFit(b);
    // A translucent layer is painted with its sublayers as one group and then faded once; fading
    // each piece separately would let overlapping parts show through one another.
    const bool group = alpha < 0.999;
    if (group) canvas.beginGroup();
    // A layer seen edge on has a fit that cannot be inverted, which the clipping below needs. Its
    // own content is skipped, but the sublayers are still drawn, without the clip, as their own
    // transforms may turn them towards the viewer.
    const bool edgeOn = std::fabs(fit.determinant()) < 1e-9;
    // The sign covers the superlayers' transforms too. A half turn about y maps x to -x and makes
    // it negative; so does a plain mirroring, which therefore also counts as the back.
    const bool backFacing = fit.determinant() < 0;
    if (!isTransformLayer() && !edgeOn && (doubleSided || !backFacing)) {
        canvas.save();
        canvas.concat(fit);
        canvas.fillRect(b, mBackgroundColor);
        if (mContents) canvas.drawPicture(*mContents, b);
        canvas.restore();
    }
    if (masksToBounds && !edgeOn) {
        canvas.save();
        canvas.concat(fit);
        canvas.clipRect(b);
        // Returns the canvas to the coordinates that full maps into while keeping the clip.
        // Without it the sublayers would get this layer's transform twice.
        canvas.concat(fit.inverted());
        drawSublayers(canvas, full);
        canvas.restore();
    } else {
        drawSublayers(canvas, full);
    }
    if (group) canvas.endGroup(alpha);
}

// ---- LayerTransaction ----

void LayerTransaction::begin() { ++gTransactionDepth; }
// Only the outermost commit restores the defaults: after two begins, the first commit leaves the
// settings and the second resets them. A commit without a begin leaves the depth at 0 and resets
// nothing.
void LayerTransaction::commit() {
    if (gTransactionDepth > 0 && --gTransactionDepth == 0) {
        gDisableActions = false;
        gTransactionDuration = 0.25;
    }
    Renderer::markDirty();
}
void LayerTransaction::setDisableActions(bool d) { gDisableActions = d; }
bool LayerTransaction::disableActions() { return gDisableActions; }
void LayerTransaction::setAnimationDuration(double s) { gTransactionDuration = s; }
double LayerTransaction::animationDuration() { return gTransactionDuration; }

}  // namespace ui
