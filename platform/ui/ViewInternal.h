#pragma once
// Toolkit-private pieces shared by View, Animation, Window and the renderer.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/graphics/Surface.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace ui {

struct AnimationGroup {
    std::string name;
    std::any context;
    double duration = Animation::kDefaultDuration;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::weak_ptr<AnimationDelegate> delegate;
    bool hasDelegate = false;
    std::function<void(const std::string&, bool)> didStop;
    std::function<void(bool)> completion;
    bool fromCurrentState = false;
    bool interrupted = false;
    bool ended = false;
    bool changedSomething = false;
    core::TimePoint start;
    // The views whose moves this block recorded: its end takes the moves off them, so a
    // finished block (and what its completion captured) is not kept alive by its views.
    std::vector<std::weak_ptr<View>> views;
};

struct View::PropAnim {
    int prop = 0;
    int n = 0;
    double from[6] = {};
    double to[6] = {};
    core::TimePoint start;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::shared_ptr<AnimationGroup> group;
};

struct View::ActiveTransition {
    TransitionType type;
    TransitionSubtype subtype;
    core::TimePoint start;
    double duration = 0;
    std::shared_ptr<gfx::Surface> snapshot;  // the old look, at snapshotScale
    double snapshotScale = 2;
};

// Samples a running move; returns false when p has none (out is untouched).
bool samplePropAnim(const std::vector<std::shared_ptr<View::PropAnim>>& anims, int prop, double* out);

// Transform interpolation by turn, scale and shift, so a quarter turn does not shrink midway.
AffineTransform interpolateTransform(const double* from, const double* to, double t);

}  // namespace ui
