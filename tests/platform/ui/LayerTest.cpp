#include <gtest/gtest.h>

#include "UiFixture.h"

#include <cmath>
#include <filesystem>

#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

using namespace ui;
using gfx::Transform3D;

namespace {

using UiFixture = kvtest::UiFixture;

struct StopLog : LayerAnimationDelegate {
    std::vector<std::pair<std::string, bool>> stops;
    int starts = 0;
    void animationDidStart(BasicAnimation&) override { ++starts; }
    void animationDidStop(BasicAnimation& a, bool finished) override { stops.push_back({a.key, finished}); }
};

Transform3D perspective() {
    Transform3D p;
    p.m[2][3] = 0.0005;
    return p;
}

std::shared_ptr<BasicAnimation> turn(const Transform3D& from, const Transform3D& to, double duration, bool kept) {
    auto a = BasicAnimation::animationWithKeyPath("transform");
    a->fromValue = from;
    a->toValue = to;
    a->duration = duration;
    a->timing = MediaTiming::Linear;
    if (kept) {
        a->removedOnCompletion = false;
        a->fillMode = FillMode::Forwards;
    }
    return a;
}

bool near(const Transform3D& a, const Transform3D& b, double eps = 1e-6) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > eps) return false;
    return true;
}

}  // namespace

TEST(Layer, AnchorPointPlacesTheBoundsAtThePosition) {
    auto l = TransformLayer::create();
    l->setAnchorPoint({0.5, 1.0});
    l->setFrame(Rect(0, 0, 320, 127.89));
    EXPECT_EQ(l->position(), (Point{160, 127.89}));
    EXPECT_EQ(l->frame(), Rect(0, 0, 320, 127.89));
    l->setAnchorPoint({0.5, 0.0});  // moving the anchor keeps the position, so the box moves
    EXPECT_EQ(l->frame(), Rect(0, 127.89, 320, 127.89));
}

TEST(Layer, TransformsInterpolateAlongTheTurn) {
    const Transform3D from = Transform3D::rotate(perspective(), 0, 1, 0, 0);
    const Transform3D to = Transform3D::rotate(perspective(), M_PI, -1, 0, 0);
    EXPECT_TRUE(near(interpolateTransform(from, to, 0), from));
    EXPECT_TRUE(near(interpolateTransform(from, to, 1), to));
    // Half way the strip stands on edge: y goes into depth (a quarter turn about x).
    const Transform3D mid = interpolateTransform(from, to, 0.5);
    EXPECT_NEAR(mid.m[1][1], 0, 1e-9);
    EXPECT_NEAR(std::fabs(mid.m[1][2]), 1, 1e-9);
    EXPECT_NEAR(mid.m[0][0], 1, 1e-9);
    // Scale and translation move straight.
    const Transform3D s = interpolateTransform(Transform3D(), Transform3D::scale(Transform3D::makeTranslation(10, 0, 0), 0.5, 0.5, 1), 0.5);
    EXPECT_NEAR(s.m[0][0], 0.75, 1e-9);
    EXPECT_NEAR(s.m[3][0], 5, 1e-9);
}

TEST_F(UiFixture, KeyedAnimationsShowPresentationValuesAndReportTheirEnds) {
    auto layer = Layer::create();
    auto log = std::make_shared<StopLog>();
    const Transform3D from = Transform3D::rotate(perspective(), 0, 1, 0, 0);
    const Transform3D to = Transform3D::rotate(perspective(), M_PI, -1, 0, 0);
    auto fold = turn(from, to, 0.4, true);
    fold->delegate = log;
    layer->addAnimation(fold, "transform2RightBack");
    fold->duration = 9;  // the layer holds a copy
    auto half = turn(from, Transform3D::rotate(perspective(), -M_PI / 2, -0.5, 0, 0), 0.2, true);
    half->delegate = log;
    layer->addAnimation(half, "transform2RightFront");
    // A shade that waits 0.2 s, then goes from 0.7 to 0 and leaves no trace.
    auto shade = BasicAnimation::animationWithKeyPath("opacity");
    shade->fromValue = 0.7;
    shade->toValue = 0.0;
    shade->duration = 0.2;
    shade->timing = MediaTiming::Linear;
    shade->beginTime = Layer::currentTime() + 0.2;
    auto shadeLayer = Layer::create();
    shadeLayer->setOpacity(0);
    shadeLayer->addAnimation(shade, "opacityAnimation");

    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"transform2RightBack", "transform2RightFront"}));
    EXPECT_DOUBLE_EQ(shadeLayer->presentationOpacity(), 0);  // not begun: the model
    advance(0.1);
    // The newest animation of the key path decides what shows.
    EXPECT_TRUE(near(layer->presentationTransform(), interpolateTransform(from, std::get<Transform3D>(*half->toValue), 0.5)));
    EXPECT_TRUE(layer->transform().isIdentity());  // the model never moved
    advance(0.2);
    EXPECT_NEAR(shadeLayer->presentationOpacity(), 0.7 * 0.5, 1e-6);
    ASSERT_EQ(log->stops.size(), 1u);
    EXPECT_EQ(log->stops[0], (std::pair<std::string, bool>{"transform2RightFront", true}));
    // Kept after its end, it still shows its end value and is still there.
    EXPECT_TRUE(near(layer->presentationTransform(), std::get<Transform3D>(*half->toValue)));
    advance(0.2);
    EXPECT_EQ(log->stops.size(), 2u);
    EXPECT_EQ(log->starts, 2);
    EXPECT_NE(layer->animationForKey("transform2RightBack"), nullptr);
    EXPECT_DOUBLE_EQ(shadeLayer->presentationOpacity(), 0);
    EXPECT_EQ(shadeLayer->animationForKey("opacityAnimation"), nullptr);  // removed at its end

    // Removing a kept animation shows the model again and reports nothing more.
    layer->removeAllAnimations();
    EXPECT_TRUE(layer->presentationTransform().isIdentity());
    EXPECT_EQ(log->stops.size(), 2u);

    // Replacing a running animation under its key stops it unfinished.
    layer->addAnimation(fold, "centerRotate");
    layer->addAnimation(fold, "centerRotate");
    ASSERT_EQ(log->stops.size(), 3u);
    EXPECT_EQ(log->stops[2], (std::pair<std::string, bool>{"centerRotate", false}));
    advance(10);
    EXPECT_EQ(log->stops.size(), 4u);
}

TEST_F(UiFixture, AViewsLayerAnimatesItsTransformAndCarriesFoldedSublayers) {
    window->setBackgroundColor(Color::whiteColor());
    auto parent = View::create(Rect(0, 20, 320, 460));
    parent->setBackgroundColor(Color::clear());
    window->addSubview(parent);
    auto front = TransformLayer::create();
    front->setFrame(parent->bounds());
    parent->layer()->addSublayer(front);
    // Three strips; the bottom one turns about its top edge.
    const double h[3] = {127.89, 204.23, 127.89};
    double y = 0;
    std::vector<LayerPtr> strips;
    for (int i = 0; i < 3; ++i) {
        auto s = Layer::create();
        s->setBackgroundColor(i == 1 ? Color::rgb255(40, 90, 200) : Color::rgb255(220, 60, 60));
        s->setFrame(Rect(0, y, 320, h[i]));
        y += h[i];
        front->addSublayer(s);
        strips.push_back(s);
    }
    strips[2]->setAnchorPoint({0.5, 0.0});
    strips[2]->setPosition({160, 332.12});
    strips[2]->setTransform(Transform3D::rotate(perspective(), -M_PI / 3, -0.5, 0, 0));
    parent->layer()->setSublayerTransform(perspective());
    auto log = std::make_shared<StopLog>();
    auto shrink = turn(Transform3D(), Transform3D::scale(perspective(), 0.9, 0.9, 1.0), 1.0, true);
    shrink->delegate = log;
    parent->layer()->addAnimation(shrink, "shrink");
    advance(0.5);
    EXPECT_NEAR(parent->presentationTransform3D().m[0][0], 0.95, 1e-6);
    EXPECT_TRUE(parent->transform3D().isIdentity());
    EXPECT_TRUE(Renderer::needsRedraw());
    auto surface = Renderer::renderScreen(1);
    std::filesystem::create_directories(KV_BINARY_DIR "/snapshots");
    ASSERT_TRUE(surface->writePng(KV_BINARY_DIR "/snapshots/layer_fold.png"));
    // The middle strip shows blue in the middle of the screen; the folded bottom strip is
    // shorter than it was, so below it the window's white shows.
    EXPECT_EQ(surface->pixel(160, 250), 0xff285ac8u);
    EXPECT_EQ(surface->pixel(160, 470), 0xffffffffu);
    advance(0.6);
    EXPECT_EQ(log->stops.size(), 1u);
    EXPECT_NEAR(parent->presentationTransform3D().m[0][0], 0.9, 1e-6);
    // A view that goes leaves its layer speaking for nobody.
    auto kept = parent->layer();
    parent->removeFromSuperview();
    parent.reset();
    EXPECT_EQ(kept->view(), nullptr);
    EXPECT_TRUE(kept->transform().isIdentity());
}

TEST_F(UiFixture, ScrollIndicatorsShowWhileScrollingAndThenGo) {
    auto sv = ScrollView::create(Rect(0, 20, 320, 400));
    sv->setContentSize({320, 1600});
    window->addSubview(sv);
    EXPECT_TRUE(sv->verticalIndicatorFrame().isEmpty());
    window->sendTouch(TouchPhase::Began, {160, 300});
    for (int i = 1; i <= 10; ++i) {
        clock->advanceSeconds(0.05);
        window->sendTouch(TouchPhase::Moved, {160, 300.0 - 20 * i});
    }
    // A quarter of the content shows: the bar is a quarter of the track, at the offset's place.
    const Rect bar = sv->verticalIndicatorFrame();
    const double track = 400 - 2 * ScrollView::kIndicatorInset;
    EXPECT_NEAR(bar.height(), track / 4, 1e-9);
    EXPECT_NEAR(bar.x(), 320 - ScrollView::kIndicatorInset - ScrollView::kIndicatorThickness, 1e-9);
    const double offset = sv->contentOffset().y;
    EXPECT_NEAR(bar.y(), offset + ScrollView::kIndicatorInset + (track - track / 4) * offset / 1200, 1e-9);
    EXPECT_TRUE(sv->horizontalIndicatorFrame().isEmpty());  // nothing to scroll sideways
    EXPECT_TRUE(sv->dump().contains("verticalIndicator"));
    window->sendTouch(TouchPhase::Ended, {160, 100});
    advance(2);
    EXPECT_FALSE(sv->isDecelerating());
    EXPECT_FALSE(sv->verticalIndicatorFrame().isEmpty());  // they linger a moment
    advance(ScrollView::kIndicatorLinger + 0.05);
    EXPECT_TRUE(sv->verticalIndicatorFrame().isEmpty());
    // Moving the offset in code shows nothing; a flash shows them for a second.
    sv->setContentOffset({0, 0});
    EXPECT_TRUE(sv->verticalIndicatorFrame().isEmpty());
    sv->flashScrollIndicators();
    EXPECT_NEAR(sv->verticalIndicatorFrame().y(), ScrollView::kIndicatorInset, 1e-9);
    advance(1.1);
    EXPECT_TRUE(sv->verticalIndicatorFrame().isEmpty());
    sv->showsVerticalScrollIndicator = false;
    sv->flashScrollIndicators();
    EXPECT_TRUE(sv->verticalIndicatorFrame().isEmpty());
}
