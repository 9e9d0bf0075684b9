// An animation that has ended lets go of what it moved and of what its completion captured:
// screens pushed, popped, presented and dismissed with animation are destroyed once nobody
// else holds them.
#include <gtest/gtest.h>

#include <memory>

#include "UiFixture.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

using namespace ui;

namespace {

using Fixture = kvtest::UiFixture;

struct Counted : ViewController {
    explicit Counted(int* alive) : mAlive(alive) { ++*mAlive; }
    ~Counted() override { --*mAlive; }
    int* mAlive;
};

}  // namespace

TEST_F(Fixture, PoppedControllerAndItsViewAreDestroyedAfterTheAnimation) {
    int alive = 0;
    auto root = std::make_shared<Counted>(&alive);
    auto nav = std::make_shared<NavigationController>(root);
    nav->view()->setFrame(Rect(0, 20, 320, 460));
    window->addSubview(nav->view());

    std::weak_ptr<ViewController> weakPushed;
    std::weak_ptr<View> weakView;
    {
        auto pushed = std::make_shared<Counted>(&alive);
        weakPushed = pushed;
        weakView = pushed->view();
        nav->pushViewController(pushed, true);
    }
    advance(0.5);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(nav->popViewControllerAnimated(true), weakPushed.lock());
    advance(0.5);
    EXPECT_FALSE(nav->view()->isAnimating());
    EXPECT_TRUE(weakPushed.expired());
    EXPECT_TRUE(weakView.expired());
    EXPECT_EQ(alive, 1);
    // The screen that stays is not kept by the finished moves either.
    EXPECT_TRUE(root->view()->animationsForToolkit().empty());
}

TEST_F(Fixture, DismissedModalControllerIsDestroyedAfterTheAnimation) {
    int alive = 0;
    auto under = std::make_shared<Counted>(&alive);
    window->addSubview(under->view());
    std::weak_ptr<ViewController> weakModal;
    {
        auto modal = std::make_shared<Counted>(&alive);
        weakModal = modal;
        under->presentModalViewController(modal, true);
    }
    advance(0.5);
    ASSERT_FALSE(weakModal.expired());
    under->dismissModalViewControllerAnimated(true);
    advance(0.5);
    EXPECT_TRUE(weakModal.expired());
    EXPECT_EQ(alive, 1);
}

TEST_F(Fixture, FinishedBlockDropsItsMovesAndCompletion) {
    auto view = View::create(Rect(0, 0, 10, 10));
    window->addSubview(view);
    std::weak_ptr<View> weak = view;
    bool ended = false;
    Animation::animate(0.2, [&] { view->setAlpha(0.5); }, [view, &ended](bool finished) { ended = finished; });
    EXPECT_EQ(view->animationsForToolkit().size(), 1u);
    advance(0.1);
    EXPECT_NEAR(view->presentationAlpha(), 0.75, 0.2);
    advance(0.2);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(view->animationsForToolkit().empty());
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.5);
    view->removeFromSuperview();
    view.reset();
    EXPECT_TRUE(weak.expired());
}

// A test that ends in the middle of an animated pop drops the pending end with the run loop's
// queue: the reset between tests must still let the popped screen go, or view -> move -> block
// -> completion -> controller -> view stays a cycle for the rest of the process.
TEST_F(Fixture, ResetBetweenTestsEndsBlocksWhoseEndWasDropped) {
    int alive = 0;
    auto root = std::make_shared<Counted>(&alive);
    auto nav = std::make_shared<NavigationController>(root);
    window->addSubview(nav->view());
    std::weak_ptr<ViewController> weakPushed;
    std::weak_ptr<View> weakView;
    {
        auto pushed = std::make_shared<Counted>(&alive);
        weakPushed = pushed;
        weakView = pushed->view();
        nav->pushViewController(pushed, true);
    }
    advance(0.5);
    nav->popViewControllerAnimated(true);
    bool called = false;
    auto faded = View::create(Rect(0, 0, 10, 10));
    Animation::animateValue(1, 0, 1, [faded](double) {}, [faded, &called](bool) { called = true; });
    std::weak_ptr<View> weakFaded = faded;
    faded.reset();
    advance(0.05);  // mid-move
    ASSERT_FALSE(weakPushed.expired());

    nav->view()->removeFromSuperview();
    nav.reset();
    root.reset();
    Animation::resetForTesting();
    core::RunLoop::main().clearForTesting();
    EXPECT_TRUE(weakPushed.expired());
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakFaded.expired());
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(called);  // nothing is called back into the world being torn down
}
