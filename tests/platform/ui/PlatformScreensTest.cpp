/*
 * Drives the web view, message composer, spinner, image animation, action sheets, alerts and 3D
 * transforms inside the fixture's window. Time moves when a test advances the clock, and queued
 * work runs when the main run loop is drained, so a test does these before it reads a result that
 * depends on them. Outcomes are read from recording delegates, from view state or from rendered
 * pixels. The ownership test keeps only weak pointers, to see what the window and application hold
 * by themselves.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

using Screens = kvtest::UiFixture;

// Logs each step of a load and also decides it: a URL exactly equal to refuse is turned down, and
// others go ahead.
struct WebLog : WebViewDelegate {
    std::vector<std::string> calls;
    std::string refuse;
    bool webViewShouldStartLoad(WebView&, const std::string& url, WebNavigationType) override {
        calls.push_back("should " + url);
        return url != refuse;
    }
    void webViewDidStartLoad(WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { calls.push_back("finish"); }
    void webViewDidFailLoad(WebView&, int code, const std::string&) override { calls.push_back("fail " + std::to_string(code)); }
};

}  // namespace

TEST_F(Screens, WebViewShowsLocalDocumentsAndFailsOnOthers) {
    const std::string html = home.path() + "/a.html";
    // The shown text must have the entity decoded and the script's source left out.
    const std::string page = "<html><body><p>你好 &amp; hello</p><script>x()</script></body></html>";
    core::files::writeFile(html, page.data(), page.size());
    const std::string bin = home.path() + "/a.bin";
    core::files::writeFile(bin, "\x01\x02\x03", 3);
    auto web = WebView::create(Rect(0, 44, 320, 416));
    auto log = std::make_shared<WebLog>();
    web->setDelegate(log);
    window->addSubview(web);
    web->loadRequest("file://" + html);
    EXPECT_TRUE(web->isLoading());
    // loadRequest only begins the load, which is why isLoading was still true; the document
    // arrives when the queued work runs.
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(web->shownText(), "你好 & hello");
    web->loadRequest(bin);
    core::RunLoop::main().runUntilIdle();
    web->loadRequest("https://example.invalid/authorize");
    core::RunLoop::main().runUntilIdle();
    // Must be set before navigate, since the delegate compares against it during the call. The
    // refused address is the log's last entry, with no start after it.
    log->refuse = "http://callback.invalid/?code=1";
    web->navigate(log->refuse);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"should file://" + html, "start", "finish", "should " + bin, "start",
                                                    "fail 102", "should https://example.invalid/authorize", "start",
                                                    "fail -1009", "should http://callback.invalid/?code=1"}));
}

TEST_F(Screens, MessageComposerReportsSendAndCancel) {
    struct Result : MessageComposeDelegate {
        std::vector<MessageComposeResult> got;
        void messageComposeDidFinish(MessageComposeViewController& c, MessageComposeResult r) override {
            got.push_back(r);
            // Dismisses the composer from within its own callback, while the tap that caused it is
            // still being handled.
            c.dismissModalViewControllerAnimated(false);
        }
    };
    auto presenter = std::make_shared<ViewController>();
    window->addSubview(presenter->view());
    auto result = std::make_shared<Result>();
    auto composer = std::make_shared<MessageComposeViewController>();
    composer->recipients = {"13800000000"};
    composer->body = "一起用吧";
    composer->messageComposeDelegate = result;
    presenter->presentModalViewController(composer, false);
    // The list of sent messages is shared by all composers, so it is emptied to count this tap's
    // message alone.
    MessageComposeViewController::sentMessages().clear();
    window->tap({285, 42});  // 发送, in the bar under the status strip
    ASSERT_EQ(result->got.size(), 1u);
    EXPECT_EQ(result->got[0], MessageComposeResult::Sent);
    EXPECT_EQ(MessageComposeViewController::sentMessages().size(), 1u);
    // Dismissed without animation, the view is out of the tree at once and the clock need not
    // move.
    EXPECT_EQ(composer->view()->superview(), nullptr);
}

TEST_F(Screens, SpinnerHidesWhenStoppedAndImageFramesFollowTheClock) {
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(Renderer::needsRedraw());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());

    auto iv = ImageView::create(Rect(0, 0, 10, 10));
    // Colours are written alpha, red, green, blue: opaque red, then opaque green.
    auto a = Picture::solid(2, 2, 0xffff0000), b = Picture::solid(2, 2, 0xff00ff00);
    iv->animationImages = {a, b};
    // Two pictures share one second, half each: the first shows at 0 and the second at 0.6. At 1.1
    // the single round is over and the animation has ended by itself.
    iv->animationDuration = 1.0;
    iv->animationRepeatCount = 1;
    iv->startAnimating();
    EXPECT_EQ(iv->currentImage(), a);
    clock->advanceSeconds(0.6);
    EXPECT_EQ(iv->currentImage(), b);
    clock->advanceSeconds(0.5);
    EXPECT_FALSE(iv->isAnimating());
    iv->stopAnimating();
}

TEST_F(Screens, ActionSheetNumbersDestructiveFirstAndCancelLast) {
    struct Sheet : ActionSheetDelegate {
        // -1 stands for no press, as real indexes start at 0.
        int clicked = -1;
        void actionSheetClickedButtonAtIndex(ActionSheet&, int i) override { clicked = i; }
    };
    auto d = std::make_shared<Sheet>();
    // The cancel title is passed first but numbered last: 删除 is 0, 发送 is 1 and 确定 is 2.
    auto sheet = ActionSheet::create("没有程序可以打开此文件", d, "确定", "删除", {"发送"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    sheet->showInView(window.get());
    // A button's view carries its index as its tag.
    auto cancel = sheet->viewWithTag(2);
    ASSERT_TRUE(cancel);
    window->tap(cancel->convertRectTo(cancel->bounds(), nullptr).center());
    EXPECT_EQ(d->clicked, 2);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(Screens, AlertsAndSheetsLeftUpGoWithTheirWindow) {
    std::weak_ptr<Window> weakWindow;
    std::weak_ptr<AlertView> weakAlert;
    std::weak_ptr<ActionSheet> weakSheet;
    {
        auto other = Window::create();
        other->makeKeyAndVisible();
        weakWindow = other;
        auto alert = AlertView::create("标题", "内容", {}, "确定");
        alert->show();
        auto sheet = ActionSheet::create("标题", {}, "确定");
        sheet->showInView(other.get());
        weakAlert = alert;
        weakSheet = sheet;
    }
    // Shown, they need no holder of their own.
    ASSERT_FALSE(weakAlert.expired());
    ASSERT_FALSE(weakSheet.expired());
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
    // Another window becoming key releases the first one. If the window and its alert or sheet
    // held each other strongly, the weak pointers below would stay alive.
    window->makeKeyAndVisible();
    EXPECT_TRUE(weakWindow.expired());
    EXPECT_TRUE(weakAlert.expired());
    EXPECT_TRUE(weakSheet.expired());
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(Screens, ThreeDimensionalTurnsAndValueAnimations) {
    auto paper = View::create(Rect(60, 100, 200, 100));
    paper->setBackgroundColor(Color::rgb255(200, 30, 30));
    window->setBackgroundColor(Color::whiteColor());
    window->addSubview(paper);
    // Renders afresh on each call, so it sees the current transform. The paper covers x 60 to 260
    // and y 100 to 200, so the sampled point is its centre, which stays put as it turns; 200 and
    // 30 are c8 and 1e in hex.
    auto red = [&] {
        auto s = Renderer::renderScreen(1);
        return s->pixel(160, 150) == 0xffc81e1eu;
    };
    EXPECT_TRUE(red());
    // A turn about the x axis by a quarter is seen edge-on: nothing shows.
    gfx::Transform3D persp;
    // Adds perspective as seen from 500 points in front of the view's plane.
    persp.m[2][3] = -1.0 / 500;
    paper->setTransform3D(gfx::Transform3D::rotate(persp, M_PI / 2, 1, 0, 0));
    EXPECT_FALSE(red());
    // Turned over about y, the back shows only when the view is double-sided.
    paper->setTransform3D(gfx::Transform3D::makeRotation(M_PI, 0, 1, 0));
    EXPECT_TRUE(red());
    paper->doubleSided = false;
    EXPECT_FALSE(red());
    paper->doubleSided = true;
    // A value animation drives a turn on the clock and ends on its target.
    std::vector<double> seen;
    bool finished = false;
    // The callbacks hold references to locals, so the animation has to finish before the test
    // returns.
    Animation::animateValue(0.4, 0, M_PI, [&](double a) {
        seen.push_back(a);
        paper->setTransform3D(gfx::Transform3D::makeRotation(a, 1, 0, 0));
    }, [&](bool f) { finished = f; });
    clock->advanceSeconds(0.2);
    core::RunLoop::main().runUntilIdle();
    ASSERT_GE(seen.size(), 2u);
    // 0.2 of 0.4 seconds is half the way, hence half of pi.
    EXPECT_NEAR(seen.back(), M_PI / 2, 1e-6);
    // The clock is now at 0.45, past the end. The last value must be pi itself and not run on to
    // 1.125 pi.
    clock->advanceSeconds(0.25);
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_NEAR(seen.back(), M_PI, 1e-9);
    // A screenshot is the view's own look.
    paper->setTransform3D(gfx::Transform3D::identity());
    auto shot = Renderer::screenshot(*paper);
    EXPECT_EQ(shot->pixelWidth(), 200);
    // The raw data puts red first, unlike pixel(), whose value has alpha on top.
    EXPECT_EQ(shot->rgbaData()[0], 200);
}

