// The shared widgets on a bare window: the alert's buttons, answers and fade; the upload strip's
// texts, its 3.0 s disappearance and stepping aside for a picker; the dashed line, the text
// field's insets and the hint's timing.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/base/DottedLine.h"
#include "app/base/HintView.h"
#include "app/base/KVAlertView.h"
#include "app/base/KVTextField.h"
#include "app/model/ImagePickerNotes.h"
#include "app/model/UploadStatusBar.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace {

// Records answers in the order they arrive. onAnswer runs inside the callback, so a test can look
// at the alert at the very moment it reports, before the code after the callback goes on.
struct Answers : KVAlertViewDelegate {
    std::vector<std::pair<int, int32_t>> got;  // (alert tag, index)
    std::function<void()> onAnswer;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& a, int32_t index) override {
        got.emplace_back(a.tag(), index);
        if (onAnswer) onAnswer();
    }
};

class Widgets : public kvtest::AppFixture {
protected:
    // The base fixture is set up first. The window must be key and visible because alerts and the
    // strip are never handed a window here, yet the tests expect them on this one.
    void SetUp() override {
        AppFixture::SetUp();
        win = ui::Window::create();
        win->makeKeyAndVisible();
    }
    // Keeps the order of the subviews, which the tests index into: with both captions given, 0 is
    // confirm and 1 is cancel.
    std::vector<std::shared_ptr<ui::Button>> buttonsOf(const KVAlertView& a) {
        std::vector<std::shared_ptr<ui::Button>> out;
        for (auto& v : a.promptImageView->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) out.push_back(b);
        return out;
    }
    // Matches the whole text and returns null when no label carries it.
    std::shared_ptr<ui::Label> labelWith(const KVAlertView& a, const std::string& text) {
        for (auto& v : a.promptImageView->subviews())
            if (auto l = std::dynamic_pointer_cast<ui::Label>(v); l && l->text() == text) return l;
        return nullptr;
    }
    // Sends the tap to the window at the view's place on screen instead of calling the button, so
    // the press takes the same route as a touch.
    void tapCentre(const ui::ViewPtr& v) { win->tap(host::windowRect(*v).center()); }
    std::shared_ptr<ui::Window> win;
};

TEST_F(Widgets, AlertButtonsByCaptions) {
    struct Case {
        std::optional<std::string> cancel, confirm;
        std::vector<std::tuple<double, int, std::string>> buttons;  // x, tag, caption
    };
    // Tag 10 is confirm on the right and 11 is cancel on the left. A pair fills a width of 283: 8
    // + 129.5 + 8 + 129.5 + 8. A lone cancel is centred in the same width, (283 - 129.5) / 2 =
    // 76.75. A lone confirm is not centred: it keeps its right-hand place and the left button is
    // still made, with an empty caption.
    const std::vector<Case> cases = {
        {"取消", "确定", {{145.5, 10, "确定"}, {8, 11, "取消"}}},
        {"确定", std::nullopt, {{76.75, 11, "确定"}}},
        {std::nullopt, "确定", {{145.5, 10, "确定"}, {8, 11, ""}}},  // left button without caption
        {std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto alert = KVAlertView::initWithTitle("提示", "消息", {}, c.cancel, c.confirm);
        alert->show();
        auto buttons = buttonsOf(*alert);
        // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(buttons.size(), c.buttons.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->frame(), ui::Rect(std::get<0>(c.buttons[i]), 75, 129.5, 37.5));
            EXPECT_EQ(buttons[i]->tag(), std::get<1>(c.buttons[i]));
            EXPECT_EQ(buttons[i]->currentTitle(), std::get<2>(c.buttons[i]));
        }
        alert->hidden();
    }
}

TEST_F(Widgets, AlertMessageFramesWithAndWithoutTitle) {
    auto titled = KVAlertView::initWithTitle("标题", "有标题的消息", {}, "取消", "确定");
    titled->show();
    auto msg = labelWith(*titled, "有标题的消息");
    ASSERT_TRUE(msg);
    // The message takes over the title's space when there is none: it starts at 40 under a title
    // and at 20 without one, and ends at 80 in both cases.
    EXPECT_EQ(msg->frame(), ui::Rect(20, 40, 240, 40));
    EXPECT_EQ(msg->font().size, 12);
    EXPECT_EQ(labelWith(*titled, "标题")->frame(), ui::Rect(40, 20, 200, 20));
    titled->hidden();

    auto plain = KVAlertView::initWithTitle("", "网络错误，请检查网络", {}, "确定", std::nullopt);
    plain->show();
    msg = labelWith(*plain, "网络错误，请检查网络");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->frame(), ui::Rect(20, 20, 240, 60));
    EXPECT_EQ(msg->font().size, 16);
    EXPECT_TRUE(msg->font().bold);
    EXPECT_EQ(msg->numberOfLines(), 2);
    // The message and the single button, so an empty title adds no label at all.
    EXPECT_EQ(plain->promptImageView->subviews().size(), 2u);  // no title label
    EXPECT_GT(snapshot("kvalertview"), 3);
    plain->hidden();
}

TEST_F(Widgets, AlertAnswersOnceBeforeItFadesAndIsGoneAfterHalfASecond) {
    auto answers = std::make_shared<Answers>();
    // -1 is no possible alpha, so it tells an answer that never came from one given at alpha 0.
    double alphaAtAnswer = -1;
    std::weak_ptr<KVAlertView> weak;
    {
        auto alert = KVAlertView::initWithTitle("", "删除吗", answers, "取消", "确定");
        alert->setTag(7);
        alert->show();
        weak = alert;
        // Captures the weak pointer, not the alert. A shared pointer stored here would keep the
        // alert alive through answers and the expiry check at the end would fail.
        answers->onAnswer = [&] { alphaAtAnswer = weak.lock()->backgroudView->alpha(); };
    }  // the creator lets go at once: the alert holds itself
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(KVAlertView::visibleAlerts().size(), 1u);
    // The button and the backdrop are held past the alert's life so they can still be tapped and
    // examined. The alert must expire all the same, so neither of them may own it.
    auto confirm = buttonsOf(*weak.lock())[0];
    auto backdrop = weak.lock()->backgroudView;
    tapCentre(confirm);
    tapCentre(confirm);  // a second press during the fade is ignored
    ASSERT_EQ(answers->got.size(), 1u);
    EXPECT_EQ(answers->got[0], std::make_pair(7, 10));
    EXPECT_EQ(alphaAtAnswer, 1.0);  // told before the fade began
    advance(0.25);
    // presentationAlpha is the value on screen partway through the animation, as opposed to the
    // target value that alpha holds once a fade is under way.
    EXPECT_LT(backdrop->presentationAlpha(), 0.9);
    EXPECT_TRUE(backdrop->superview());
    // Brings the total to 0.55 s, just past the half-second fade. Only then do the backdrop, the
    // alert and its entry in visibleAlerts go.
    advance(0.3);
    EXPECT_FALSE(backdrop->superview());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
}

TEST_F(Widgets, AlertsStackAndAreAnsweredApart) {
    auto answers = std::make_shared<Answers>();
    auto first = KVAlertView::initWithTitle("", "一", answers, "取消", "确定");
    first->setTag(1);
    first->show();
    auto second = KVAlertView::initWithTitle("", "二", answers, "取消", "确定");
    second->setTag(2);
    second->show();
    EXPECT_EQ(win->subviews().back(), second->backgroudView);
    tapCentre(buttonsOf(*second)[1]);  // cancel of the front alert
    // Outlasts the fade, so the front backdrop is off the window and cannot take the tap meant for
    // the first alert.
    advance(0.6);
    tapCentre(buttonsOf(*first)[0]);  // the earlier one is answered on its own
    ASSERT_EQ(answers->got.size(), 2u);
    EXPECT_EQ(answers->got[0], std::make_pair(2, 11));
    EXPECT_EQ(answers->got[1], std::make_pair(1, 10));
}

TEST_F(Widgets, AlertWithoutButtonsStaysUntilHidden) {
    auto alert = KVAlertView::initWithTitle("", "正在发送", {}, std::nullopt, std::nullopt);
    alert->show();
    advance(10);
    EXPECT_TRUE(alert->backgroudView->superview());
    // hidden() takes the backdrop away at once, with no time advanced, unlike a button press,
    // which fades first.
    alert->hidden();
    EXPECT_FALSE(alert->backgroudView->superview());
}

TEST_F(Widgets, StripTextsAndProgress) {
    auto bar = UploadStatusBar::init();
    EXPECT_EQ(bar->frame(), ui::Rect(0, 0, 320, 20));
    // The type is chosen before appear(), and the texts checked below depend on it.
    bar->setIsUploadType(true);
    bar->appear();
    EXPECT_EQ(bar->superview(), win);
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(bar->_hintLabel->text(), " 传输中请勿退出");
    EXPECT_EQ(bar->_progressLabel->text(), "正在上传0% ");
    // Progress is on a scale of 0 to 100 and is rounded to a whole percent, so 37.6 shows as 38.
    bar->uploadProgressWithTotalProgress(37.6f);
    EXPECT_EQ(bar->_progressLabel->text(), "正在上传38% ");
    EXPECT_GT(snapshot("upload-status-bar"), 3);
    advance(10);
    EXPECT_TRUE(bar->isOnWindow());  // the uploading strip stays until the queue finishes
    // Besides leaving the window and giving the status bar back, this resets the text to 0%, so
    // the next batch does not open with an old figure.
    bar->disappear();
    EXPECT_FALSE(bar->isOnWindow());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(bar->_progressLabel->text(), "正在上传0% ");
}

TEST_F(Widgets, WifiHintGoesAfterThreeSecondsByItself) {
    auto bar = UploadStatusBar::init();
    bar->setIsUploadType(false);
    bar->appear();
    EXPECT_EQ(bar->_hintLabel->text(), "非WiFi网络，切换到WiFi后上传");
    EXPECT_TRUE(bar->_progressLabel->isHidden());
    EXPECT_GT(snapshot("upload-status-bar-wifi-hint"), 3);
    // The two steps bracket the 3.0 s limit: still shown at 2.9 s, gone at 3.1 s.
    advance(2.9);
    EXPECT_TRUE(bar->isOnWindow());
    advance(0.2);
    EXPECT_FALSE(bar->isOnWindow());
    EXPECT_FALSE(bar->uploadingShow());
}

TEST_F(Widgets, StaleHintDisappearanceDoesNotEndALaterUploadPhase) {
    auto bar = UploadStatusBar::init();
    // The hint ends early and uploads begin within its 3.0 s.
    bar->setIsUploadType(false);
    bar->appear();
    advance(1);
    bar->disappear();
    bar->setIsUploadType(true);
    bar->appear();
    // The clock now stands at 3.5 s, past the 3.0 s at which the first hint was due to go. That
    // pending disappearance must not touch the upload phase begun at 1 s.
    advance(2.5);
    EXPECT_TRUE(bar->isOnWindow());
    // The hint turns into an upload phase while still shown.
    auto other = UploadStatusBar::init();
    other->setIsUploadType(false);
    other->appear();
    advance(1);
    other->setIsUploadType(true);
    // appear() is called on a strip that is already on the window. It must cancel or outdate the
    // hint's pending end, due at 3 s, because the check comes at 4 s.
    other->appear();
    advance(3);
    EXPECT_TRUE(other->isOnWindow());
    EXPECT_TRUE(other->uploadingShow());
}

TEST_F(Widgets, StripStepsAsideForThePicker) {
    auto bar = UploadStatusBar::init();
    bar->setIsUploadType(true);
    bar->appear();
    bar->uploadProgressWithTotalProgress(50);
    auto presenter = ui::makeController<ui::ViewController>();
    win->addSubview(presenter->view());
    auto picker = ui::makeController<media::ImagePickerController>();
    // The strip is gone as soon as this returns, with no time advanced, and the status bar is back
    // for the picker.
    presentImagePickerController(*presenter, picker, false);
    EXPECT_FALSE(bar->isOnWindow());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    dismissImagePickerControllerAnimated(*picker, false);
    EXPECT_TRUE(bar->isOnWindow());
    EXPECT_EQ(bar->_progressLabel->text(), "正在上传50% ");  // stepping aside keeps the text

    // The upload ends while the picker is up: the strip does not come back.
    presentImagePickerController(*presenter, picker, false);
    // The strip is already off the window, so this call has to drop the intention to return.
    // Otherwise the dismissal would bring it back as it did the first time.
    bar->disappear();
    dismissImagePickerControllerAnimated(*picker, false);
    EXPECT_FALSE(bar->isOnWindow());
    EXPECT_FALSE(bar->uploadingShow());
}

TEST_F(Widgets, DottedLineSegmentsAndTextFieldInsets) {
    auto line = DottedLine::initWithFrame(ui::Rect(6, 75.5, 20, 1), 0);
    using Seg = std::vector<std::pair<double, double>>;
    // Each pair is a start and an end, not a length. Dashes of 8 are separated by gaps of 6, and
    // the last is cut at the width: the second would run from 14 to 22 but stops at 20.
    EXPECT_EQ(line->segments(20), (Seg{{0, 8}, {14, 20}}));
    EXPECT_EQ(line->segments(3), (Seg{{0, 3}}));
    EXPECT_TRUE(line->segments(0).empty());
    EXPECT_EQ(line->mRealLineColor.a, 36.0 / 255.0);

    auto field = KVTextField::initWithFrame(ui::Rect(0, 0, 200, 40), nullptr);
    // The first subview is drawn rearmost, so the background stays behind whatever is added later.
    EXPECT_EQ(field->subviews().front(), field->bkgImageView());
    EXPECT_EQ(field->textRectForBounds(field->bounds()).origin.x, 3);
    EXPECT_EQ(field->placeholderRectForBounds(field->bounds()).origin.x, 3);
    EXPECT_EQ(field->leftViewRectForBounds(field->bounds()), ui::Rect(0, 0, 0, 0));
    // The left view's own x of 0 is not used: it is placed at 14, ends at 34 with its width of 20,
    // and the text starts 10 further on, at 44. All three text rectangles must agree, or the text
    // would jump when editing begins.
    field->setLeftView(ui::View::create(ui::Rect(0, 10, 20, 20)));
    EXPECT_EQ(field->editingRectForBounds(field->bounds()).origin.x, 44);
    EXPECT_EQ(field->textRectForBounds(field->bounds()).origin.x, 44);
    EXPECT_EQ(field->placeholderRectForBounds(field->bounds()).origin.x, 44);
    EXPECT_EQ(field->leftViewRectForBounds(field->bounds()).origin.x, 14);
}

TEST_F(Widgets, HintStaysATenthOfASecondWhenAskedForNothing) {
    auto root = ui::View::create(ui::Rect(0, 0, 320, 460));
    win->addSubview(root);
    auto hint = HintView::initWithFrame(ui::Rect(60, 150, 200, 100));
    // Asking for 0 seconds is raised to 0.1. With no title and a code of 226, neither a title
    // label nor an icon is added.
    hint->showHintInView(root, std::nullopt, "上传成功", 0, 226);
    EXPECT_DOUBLE_EQ(hint->showTime, 0.1);
    EXPECT_EQ(hint->subviews().size(), 2u);  // background and text, no icon for 226
    advance(0.25);  // faded in
    EXPECT_TRUE(hint->superview());
    // Time is now 0.4 s, past the fade-in and the 0.1 s of display; the next 0.25 s lets the
    // fade-out finish and remove the hint.
    advance(0.15);  // 0.1 s shown, then the fade-out starts
    advance(0.25);
    EXPECT_FALSE(hint->superview());

    auto withIcon = HintView::initWithFrame(ui::Rect(60, 150, 200, 100));
    // A title and the code 227 each add one subview to the two seen above.
    withIcon->showHintInView(root, "提示", "完成", 1, 227);
    EXPECT_EQ(withIcon->subviews().size(), 4u);  // background, title, text, icon
}

}  // namespace
