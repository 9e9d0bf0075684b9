/*
 * Folds a picture of a view in three like a letter, turns it over, shrinks it and sends it away.
 * setFoldView covers the view with layers cut from a screenshot, and startFoldAnim sets the bottom
 * strip moving. From there animationDidStop drives the sequence: a finished transform animation
 * raises animCount by one, and that number picks the next step, from the top strip through the
 * half turn and the shrinking to the flight. isAnimating stays true until reset, which takes the
 * layers away and shows the view again.
 */
#include "app/model/FoldAnimManager.h"

#include <cmath>

#include "app/model/Screenshot.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

FoldAnimManager::~FoldAnimManager() { core::RunLoop::main().cancel(this); }

gfx::Transform3D FoldAnimManager::perspective() { return withPerspective(gfx::Transform3D::identity()); }

gfx::Transform3D FoldAnimManager::withPerspective(gfx::Transform3D t) {
    // This entry makes depth divide x and y, which gives the turning strips their perspective. It
    // is overwritten, not added to, so a transform that already carries it can be passed in again.
    t.m[2][3] = kPerspective;
    return t;
}

// Index 0 is the back face and 1 the front, in the order makeFaces adds them. The answer is null
// while the strip has no such face, which the animation helpers accept.
ui::LayerPtr FoldAnimManager::face(const ui::LayerPtr& strip, size_t i) {
    if (!strip || strip->sublayers().size() <= i) return nullptr;
    return strip->sublayers()[i];
}

ui::LayerPtr FoldAnimManager::shade(const ui::LayerPtr& f) {
    if (!f || f->sublayers().size() < 2) return nullptr;
    return f->sublayers()[1];
}

bool FoldAnimManager::setFoldView(const ui::ViewPtr& view) {
    if (!view || !view->superview()) return false;
    reset();
    contentView = view;
    foldViewParentView = ui::View::create(view->frame());
    foldViewParentView->setBackgroundColor(ui::Color::clear());
    view->superview()->insertSubviewAbove(foldViewParentView, view);
    auto parentLayer = foldViewParentView->layer();
    const ui::Rect bounds = foldViewParentView->bounds();
    foldFrontLayer = ui::TransformLayer::create();
    foldFrontLayer->setFrame(bounds);
    foldBackLayer = ui::TransformLayer::create();
    foldBackLayer->setFrame(bounds);
    parentLayer->addSublayer(foldBackLayer);
    parentLayer->addSublayer(foldFrontLayer);
    topLayer = ui::Layer::create();
    middleLayer = ui::Layer::create();
    bottomLayer = ui::Layer::create();
    foldFrontLayer->addSublayer(middleLayer);
    foldFrontLayer->addSublayer(bottomLayer);
    // The top strip is added last so that it lies over the bottom one, which folds in before it.
    foldFrontLayer->addSublayer(topLayer);
    middleBgLayer = ui::Layer::create();
    foldBackLayer->addSublayer(middleBgLayer);
    setViewShot();
    // Hidden only after setViewShot has taken its picture; from here the layers stand in for the
    // view until reset.
    contentView->setHidden(true);
    isAnimating = false;
    return true;
}

void FoldAnimManager::setLayer(const ui::LayerPtr& f, const ui::PicturePtr& content) {
    const ui::Rect bounds = f->bounds();
    auto picture = ui::Layer::create();
    picture->setFrame(bounds);
    if (content) picture->setContents(content);
    else picture->setBackgroundColor(ui::Color::whiteColor());
    picture->doubleSided = true;
    f->addSublayer(picture);
    auto shadeLayer = ui::Layer::create();
    shadeLayer->setFrame(bounds);
    shadeLayer->setBackgroundColor(ui::Color::gray());
    shadeLayer->setOpacity(0);
    shadeLayer->doubleSided = true;
    f->addSublayer(shadeLayer);
}

void FoldAnimManager::setViewShot() {
    if (animationType != 0 || !contentView) return;
    auto shot = Screenshot::screenshot(*contentView);
    const ui::Size content = contentView->bounds().size;
    // With no background views the strips are equal thirds: a 320 by 480 view gives strips 160
    // high at y 0, 160 and 320. The middle strip takes its own view's size only when the top one
    // has a view too.
    const ui::Size top = topBgView ? topBgView->bounds().size : ui::Size{content.width, content.height / 3};
    const ui::Size middle = topBgView && middleBgView ? middleBgView->bounds().size : top;
    const ui::Size bottom = bottomBgView ? bottomBgView->bounds().size : middle;
    topLayer->setFrame(ui::Rect(0, 0, top.width, top.height));
    middleLayer->setFrame(ui::Rect(0, top.height, middle.width, middle.height));
    bottomLayer->setFrame(ui::Rect(0, top.height + middle.height, bottom.width, bottom.height));

    if (topBgView && middleBgView && bottomBgView) {
        topOrLeftImgRef = Screenshot::crop(shot, ui::Rect(0, 0, top.width, top.height));
        middleImgRef = Screenshot::crop(shot, ui::Rect(0, top.height, middle.width, middle.height));
        bottomOrRightImgRef = Screenshot::crop(shot, ui::Rect(0, top.height + middle.height, bottom.width, bottom.height));
    } else if (shot) {
        const double w = shot->size().width * shot->scale();
        const double h = shot->size().height * shot->scale();
        topOrLeftImgRef = Screenshot::crop(shot, ui::Rect(0, 0, w, h / 3));
        middleImgRef = Screenshot::crop(shot, ui::Rect(0, h / 3, w, h / 3));
        bottomOrRightImgRef = Screenshot::crop(shot, ui::Rect(0, 2 * h / 3, w, h / 3));
    }

    // Top strip: turns about the middle of its bottom edge.
    auto makeFaces = [this](const ui::LayerPtr& strip, ui::Point anchor, const ui::PicturePtr& front,
                            const ui::PicturePtr& back) {
        const ui::Rect bounds = strip->bounds();
        // Placing the face at its own anchor keeps it where it was while moving the axis it turns
        // on: a 320 by 160 strip with anchor (0.5, 1.0) gets position (160, 160), the middle of
        // its bottom edge, and still fills the strip.
        const ui::Point position{bounds.width() * anchor.x, bounds.height() * anchor.y};
        for (int i = 0; i < 2; ++i) {
            auto f = ui::TransformLayer::create();
            f->setBounds(bounds);
            f->setAnchorPoint(anchor);
            f->setPosition(position);
            setLayer(f, i == 0 ? back : front);
            strip->addSublayer(f);
        }
    };
    if (topBgView) {
        topBgView->setHidden(false);
        topBgImg = Screenshot::screenshot(*topBgView);
        topBgView->setHidden(true);
    }
    makeFaces(topLayer, ui::Point{0.5, 1.0}, topOrLeftImgRef, topBgImg);

    middleLayer->setContents(middleImgRef);
    middleBgLayer->setFrame(middleLayer->frame());
    if (middleBgView) {
        middleBgLayer->setContents(Screenshot::screenshot(*middleBgView));
        // Turned half round in advance: rotateCenter later turns the back group by another half,
        // and the two make a full turn, so the picture is not mirrored when it comes into sight.
        middleBgLayer->setTransform(gfx::Transform3D::rotate(gfx::Transform3D::identity(), kPi, 0, 1, 0));
    } else {
        middleBgLayer->setBackgroundColor(ui::Color::whiteColor());
    }

    if (bottomBgView) {
        bottomBgView->setHidden(false);
        bottomBgImg = Screenshot::screenshot(*bottomBgView);
        bottomBgView->setHidden(true);
    }
    makeFaces(bottomLayer, ui::Point{0.5, 0.0}, bottomOrRightImgRef, bottomBgImg);

    topOrLeftImgRef.reset();
    middleImgRef.reset();
    bottomOrRightImgRef.reset();
}

void FoldAnimManager::addTransformAnimation(const ui::LayerPtr& layer, const std::string& key,
                                            const gfx::Transform3D& from, const gfx::Transform3D& to, double duration,
                                            bool kept) {
    if (!layer) return;
    auto anim = ui::BasicAnimation::animationWithKeyPath("transform");
    anim->fromValue = from;
    anim->toValue = to;
    anim->duration = duration;
    anim->timing = ui::MediaTiming::Linear;
    // An animation made here reports to animationDidStop and moves animCount on by one, so adding
    // or leaving one out shifts the later steps. The shading made by setOpacityProgress has no
    // delegate and is not counted.
    anim->delegate = weak_from_this();
    if (kept) {
        // A kept animation holds its last pose, as the layer's own transform is not changed here;
        // without this a folded strip would spring back flat.
        anim->removedOnCompletion = false;
        anim->fillMode = ui::FillMode::Forwards;
    }
    layer->addAnimation(anim, key);
}

void FoldAnimManager::setOpacityProgress(double from, double to, double delay, double duration, ui::FillMode fill,
                                         const ui::LayerPtr& layer) {
    if (!layer) return;
    auto anim = ui::BasicAnimation::animationWithKeyPath("opacity");
    anim->fromValue = from;
    anim->toValue = to;
    anim->duration = duration;
    anim->beginTime = ui::Layer::currentTime() + delay;
    anim->timing = ui::MediaTiming::Linear;
    anim->fillMode = fill;
    anim->removedOnCompletion = false;
    layer->addAnimation(anim, "opacityAnimation");
}

bool FoldAnimManager::startFoldAnim() {
    if (isAnimating || !contentView || !foldViewParentView) return false;
    isAnimating = true;
    if (animationType == 0) fromBottom2Top();
    return true;
}

void FoldAnimManager::fromBottom2Top() {
    const auto p = perspective();
    // The front makes its quarter turn in half the time and stops first, as count 1; the back
    // needs the full time for its half turn and stops as count 2. animationDidStop relies on that
    // order.
    auto back = face(bottomLayer, 0);
    auto front = face(bottomLayer, 1);
    addTransformAnimation(back, "transform2RightBack", gfx::Transform3D::rotate(p, 0, 1, 0, 0),
                          gfx::Transform3D::rotate(p, kPi, -1, 0, 0), foldDuation, true);
    addTransformAnimation(front, "transform2RightFront", gfx::Transform3D::rotate(p, 0, 1, 0, 0),
                          gfx::Transform3D::rotate(p, -kPi / 2, -0.5, 0, 0), foldDuation / 2, true);
    // The front darkens to 0.7 in the first half and the back clears from the same 0.7 in the
    // second, so the shade does not jump when the faces change. Outside its run a shade falls back
    // to its own opacity, 0.
    setOpacityProgress(0, 0.7, 0, foldDuation / 2, ui::FillMode::Removed, shade(front));
    setOpacityProgress(0.7, 0, foldDuation / 2, foldDuation / 2, ui::FillMode::Removed, shade(back));
}

void FoldAnimManager::fromTop2Bottom() {
    const auto p = perspective();
    auto back = face(topLayer, 0);
    auto front = face(topLayer, 1);
    addTransformAnimation(back, "transform2LeftBack", gfx::Transform3D::rotate(p, 0, -1, 0, 0),
                          gfx::Transform3D::rotate(p, kPi, 1, 0, 0), foldDuation, true);
    addTransformAnimation(front, "transform2LeftFront", gfx::Transform3D::rotate(p, 0, -1, 0, 0),
                          gfx::Transform3D::rotate(p, -kPi / 2, 0.5, 0, 0), foldDuation / 2, true);
    setOpacityProgress(0, 0.7, 0, foldDuation / 2, ui::FillMode::Removed, shade(front));
    setOpacityProgress(0.7, 0, foldDuation / 2, foldDuation / 2, ui::FillMode::Removed, shade(back));
}

void FoldAnimManager::rotateCenter() {
    const auto p = perspective();
    // These are not kept, so a group falls back to its own transform when its animation ends. The
    // front group is hidden at that point, as count 5, and the back group is given its half turn
    // below, so it stays turned after count 6.
    addTransformAnimation(foldBackLayer, "centerRotate", gfx::Transform3D::rotate(p, 0, 0, 1, 0),
                          gfx::Transform3D::rotate(p, -kPi, 0, 1, 0), rotaeDuation, false);
    addTransformAnimation(foldFrontLayer, "centerRotate", gfx::Transform3D::rotate(p, 0, 0, 1, 0),
                          gfx::Transform3D::rotate(p, -kPi / 2, 0, 0.5, 0), rotaeDuation / 2, false);
    ui::LayerTransaction::begin();
    ui::LayerTransaction::setDisableActions(true);
    foldBackLayer->setTransform(withPerspective(
        gfx::Transform3D::rotate(foldViewParentView->layer()->transform(), kPi, 0, 1, 0)));
    ui::LayerTransaction::commit();
}

void FoldAnimManager::shrink() {
    // Starts from the pose on screen. The animation holds the smaller size until count 7 writes
    // the same 0.9 scale into the layer itself.
    auto layer = foldViewParentView->layer();
    const auto present = layer->presentationTransform();
    addTransformAnimation(layer, "shrink", present, gfx::Transform3D::scale(withPerspective(present), 0.9, 0.9, 1.0),
                          scaleDuation, true);
}

void FoldAnimManager::fly2TopRight() {
    auto layer = foldViewParentView->layer();
    const auto present = layer->presentationTransform();
    const auto t = withPerspective(present);
    const ui::Rect frame = foldViewParentView->frame();
    const auto r = gfx::Transform3D::rotate(t, 0.4712389, 0.1, 0.1, -0.8);
    const auto s = gfx::Transform3D::scale(t, 0.2, 0.2, 1.0);
    // Step 6 turned the layer half round about its vertical axis, so a negative x in its own space
    // leads to the right on screen.
    const auto tr = gfx::Transform3D::translate(t, -0.5 * frame.width(), -frame.height(), 0);
    addTransformAnimation(layer, "animationSend", present,
                          gfx::Transform3D::concat(gfx::Transform3D::concat(r, s), tr), sendDuation, true);
}

void FoldAnimManager::sendPaperAnim() {
    // Does nothing after a reset or once the picture has been hidden. With autoSend off the
    // sequence rests at count 7 until this is called, and the end of the flight is then count 8.
    if (!foldViewParentView || foldViewParentView->isHidden()) return;
    fly2TopRight();
    // Hides the picture 0.1 s before the flight ends: a sendDuation of 0.5 hides it at 0.4 s,
    // ahead of the reset at count 8.
    if (autoHide) hideViewLater(foldViewParentView, sendDuation - 0.1);
}

void FoldAnimManager::flyView2TopRight(const ui::ViewPtr& view) {
    if (!view) return;
    isAnimating = true;
    // Enters the count just before its last step: the single animation added here stops as count
    // 8, which resets and calls sendViewAnimDidStop.
    animCount = 7;
    mFlyingView = view;
    auto layer = view->layer();
    const auto t = withPerspective(layer->transform());
    const ui::Rect frame = view->frame();
    const auto r = gfx::Transform3D::rotate(t, 0.4712389, 0.01, 0, 1.0);
    const auto s = gfx::Transform3D::scale(t, 0.5, 0.5, 1.0);
    const auto tr = gfx::Transform3D::translate(t, 0.4 * frame.width(), -2 * frame.height(), 0);
    addTransformAnimation(layer, "flyView2TopRight", layer->transform(),
                          gfx::Transform3D::concat(gfx::Transform3D::concat(r, s), tr), sendDuation, true);
    if (autoHide) hideViewLater(view, sendDuation - 0.1);
}

void FoldAnimManager::flyView2TopLeft(const ui::ViewPtr& view) {
    if (!view) return;
    // The platform's "suck" transition has no counterpart here: the view slides out to the left.
    view->addTransition(ui::View::TransitionType::Reveal, ui::View::TransitionSubtype::FromRight, sendDuation);
    if (autoHide) hideView(view);
}

void FoldAnimManager::hideView(const ui::ViewPtr& view) {
    if (view) view->setHidden(true);
}

void FoldAnimManager::hideViewLater(const ui::ViewPtr& view, double seconds) {
    std::weak_ptr<FoldAnimManager> weak = weak_from_this();
    std::weak_ptr<ui::View> target = view;
    core::RunLoop::main().postDelayed(seconds, this, [weak, target] {
        auto self = weak.lock();
        auto v = target.lock();
        if (self && v) self->hideView(v);
    });
}

void FoldAnimManager::animationDidStop(ui::BasicAnimation&, bool) {
    // Stops that arrive after reset, as when the layers are taken away in mid-run, must not move
    // the count.
    if (!isAnimating) return;
    // A delegate called below may drop the last owner; this keeps the manager alive until the
    // return.
    auto keep = shared_from_this();
    ++animCount;
    auto atOnce = [](const std::function<void()>& changes) {
        ui::LayerTransaction::begin();
        ui::LayerTransaction::setDisableActions(true);
        ui::LayerTransaction::setAnimationDuration(0);
        changes();
        ui::LayerTransaction::commit();
    };
    switch (animCount) {
        case 1:
            atOnce([this] { if (auto f = face(bottomLayer, 1)) f->setHidden(true); });
            break;
        case 2:
            if (animationType == 0) fromTop2Bottom();
            break;
        case 3:
            atOnce([this] { if (auto f = face(topLayer, 1)) f->setHidden(true); });
            break;
        case 4:
            if (auto d = delegate.lock()) d->foldViewAnimDidStop(*this);
            // The delegate may have called reset, which leaves the layers used below null.
            if (!isAnimating) return;
            atOnce([this] {
                middleLayer->setHidden(true);
                middleBgLayer->setHidden(true);
            });
            rotateCenter();
            break;
        case 5:
            atOnce([this] {
                // The front group stands edge on after its quarter turn, so this is the moment to
                // swap it for the back of the middle strip.
                foldFrontLayer->setHidden(true);
                middleBgLayer->setHidden(false);
            });
            break;
        case 6: {
            auto layer = foldViewParentView->layer();
            atOnce([layer] {
                layer->removeAllAnimations();
                // The layer and its sublayers get the same half turn, and two half turns about one
                // axis make a full one, so the picture goes on facing the same way.
                const auto turned = withPerspective(gfx::Transform3D::rotate(layer->transform(), -kPi, 0, 1, 0));
                layer->setTransform(turned);
                layer->setSublayerTransform(turned);
            });
            shrink();
            break;
        }
        case 7: {
            auto layer = foldViewParentView->layer();
            atOnce([layer] { layer->setTransform(gfx::Transform3D::scale(layer->transform(), 0.9, 0.9, 1.0)); });
            if (autoSend) sendPaperAnim();
            break;
        }
        case 8:
            // The reset comes first, so the delegate finds the view shown again and may set up
            // another fold at once.
            reset();
            if (auto d = delegate.lock()) d->sendViewAnimDidStop(*this);
            break;
        default:
            break;
    }
}

void FoldAnimManager::reset() {
    core::RunLoop::main().cancel(this);
    // Cleared before the layers go, so that stops caused by their removal are ignored. The
    // pointers are tested below, so a reset with nothing set up, or a second one, does no harm.
    isAnimating = false;
    if (contentView) contentView->setHidden(false);
    if (foldFrontLayer) foldFrontLayer->removeFromSuperlayer();
    if (foldBackLayer) foldBackLayer->removeFromSuperlayer();
    foldFrontLayer.reset();
    foldBackLayer.reset();
    topLayer.reset();
    middleLayer.reset();
    bottomLayer.reset();
    middleBgLayer.reset();
    if (foldViewParentView) foldViewParentView->removeFromSuperview();
    foldViewParentView.reset();
    contentView.reset();
    mFlyingView.reset();
    animCount = 0;
}
