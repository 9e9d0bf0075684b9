/*
 * Exercises the view tree through a live window: hit testing, tags, sibling order, geometry and
 * resizing, then animations, buttons and gesture recognisers. Touches enter at the window, which
 * finds the view under the point, so a view must be in the window's tree before it can be touched.
 * Animation time comes from the fixture's manual clock and passes only when a test advances it,
 * which also runs the callbacks that became due. Results are gathered in local counters and string
 * lists, so both the order and the number of calls can be checked.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"

#include <cmath>

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

using UiFixture = kvtest::UiFixture;

// Compares with a small tolerance, because rotations leave rounding residue in the coordinates.
void expectRect(Rect r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x(), x, 1e-6);
    EXPECT_NEAR(r.y(), y, 1e-6);
    EXPECT_NEAR(r.width(), w, 1e-6);
    EXPECT_NEAR(r.height(), h, 1e-6);
}

}  // namespace

TEST_F(UiFixture, HitTestSkipsHiddenTransparentAndUntouchableViewsAndPointsOutsideTheParent) {
    auto base = View::create(Rect(0, 0, 320, 480));
    auto parent = View::create(Rect(10, 10, 100, 100));
    // In window coordinates this spans 100 to 150 on both axes, while the parent ends at 110.
    auto outside = View::create(Rect(90, 90, 50, 50));  // half outside its parent
    auto untouchable = View::create(Rect(0, 0, 100, 100));
    auto childOfUntouchable = View::create(Rect(0, 0, 50, 50));
    window->addSubview(base);
    base->addSubview(parent);
    parent->addSubview(outside);
    // Added after its sibling, so it lies in front and would win wherever the two overlap if it
    // took touches.
    parent->addSubview(untouchable);
    untouchable->addSubview(childOfUntouchable);
    untouchable->setUserInteractionEnabled(false);

    // The untouchable view and its subtree pass the touch to the view beneath.
    EXPECT_EQ(window->hitTest({20, 20}), parent);
    // Inside the parent, the part of `outside` that overlaps takes touches...
    EXPECT_EQ(window->hitTest({105, 105}), outside);
    // ...but not the part beyond the parent's bounds.
    EXPECT_EQ(window->hitTest({130, 130}), base);

    // The point is (10, 10) inside the parent, which both this view and its child cover, so the
    // deepest one answers.
    untouchable->setUserInteractionEnabled(true);
    EXPECT_EQ(window->hitTest({20, 20}), childOfUntouchable);
    childOfUntouchable->setHidden(true);
    EXPECT_EQ(window->hitTest({20, 20}), untouchable);
    // The two alphas bracket the cutoff: at 0.005 a view no longer takes touches, at 0.02 it still
    // does.
    untouchable->setAlpha(0.005);
    EXPECT_EQ(window->hitTest({20, 20}), parent);
    untouchable->setAlpha(0.02);
    EXPECT_EQ(window->hitTest({20, 20}), untouchable);

    // Labels and image views take no touches by default.
    auto label = Label::create(Rect(200, 200, 50, 20));
    auto image = ImageView::create(Rect(200, 300, 50, 20));
    base->addSubview(label);
    base->addSubview(image);
    // This point and the next lie inside the label and the image view, yet the view behind them
    // answers.
    EXPECT_EQ(window->hitTest({210, 205}), base);
    EXPECT_EQ(window->hitTest({210, 305}), base);
}

TEST_F(UiFixture, ViewWithTagChecksTheViewItselfFirstThenDepthFirst) {
    auto root = View::create();
    root->setTag(7);
    auto a = View::create();
    auto b = View::create();
    auto aChild = View::create();
    a->setTag(1);
    b->setTag(2);
    aChild->setTag(2);
    root->addSubview(a);
    root->addSubview(b);
    a->addSubview(aChild);
    EXPECT_EQ(root->viewWithTag(7), root);
    EXPECT_EQ(root->viewWithTag(2), aChild);  // depth first: a's subtree before b
    EXPECT_EQ(root->viewWithTag(99), nullptr);
    // Tag 0 is the default of every view: the view itself answers.
    EXPECT_EQ(a->viewWithTag(0), nullptr);
    // Neither a nor b answers to 0, since both have tags of their own and the child of a carries
    // 2.
    EXPECT_EQ(b->viewWithTag(0), nullptr);
    auto plain = View::create();
    EXPECT_EQ(plain->viewWithTag(0), plain);
}

TEST_F(UiFixture, SubviewOrderOperations) {
    auto root = View::create();
    auto a = View::create(), b = View::create(), c = View::create(), d = View::create();
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 is the back. The list runs from back to front, so the last entry is drawn on top.
    root->insertSubview(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector<ViewPtr>{c, a, b}));
    // Below means directly before the sibling in the list, not at the very back.
    root->insertSubviewBelow(d, b);
    EXPECT_EQ(root->subviews(), (std::vector<ViewPtr>{c, a, d, b}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(root->subviews(), (std::vector<ViewPtr>{a, d, b, c}));
    root->sendSubviewToBack(b);
    EXPECT_EQ(root->subviews(), (std::vector<ViewPtr>{b, a, d, c}));
    // Adding a view that is already there moves it to the front.
    root->addSubview(a);
    EXPECT_EQ(root->subviews(), (std::vector<ViewPtr>{b, d, c, a}));
    d->removeFromSuperview();
    EXPECT_EQ(d->superview(), nullptr);
    EXPECT_EQ(root->subviews().size(), 3u);
    // Moving to another superview removes it from the first.
    auto other = View::create();
    // A view has one superview at a time, so this alone is enough to take it out of the first.
    other->addSubview(a);
    EXPECT_EQ(root->subviews(), (std::vector<ViewPtr>{b, c}));
    EXPECT_EQ(a->superview(), other);
}

TEST_F(UiFixture, FrameUnderAQuarterTurnIsTheTurnedBoxAndSettingItKeepsTheTurn) {
    // The centre is (146.5, 240). Turned, the box reaches 93.5 to each side and 146.5 up and down,
    // which puts its origin at (53, 93.5).
    auto card = View::create(Rect(0, 146.5, 293, 187));
    card->setTransform(AffineTransform::rotation(M_PI / 2));
    // The turned card: 187 wide and 293 high about the same centre.
    expectRect(card->frame(), 53, 93.5, 187, 293);
    // The frame describes the turned box, so setting it moves the centre, here to 300 + 25 = 325,
    // and leaves the transform alone.
    card->setFrame(Rect(300, -50, 50, 50));
    expectRect(card->frame(), 300, -50, 50, 50);
    EXPECT_NEAR(card->center().x, 325, 1e-9);
    // Set back to the turned box and turned upright: the card's rest frame again.
    card->setFrame(Rect(53, 93.5, 187, 293));
    // The turned box of 187 by 293 stands for an upright size of 293 by 187 about the same centre,
    // so removing the turn brings back the first frame.
    card->setTransform(AffineTransform::identity());
    expectRect(card->frame(), 0, 146.5, 293, 187);
}

TEST_F(UiFixture, PointConversionThroughOffsetsAndTransforms) {
    auto a = View::create(Rect(10, 20, 200, 200));
    auto b = View::create(Rect(5, 5, 100, 100));
    window->addSubview(a);
    a->addSubview(b);
    // A null target means window coordinates: 10 + 5 + 1 = 16 across and 20 + 5 + 2 = 27 down.
    Point p = b->convertPointTo({1, 2}, nullptr);
    EXPECT_NEAR(p.x, 16, 1e-9);
    EXPECT_NEAR(p.y, 27, 1e-9);
    Rect ab = a->bounds();
    // Moving the bounds origin shifts the children, not the view: 27 - 50 = -23.
    ab.origin = {0, 50};  // scrolled
    a->setBounds(ab);
    p = b->convertPointTo({1, 2}, nullptr);
    EXPECT_NEAR(p.y, -23, 1e-9);
    Point back = b->convertPointFrom(p, nullptr);
    EXPECT_NEAR(back.x, 1, 1e-9);
    EXPECT_NEAR(back.y, 2, 1e-9);
    b->setTransform(AffineTransform::rotation(M_PI));
    // Given in a's own coordinates, where b spans 5 to 105, so the scroll offset of a plays no
    // part.
    p = b->convertPointTo({0, 0}, a.get());  // top-left corner turned to bottom-right
    EXPECT_NEAR(p.x, 105, 1e-9);
    EXPECT_NEAR(p.y, 105, 1e-9);
}

TEST_F(UiFixture, AutoresizingFollowsTheSuperview) {
    auto root = View::create(Rect(0, 0, 320, 460));
    auto flex = View::create(Rect(0, 44, 320, 416));
    // Width and height take up the whole change of the superview: 320 + 160 = 480 and 416 - 160 =
    // 256. The top stays at 44.
    flex->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    auto pinnedRight = View::create(Rect(300, 0, 20, 20));
    // With just the left margin flexible, the view keeps its size and its distance to the right
    // edge: 300 + 160 = 460.
    pinnedRight->setAutoresizingMask(FlexibleLeftMargin);
    root->addSubview(flex);
    root->addSubview(pinnedRight);
    // Resizing acts on children present when the frame changes, so both are added before this.
    root->setFrame(Rect(0, 0, 480, 300));
    expectRect(flex->frame(), 0, 44, 480, 256);
    expectRect(pinnedRight->frame(), 460, 0, 20, 20);
}

TEST_F(UiFixture, AnimationModelJumpsAtOncePresentationMovesAndCompletionRunsOnTheClock) {
    auto v = View::create(Rect(0, 0, 100, 100));
    window->addSubview(v);
    bool done = false;
    // Kept apart from done: one says the completion ran, the other that the animation reached its
    // end.
    bool finished = false;
    Animation::animate(0.4, [&] {
        v->setFrame(Rect(100, 0, 100, 100));
        v->setAlpha(0.5);
    }, [&](bool f) { done = true; finished = f; });
    EXPECT_NEAR(v->frame().x(), 100, 1e-9);  // the model value is the end value at once
    EXPECT_NEAR(v->presentationFrame().x(), 0, 1e-9);
    advance(0.2);
    EXPECT_FALSE(done);
    // Halfway through the 0.4 seconds. The wide bounds prove movement without tying the test to
    // the exact curve.
    EXPECT_GT(v->presentationFrame().x(), 10);
    EXPECT_LT(v->presentationFrame().x(), 90);
    // Brings the total to 0.45 seconds, past the end.
    advance(0.25);
    EXPECT_TRUE(done);
    EXPECT_TRUE(finished);
    EXPECT_NEAR(v->presentationFrame().x(), 100, 1e-9);
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-9);
}

namespace {
// Writes each callback as one string, so a single comparison covers order, name and the finished
// flag.
struct Recorder : AnimationDelegate {
    std::vector<std::string> calls;
    void animationWillStart(const std::string& name, const std::any&) override { calls.push_back("start " + name); }
    void animationDidStop(const std::string& name, bool finished, const std::any&) override {
        calls.push_back("stop " + name + (finished ? " finished" : ""));
    }
};
}  // namespace

TEST_F(UiFixture, BeginCommitBlockUsesDefaultDurationAndTellsItsDelegate) {
    auto v = View::create(Rect(0, 0, 10, 10));
    auto rec = std::make_shared<Recorder>();
    // Opens a block: the delegate, curve and property changes that follow belong to it until
    // commit.
    Animation::begin("HintViewAppear");
    Animation::setDelegate(rec);
    Animation::setCurve(AnimationCurve::EaseIn);
    v->setAlpha(0.1);
    Animation::commit();
    // The start is reported without the clock having moved.
    EXPECT_EQ(rec->calls, std::vector<std::string>{"start HintViewAppear"});
    // The two steps, 0.19 and then 0.21 in total, close in on a default duration of 0.2 seconds.
    advance(0.19);
    EXPECT_EQ(rec->calls.size(), 1u);
    advance(0.02);
    EXPECT_EQ(rec->calls.back(), "stop HintViewAppear finished");
    // A delegate that is gone is not called.
    Animation::begin("gone");
    {
        // The inner scope holds the test's only strong reference, so the recorder is gone before
        // commit unless the animation keeps it alive.
        auto temp = std::make_shared<Recorder>();
        Animation::setDelegate(temp);
    }
    v->setAlpha(1);
    Animation::commit();
    // Well past the end, so a stop call to the destroyed recorder would be made here.
    advance(1);
    // A block that changes nothing ends at once.
    rec->calls.clear();
    Animation::begin("nothing");
    Animation::setDelegate(rec);
    // The alpha is already 1 from the block before, so nothing changes, and the stop comes without
    // any clock time passing.
    v->setAlpha(1);
    Animation::commit();
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"start nothing", "stop nothing finished"}));
}

TEST_F(UiFixture, ButtonSendsTouchDownUpInsideAndUpOutside) {
    auto b = Button::create(Rect(10, 10, 100, 40));
    window->addSubview(b);
    std::vector<std::string> events;
    b->addAction([&](Control&) { events.push_back("down"); }, TouchDown);
    b->addAction([&](Control&) { events.push_back("inside"); }, TouchUpInside);
    b->addAction([&](Control&) { events.push_back("outside"); }, TouchUpOutside);
    window->tap({20, 20});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "inside"}));
    events.clear();
    window->sendTouch(TouchPhase::Began, {20, 20});
    EXPECT_TRUE(b->isHighlighted());
    // The button ends at y = 50, so the finger is now far off it. The highlight goes, but the
    // button still receives the rest of the touch.
    window->sendTouch(TouchPhase::Moved, {20, 200});
    EXPECT_FALSE(b->isHighlighted());
    window->sendTouch(TouchPhase::Ended, {20, 200});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "outside"}));
    // A disabled button swallows the touch and does nothing.
    events.clear();
    // Disabling leaves the handlers registered, so an empty list shows that none was run.
    b->setEnabled(false);
    window->tap({20, 20});
    EXPECT_TRUE(events.empty());
}

TEST_F(UiFixture, ButtonStateFallsBackToNormal) {
    auto b = Button::create(Rect(0, 0, 10, 10));
    b->setTitle("normal", Normal);
    b->setTitle("sel", Selected);
    EXPECT_EQ(b->currentTitle(), "normal");
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "sel");
    b->setSelected(false);
    b->setEnabled(false);
    // No title was set for the disabled state, so the normal one is used, not the one last shown.
    EXPECT_EQ(b->currentTitle(), "normal");
}

namespace {
struct Target {
    int hits = 0;
    void onTap(GestureRecognizer&) { ++hits; }
};
// Both answers are plain fields, so a test can change the verdict between touches without
// replacing the delegate.
struct Veto : GestureRecognizerDelegate {
    bool allow = true;
    bool together = false;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return allow; }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return together; }
};
}  // namespace

TEST_F(UiFixture, TapAndSwipeRecognisersWithVetoAndTogether) {
    auto v = View::create(Rect(0, 0, 320, 480));
    window->addSubview(v);
    auto target = std::make_shared<Target>();
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(target, &Target::onTap);
    v->addGestureRecognizer(tap);
    window->tap({100, 100});
    EXPECT_EQ(target->hits, 1);

    auto veto = std::make_shared<Veto>();
    veto->allow = false;
    tap->delegate = veto;
    // The delegate says no, so the count stays at the 1 from the first tap.
    window->tap({100, 100});
    EXPECT_EQ(target->hits, 1);
    veto->allow = true;

    int lefts = 0, rights = 0;
    auto left = std::make_shared<SwipeGestureRecognizer>();
    left->direction = SwipeLeft;
    left->addAction([&](GestureRecognizer&) { ++lefts; });
    auto right = std::make_shared<SwipeGestureRecognizer>();
    right->direction = SwipeRight;
    right->addAction([&](GestureRecognizer&) { ++rights; });
    v->addGestureRecognizer(left);
    v->addGestureRecognizer(right);
    // 100 points to the left and 5 down: mainly horizontal, so the small drift doesn't spoil the
    // swipe.
    window->drag({200, 100}, {100, 105});
    EXPECT_EQ(lefts, 1);
    EXPECT_EQ(rights, 0);
    EXPECT_EQ(target->hits, 1);  // a swipe is no tap

    // Two taps on one view: only the first recognises unless they may work together.
    auto second = std::make_shared<TapGestureRecognizer>();
    int seconds = 0;
    second->addAction([&](GestureRecognizer&) { ++seconds; });
    v->addGestureRecognizer(second);
    window->tap({50, 50});
    EXPECT_EQ(target->hits, 2);
    // The recogniser added first wins, and the second stays silent for the same touch.
    EXPECT_EQ(seconds, 0);
    // The second recogniser has no delegate, so a yes from the first one's delegate is enough for
    // both to fire.
    veto->together = true;
    window->tap({50, 50});
    EXPECT_EQ(target->hits, 3);
    EXPECT_EQ(seconds, 1);

    // The target is held weakly: once gone, the tap is dropped without harm.
    target.reset();
    // No count is checked: the touch just has to get through with the target destroyed.
    window->tap({50, 50});
}

TEST_F(UiFixture, ControlKeepsItsTapFromAnAncestorsRecogniser) {
    auto v = View::create(Rect(0, 0, 320, 480));
    window->addSubview(v);
    int taps = 0, presses = 0;
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction([&](GestureRecognizer&) { ++taps; });
    v->addGestureRecognizer(tap);
    auto b = Button::create(Rect(10, 10, 50, 50));
    b->addAction([&](Control&) { ++presses; }, TouchUpInside);
    v->addSubview(b);
    // The point lies in the button and in the view behind it; the press counts once and the view's
    // recogniser doesn't fire.
    window->tap({20, 20});
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(taps, 0);
    // Outside the button, which shows that the recogniser itself still works.
    window->tap({200, 200});
    EXPECT_EQ(taps, 1);
}
