// The registration screen in the app process against the reference cloud service on loopback:
// the field tests and their bubbles, the availability and strength queries (answers for an older
// text dropped), the service's refusals, and a registration that saves the account and logs in.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "app/cloud/NetBoxRegisterViewController.h"
#include "app/cloud/RegisterWarningView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "services/cloud/CloudService.h"
#include "services/cloud/Envelope.h"

namespace {

using VC = NetBoxRegisterViewController;

class Registration : public kvtest::AppFixture {
protected:
    std::unique_ptr<cloudsvc::CloudService> svc;
    std::shared_ptr<VC> screen;

    void SetUp() override {
        AppFixture::SetUp();
        cloudsvc::CloudService::Options o;
        o.dataDir = home.path() + "/service";
        o.seedDemo = true;
        svc = std::make_unique<cloudsvc::CloudService>(o);
        ASSERT_TRUE(svc->start());
        auto& s = core::Settings::instance();
        for (const char* key : {"cloud.portal_host", "cloud.member_host", "cloud.verify_image_host", "cloud.register_host",
                                "cloud.member_info_host", "cloud.feedback_host", "cloud.portrait_host"})
            s.set(key, svc->baseUrl());
        s.set("cloud.web_address", svc->baseUrl() + "/");
        VC::resetForTesting();
        launch();
        advance(2.5);  // the delegate's first network check
        screen = VC::init();
        KQUIManager::mainNavigationController()->pushViewController(screen, false);
        ASSERT_TRUE(pump([&] { return screen->mVerifyKey.has_value(); }));
    }
    void TearDown() override {
        screen.reset();
        AppFixture::TearDown();
        svc->stop();
    }

    bool pump(const std::function<bool()>& pred, double realSeconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(realSeconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            clock->advanceSeconds(0.05);
            if (core::RunLoop::main().runUntil(pred, std::chrono::milliseconds(10))) return true;
        }
        return pred();
    }
    void settle(double realSeconds = 0.3) { pump([] { return false; }, realSeconds); }
    // Types into a field and leaves it, as a user moving on does.
    void leave(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
        field->becomeFirstResponder();
        field->setText(text);
        field->resignFirstResponder();
    }
    static std::optional<std::string> bubbleOf(const std::shared_ptr<RegisterWarningView>& w) {
        if (w->isHidden()) return std::nullopt;
        return w->mWarningLabel->text();
    }
    std::vector<nlohmann::json> registerCalls(const std::string& m) {
        std::vector<nlohmann::json> out;
        const auto journal = svc->journal(0);
        for (const auto& e : journal["entries"])
            if (e["path"] == "/register" && e["params"].value("m", "") == m) out.push_back(e);
        return out;
    }
    size_t imageCalls() {
        size_t n = 0;
        const auto journal = svc->journal(0);
        for (const auto& e : journal["entries"])
            if (e["path"] == "/image") ++n;
        return n;
    }
    void fillValid(const std::string& account) {
        leave(screen->mAccountField, account);
        leave(screen->mNickNameField, "小明");
        leave(screen->mPwd1Field, "goodpass9");
        leave(screen->mPwd2Field, "goodpass9");
        settle();
    }
};

}  // namespace

TEST(RegistrationFields, AccountNamesByKind) {
    struct Case {
        const char* text;
        bool email, plain;
    };
    const std::vector<Case> cases = {
        {"a@b.cn", true, false},   {"a@b.c", false, false},   {"1234", false, false},
        {"abc1", false, true},     {"ab1", false, false},     {"名字abcd", false, false},
        {"x.y@mail.example.com", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VC::isEmailString(c.text), c.email) << c.text;
        EXPECT_EQ(VC::isAccoutValid(c.text), c.plain) << c.text;
    }
    EXPECT_TRUE(VC::isAccoutValid(std::string(59, 'a') + "1"));
    EXPECT_FALSE(VC::isAccoutValid(std::string(60, 'a') + "1"));
    EXPECT_TRUE(VC::is147PhoneNumber("14712345678"));
    EXPECT_FALSE(VC::is147PhoneNumber("13712345678"));
    EXPECT_TRUE(VC::isPhoneNumberString("13712345678"));
    EXPECT_FALSE(VC::isNumberString(""));
}

TEST_F(Registration, FieldTestsShowTheirBubbles) {
    EXPECT_GT(snapshot("registration_empty"), 4);
    struct Case {
        std::shared_ptr<ui::TextField> VC::*field;
        std::string text;
        std::shared_ptr<RegisterWarningView> VC::*bubble;
        std::optional<std::string> warning;
    };
    const std::vector<Case> cases = {
        {&VC::mAccountField, "a@b.c", &VC::mAccountWarningView, "用户名不合法"},
        {&VC::mAccountField, "", &VC::mAccountWarningView, std::nullopt},
        {&VC::mNickNameField, "明", &VC::mNickNameWarningView, "昵称不能少于2字符"},
        {&VC::mNickNameField, "明白", &VC::mNickNameWarningView, std::nullopt},
        {&VC::mNickNameField, std::string(16, 'n'), &VC::mNickNameWarningView, std::nullopt},
        {&VC::mNickNameField, std::string(17, 'n'), &VC::mNickNameWarningView, "昵称不能超过16字符"},
        {&VC::mPwd1Field, "12345", &VC::mPwd1WarningView, "密码长度不能低于6字符"},
        {&VC::mPwd1Field, "123456", &VC::mPwd1WarningView, std::nullopt},
        {&VC::mPwd1Field, std::string(17, 'p'), &VC::mPwd1WarningView, "密码长度不能超过16字符"},
        {&VC::mVerifyCodeField, "", &VC::mVerifyCodeWarningView, "验证码不能为空"},
    };
    for (const auto& c : cases) {
        leave((*screen).*c.field, c.text);
        EXPECT_EQ(bubbleOf((*screen).*c.bubble), c.warning) << c.text;
    }
    leave(screen->mPwd1Field, "goodpass9");
    leave(screen->mPwd2Field, "otherpass9");
    EXPECT_EQ(bubbleOf(screen->mPwd2WarningView), "密码不一致");
    EXPECT_GT(snapshot("registration_bubbles"), 4);
    // Editing a field again hides its bubble.
    screen->mPwd2Field->becomeFirstResponder();
    EXPECT_FALSE(bubbleOf(screen->mPwd2WarningView));
    screen->mPwd2Field->resignFirstResponder();
    // Nothing is sent while a field fails.
    const size_t before = registerCalls("new").size();
    screen->regist();
    settle();
    EXPECT_EQ(registerCalls("new").size(), before);
}

TEST_F(Registration, EmailAccountsAreAskedAboutAndTakenNamesShown) {
    ASSERT_TRUE(svc->accounts().createAccount("taken@b.cn", 1, "T", cloudsvc::envelope::md5Hex(cloudsvc::envelope::md5Hex("pw123456"))));
    leave(screen->mAccountField, "a@b.cn");
    ASSERT_TRUE(pump([&] { return registerCalls("checkBind").size() == 1; }));
    settle();
    auto call = registerCalls("checkBind")[0];
    EXPECT_EQ(call["params"]["account"], "a@b.cn");
    EXPECT_EQ(call["params"]["type"], "1");
    EXPECT_EQ(screen->mAccountType, 1);
    EXPECT_FALSE(bubbleOf(screen->mAccountWarningView));

    leave(screen->mAccountField, "taken@b.cn");
    ASSERT_TRUE(pump([&] { return bubbleOf(screen->mAccountWarningView) == "用户名已存在"; }));

    // An answer about a text the user has changed since is dropped.
    leave(screen->mAccountField, "taken@b.cn");
    screen->mAccountField->setText("taken@b.cnx");
    ASSERT_TRUE(pump([&] { return registerCalls("checkBind").size() == 3; }));
    settle();
    EXPECT_FALSE(bubbleOf(screen->mAccountWarningView));

    // A plain name is not asked about.
    leave(screen->mAccountField, "plain1");
    settle();
    EXPECT_EQ(registerCalls("checkBind").size(), 3u);
    EXPECT_EQ(screen->mAccountType, 3);
}

TEST_F(Registration, ATooSimplePasswordIsRememberedUntilAnAcceptableOne) {
    leave(screen->mPwd1Field, "123456");
    leave(screen->mPwd2Field, "123456");
    ASSERT_TRUE(pump([&] { return VC::pwdValid() == 1; }));
    EXPECT_EQ(bubbleOf(screen->mPwd1WarningView), "密码太简单,请重新输入");
    // The flag outlives the screen's fields: any length now shows it, and the test still passes.
    screen->mPwd2Field->setText("");
    leave(screen->mPwd1Field, "ab");
    EXPECT_EQ(bubbleOf(screen->mPwd1WarningView), "密码太简单,请重新输入");
    EXPECT_TRUE(screen->detectPassword());
    // A confirmed acceptable password clears it.
    leave(screen->mPwd1Field, "goodpass9");
    leave(screen->mPwd2Field, "goodpass9");
    ASSERT_TRUE(pump([&] { return registerCalls("checkPassword").size() == 2; }));
    settle();
    EXPECT_EQ(VC::pwdValid(), 0);
}

TEST_F(Registration, AWrongCodeFetchesANewPicture) {
    fillValid("newuser@b.cn");
    const auto key = screen->mVerifyKey;
    const size_t images = imageCalls();
    leave(screen->mVerifyCodeField, "XXXX");
    screen->regist();
    EXPECT_FALSE(screen->mRegistLBtn->isEnabled());
    ASSERT_TRUE(pump([&] { return bubbleOf(screen->mVerifyCodeWarningView) == "验证码错误"; }));
    ASSERT_TRUE(pump([&] { return imageCalls() == images + 1 && screen->mVerifyKey != key; }));
    EXPECT_TRUE(screen->mRegistLBtn->isEnabled());
    EXPECT_TRUE(screen->mRegistBtn->isEnabled());
    EXPECT_FALSE(svc->accounts().findByName("newuser@b.cn"));
}

TEST_F(Registration, ATakenPlainNameIsToldByTheRegistration) {
    fillValid("demo");
    leave(screen->mVerifyCodeField, *svc->accounts().verifyCode(*screen->mVerifyKey));
    screen->regist();
    ASSERT_TRUE(pump([&] { return bubbleOf(screen->mAccountWarningView) == "用户名已被注册"; }));
}

TEST_F(Registration, SuccessSavesTheAccountAndLogsIn) {
    fillValid("fresh@b.cn");
    leave(screen->mVerifyCodeField, *svc->accounts().verifyCode(*screen->mVerifyKey));
    screen->regist();
    ASSERT_TRUE(pump([&] { return countText("注册成功,是否登录") == 1; }));
    EXPECT_TRUE(svc->accounts().findByName("fresh@b.cn"));
    auto saved = CKSystem::loadAccountInfoFromPlist();
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)[0], "fresh@b.cn");
    EXPECT_EQ((*saved)[1], "goodpass9");
    EXPECT_GT(snapshot("registration_success"), 4);
    window()->tap(host::windowRect(*viewWithText("确定")).center());
    // Popped at once, the login screen 0.3 s later, which logs in with the saved account.
    EXPECT_NE(KQUIManager::mainNavigationController()->topViewController(), screen);
    ASSERT_TRUE(pump([&] { return CKSystem::isLoged(); }));
    EXPECT_EQ(CKSystem::getUserName(), "fresh@b.cn");
}

// A megabyte pasted into the account field is neither an address nor a plain name, and the
// test of the field answers at once instead of running the matcher off the stack.
TEST_F(Registration, AMegabytePasteIntoTheAccountFieldIsRefusedCalmly) {
    const std::string paste = "a@" + std::string(1 << 20, 'b') + ".cn";
    EXPECT_FALSE(VC::isEmailString(paste));
    EXPECT_FALSE(VC::isEmailString(std::string(1 << 20, 'x')));
    const size_t before = registerCalls("checkBind").size();
    leave(screen->mAccountField, paste);
    EXPECT_EQ(bubbleOf(screen->mAccountWarningView), "用户名不合法");
    settle();
    EXPECT_EQ(registerCalls("checkBind").size(), before);
    // An address of an ordinary length still counts as one.
    EXPECT_TRUE(VC::isEmailString(std::string(200, 'a') + "@b.cn"));
}
