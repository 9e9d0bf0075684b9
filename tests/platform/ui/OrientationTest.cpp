#include <gtest/gtest.h>

#include "UiFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

using UiFixture = kvtest::UiFixture;

// A screen that allows what it is told and lays itself out when asked, as some screens do.
struct Screen : ViewController {
    std::vector<int> allowed{1};
    bool forceLandscape = false;
    std::vector<std::string> calls;
    Rect frameWhenAsked;
    bool shouldAutorotateToInterfaceOrientation(int o) override {
        calls.push_back("should " + std::to_string(o));
        return std::find(allowed.begin(), allowed.end(), o) != allowed.end();
    }
    void viewDidLoad() override {
        if (forceLandscape) Device::current().setOrientation(DeviceOrientationLandscapeLeft);
    }
    void willRotateToInterfaceOrientation(int o, double) override {
        calls.push_back("will " + std::to_string(o));
        frameWhenAsked = view()->frame();
    }
    void willAnimateRotationToInterfaceOrientation(int o, double) override { calls.push_back("animate " + std::to_string(o)); }
    void didRotateFromInterfaceOrientation(int o) override { calls.push_back("did from " + std::to_string(o)); }
};

}  // namespace

TEST_F(UiFixture, ALandscapeScreenTurnsTheWindowTo480x320AndBack) {
    Application::shared().setStatusBarHidden(true);
    auto root = makeController<Screen>();
    auto nav = makeController<NavigationController>(root);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    nav->view()->setFrame(window->bounds());
    int notes = 0;
    auto id = core::NotificationCenter::defaultCenter().addObserver(kDeviceOrientationDidChangeNotification,
                                                                    [&](const core::Notification&) { ++notes; });

    // The device turning is refused by a portrait-only screen.
    Device::current().setOrientation(DeviceOrientationLandscapeRight);
    EXPECT_EQ(window->interfaceOrientation(), 1);
    EXPECT_EQ(window->bounds().size, (Size{320, 480}));
    Device::current().setOrientation(DeviceOrientationPortrait);

    // A video-like screen forces landscape as it loads; once on top the window turns.
    auto video = makeController<Screen>();
    video->allowed = {3, 4};
    video->forceLandscape = true;
    nav->pushViewController(video, false);
    EXPECT_EQ(window->interfaceOrientation(), 3);
    EXPECT_EQ(window->bounds().size, (Size{480, 320}));
    EXPECT_EQ(nav->view()->frame(), Rect(0, 0, 480, 320));
    EXPECT_EQ(video->view()->frame(), Rect(0, 0, 480, 320));
    EXPECT_EQ(video->interfaceOrientation(), 3);
    EXPECT_EQ(Application::shared().statusBarOrientation(), 3);
    auto will = std::find(video->calls.begin(), video->calls.end(), "will 3");
    ASSERT_LE(will + 3, video->calls.end());
    EXPECT_EQ(std::vector<std::string>(will, will + 3), (std::vector<std::string>{"will 3", "animate 3", "did from 1"}));
    EXPECT_EQ(video->frameWhenAsked.width(), 320);  // will-rotate comes before the new size
    // The keyboard of a turned screen is the landscape one.
    auto field = TextField::create(Rect(10, 10, 200, 30));
    video->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(window->keyboardFrame(), Rect(0, 158, 480, 162));
    field->resignFirstResponder();

    // A portrait screen presented over it brings portrait back; dismissing it turns again.
    auto empty = makeController<Screen>();
    video->presentModalViewController(empty, false);
    EXPECT_EQ(window->interfaceOrientation(), 1);
    EXPECT_EQ(empty->view()->frame(), Rect(0, 0, 320, 480));
    video->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(window->interfaceOrientation(), 3);

    // Back to a portrait-only screen: the window turns back although the device lies landscape.
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(window->interfaceOrientation(), 1);
    EXPECT_EQ(window->bounds().size, (Size{320, 480}));
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 320, 480));
    EXPECT_EQ(root->calls.back(), "did from 3");
    EXPECT_EQ(notes, 3);  // the device turned three times; the window more often
    core::NotificationCenter::defaultCenter().removeObserver(id);
}

TEST_F(UiFixture, AScreenThatTurnsEverywhereFollowsTheDevice) {
    auto any = makeController<Screen>();
    any->allowed = {1, 2, 3, 4};
    window->setRootViewController(any);
    any->view()->setFrame(Rect(0, 20, 320, 460));
    Device::current().setOrientation(DeviceOrientationLandscapeRight);
    EXPECT_EQ(window->interfaceOrientation(), 4);
    EXPECT_EQ(any->view()->frame(), Rect(0, 20, 480, 300));
    // Face up is no interface orientation: nothing turns.
    Device::current().setOrientation(DeviceOrientationFaceUp);
    EXPECT_EQ(window->interfaceOrientation(), 4);
    Device::current().setOrientation(DeviceOrientationPortraitUpsideDown);
    EXPECT_EQ(window->interfaceOrientation(), 2);
    EXPECT_EQ(any->view()->frame(), Rect(0, 20, 320, 460));
    EXPECT_EQ(Renderer::screenSize(), (Size{320, 480}));
}
