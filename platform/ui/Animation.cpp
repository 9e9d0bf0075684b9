/*
 * Runs two kinds of animation over the shared clock. Blocks are opened on a stack, and property
 * changes passed to record() while one is open attach a from/to pair to the view; samplePropAnim()
 * later works out the value to draw from the time, so no tick drives them, and a delayed call to
 * endGroup() cleans up and reports the end. Value animations instead run a repeating timer that
 * hands interpolated numbers to a callback. Both kinds share the running count. The state is
 * global and has no lock, so the calls belong on one thread.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/foundation/Timer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewInternal.h"

namespace ui {
namespace {

std::vector<std::shared_ptr<AnimationGroup>> gStack;
// Blocks committed and not yet known to have ended. Only the reset for tests reads them: a block
// whose end was dropped with the run loop's queue is otherwise a cycle (view -> move -> block ->
// completion -> controller -> view) that nothing would ever break.
std::vector<std::weak_ptr<AnimationGroup>> gCommitted;
// Pruning waits until the list reaches this size, then the mark becomes twice what survived, but
// at least 64: 40 live blocks give 80, 10 give 64. That spreads the cost of a sweep over many
// commits.
size_t gCommittedPruneAt = 64;
int gRunning = 0;
bool gEnabled = true;
int gWithout = 0;

// Ends a committed block once: takes its moves off the views, then calls the delegate, didStop and
// completion in that order. They get finished = false when record() has replaced one of the
// block's moves with a newer one.
void endGroup(const std::shared_ptr<AnimationGroup>& g) {
    if (g->ended) return;
    g->ended = true;
    --gRunning;
    for (const auto& weak : g->views) {
        if (auto view = weak.lock()) {
            auto& anims = view->animationsForToolkit();
            anims.erase(std::remove_if(anims.begin(), anims.end(), [&](const auto& a) { return a->group == g; }),
                        anims.end());
        }
    }
    g->views.clear();
    const bool finished = !g->interrupted;
    // Taken out of the group first: what they captured (views, controllers) goes when they
    // have run, not when the last holder of the group does.
    auto didStop = std::move(g->didStop);
    auto completion = std::move(g->completion);
    std::any context = std::move(g->context);
    // Moving from these leaves them in an unspecified state, so they are emptied explicitly.
    g->didStop = nullptr;
    g->completion = nullptr;
    g->context.reset();
    if (g->hasDelegate) {
        if (auto d = g->delegate.lock()) d->animationDidStop(g->name, finished, context);
    }
    if (didStop) didStop(g->name, finished);
    if (completion) completion(finished);
}

}  // namespace

double Animation::ease(AnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case AnimationCurve::Linear: return t;
        case AnimationCurve::EaseIn: return t * t;
        case AnimationCurve::EaseOut: return 1 - (1 - t) * (1 - t);
        case AnimationCurve::EaseInOut: return t * t * (3 - 2 * t);
    }
    return t;
}

void Animation::begin(const std::string& name, std::any context) {
    auto g = std::make_shared<AnimationGroup>();
    g->name = name;
    g->context = std::move(context);
    gStack.push_back(g);
}

void Animation::setDuration(double s) { if (!gStack.empty()) gStack.back()->duration = s; }
void Animation::setDelay(double s) { if (!gStack.empty()) gStack.back()->delay = s; }
void Animation::setCurve(AnimationCurve c) { if (!gStack.empty()) gStack.back()->curve = c; }
void Animation::setDelegate(const std::weak_ptr<AnimationDelegate>& d) {
    if (!gStack.empty()) {
        gStack.back()->delegate = d;
        gStack.back()->hasDelegate = true;
    }
}
void Animation::setDidStop(std::function<void(const std::string&, bool)> fn) {
    if (!gStack.empty()) gStack.back()->didStop = std::move(fn);
}
void Animation::setBeginsFromCurrentState(bool b) { if (!gStack.empty()) gStack.back()->fromCurrentState = b; }
bool Animation::inBlock() { return !gStack.empty() && gEnabled && gWithout == 0; }

void Animation::commit() {
    if (gStack.empty()) return;
    auto g = gStack.back();
    // Popped before animationWillStart, so setters the delegate calls there no longer reach this
    // block.
    gStack.pop_back();
    g->start = core::Clock::nowTime() + core::seconds(std::max(0.0, g->delay));
    ++gRunning;
    if (gCommitted.size() >= gCommittedPruneAt) {
        std::erase_if(gCommitted, [](const auto& w) {
            auto live = w.lock();
            return !live || live->ended;
        });
        gCommittedPruneAt = std::max<size_t>(64, 2 * gCommitted.size());
    }
    gCommitted.push_back(g);
    if (g->hasDelegate) {
        if (auto d = g->delegate.lock()) d->animationWillStart(g->name, g->context);
    }
    // A block that moved nothing ends on the next pass of the loop.
    const double total = g->changedSomething ? std::max(0.0, g->delay) + std::max(0.0, g->duration) : 0.0;
    // The closure holds the group until its end has run; a delay of 0.5 and a duration of 0.3 end
    // it after 0.8 s.
    core::RunLoop::main().postDelayed(core::seconds(total), g.get(), [g] { endGroup(g); }, core::RunLoop::Mode::Common);
}

void Animation::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion,
                        double delay, AnimationCurve curve) {
    begin();
    setDuration(duration);
    setDelay(delay);
    setCurve(curve);
    gStack.back()->completion = std::move(completion);
    // The changes must commit any block they open: one left open would be taken by the commit()
    // below in place of this one.
    if (changes) changes();
    commit();
}

namespace {
struct ValueAnimation {
    double duration, from, to;
    AnimationCurve curve;
    core::TimePoint start;
    std::function<void(double)> apply;
    std::function<void(bool)> completion;
    std::shared_ptr<core::Timer> timer;
    bool done = false;
};
std::map<const void*, std::shared_ptr<ValueAnimation>>& valueAnimations() {
    static std::map<const void*, std::shared_ptr<ValueAnimation>> m;
    return m;
}
void finishValue(const std::shared_ptr<ValueAnimation>& a, bool finished) {
    if (a->done) return;
    a->done = true;
    if (a->timer) a->timer->invalidate();
    // Erased and uncounted before the callbacks, so they see the animation as over. The last apply
    // delivers the exact end value, which a tick seldom hits; a cancelled animation stays at the
    // last value applied.
    valueAnimations().erase(a.get());
    --gRunning;
    if (finished && a->apply) a->apply(a->to);
    if (a->completion) a->completion(finished);
}
}  // namespace

const void* Animation::animateValue(double duration, double from, double to, std::function<void(double)> apply,
                                    std::function<void(bool)> completion, AnimationCurve curve, double delay) {
    auto a = std::make_shared<ValueAnimation>();
    a->duration = std::max(0.0, duration);
    a->from = from;
    a->to = to;
    a->curve = curve;
    a->start = core::Clock::nowTime() + core::seconds(std::max(0.0, delay));
    a->apply = std::move(apply);
    a->completion = std::move(completion);
    valueAnimations()[a.get()] = a;
    ++gRunning;
    // With a delay, nothing is applied until the start time has come.
    if (a->apply && delay <= 0) a->apply(from);
    std::weak_ptr<ValueAnimation> weak = a;
    a->timer = core::Timer::scheduled(1.0 / 60, true, [weak] {
        auto v = weak.lock();
        if (!v || v->done) return;
        const auto now = core::Clock::nowTime();
        if (now < v->start) return;
        // A zero duration finishes on the first tick. From 0 to 10 over 0.5 s, linear, 0.2 s in: t
        // = 0.4 and the value is 4.
        const double t = v->duration > 0 ? std::chrono::duration<double>(now - v->start).count() / v->duration : 1;
        if (t >= 1) {
            finishValue(v, true);
            return;
        }
        if (v->apply) v->apply(v->from + (v->to - v->from) * ease(v->curve, t));
    }, core::RunLoop::Mode::Common);
    return a.get();
}

void Animation::cancelValue(const void* key) {
    auto& m = valueAnimations();
    auto it = m.find(key);
    if (it == m.end()) return;
    // A copy, since finishValue() takes a reference and erases the map entry it would point into.
    auto a = it->second;
    finishValue(a, false);
}

void Animation::performWithoutAnimation(const std::function<void()>& changes) {
    // A counter rather than a flag, so calls can nest; while it is above zero inBlock() is false
    // and record() ignores changes.
    ++gWithout;
    changes();
    --gWithout;
}

void Animation::setAnimationsEnabled(bool e) { gEnabled = e; }
bool Animation::animationsEnabled() { return gEnabled; }
int Animation::runningCount() { return gRunning; }

void Animation::resetForTesting() {
    // Ends every block still running without calling anyone back (the world they would call
    // into is being torn down), so what their moves and completions hold can go.
    auto committed = std::move(gCommitted);
    gCommitted.clear();
    for (const auto& weak : committed) {
        auto g = weak.lock();
        if (!g || g->ended) continue;
        // The delayed end may still be queued; with ended set it returns early and does not lower
        // the count that is reset below.
        g->ended = true;
        for (const auto& view : g->views) {
            if (auto v = view.lock()) {
                auto& anims = v->animationsForToolkit();
                anims.erase(std::remove_if(anims.begin(), anims.end(), [&](const auto& a) { return a->group == g; }),
                            anims.end());
            }
        }
        g->views.clear();
        g->completion = nullptr;
        g->didStop = nullptr;
        g->context.reset();
    }
    auto values = std::move(valueAnimations());
    valueAnimations().clear();
    for (auto& [key, a] : values) {
        a->done = true;
        if (a->timer) a->timer->invalidate();
        a->apply = nullptr;
        a->completion = nullptr;
    }
    gStack.clear();
    gRunning = 0;
    gEnabled = true;
    gWithout = 0;
}

// Takes the old and new values of a property, n numbers each. Outside a block, or in one with
// neither duration nor delay, nothing is recorded.
void Animation::record(View& view, Property p, const double* from, const double* to, int n) {
    if (!inBlock()) return;
    auto& g = gStack.back();
    if (g->duration <= 0 && g->delay <= 0) return;
    bool same = true;
    for (int i = 0; i < n; ++i) same = same && from[i] == to[i];
    auto& anims = view.animationsForToolkit();
    // A new move of the same property replaces the running one, from the value on screen.
    for (auto it = anims.begin(); it != anims.end();) {
        // The replaced move's block is marked interrupted even when the old and new values are
        // equal, since the running move is stale either way.
        if ((*it)->prop == p) {
            (*it)->group->interrupted = true;
            it = anims.erase(it);
        } else {
            ++it;
        }
    }
    if (same) return;
    g->changedSomething = true;
    auto a = std::make_shared<View::PropAnim>();
    a->prop = p;
    a->n = n;
    std::copy(from, from + n, a->from);
    std::copy(to, to + n, a->to);
    a->start = core::Clock::nowTime() + core::seconds(std::max(0.0, g->delay));
    a->duration = g->duration;
    a->curve = g->curve;
    a->group = g;
    anims.push_back(a);
    if (auto weak = view.weak_from_this(); !weak.expired()) {
        bool known = false;
        // Neither pointer ordering before the other means the same owner, found without locking. A
        // view not held by a shared_ptr is left out, so endGroup() does not reach it.
        for (const auto& w : g->views) known = known || (!w.owner_before(weak) && !weak.owner_before(w));
        if (!known) g->views.push_back(std::move(weak));
    }
}

// Writes the value to show now and returns true, or returns false when the model value applies.
// During the delay the starting value holds. The first match is enough, as record() keeps one move
// per property.
bool samplePropAnim(const std::vector<std::shared_ptr<View::PropAnim>>& anims, int prop, double* out) {
    for (auto& a : anims) {
        if (a->prop != prop) continue;
        const auto now = core::Clock::nowTime();
        double t;
        if (now <= a->start) t = 0;
        else if (a->duration <= 0) t = 1;
        else t = std::chrono::duration<double>(now - a->start).count() / a->duration;
        if (t >= 1) return false;  // ended: the model value shows
        const double e = Animation::ease(a->curve, t);
        if (prop == Animation::Transform) {
            AffineTransform m = interpolateTransform(a->from, a->to, e);
            out[0] = m.a; out[1] = m.b; out[2] = m.c; out[3] = m.d; out[4] = m.tx; out[5] = m.ty;
        } else {
            for (int i = 0; i < a->n; ++i) out[i] = a->from[i] + (a->to[i] - a->from[i]) * e;
        }
        return true;
    }
    return false;
}

// Splits both matrices into rotation and two scales, and blends these and the translation
// separately. Blending the raw entries would collapse a half turn, as they pass through zero
// midway. Shear is not carried over.
AffineTransform interpolateTransform(const double* f, const double* t, double e) {
    auto decompose = [](const double* m, double& angle, double& sx, double& sy) {
        sx = std::hypot(m[0], m[1]);
        angle = std::atan2(m[1], m[0]);
        // Dividing the determinant by sx keeps a mirror as a negative sy: the entries 2, 0, 0, -3
        // give sx = 2 and sy = -3.
        sy = sx > 0 ? (m[0] * m[3] - m[1] * m[2]) / sx : std::hypot(m[2], m[3]);
    };
    double a0, sx0, sy0, a1, sx1, sy1;
    decompose(f, a0, sx0, sy0);
    decompose(t, a1, sx1, sy1);
    // A zero x scale has no readable angle, so the other end's is used; a view growing from
    // nothing then does not spin.
    if (sx0 == 0) a0 = a1;
    if (sx1 == 0) a1 = a0;
    // The turn takes the short way round: from 170 to -170 degrees the difference of -340 becomes
    // 20.
    double da = a1 - a0;
    while (da > M_PI) da -= 2 * M_PI;
    while (da < -M_PI) da += 2 * M_PI;
    const double angle = a0 + da * e, sx = sx0 + (sx1 - sx0) * e, sy = sy0 + (sy1 - sy0) * e;
    AffineTransform r = AffineTransform::scale(sx, sy).concat(AffineTransform::rotation(angle));
    r.tx = f[4] + (t[4] - f[4]) * e;
    r.ty = f[5] + (t[5] - f[5]) * e;
    return r;
}

}  // namespace ui
