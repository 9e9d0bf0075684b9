// The login screen against the reference cloud service: auto-login with the saved account, the
// silent verify path, the picture path after a failed login, the failure texts, the local checks,
// and which notification leaves with the screen.
#include "CloudScreenFixture.h"

#include "app/cloud/NetBoxLoginViewController.h"
#include "app/cloud/RegisterWarningView.h"
#include "app/root/KVViewController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace {

using kvtest::CloudScreenFixture;

// Starts the application against the service but leaves opening the screen to each test, since a
// saved account must be written before the screen comes up. Network answers arrive in real time
// through pump, while the delayed notifications run on the manual clock through advance.
struct LoginScreen : CloudScreenFixture {
    std::shared_ptr<NetBoxLoginViewController> screen;
    // Counts by notification name; a name that was not posted reads as 0.
    std::map<std::string, int> posted;

    void SetUp() override {
        CloudScreenFixture::SetUp();
        launch();
        // Status 0 is what the screen reports as no network, so the tests start from 1.
        app->setCurNetStatus(1);
        for (const char* name : {kLoginSucceedMessage, kSessionExpireReloginSucceedMessage, kLoginCancelMessage})
            core::NotificationCenter::defaultCenter().addObserver(
                name, [this, n = std::string(name)](const core::Notification&) { ++posted[n]; });
    }

    void open() {
        screen = ui::makeController<NetBoxLoginViewController>();
        push(screen);
    }
    // Sets the texts without moving the focus, so the check made on leaving the name field is not
    // set off here.
    void type(const std::string& name, const std::string& password) {
        screen->mNameTextField->setText(name);
        screen->mPasswordTextField->setText(password);
    }
    // Taps login and waits for the alert or the pop.
    void loginAndWait() {
        screen->login();
        // Ends on either outcome and drops pump's result, so the caller must check which one came.
        // An alert still visible from an earlier step would end the wait at once, which is why the
        // tests call hideAll between attempts.
        pump([&] { return !KVAlertView::visibleAlerts().empty() || nav()->topViewController() != screen; });
    }
    // The newest alert, or null when there is none; callers assert on it before reading the text.
    std::shared_ptr<KVAlertView> alert() {
        auto a = KVAlertView::visibleAlerts();
        return a.empty() ? nullptr : a.back();
    }
};

TEST_F(LoginScreen, SavedAccountLogsInSilentlyAndNotifiesHalfASecondAfterThePop) {
    // Written before open(), because the screen looks for a saved account as it comes up.
    ASSERT_EQ(CKSystem::writeAccountInfoToPlist(std::string(kName), std::string(kPassword)), 0);
    open();
    ASSERT_TRUE(pump([&] { return nav()->topViewController() != screen; }));
    EXPECT_TRUE(CKSystem::isLoged());
    EXPECT_EQ(CKSystem::getUserId(), userId);
    // The service vouched for the account: no picture was asked for.
    EXPECT_EQ(countRequests("/image", 0), 0u);
    EXPECT_EQ(countRequests("/check/"), 1u);
    EXPECT_EQ(countRequests("/sec2login/"), 1u);
    // The pop came in real time and the manual clock has not moved since. At 0.45 s nothing is
    // posted, at 0.55 s one message is, which brackets the half second.
    advance(0.45);
    EXPECT_EQ(posted[kLoginSucceedMessage], 0);
    advance(0.1);
    EXPECT_EQ(posted[kLoginSucceedMessage], 1);
    EXPECT_EQ(posted[kLoginCancelMessage], 0);
    EXPECT_EQ(posted[kSessionExpireReloginSucceedMessage], 0);
    // The session records were saved for the next start.
    EXPECT_TRUE(CKSystem::loadUserInfoFromPlist() != nullptr);
}

TEST_F(LoginScreen, NoSavedAccountStartsNothing) {
    open();
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(screen->mNameTextField->text().empty());
    EXPECT_TRUE(screen->mVerifycodeView->isHidden());
    // The place of the button without the verify row; with the row shown it is 180.5, so the row
    // takes 65 points.
    EXPECT_DOUBLE_EQ(screen->mLoginBtn->frame().origin.y, 115.5);
}

TEST_F(LoginScreen, AWrongPasswordThenNeedsAPictureAndAWrongCodeFetchesANewOne) {
    open();
    type(kName, "nope");
    loginAndWait();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->mMsg.value_or(""), "帐号或密码错误");
    EXPECT_EQ(alert()->mTitle.value_or(""), "登录失败");
    EXPECT_EQ(alert()->tag(), 4);
    // The failure changes what the next login() does: it fetches a picture first instead of
    // sending the name and password.
    EXPECT_EQ(screen->isVerifyCodeReady, NetBoxLoginViewController::kVerifyNeedsPicture);
    KVAlertView::hideAll();

    // After a failure the service wants a picture: the row shows once it has arrived.
    screen->login();
    // loginAndWait would not do here, as this step ends in neither an alert nor a pop.
    ASSERT_TRUE(pump([&] { return !screen->mVerifycodeView->isHidden(); }));
    EXPECT_EQ(countRequests("/image", 1), 1u);
    EXPECT_TRUE(screen->mVerifyImageView->image() != nullptr);
    EXPECT_DOUBLE_EQ(screen->mLoginBtn->frame().origin.y, 180.5);
    // Ready means the picture has arrived, not that a code was typed, so the empty field is caught
    // by a separate check below.
    EXPECT_EQ(screen->isVerifyCodeReady, NetBoxLoginViewController::kVerifyReady);
    snapshot("login_screen_verify_row");

    // An empty code is refused locally.
    screen->login();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->mMsg.value_or(""), "验证码不能为空");
    EXPECT_EQ(alert()->tag(), 6);
    KVAlertView::hideAll();

    screen->mVerifycodeTextField->setText("ZZZZ");
    // The password is right this time, so only the code can be refused.
    screen->mPasswordTextField->setText(kPassword);
    loginAndWait();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->mMsg.value_or(""), "验证码错误");
    // A new picture is fetched at once, so the next login sends the code typed from it.
    ASSERT_TRUE(pump([&] { return !screen->mCodeActivityIndicator->isAnimating(); }));
    // The total for the whole test: one picture before the wrong code and one after it.
    EXPECT_EQ(countRequests("/image", 2), 2u);
    KVAlertView::hideAll();
    // The key names the picture now on the screen; the service gives the code for it, in place of
    // a person reading the picture.
    ASSERT_TRUE(screen->mVerifyKey.has_value());
    auto code = service->accounts().verifyCode(*screen->mVerifyKey);
    ASSERT_TRUE(code.has_value());
    screen->mVerifycodeTextField->setText(*code);
    loginAndWait();
    EXPECT_TRUE(CKSystem::isLoged());
    EXPECT_EQ(nav()->topViewController() == screen, false);
}

TEST_F(LoginScreen, FailureCodesShowTheirTexts) {
    open();
    type(kName, kPassword);
    // Codes 12 and 9 share one text. For 6 and 77 there is no text, yet the alert still comes,
    // with its title's tag 4.
    const std::pair<int, const char*> cases[] = {
        {2, "帐号或密码错误"}, {4, "帐号不存在"}, {12, "用户被锁定"}, {9, "用户被锁定"}, {6, ""}, {77, ""},
    };
    for (auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        service->setRefusedLogin(code);
        loginAndWait();
        ASSERT_TRUE(alert());
        // An unset message and an empty one read the same here.
        EXPECT_EQ(alert()->mMsg.value_or(""), text);
        EXPECT_EQ(alert()->tag(), 4);
        EXPECT_TRUE(screen->mVerifycodeTextField->text().empty());
        // The button must be usable again after each refusal, or the user could not try once more.
        EXPECT_TRUE(screen->mLoginBtn->isEnabled());
        KVAlertView::hideAll();
    }
    EXPECT_FALSE(CKSystem::isLoged());
    EXPECT_EQ(nav()->topViewController(), screen);
}

TEST_F(LoginScreen, LocalChecksSendNothing) {
    open();
    // A missing name or password gives tag 2, a forbidden character in the name tag 1. The names
    // cover a space, a slash, a plus and characters outside ASCII.
    const struct {
        const char* name;
        const char* password;
        int tag;
        const char* text;
    } cases[] = {
        {"", "pw", 2, "用户名密码不能为空"},
        {"bob", "", 2, "用户名密码不能为空"},
        {"bo b", "pw", 1, "用户名中含有非法字符,请重新输入"},
        {"bo/b", "pw", 1, "用户名中含有非法字符,请重新输入"},
        {"bo+b", "pw", 1, "用户名中含有非法字符,请重新输入"},
        {"鲍勃", "pw", 1, "用户名中含有非法字符,请重新输入"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.name, c.password);
        screen->login();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->tag(), c.tag);
        EXPECT_EQ(alert()->mMsg.value_or(""), c.text);
        KVAlertView::hideAll();
    }
    // Letters of both cases, digits and the signs - . _ @ together make a name that passes.
    type("A-z.0_9@x", "pw");
    EXPECT_FALSE(screen->isAccountIllegal());
    // With a valid name and password still in the fields, the login gets as far as the network
    // check, which has its own tag 3.
    app->setCurNetStatus(0);
    screen->login();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->tag(), 3);
    EXPECT_EQ(alert()->mMsg.value_or(""), "无可用网络");
    KVAlertView::hideAll();
    core::RunLoop::main().runUntilIdle();
    // Covers the whole test: the loop ran idle first, so a request started by any of the attempts
    // had its chance to go out.
    EXPECT_TRUE(requests().empty());
}

TEST_F(LoginScreen, LeavingTheNameFieldChecksAtOnceAndALaterLoginUsesThatCode) {
    open();
    type(kName, kPassword);
    screen->mNameTextField->becomeFirstResponder();
    // Moving the focus to the password makes the name field resign, and that starts the check
    // without a tap on login.
    screen->mPasswordTextField->becomeFirstResponder();
    ASSERT_TRUE(pump([&] { return screen->isVerifyCodeReady == NetBoxLoginViewController::kVerifyReady; }));
    // The code came with the check and sits in the hidden field.
    EXPECT_TRUE(screen->mVerifycodeView->isHidden());
    EXPECT_EQ(screen->mVerifycodeTextField->text().size(), 4u);
    loginAndWait();
    EXPECT_TRUE(CKSystem::isLoged());
    // Still one check after the login: the code from the first one was used.
    EXPECT_EQ(countRequests("/check/"), 1u);
}

TEST_F(LoginScreen, ReloginPostsItsOwnMessageAndBackPostsCancel) {
    open();
    // The tag on the screen's view is what turns this login into a relogin; it is set before the
    // login so that the right message leaves with the pop.
    screen->view()->setTag(NetBoxLoginViewController::kReloginTag);
    type(kName, kPassword);
    loginAndWait();
    ASSERT_TRUE(CKSystem::isLoged());
    advance(0.6);
    EXPECT_EQ(posted[kSessionExpireReloginSucceedMessage], 1);
    EXPECT_EQ(posted[kLoginSucceedMessage], 0);

    // Ends the first session before the second screen opens. The counts carry over, so the zero
    // for the ordinary success message at the end covers both halves.
    CKSystem::setUser(nullptr);
    open();
    screen->backBtnTap();
    EXPECT_NE(nav()->topViewController(), screen);
    advance(0.6);
    EXPECT_EQ(posted[kLoginCancelMessage], 1);
    EXPECT_EQ(posted[kLoginSucceedMessage], 0);
}

TEST_F(LoginScreen, ResigningActiveCancelsTheCheckAndALaterLoginGoesOn) {
    open();
    type(kName, kPassword);
    // Holds back one check for 300 ms, so the screen is still checking when the application
    // resigns active.
    service->addFault({.match = "/check/", .delayMs = 300, .times = 1});
    screen->login();
    EXPECT_EQ(screen->isVerifyCodeReady, NetBoxLoginViewController::kVerifyChecking);
    ui::Application::shared().sendLifecycle(ui::LifecycleEvent::ResignActive);
    // 0 stands for no request under way.
    EXPECT_EQ(screen->mRequestId, 0);
    EXPECT_TRUE(screen->mLoginBtn->isEnabled());
    ui::Application::shared().sendLifecycle(ui::LifecycleEvent::BecomeActive);
    // Ending logged in shows that the cancelled check left nothing behind that blocks a new one.
    loginAndWait();
    EXPECT_TRUE(CKSystem::isLoged());
}

TEST_F(LoginScreen, WarningBubbleGrowsLeftFromItsAnchor) {
    auto bubble = RegisterWarningView::init();
    bubble->setMAligningPoint(ui::Point{300, 10});
    bubble->showWarning("");
    EXPECT_DOUBLE_EQ(bubble->frame().size.width, 42);
    // The anchor is the right edge: 300 less the smallest width of 42 gives 258.
    EXPECT_DOUBLE_EQ(bubble->frame().origin.x, 258);
    bubble->showWarning("用户名已存在");
    EXPECT_GT(bubble->frame().size.width, 42);
    // With a longer text the left edge moves and the right one stays at 300.
    EXPECT_DOUBLE_EQ(bubble->frame().origin.x + bubble->frame().size.width, 300);
    EXPECT_FALSE(bubble->isHidden());
    bubble->hideWarning();
    EXPECT_TRUE(bubble->isHidden());
    EXPECT_TRUE(bubble->mWarningLabel->text().empty());
}

// An expired session takes the saved password with it: the login screen the expiry alert opens
// waits for the user to type it, and nothing is sent until then.
TEST_F(LoginScreen, AnExpiredSessionForgetsThePasswordAndTheNextLoginAsksForIt) {
    ASSERT_EQ(CKSystem::writeAccountInfoToPlist(std::string(kName), std::string(kPassword)), 0);
    open();
    ASSERT_TRUE(pump([&] { return nav()->topViewController() != screen; }));
    ASSERT_TRUE(CKSystem::isLoged());
    // The logins made so far, compared at the end to show that no further one was sent.
    const size_t logins = countRequests("/sec2login/");

    // Expires the session on the service only; the notification is then posted by hand instead of
    // waiting for a refused request.
    service->accounts().expireSessionsOf(userId);
    core::NotificationCenter::defaultCenter().post("app_session_expire");
    EXPECT_FALSE(CKSystem::isLoged());
    EXPECT_FALSE(CKSystem::loadAccountInfoFromPlist());
    std::shared_ptr<KVAlertView> expiry;
    for (auto& a : KVAlertView::visibleAlerts())
        if (a->tag() == KVViewController::kExpiryAlertTag) expiry = a;
    // Found by its tag, as other alerts may be visible too.
    ASSERT_TRUE(expiry);
    KVViewController::shared()->kvAlertViewClickedButtonAtIndex(*expiry, KVAlertView::kConfirmIndex);
    auto relogin = std::dynamic_pointer_cast<NetBoxLoginViewController>(nav()->topViewController());
    ASSERT_TRUE(relogin);
    // The condition never holds, so this simply runs the loop for half a real second, giving an
    // unwanted automatic login time to show itself.
    pump([] { return false; }, 0.5);
    EXPECT_EQ(nav()->topViewController(), relogin);
    EXPECT_EQ(relogin->mPasswordTextField->text(), "");
    EXPECT_EQ(countRequests("/sec2login/", 0), logins);
    EXPECT_FALSE(CKSystem::isLoged());
}

}  // namespace
