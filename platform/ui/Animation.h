#pragma once
// View animations: begin/commit blocks and animate(duration, changes, completion).
//
// Inside a block, setting frame, bounds (a scroll view's offset), center, alpha or transform
// changes the model value at once (what the code reads back) and records the move from the
// value on screen; drawing samples the move on core::Clock. The block's delegate and
// completion hear the end when the duration (plus delay) has passed on the clock, on the main
// run loop in common mode (a drag does not hold them back). A block that changed nothing ends
// at once (on the next pass of the loop). Tests move a ManualClock and call runUntilIdle().
// Main thread only.
#include <any>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// The phone toolkit's will-start and did-stop selectors of a begin/commit block.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationWillStart(const std::string& name, const std::any& context) {}
    virtual void animationDidStop(const std::string& name, bool finished, const std::any& context) {}
};

class Animation {
public:
    static constexpr double kDefaultDuration = 0.2;

    static void begin(const std::string& name = {}, std::any context = {});
    static void setDuration(double seconds);
    static void setDelay(double seconds);
    static void setCurve(AnimationCurve curve);
    // Held weakly: a delegate that is gone is not called.
    static void setDelegate(const std::weak_ptr<AnimationDelegate>& delegate);
    static void setDidStop(std::function<void(const std::string& name, bool finished)> fn);
    static void setBeginsFromCurrentState(bool b);
    static void commit();
    static bool inBlock();

    // One block: changes() runs inside it; completion(finished) runs when it ends.
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool)> completion = nullptr, double delay = 0,
                        AnimationCurve curve = AnimationCurve::EaseInOut);
    // A value moved from `from` to `to` over duration on core::Clock (the phone toolkit's basic
    // animation of one key path): apply(value) runs about 60 times a second while it runs and
    // once with `to` at the end, then completion(finished). Returns a key for cancelValue().
    static const void* animateValue(double duration, double from, double to, std::function<void(double)> apply,
                                    std::function<void(bool)> completion = nullptr,
                                    AnimationCurve curve = AnimationCurve::Linear, double delay = 0);
    // Stops a value animation where it is; its completion hears finished = false.
    static void cancelValue(const void* key);
    // Runs changes with no animation even inside a block.
    static void performWithoutAnimation(const std::function<void()>& changes);
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

    // How many blocks have not ended yet (hosts redraw while any runs).
    static int runningCount();
    // Eases t in [0, 1].
    static double ease(AnimationCurve curve, double t);

    // ---- toolkit side ----
    enum Property { Center = 0, Bounds = 1, Alpha = 2, Transform = 3 };
    // Records a move of view's property from the value on screen to `to` when a block is open.
    static void record(View& view, Property p, const double* from, const double* to, int n);
    static void resetForTesting();
};

}  // namespace ui
