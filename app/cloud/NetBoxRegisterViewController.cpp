/*
 * Builds the form in viewDidLoad and then runs on events: a field that loses focus goes through
 * textFieldDidEndEditing to a detect method, which updates its bubble and may start a query.
 * regist repeats the four checks and sends the registration only when all pass. Answers come back
 * through the Ret methods, which turn codes into bubbles, alerts or a new picture. detectAccount
 * sets mAccountType, which the query and the registration both send, and mVerifyKey belongs to the
 * picture on view. After viewDidUnload the fields and bubbles are null, so late answers test for
 * them.
 */
#include "app/cloud/NetBoxRegisterViewController.h"

#include <regex>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/TxtFieldBcakgrountView.h"
#include "app/cloud/RegisterWarningView.h"
#include "cloud/protocol/CkFeedBox.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Picture.h"
#include "platform/host/ScreenDirectory.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"

namespace {

// Return key values for rowField: the first four fields lead on to the next one, the code field
// ends the form. textFieldShouldReturn has to follow the same order.
constexpr int kReturnNext = 4;
constexpr int kReturnDone = 9;
// Answer of the account query that gets its own text; other non-zero answers share a general one.
constexpr int32_t kNameTaken = 1001;
// Answer of the password query that sets gPwdValid; unlike the account query, other non-zero
// answers show nothing.
constexpr int32_t kPasswordTooSimple = 2001;

// Reads the other way round from its name: 1 means the service found the password too simple, 0
// means that no such answer is on record. queryPasswordIsAvailable clears it and detectPassword
// reads it.
int32_t gPwdValid = 0;

// Works on single bytes and ignores the locale. The bytes of a multi-byte UTF-8 character are all
// 0x80 or above, so Chinese text or full-width digits fail here.
bool asciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The small form is for the code row: it ends at 4.5 + 211 = 215.5, just short of the verification
// picture, which starts at x 216. The caption takes the left part and the text field is laid over
// the rest at x 88.
std::shared_ptr<TxtFieldBcakgrountView> rowBackground(const char* caption, double captionHeight, bool small) {
    auto bg = TxtFieldBcakgrountView::initWithFrame(ui::Rect(4.5, 0, small ? 211 : 311, 53));
    bg->makeUIWithLabel();
    bg->mHoverView->setFrame(ui::Rect(0, 0, small ? 211 : 311, 53));
    bg->mHoverView->setImageNamed(small ? "txtfield_s_hover.png" : "txtfield_hover.png");
    bg->mNormalView->setFrame(small ? ui::Rect(5, 6.5, 198, 40) : ui::Rect(5.5, 6.5, 300, 40));
    bg->mNormalView->setImageNamed(small ? "txtfield_s_normal.png" : "txtfield_normal.png");
    bg->mLabelView->setFrame(ui::Rect(15, 0, 100, captionHeight));
    bg->mLabelView->setText(caption);
    return bg;
}

// Contents and delegate are not set here; viewDidLoad attaches the delegate once all five fields
// exist.
std::shared_ptr<ui::TextField> rowField(ui::Rect frame, const char* placeholder, int returnKey, bool secure) {
    auto tf = ui::TextField::create(frame);
    tf->setBackgroundColor(ui::Color::clear());
    tf->font = ui::Font::system(14);
    tf->clearButtonMode = ui::ViewMode::WhileEditing;
    tf->contentVerticalAlignment = 1;
    tf->setPlaceholder(placeholder);
    tf->returnKeyType = returnKey;
    tf->secureTextEntry = secure;
    return tf;
}

// The anchor is in the coordinates of mScrollView, because the bubbles are added there and not to
// their rows. They start hidden until a check or an answer calls showWarning.
std::shared_ptr<RegisterWarningView> bubble(ui::Point anchor) {
    auto w = RegisterWarningView::init();
    w->setMAligningPoint(anchor);
    w->setHidden(true);
    // A bubble lies over part of its field: a tap there still reaches the field.
    w->setUserInteractionEnabled(false);
    return w;
}

// A field released by viewDidUnload reads as empty, so callers need no null test of their own.
std::string textOf(const std::shared_ptr<ui::TextField>& tf) { return tf ? tf->text() : std::string(); }

}  // namespace

// 0 stands for an account name not yet judged. regist goes on with 1 or 3 only, the two values
// that detectAccount assigns.
NetBoxRegisterViewController::NetBoxRegisterViewController() { mAccountType = 0; }

// Covers a controller that is destroyed without viewDidUnload; the observers are registered under
// this pointer and would otherwise stay listed after it is gone.
NetBoxRegisterViewController::~NetBoxRegisterViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<NetBoxRegisterViewController> NetBoxRegisterViewController::init() {
    return ui::makeController<NetBoxRegisterViewController>();
}

// Needs a shared_ptr that already owns the object, so it must not be called from the constructor
// or the destructor, where shared_from_this throws.
std::shared_ptr<NetBoxRegisterViewController> NetBoxRegisterViewController::self() {
    return std::static_pointer_cast<NetBoxRegisterViewController>(shared_from_this());
}

// The opener returns false when there is no navigation controller to push on, so the caller can
// tell that no screen was opened.
void NetBoxRegisterViewController::registerScreenOpener() {
    host::registerScreen("NetBoxRegisterViewController", [] {
        auto nav = KQUIManager::mainNavigationController();
        if (!nav) return false;
        nav->pushViewController(init(), true);
        return true;
    });
}

int32_t NetBoxRegisterViewController::pwdValid() { return gPwdValid; }
// The flag outlives every instance, so one test case would otherwise pass its verdict on to the
// next.
void NetBoxRegisterViewController::resetForTesting() { gPwdValid = 0; }

// The order matters in three places: tap catchers go in before the controls that must lie above
// them, delegates are set after all fields exist, and the first picture is fetched after its
// button and spinner are made.
void NetBoxRegisterViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto me = self();
    setTitleLayerTitle("注册");

    // A clear view over the title strip, so that a tap there puts the keyboard away. It is added
    // before the two title buttons, which therefore lie on top and keep their own taps.
    auto titleTap = ui::View::create(ui::Rect(0, 0, 320, 44));
    titleTap->setBackgroundColor(ui::Color::clear());
    auto tap1 = std::make_shared<ui::TapGestureRecognizer>();
    tap1->addTarget(me, &NetBoxRegisterViewController::backgroundTab);
    titleTap->addGestureRecognizer(tap1);
    titleLayerView->addSubview(titleTap);

    auto back = ui::Button::create(ui::Rect(6, (titleLayerViewSize.height - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    // Holds the controller weakly: the button is part of the controller's own view tree, and a
    // strong capture would keep the two alive through each other.
    back->addAction([weak = std::weak_ptr<NetBoxRegisterViewController>(me)](ui::Control&) {
        if (auto s = weak.lock()) s->exit(true);
    }, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    mRegistBtn = ui::Button::create(ui::Rect(270, (titleLayerViewSize.height - 38) / 2, 38, 38));
    mRegistBtn->setImageNamed("btn_login_d.png", ui::Disabled);
    mRegistBtn->setImageNamed("btn_login.png", ui::Normal);
    mRegistBtn->setImageNamed("btn_login_h.png", ui::Highlighted);
    mRegistBtn->addTarget(me, &NetBoxRegisterViewController::regist, ui::TouchUpInside);
    titleLayerView->addSubview(mRegistBtn);

    mScrollView = ui::ScrollView::create(ui::Rect(0, 0, 320, 416));
    mScrollView->setBackgroundColor(ui::Color::clear());
    mScrollView->setContentSize({320, 416});
    contentLayerView->addSubview(mScrollView);

    // Catches taps on the free area of the form to dismiss the keyboard. The rows are added
    // afterwards as siblings, so the fields lie above it and receive their own taps.
    auto content = ui::View::create(ui::Rect(0, 0, 320, 416));
    content->setBackgroundColor(ui::Color::clear());
    auto tap2 = std::make_shared<ui::TapGestureRecognizer>();
    tap2->addTarget(me, &NetBoxRegisterViewController::backgroundTab);
    content->addGestureRecognizer(tap2);
    mScrollView->addSubview(content);

    // Adds a clear strip straight to the scroll view. The strips start at y 7, 57, 107, 157 and
    // 207, a step of 50; the bubble anchors further down depend on these numbers.
    auto row = [&](ui::Rect frame) {
        auto v = ui::View::create(frame);
        v->setBackgroundColor(ui::Color::clear());
        mScrollView->addSubview(v);
        return v;
    };
    auto accountRow = row(ui::Rect(0, 7, 320, 100));
    mAccountBcakgrountView = rowBackground("帐号", 51, false);
    accountRow->addSubview(mAccountBcakgrountView);
    mAccountField = rowField(ui::Rect(88, 0, 216, 51), "邮箱或者其他非纯数字用户名", kReturnNext, false);
    accountRow->addSubview(mAccountField);

    auto nickRow = row(ui::Rect(0, 57, 320, 50));
    mNickNameBcakgrountView = rowBackground("昵称", 51, false);
    nickRow->addSubview(mNickNameBcakgrountView);
    mNickNameField = rowField(ui::Rect(88, 0, 216, 53), "昵称不能超过16字符", kReturnNext, false);
    nickRow->addSubview(mNickNameField);

    auto pwdRow = row(ui::Rect(0, 107, 320, 50));
    mPwd1BcakgrountView = rowBackground("密码", 51, false);
    pwdRow->addSubview(mPwd1BcakgrountView);
    mPwd1Field = rowField(ui::Rect(88, 0, 216, 53), "请输入密码", kReturnNext, true);
    pwdRow->addSubview(mPwd1Field);

    auto pwd2Row = row(ui::Rect(0, 157, 320, 50));
    mPwd2BcakgrountView = rowBackground("确认密码", 53, false);
    pwd2Row->addSubview(mPwd2BcakgrountView);
    mPwd2Field = rowField(ui::Rect(88, 0, 216, 53), "请确认密码", kReturnNext, true);
    pwd2Row->addSubview(mPwd2Field);

    auto codeRow = row(ui::Rect(0, 207, 320, 50));
    mVerifyCodeView = ui::View::create(ui::Rect(0, 0, 320, 53));
    mVerifyCodeView->setBackgroundColor(ui::Color::clear());
    codeRow->addSubview(mVerifyCodeView);
    mVerifyCodeBcakgrountView = rowBackground("验证码", 51, true);
    mVerifyCodeView->addSubview(mVerifyCodeBcakgrountView);
    mVerifyCodeField = rowField(ui::Rect(88, 0, 116, 51), "请输入验证码", kReturnDone, false);
    mVerifyCodeView->addSubview(mVerifyCodeField);
    // The frame's centre is (216 + 47, 6.5 + 20) = (263, 26.5). Picture and spinner are centred on
    // it, which works because all three share mVerifyCodeView as parent. The picture is one point
    // smaller each way, so the frame shows around it.
    auto frameImage = ui::ImageView::create(ui::Rect(216, 6.5, 94, 40));
    frameImage->setImageNamed("code_bg.png");
    mVerifyCodeView->addSubview(frameImage);
    mVerifyCodeImageView = ui::ImageView::create(ui::Rect(0, 0, 93, 39));
    mVerifyCodeImageView->setCenter(frameImage->center());
    mVerifyCodeImageView->setCornerRadius(2);
    mVerifyCodeImageView->setClipsToBounds(true);
    mVerifyCodeView->addSubview(mVerifyCodeImageView);
    mCodeActivityIndicator = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
    mCodeActivityIndicator->setCenter(mVerifyCodeImageView->center());
    mVerifyCodeView->addSubview(mCodeActivityIndicator);
    // A clear button over the picture, added last so that it gets the tap: touching the picture
    // fetches another one.
    mGetmVerifyCodeBtn = ui::Button::create(ui::Rect(216, 5.5, 88, 40));
    mGetmVerifyCodeBtn->setBackgroundColor(ui::Color::clear());
    mGetmVerifyCodeBtn->addTarget(me, &NetBoxRegisterViewController::getVerifyImage, ui::TouchUpInside);
    mVerifyCodeView->addSubview(mGetmVerifyCodeBtn);

    mRegistLBtn = ui::Button::create(ui::Rect(8.25, 262, 303.5, 46.5));
    mRegistLBtn->setBackgroundImageNamed("regist_l.png", ui::Normal);
    mRegistLBtn->setBackgroundImageNamed("regist_l_h.png", ui::Highlighted);
    mRegistLBtn->addTarget(me, &NetBoxRegisterViewController::regist, ui::TouchUpInside);
    mScrollView->addSubview(mRegistLBtn);

    // Has to wait until all five fields exist, because the delegate methods find the field
    // concerned by comparing its address with each member.
    for (auto& f : {mAccountField, mNickNameField, mPwd1Field, mPwd2Field, mVerifyCodeField}) f->setDelegate(me);

    // Each anchor lies 12 above the top of its row, for example 57 - 12 = 45 for the nickname. The
    // code bubble sits at x 208 instead of 308 because its field is shorter. Moving a row means
    // moving its anchor as well.
    mAccountWarningView = bubble(ui::Point{308, -5});
    mNickNameWarningView = bubble(ui::Point{308, 45});
    mPwd1WarningView = bubble(ui::Point{308, 95});
    mPwd2WarningView = bubble(ui::Point{308, 145});
    mVerifyCodeWarningView = bubble(ui::Point{208, 195});
    // Added after the rows, so a bubble is drawn over the fields and not behind them.
    for (auto& w : {mAccountWarningView, mNickNameWarningView, mPwd1WarningView, mPwd2WarningView, mVerifyCodeWarningView})
        mScrollView->addSubview(w);

    // Uses the picture button and the spinner without a null test, so it cannot move above their
    // creation.
    getVerifyImage();

    // The notification centre outlives the screen. A weak pointer in the callbacks keeps it from
    // holding the controller, and this pointer is the key by which the observers are removed.
    std::weak_ptr<NetBoxRegisterViewController> weak = me;
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.addObserver(ui::kKeyboardWillShowNotification, [weak](const core::Notification& n) {
        if (auto s = weak.lock()) s->keyBoardWillShowNotificationCallback(n.userInfo);
    }, this);
    nc.addObserver(ui::kKeyboardWillHideNotification, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->keyBoardWillHideNotificationCallback();
    }, this);
}

// The observers go first, so that no keyboard notification reaches a half-released screen. The
// field and bubble of a row are dropped together, which lets the query answers test the field
// alone before they use the bubble.
void NetBoxRegisterViewController::viewDidUnload() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    mAccountField.reset();
    mNickNameField.reset();
    mPwd1Field.reset();
    mPwd2Field.reset();
    mVerifyCodeField.reset();
    mAccountBcakgrountView.reset();
    mNickNameBcakgrountView.reset();
    mPwd1BcakgrountView.reset();
    mPwd2BcakgrountView.reset();
    mVerifyCodeBcakgrountView.reset();
    mVerifyCodeView.reset();
    mCodeActivityIndicator.reset();
    mAccountWarningView.reset();
    mNickNameWarningView.reset();
    mPwd1WarningView.reset();
    mPwd2WarningView.reset();
    mVerifyCodeWarningView.reset();
    // The key is of use only with the picture it came with; viewDidLoad fetches a new pair.
    mVerifyKey.reset();
    TwoLayerViewController::viewDidUnload();
}

bool NetBoxRegisterViewController::isEmailString(const std::string& text) {
    // The matcher recurses once per character: a long paste would run it off the stack. No
    // address is longer than this anyway.
    if (text.size() > kMaxEmailLength) return false;
    static const std::regex pattern(R"(.+@.+\.[A-Za-z]{2}[A-Za-z]*)");
    return std::regex_match(text, pattern);
}

// Takes 4 to 60 ASCII letters and digits with at least one letter. "ab12" passes; "1234" fails for
// want of a letter, "abc" for its length and "ab_1" for the underscore. An address always fails on
// its @, so this test and isEmailString never both accept a text.
bool NetBoxRegisterViewController::isAccoutValid(const std::string& text) {
    const size_t length = ui::utf16Length(text);
    if (length < 4 || length > 60) return false;
    bool letter = false;
    for (unsigned char c : text) {
        if (!asciiAlnum(c)) return false;
        if (!asciiDigit(c)) letter = true;
    }
    return letter;
}

// Empty text is not a number. Signs, spaces and points are refused too: "007" passes, "-1" does
// not.
bool NetBoxRegisterViewController::isNumberString(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!asciiDigit(c)) return false;
    return true;
}

// Exactly eleven ASCII digits; the leading digits are not looked at.
bool NetBoxRegisterViewController::isPhoneNumberString(const std::string& text) {
    return ui::utf16Length(text) == 11 && isNumberString(text);
}

bool NetBoxRegisterViewController::is147PhoneNumber(const std::string& text) {
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the text.
    return ui::utf16Length(text) == 11 && text.rfind("147", 0) == 0 && isNumberString(text);
}

// True means only that the form of the name is acceptable. The availability query is still under
// way then, and its answer can raise a bubble later. An empty field returns false without a
// bubble, so passing through it is not scolded.
bool NetBoxRegisterViewController::detectAccount() {
    mAccountWarningView->hideWarning();
    const std::string account = textOf(mAccountField);
    if (account.empty()) return false;
    if (isEmailString(account)) {
        mAccountType = 1;
        // Fetches the picture again when none has arrived, for example after the first request
        // failed.
        if (!mVerifyCodeImageView->image()) getVerifyImage();
    } else if (isAccoutValid(account)) {
        mAccountType = 3;
    } else {
        mAccountWarningView->showWarning("用户名不合法");
        return false;
    }
    queryAccountIsAvailable();
    return true;
}

// Accepts 2 to 16 UTF-16 units. A common Chinese character counts as one although it takes three
// bytes, while an emoji outside the basic plane counts as two, so eight of those fill the limit.
// Empty text fails silently, as in detectAccount.
bool NetBoxRegisterViewController::detectNickname() {
    mNickNameWarningView->hideWarning();
    const std::string nick = textOf(mNickNameField);
    if (nick.empty()) return false;
    const size_t length = ui::utf16Length(nick);
    char text[128];
    if (length >= 17) {
        std::snprintf(text, sizeof text, "昵称不能超过%d字符", 16);
        mNickNameWarningView->showWarning(text);
        return false;
    }
    if (length == 1) {
        std::snprintf(text, sizeof text, "昵称不能少于%d字符", 2);
        mNickNameWarningView->showWarning(text);
        return false;
    }
    return true;
}

// Serves both password fields, since the comparison needs both texts, and therefore clears both
// bubbles first. The length must be 6 to 16 UTF-16 units: five gives the first length warning,
// seventeen the second.
bool NetBoxRegisterViewController::detectPassword() {
    mPwd1WarningView->hideWarning();
    mPwd2WarningView->hideWarning();
    const std::string pwd = textOf(mPwd1Field);
    if (pwd.empty()) return false;
    if (gPwdValid == 1) {
        mPwd1WarningView->showWarning("密码太简单,请重新输入");
    } else {
        const size_t length = ui::utf16Length(pwd);
        char text[128];
        if (length <= 5) {
            std::snprintf(text, sizeof text, "密码长度不能低于%d字符", 6);
            mPwd1WarningView->showWarning(text);
            return false;
        }
        if (length >= 17) {
            std::snprintf(text, sizeof text, "密码长度不能超过%d字符", 16);
            mPwd1WarningView->showWarning(text);
            return false;
        }
    }
    const std::string confirmation = textOf(mPwd2Field);
    if (confirmation.empty()) return true;
    // The strength query waits for a matching pair, so a password still being entered for the
    // first time is not sent.
    if (pwd == confirmation) {
        queryPasswordIsAvailable();
        return true;
    }
    mPwd2WarningView->showWarning("密码不一致");
    return false;
}

// The one check that puts up a bubble for an empty field. Whether the code is right is known only
// to the service, which answers the registration with 4006 when it is wrong.
bool NetBoxRegisterViewController::detectVerifyCode() {
    mVerifyCodeWarningView->hideWarning();
    if (!textOf(mVerifyCodeField).empty()) return true;
    mVerifyCodeWarningView->showWarning("验证码不能为空");
    return false;
}

// The name goes along twice: once as the question and once as user data, which
// queryIsAvailableAccountRet compares with the field. The user data must stay a std::string, or
// the cast there yields null and the answer is dropped.
void NetBoxRegisterViewController::queryAccountIsAvailable() {
    const std::string account = textOf(mAccountField);
    cloud::CkFeedBox::instance().queryIsAvailableAccount(account, mAccountType, account, self());
}

void NetBoxRegisterViewController::queryPasswordIsAvailable() {
    // Cleared before asking, so that a verdict on an earlier password does not count against the
    // new one while the answer is pending.
    gPwdValid = 0;
    const std::string pwd = textOf(mPwd1Field);
    cloud::CkFeedBox::instance().queryIsAvailablePassword(pwd, pwd, self());
}

// The button stays disabled until getImageVerificationRet enables it again, so repeated taps
// cannot start several fetches. Callers must make sure that button and spinner exist.
void NetBoxRegisterViewController::getVerifyImage() {
    mGetmVerifyCodeBtn->setEnabled(false);
    mCodeActivityIndicator->startAnimating();
    cloud::CkFeedBox::instance().getImageVerification(std::any(), self());
}

// The title bar and the form each have a registration button. Both are switched together, or the
// second could send another registration while the first is pending.
void NetBoxRegisterViewController::setRegistButtonsEnabled(bool enabled) {
    if (mRegistBtn) mRegistBtn->setEnabled(enabled);
    if (mRegistLBtn) mRegistLBtn->setEnabled(enabled);
}

// Focus is given up first, then the checks run in field order and stop at the first failure, so a
// bad account name leaves the later fields unchecked. From the send on, the buttons stay disabled
// and the activity display stays up until registerAccountRet.
void NetBoxRegisterViewController::regist() {
    backgroundTab();
    if (!detectAccount() || !detectNickname() || !detectPassword() || !detectVerifyCode()) return;
    if (mAccountType != 1 && mAccountType != 3) return;
    setRegistButtonsEnabled(false);
    showActivity();
    mRequestId = cloud::CkFeedBox::instance().registerAccount(textOf(mAccountField), textOf(mPwd1Field),
                                                              textOf(mNickNameField), mAccountType,
                                                              textOf(mVerifyCodeField), mVerifyKey, std::any(), self());
}

// Passes no delegate, so closing this alert does not run kvAlertViewClickedButtonAtIndex, which
// would leave the screen.
void NetBoxRegisterViewController::alert(const std::string& message) {
    KVAlertView::initWithTitle(std::nullopt, message, {}, std::string("确定"), std::nullopt)->show();
}

// A non-zero result means that saving failed; the stored account is then cleared so that no
// partial entry stays for the automatic login. The question that follows has this controller as
// delegate, and either button leaves the screen.
void NetBoxRegisterViewController::registerSuccessfulAct() {
    if (CKSystem::writeAccountInfoToPlist(textOf(mAccountField), textOf(mPwd1Field)) != 0)
        CKSystem::cleanAccountInfoFromPlist();
    KVAlertView::initWithTitle(std::nullopt, std::string("注册成功,是否登录"), self(), std::string("取消"),
                               std::string("确定"))
        ->show();
}

void NetBoxRegisterViewController::kvAlertViewClickedButtonAtIndex(KVAlertView&, int32_t buttonIndex) {
    // exit may release the navigation controller's reference to this object. The local pointer
    // keeps it alive to the end of the method, and the copy in the timer keeps it until login has
    // run.
    auto keep = self();
    // Popped without animation and before the login screen is pushed, so that going back from the
    // login does not return to the finished form. The push follows 0.3 seconds later.
    exit(false);
    if (buttonIndex == KVAlertView::kConfirmIndex)
        core::Timer::scheduled(0.3, false, [keep] { keep->login(); });
}

void NetBoxRegisterViewController::login() {
    auto nav = KQUIManager::mainNavigationController();
    auto screen = KQUIManager::newLoginController();
    if (nav && screen) nav->pushViewController(screen, true);
}

// Pops only while this screen is on top. A second call, or one made when another screen lies
// above, does nothing instead of removing the wrong screen.
void NetBoxRegisterViewController::exit(bool animated) {
    auto nav = KQUIManager::mainNavigationController();
    if (nav && nav->topViewController() == shared_from_this()) nav->popViewControllerAnimated(animated);
}

// Scrolls the form back and takes the focus from whichever field has it. The null tests matter
// because viewDidUnload releases the fields.
void NetBoxRegisterViewController::backgroundTab() {
    if (mScrollView) {
        mScrollView->setContentOffset(ui::Point{0, 0});
        mScrollView->setContentSize({320, 416});
    }
    for (auto& f : {mAccountField, mNickNameField, mPwd1Field, mPwd2Field, mVerifyCodeField})
        if (f) f->resignFirstResponder();
}

void NetBoxRegisterViewController::keyBoardWillShowNotificationCallback(const core::Value& userInfo) {
    KV_LOG("keyBoardWillShowNotificationCallback");
    double height = 416;
    // The content grows by the keyboard's height in whole points, so the lowest row can be
    // scrolled clear of it: 216.5 becomes 216 and gives 416 + 216 = 632. Without a frame in the
    // notification the height stays 416.
    if (auto frame = ui::keyboardEndFrame(userInfo)) height = 416 + static_cast<double>(static_cast<int>(frame->size.height));
    if (mScrollView) mScrollView->setContentSize({0, height});
}

void NetBoxRegisterViewController::keyBoardWillHideNotificationCallback() {
    if (!mScrollView) return;
    mScrollView->setContentOffset(ui::Point{0, 0});
    mScrollView->setContentSize({320, 416});
}

void NetBoxRegisterViewController::sendVerifyCodeToMobile() {
    cloud::CkFeedBox::instance().sendVerifyCodeToMobile(textOf(mAccountField), std::any(), self());
}

// The button comes back and the spinner stops whatever the result, so the user can try again.
// Picture and key are replaced together, and only once the data has decoded; on failure the old
// pair stays, and the key still fits what is shown.
void NetBoxRegisterViewController::getImageVerificationRet(const std::optional<core::Bytes>& image,
                                                           const std::optional<std::string>& verifyKey, int32_t code,
                                                           const std::any&, int32_t) {
    if (mGetmVerifyCodeBtn) mGetmVerifyCodeBtn->setEnabled(true);
    if (code == 0 && image && verifyKey && mVerifyCodeImageView) {
        if (auto picture = gfx::Picture::fromData(*image)) {
            mVerifyCodeImageView->setImage(picture);
            mVerifyKey = verifyKey;
        }
    }
    if (mCodeActivityIndicator) mCodeActivityIndicator->stopAnimating();
}

void NetBoxRegisterViewController::queryIsAvailableAccountRet(int32_t result, const std::any& userData, int32_t) {
    const std::string* asked = std::any_cast<std::string>(&userData);
    // The answer counts only if the field still exists and holds the very text that was asked
    // about. If "anna1" was queried and the field now says "anna12", it is dropped.
    if (!mAccountField || !asked || mAccountField->text() != *asked) return;
    if (result == 0) return;
    mAccountWarningView->showWarning(result == kNameTaken ? "用户名已存在" : "用户名错误,请重新输入");
}

// Applies the same test for changed text before it touches the shared flag. Codes other than 0 and
// the too-simple one leave the flag as it is.
void NetBoxRegisterViewController::queryIsAvailablePasswordRet(int32_t result, const std::any& userData, int32_t) {
    const std::string* asked = std::any_cast<std::string>(&userData);
    if (!mPwd1Field || !asked || mPwd1Field->text() != *asked) return;
    if (result == kPasswordTooSimple) {
        gPwdValid = 1;
        mPwd1WarningView->showWarning("密码太简单,请重新输入");
        KV_LOG("密码太简单,请重新输入");
    } else if (result == 0) {
        gPwdValid = 0;
    }
}

void NetBoxRegisterViewController::registerAccountRet(const std::optional<std::string>&, int32_t code, const std::any&,
                                                      int32_t) {
    // Codes that concern one field go to its bubble, the rest to an alert. 4010 is handled exactly
    // like 0. After a wrong code the old picture is replaced, and the button is tested first
    // because getVerifyImage uses it unchecked.
    switch (code) {
    case 0:
    case 4010: registerSuccessfulAct(); break;
    case 1: alert("注册失败(参数缺失),请重试"); break;
    case 2:
    case 9: alert("服务器忙,请稍后重试"); break;
    case 3: alert("注册失败,已超过ip次数限制"); break;
    case 4001: if (mAccountWarningView) mAccountWarningView->showWarning("用户名不合法"); break;
    case 4002: if (mAccountWarningView) mAccountWarningView->showWarning("用户名已被注册"); break;
    case 4003: if (mPwd1WarningView) mPwd1WarningView->showWarning("密码太简单,请重新输入"); break;
    case 4005: if (mNickNameWarningView) mNickNameWarningView->showWarning("昵称不可用,请重新输入"); break;
    case 4006:
        if (mVerifyCodeWarningView) mVerifyCodeWarningView->showWarning("验证码错误");
        if (mGetmVerifyCodeBtn) getVerifyImage();
        break;
    default: alert("注册失败,请重试"); break;
    }
    // Reached for every code, since each case only breaks; a return inside the switch would leave
    // the buttons disabled and the activity display up.
    setRegistButtonsEnabled(true);
    hideActivity();
}

void NetBoxRegisterViewController::textFieldDidBeginEditing(ui::TextField& tf) {
    // Ties each field to its background and bubble. The raw pointers live only for this call, and
    // entries may be null after viewDidUnload.
    const std::pair<ui::TextField*, std::pair<TxtFieldBcakgrountView*, RegisterWarningView*>> rows[] = {
        {mAccountField.get(), {mAccountBcakgrountView.get(), mAccountWarningView.get()}},
        {mNickNameField.get(), {mNickNameBcakgrountView.get(), mNickNameWarningView.get()}},
        {mPwd1Field.get(), {mPwd1BcakgrountView.get(), mPwd1WarningView.get()}},
        {mPwd2Field.get(), {mPwd2BcakgrountView.get(), mPwd2WarningView.get()}},
        {mVerifyCodeField.get(), {mVerifyCodeBcakgrountView.get(), mVerifyCodeWarningView.get()}},
    };
    // All backgrounds are deselected before one is selected, so two rows cannot be lit at once
    // even if the end of editing of the previous field was not reported.
    for (auto& [field, parts] : rows)
        if (parts.first) parts.first->setSelected(false);
    for (auto& [field, parts] : rows) {
        if (field != &tf) continue;
        if (parts.first) parts.first->setSelected(true);
        if (parts.second) parts.second->hideWarning();
    }
}

// The check runs as soon as the focus leaves, whether by a tap, the return key or regist. Both
// password fields lead to detectPassword, so changing either one repeats the comparison.
void NetBoxRegisterViewController::textFieldDidEndEditing(ui::TextField& tf) {
    if (&tf == mAccountField.get()) {
        detectAccount();
        mAccountBcakgrountView->setSelected(false);
    } else if (&tf == mNickNameField.get()) {
        detectNickname();
        mNickNameBcakgrountView->setSelected(false);
    } else if (&tf == mPwd1Field.get()) {
        detectPassword();
        mPwd1BcakgrountView->setSelected(false);
    } else if (&tf == mPwd2Field.get()) {
        detectPassword();
        mPwd2BcakgrountView->setSelected(false);
    } else if (&tf == mVerifyCodeField.get()) {
        detectVerifyCode();
        mVerifyCodeBcakgrountView->setSelected(false);
    }
}

// Return walks down the form in the order of the rows, and on the code field it submits. Moving
// the focus also ends editing of the field being left, which is what triggers its check.
bool NetBoxRegisterViewController::textFieldShouldReturn(ui::TextField& tf) {
    if (&tf == mAccountField.get())
        mNickNameField->becomeFirstResponder();
    else if (&tf == mNickNameField.get())
        mPwd1Field->becomeFirstResponder();
    else if (&tf == mPwd1Field.get())
        mPwd2Field->becomeFirstResponder();
    else if (&tf == mPwd2Field.get())
        mVerifyCodeField->becomeFirstResponder();
    else if (&tf == mVerifyCodeField.get())
        regist();
    return true;
}
