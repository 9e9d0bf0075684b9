// The pages behind the settings page's last section and the login guide, inside the running
// application: the feedback form's checks and its report to the reference cloud service (sent,
// refused by the service, a second tap while on its way), the about page, the invite page where
// no text messages can be sent and where they can, and the guide's dots.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "SettingsFixture.h"
#include "app/base/KVTextField.h"
#include "app/root/FeedbackViewController.h"
#include "app/root/ProductGuideView.h"
#include "app/root/ReleaseNoteViewController.h"
#include "app/root/ShareViewController.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MessageComposeViewController.h"
#include "services/cloud/CloudService.h"

namespace {

// Walks through the pages behind the last settings rows and the login guide, judging them by their
// alerts, their fields and what the service has written down. A feedback report goes from the send
// button through the form's check to the in-process service, which appends it to a file that
// reports() reads back, while the answer returns as an alert. A test that sends must call
// startService first, because that points the application at the service. Tests that stop at the
// form's check do without it.
class PeripheryPages : public kvtest::SettingsFixture {
protected:
    std::unique_ptr<cloudsvc::CloudService> service;

    // Port 0 lets the system choose a free port, so the base URL is known only after start() and
    // the host setting has to be written last.
    void startService() {
        cloudsvc::CloudService::Options options;
        options.dataDir = home.path() + "/service";
        options.port = 0;
        service = std::make_unique<cloudsvc::CloudService>(options);
        ASSERT_TRUE(service->start());
        core::Settings::instance().set("cloud.feedback_host", service->baseUrl());
    }
    // The application is taken down first, while the service can still answer it. The service
    // pointer is null in tests that never started one. The settings object is shared by the tests
    // of the process, so both keys are removed even where a test did not set them.
    void TearDown() override {
        SettingsFixture::TearDown();
        if (service) service->stop();
        core::Settings::instance().unset("cloud.feedback_host");
        core::Settings::instance().unset("device.can_send_text");
    }
    std::shared_ptr<FeedbackViewController> openFeedback() {
        openSettings();
        tapText("意见反馈");
        advance(0.5);
        return top<FeedbackViewController>();
    }
    // Each line of the file is one JSON object, of which only the "fields" part is kept. A file
    // that does not exist yet reads as no reports, so the result is simply empty. It needs a
    // started service, since the directory comes from it.
    std::vector<nlohmann::json> reports() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(service->dataDir() + "/feedback.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line)["fields"]);
        return out;
    }
    std::string alertMessage() const {
        auto alerts = KVAlertView::visibleAlerts();
        return alerts.empty() ? "<none>" : alerts.back()->mMsg.value_or("");
    }
};

TEST_F(PeripheryPages, TheFeedbackFormReportsOnlyTheFirstFailingCheck) {
    auto page = openFeedback();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleLayerTitleLabel->text(), "意见反馈");
    EXPECT_EQ(page->sendBtn->frame(), ui::Rect(267, 3, 38, 38));
    EXPECT_GT(snapshot("settings_feedback_page"), 8);
    struct Case {
        const char* text;
        const char* qq;
        const char* mail;
        const char* message;  // nullptr: may be sent
    } cases[] = {
        {"", "", "", "输入项不能为空"},
        {"  \t ", "", "", "输入项不能为空"},
        {"\n\n", "", "", nullptr},
        {"good", "12345a", "", "请输入正确的QQ号码"},
        {"good", "1234a", "", nullptr},
        {"good", "123456", "", nullptr},
        {"good", "", "me@example.org", "请输入正确的email地址"},
        {"good", "", "x.com@y", nullptr},
        {"good", "", "@me.com", nullptr},
        {"good", "abcdefg", "bad", "请输入正确的QQ号码"},
        {"  ", "abcdefg", "bad", "输入项不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + "|" + c.qq + "|" + c.mail);
        page->mTextView->setText(c.text);
        page->mQQField->setText(c.qq);
        page->mMailField->setText(c.mail);
        // The check is asked directly and raises no alert, so the cases can follow each other
        // without closing anything.
        auto problem = page->inputProblem();
        // The problem is dereferenced for the failure text only when the expectation fails, which
        // is just when it holds a value.
        if (c.message) EXPECT_EQ(problem, std::optional<std::string>(c.message));
        else EXPECT_FALSE(problem.has_value()) << *problem;
    }
    // Through the send button: the alert, nothing sent, the button still enabled.
    page->mTextView->setText("   ");
    tapView(page->sendBtn);
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(KVAlertView::visibleAlerts().front()->mTitle, "发送提示");
    EXPECT_EQ(alertMessage(), "输入项不能为空");
    EXPECT_GT(snapshot("settings_feedback_refused"), 8);
    EXPECT_TRUE(page->sendBtn->isEnabled());
}

TEST_F(PeripheryPages, ASentReportReachesTheServiceAndClearsTheForm) {
    startService();
    // The answer is held a moment, so the report is still on its way when the button is looked
    // at (a quick answer is handled by the same run of the loop that delivered the tap).
    cloudsvc::Fault slow;
    // The fault is matched by request path and set for one request, which it holds back for 300
    // ms.
    slow.match = "/lomridServer";
    slow.delayMs = 300;
    slow.times = 1;
    service->addFault(slow);
    auto page = openFeedback();
    ASSERT_TRUE(page);
    // Typed the way a keyboard types: into the first responder.
    tapView(page->mTextView);
    window()->sendText("\n  works well  \n");
    page->mQQField->setText("123456");
    page->mMailField->setText("me@mail.com");
    tapView(page->sendBtn);
    // The tap alone must disable the button and end the editing, before the answer has been
    // handled.
    EXPECT_FALSE(page->sendBtn->isEnabled());
    EXPECT_FALSE(page->mTextView->isEditing());
    // A second tap while the report is on its way does nothing.
    tapView(page->sendBtn);
    // The answer comes over a socket and is handled on the main loop, so the loop is run until an
    // alert appears, for 20 seconds at most.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return alertCount() > 0; }, core::seconds(20)));
    EXPECT_EQ(KVAlertView::visibleAlerts().front()->mTitle, "提交反馈");
    EXPECT_EQ(alertMessage(), "提交成功，谢谢分享");
    // The answer enables the button again and, on success only, empties the three fields; the
    // refused report further down keeps them.
    EXPECT_TRUE(page->sendBtn->isEnabled());
    EXPECT_EQ(page->mTextView->text(), "");
    EXPECT_EQ(page->mQQField->text(), "");
    EXPECT_EQ(page->mMailField->text(), "");
    auto stored = reports();
    // One stored report also shows that the second tap sent nothing. The size is asserted because
    // the lines below index the first element.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["desc"], "\n  works well  \n");  // as typed, not trimmed
    EXPECT_EQ(stored[0]["qq"], "123456");
    EXPECT_EQ(stored[0]["mail"], "me@mail.com");
    EXPECT_GT(snapshot("settings_feedback_sent"), 8);
}

TEST_F(PeripheryPages, AReportTheServiceRefusesKeepsTheInputs) {
    startService();
    cloudsvc::Fault fault;
    fault.match = "/lomridServer";
    // The service answers one request with an HTTP error. It stores nothing for it, which the
    // empty report list at the end confirms.
    fault.httpStatus = 500;
    fault.times = 1;
    service->addFault(fault);
    auto page = openFeedback();
    page->mTextView->setText("please add dark mode");
    page->mMailField->setText("a@b.com");
    tapView(page->sendBtn);
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return alertCount() > 0; }, core::seconds(20)));
    EXPECT_EQ(alertMessage(), "提交失败，再试一次");
    // The inputs stay so that the user can try again without typing them anew.
    EXPECT_EQ(page->mTextView->text(), "please add dark mode");
    EXPECT_EQ(page->mMailField->text(), "a@b.com");
    EXPECT_TRUE(page->sendBtn->isEnabled());
    EXPECT_TRUE(reports().empty());
}

TEST_F(PeripheryPages, APageLeftBeforeTheAnswerHearsNothing) {
    startService();
    cloudsvc::Fault fault;
    fault.match = "/lomridServer";
    fault.delayMs = 300;
    service->addFault(fault);
    // The navigation stack is the page's owner here; the test holds it weakly and locks it for one
    // statement at a time, so leaving the page can really destroy it.
    std::weak_ptr<FeedbackViewController> weak = openFeedback();
    weak.lock()->mTextView->setText("bye");
    tapView(weak.lock()->sendBtn);
    weak.lock()->onBackBtnClick();
    advance(0.5);
    EXPECT_TRUE(weak.expired());
    // One second of the loop outlasts the 300 ms delay, so the answer arrives after the page is
    // gone. No alert may come of it.
    core::RunLoop::main().runFor(core::seconds(1.0));
    EXPECT_EQ(alertCount(), 0u);
}

TEST_F(PeripheryPages, TheAboutPageShowsTheProductLineAndOpensTheMakersPages) {
    // The version has to be set before the page is opened, because the product line is put
    // together from it: the name directly followed by "2.1.0".
    core::Settings::instance().set("device.bundle_version", "2.1.0");
    openSettings();
    tapText("关于");
    advance(0.5);
    auto about = top<ReleaseNoteViewController>();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->contentFilePath, std::optional<std::string>("release.txt"));
    EXPECT_EQ(about->titleLayerTitleLabel->text(), "关于");
    EXPECT_TRUE(shown("QuorelKalverno2.1.0"));
    EXPECT_GT(snapshot("settings_about_page"), 8);
    about->titleLabelbtnPress();
    about->seviceForumbtnPress();
    // The list belongs to the shared application object and may already hold addresses, so the two
    // new ones are read from its end, in the order of the two presses.
    const auto& urls = ui::Application::shared().openedURLs();
    ASSERT_GE(urls.size(), 2u);
    EXPECT_EQ(urls[urls.size() - 2], "http://www.quorel.example/phone");
    EXPECT_EQ(urls.back(), "http://bbs.quorel.example/thread.php?fid=242");
    // TearDown does not cover this key, so the test removes it itself.
    core::Settings::instance().unset("device.bundle_version");
}

TEST_F(PeripheryPages, TheInviteRowSaysNotSupportedWhereNoTextMessagesCanBeSent) {
    openSettings();
    tapText("邀请好友使用");
    advance(0.5);
    auto invite = top<ShareViewController>();
    ASSERT_TRUE(invite);
    EXPECT_TRUE(shown("拍下二维码与好友分享"));
    EXPECT_GT(snapshot("settings_invite_page"), 8);
    // The row with the picture code is there to be looked at: tapping it raises no alert.
    tapText("拍下二维码与好友分享");
    EXPECT_EQ(alertCount(), 0u);
    tapText("发送短信邀请");
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(KVAlertView::visibleAlerts().front()->mTitle, "提示");
    EXPECT_EQ(alertMessage(), "该设备不支持短信功能");
    // The alert takes the place of the composer, so nothing may have been presented.
    EXPECT_FALSE(invite->modalViewController());
    answerAlert("确定");

    // Where the device sends text, the composer carries the invitation; cancelling sends nothing.
    core::Settings::instance().set("device.can_send_text", "1");
    // The list of sent messages is static and may hold entries already, so its size is noted and
    // compared instead of being expected to be zero.
    const size_t sent = ui::MessageComposeViewController::sentMessages().size();
    tapText("发送短信邀请");
    advance(0.5);
    // The composer is presented modally by the invite page, so it is found there and not on the
    // navigation stack.
    auto composer = std::dynamic_pointer_cast<ui::MessageComposeViewController>(invite->modalViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->body, "QuorelKalverno真棒，快来下载试试吧!http://www.quorel.example/detail_zr_pc.html");
    composer->cancel();
    advance(0.5);
    EXPECT_FALSE(invite->modalViewController());
    EXPECT_EQ(ui::MessageComposeViewController::sentMessages().size(), sent);
}

TEST_F(PeripheryPages, TheLoginGuideDotsFollowTheScrollAndTheirTaps) {
    launch();
    auto root = KVViewController::shared();
    // The guide is reached through index 3 of the root container, without opening the settings
    // page.
    root->setViewControllerIndex(3, false);
    advance(0.5);
    auto guide = std::dynamic_pointer_cast<ProductGuideView>(root->mProductGuideView);
    ASSERT_TRUE(guide);
    EXPECT_TRUE(guide->mPointBtn1->isSelected());
    EXPECT_GT(snapshot("login_guide"), 8);
    // The pages are 320 wide, and the dot changes halfway between two of them: 159 still belongs
    // to the first, and 480 / 320 = 1.5 already counts as the third. Offsets beyond either end
    // stay on the last dot reached, so 1200 gives 3 and -200 gives 1.
    struct Case {
        double offset;
        int dot;
    } cases[] = {{0, 1}, {159, 1}, {170, 2}, {479, 2}, {480, 3}, {960, 3}, {1200, 3}, {-200, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        guide->mScrollView->setContentOffset(ui::Point{c.offset, 0});
        // The handler is called by hand, so the result does not depend on whether setting the
        // offset tells it.
        guide->scrollViewDidScroll(*guide->mScrollView);
        EXPECT_EQ(guide->mPointBtn1->isSelected(), c.dot == 1);
        EXPECT_EQ(guide->mPointBtn2->isSelected(), c.dot == 2);
        EXPECT_EQ(guide->mPointBtn3->isSelected(), c.dot == 3);
    }
    guide->mScrollView->setContentOffset(ui::Point{0, 0});
    tapView(guide->mPointBtn3);
    // The tapped dot is selected at once, while the scroll needs its time; after 0.6 seconds the
    // offset is two pages, 2 * 320 = 640.
    EXPECT_TRUE(guide->mPointBtn3->isSelected());
    advance(0.6);
    EXPECT_EQ(guide->mScrollView->contentOffset().x, 640);
    // A number without a dot selects none and clears the one that was selected.
    guide->setBtnState(5);
    EXPECT_FALSE(guide->mPointBtn1->isSelected() || guide->mPointBtn2->isSelected() || guide->mPointBtn3->isSelected());
}

// The feedback and invite pages tell their results with one button: one button is drawn, in the
// middle, and pressing it closes the alert.
TEST_F(PeripheryPages, OneButtonAlertsDrawOneButtonInTheMiddle) {
    // The whole list is compared with this one, so a second button fails the test just as a
    // misplaced one does.
    const std::vector<std::pair<std::string, double>> one{{"确定", 76.75}};
    auto page = openFeedback();
    ASSERT_TRUE(page);
    page->mTextView->setText("   ");
    tapView(page->sendBtn);
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(alertButtons(), one);
    EXPECT_GT(snapshot("settings_feedback_one_button"), 8);
    answerAlert("确定");
    EXPECT_EQ(alertCount(), 0u);
    // The result handler is called directly with both codes, so no service is needed. Each alert
    // is closed before the next round, or the count would be 2.
    for (int32_t code : {0, 1}) {
        page->commitFeedbackRet(code, {}, 0);
        ASSERT_EQ(alertCount(), 1u) << code;
        EXPECT_EQ(alertButtons(), one) << code;
        answerAlert("确定");
    }
    // Going back uncovers the settings page, whose invite row is tapped next.
    page->onBackBtnClick();
    advance(0.5);

    tapText("邀请好友使用");
    advance(0.5);
    ASSERT_TRUE(top<ShareViewController>());
    // The setting for text messages is not set in this test, so the row answers with the alert.
    tapText("发送短信邀请");
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(alertMessage(), "该设备不支持短信功能");
    EXPECT_EQ(alertButtons(), one);
    EXPECT_GT(snapshot("settings_invite_one_button"), 8);
    answerAlert("确定");
    EXPECT_EQ(alertCount(), 0u);
}

}  // namespace
