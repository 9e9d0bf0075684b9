/*
 * Sends two-finger input through a test window and checks what scroll views, a pinch recogniser
 * and plain views make of it. The helper types record calls, so a test plays a gesture and then
 * compares the record with the expected order, scale or number of touches. Pinches are given as a
 * centre with a starting and an ending finger distance, and the ratio of the distances is the
 * scale asked for. Scale carries over from one pinch to the next within a test, so the order of
 * the gestures matters.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

using UiFixture = kvtest::UiFixture;

struct ZoomDelegate : ScrollViewDelegate {
    std::shared_ptr<View> content;
    std::vector<std::string> calls;
    double endScale = 0;
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return content; }
    // The question mark makes the comparison fail if the scroll view passes a view other than the
    // one it was given.
    void scrollViewWillBeginZooming(ScrollView&, View* v) override { calls.push_back(v == content.get() ? "begin" : "begin?"); }
    void scrollViewDidZoom(ScrollView&) override {
        // Repeated zoom calls in a row are stored once, so the expected list does not depend on
        // how many steps a pinch is split into.
        if (calls.empty() || calls.back() != "zoom") calls.push_back("zoom");
    }
    void scrollViewDidEndZooming(ScrollView&, View*, double s) override {
        calls.push_back("end");
        endScale = s;
    }
};

// The content is exactly as large as the scroll view's frame, so at scale 1 there is nothing to
// scroll and the expected sizes and offsets follow from the scale alone.
struct Zoomable {
    std::shared_ptr<ScrollView> sv = ScrollView::create(Rect(0, 40, 320, 400));
    std::shared_ptr<ZoomDelegate> d = std::make_shared<ZoomDelegate>();
    Zoomable(Window& w) {
        d->content = View::create(Rect(0, 0, 320, 400));
        sv->addSubview(d->content);
        sv->setContentSize({320, 400});
        sv->minimumZoomScale = 0.5;
        sv->maximumZoomScale = 2.0;
        sv->setDelegate(d);
        w.addSubview(sv);
    }
};

// Sums touches rather than calls, so one event carrying two fingers adds two to the counts. The
// moved list keeps the events apart to show which fingers were delivered together.
struct MultiView : View {
    using View::View;
    std::vector<size_t> moved;  // touches per moved event
    int began = 0, ended = 0, cancelled = 0;
    void touchesBegan(const std::vector<Touch>& t) override { began += int(t.size()); }
    void touchesMoved(const std::vector<Touch>& t) override { moved.push_back(t.size()); }
    void touchesEnded(const std::vector<Touch>& t) override { ended += int(t.size()); }
    void touchesCancelled(const std::vector<Touch>& t) override { cancelled += int(t.size()); }
};

}  // namespace

TEST_F(UiFixture, PinchZoomsAScrollViewBetweenItsLimits) {
    Zoomable z(*window);
    // Spreading the fingers to four times their distance stops at the maximum.
    window->pinch({160, 240}, 50, 200);
    EXPECT_DOUBLE_EQ(z.sv->zoomScale(), 2.0);
    EXPECT_EQ(z.d->calls, (std::vector<std::string>{"begin", "zoom", "end"}));
    EXPECT_DOUBLE_EQ(z.d->endScale, 2.0);
    EXPECT_EQ(z.sv->contentSize(), (Size{640, 800}));
    EXPECT_EQ(z.d->content->frame(), Rect(0, 0, 640, 800));
    EXPECT_FALSE(z.sv->isZooming());
    // The content point between the fingers stayed there: the middle of the content.
    EXPECT_NEAR(z.sv->contentOffset().x, 160, 1e-6);
    // The view starts at y 40, so the fingers centre on (160, 200) inside it. That content point
    // lies at (320, 400) once doubled, and subtracting the finger position leaves an offset of
    // (160, 200).
    EXPECT_NEAR(z.sv->contentOffset().y, 200, 1e-6);

    // Pinching hard stops at the minimum; a moderate pinch lands between.
    window->pinch({160, 240}, 200, 10);
    // A pinch multiplies the current scale: 2.0 * 10 / 200 asks for 0.1 and is held at 0.5. The
    // next one gives 0.5 * 150 / 100 = 0.75.
    EXPECT_DOUBLE_EQ(z.sv->zoomScale(), 0.5);
    window->pinch({160, 240}, 100, 150);
    EXPECT_NEAR(z.sv->zoomScale(), 0.75, 1e-9);

    // Limits that leave no room: two fingers do not zoom.
    z.sv->maximumZoomScale = z.sv->minimumZoomScale = 0.75;
    // The limits are set to the scale already reached, and the record is emptied afterwards, so a
    // call found below can come only from the pinch.
    z.d->calls.clear();
    window->pinch({160, 240}, 50, 200);
    EXPECT_TRUE(z.d->calls.empty());
}

TEST_F(UiFixture, SetZoomScaleClampsAndTellsTheDelegate) {
    Zoomable z(*window);
    z.sv->setZoomScale(5);
    EXPECT_DOUBLE_EQ(z.sv->zoomScale(), 2.0);
    // A scale set in code reports no beginning, unlike a pinch, but it does report an end.
    EXPECT_EQ(z.d->calls, (std::vector<std::string>{"zoom", "end"}));
    z.sv->setZoomScale(0.1);
    EXPECT_DOUBLE_EQ(z.sv->zoomScale(), 0.5);
    EXPECT_EQ(z.sv->contentSize(), (Size{160, 200}));
}

TEST_F(UiFixture, PinchRecogniserReportsScaleAndFailsOnOneFinger) {
    auto v = View::create(Rect(0, 40, 320, 400));
    window->addSubview(v);
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    std::vector<std::pair<GestureRecognizer::State, double>> seen;
    pinch->addAction([&](GestureRecognizer& g) { seen.push_back({g.state(), static_cast<PinchGestureRecognizer&>(g).scale}); });
    v->addGestureRecognizer(pinch);
    window->pinch({160, 240}, 100, 50, 5);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().first, GestureRecognizer::State::Began);
    EXPECT_EQ(seen[1].first, GestureRecognizer::State::Changed);
    EXPECT_EQ(seen.back().first, GestureRecognizer::State::Ended);
    // The scale is still readable when the gesture ends: 50 / 100 = 0.5.
    EXPECT_NEAR(seen.back().second, 0.5, 1e-9);

    // A target that resets scale to 1 reads each step's change.
    seen.clear();
    // Added after the recording action, so the value is recorded before it is reset; the other way
    // round, the record would hold 1 throughout.
    pinch->addAction([](GestureRecognizer& g) { static_cast<PinchGestureRecognizer&>(g).scale = 1; });
    window->pinch({160, 240}, 100, 200, 2);
    ASSERT_EQ(seen.size(), 3u);  // began at 150, changed at 200, ended
    EXPECT_NEAR(seen[0].second, 1.5, 1e-9);
    // Measured from the last reset at 150, not from the start at 100, which would give 2.
    EXPECT_NEAR(seen[1].second, 200.0 / 150.0, 1e-9);

    seen.clear();
    window->drag({100, 100}, {200, 300});
    EXPECT_TRUE(seen.empty());
    // Failing does not call the actions, so it has to be read from the state.
    EXPECT_EQ(pinch->state(), GestureRecognizer::State::Failed);
}

TEST_F(UiFixture, SecondFingerReachesAViewThatTakesMultipleTouchesOnly) {
    auto multi = make<MultiView>(Rect(0, 40, 320, 200));
    multi->setMultipleTouchEnabled(true);
    auto single = make<MultiView>(Rect(0, 260, 320, 200));
    window->addSubview(multi);
    window->addSubview(single);

    window->sendTouch(TouchPhase::Began, {100, 100}, 0);
    window->sendTouch(TouchPhase::Began, {200, 100}, 1);
    // Both fingers move in one event, which the view must receive as a single call with two
    // touches; the separate moves after it arrive with one touch each.
    window->sendMoves({{0, {90, 100}}, {1, {210, 100}}});
    window->sendTouch(TouchPhase::Moved, {220, 100}, 1);
    window->sendTouch(TouchPhase::Ended, {220, 100}, 1);
    window->sendTouch(TouchPhase::Moved, {80, 100}, 0);  // the finger left over still moves it
    window->sendTouch(TouchPhase::Ended, {80, 100}, 0);
    EXPECT_EQ(multi->began, 2);
    EXPECT_EQ(multi->moved, (std::vector<size_t>{2, 1, 1}));
    EXPECT_EQ(multi->ended, 2);

    window->sendTouch(TouchPhase::Began, {100, 300}, 0);
    window->sendTouch(TouchPhase::Began, {200, 300}, 1);
    // The second finger was not accepted by this view, so its share is left out of the event and
    // one touch arrives.
    window->sendMoves({{0, {101, 300}}, {1, {205, 300}}});
    window->sendTouch(TouchPhase::Ended, {205, 300}, 1);
    window->sendTouch(TouchPhase::Ended, {101, 300}, 0);
    EXPECT_EQ(single->began, 1);
    EXPECT_EQ(single->moved, (std::vector<size_t>{1}));
    EXPECT_EQ(single->ended, 1);
    // The window must also forget the finger that the view never received.
    EXPECT_EQ(window->touchCount(), 0);
}
