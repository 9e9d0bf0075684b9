/*
 * Drives a login as a chain of asynchronous CkFeedBox requests whose answers come back through
 * checkVerifyCodeRet, getVerifyCodeRet and loginRet. login() tests the input, locks the controls
 * and then lets isVerifyCodeReady decide whether to start a check, wait for a running one or send
 * the login. isUserInfoReady tells the check's answer that the user has already asked to log in,
 * so it can go on by itself. When a picture is needed the chain stops, and the user types the code
 * and presses login again. mRequestId holds the id of the latest request, so that leaving the
 * screen or going inactive can cancel it.
 */
#include "app/cloud/NetBoxLoginViewController.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAppContext.h"
#include "app/base/TxtFieldBcakgrountView.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkUserRecords.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Picture.h"
#include "platform/host/ScreenDirectory.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr int kReturnNext = 4;
constexpr int kReturnDone = 9;

std::shared_ptr<ui::Button> imageButton(ui::Rect frame, const char* normal, const char* highlighted) {
    auto b = ui::Button::create(frame);
    b->setBackgroundImageNamed(normal, ui::Normal);
    b->setBackgroundImageNamed(highlighted, ui::Highlighted);
    return b;
}

// A row's framed background: hover and normal pictures and a centred icon.
std::shared_ptr<TxtFieldBcakgrountView> fieldBackground(ui::Rect frame, const char* hover, ui::Rect hoverFrame,
                                                        const char* normal, ui::Rect normalFrame, const char* icon,
                                                        ui::Size iconSize) {
    auto bg = TxtFieldBcakgrountView::initWithFrame(frame);
    bg->makeUIWithIcon();
    bg->mHoverView->setFrame(hoverFrame);
    bg->mHoverView->setImageNamed(hover);
    bg->mNormalView->setFrame(normalFrame);
    bg->mNormalView->setImageNamed(normal);
    bg->mIconView->setFrame(ui::Rect(0, 0, iconSize.width, iconSize.height));
    // The frame gives the icon its size and this call its place, so the order matters: a later
    // setFrame would move it back to the corner. A 23 by 23 icon centred on (50, 26) starts at
    // (38.5, 14.5).
    bg->mIconView->setCenter(ui::Point{50, 26});
    bg->mIconView->setImageNamed(icon);
    return bg;
}

std::shared_ptr<ui::TextField> field(ui::Rect frame, int returnKey) {
    auto tf = ui::TextField::create(frame);
    tf->setBackgroundColor(ui::Color::clear());
    tf->clearButtonMode = ui::ViewMode::WhileEditing;
    tf->setPlaceholder("");
    tf->contentVerticalAlignment = 1;
    tf->returnKeyType = returnKey;
    return tf;
}

}  // namespace

NetBoxLoginViewController::NetBoxLoginViewController() = default;

// The opener returns false when there is no main navigation controller to push on, so the caller
// can tell that no screen was opened.
void NetBoxLoginViewController::registerScreenOpener() {
    host::registerScreen("NetBoxLoginViewController", [] {
        auto nav = KQUIManager::mainNavigationController();
        if (!nav) return false;
        nav->pushViewController(ui::makeController<NetBoxLoginViewController>(), true);
        return true;
    });
}

// The observer is registered under the raw this pointer, so it must not outlive the object.
// viewDidUnload removes it too; this covers a screen destroyed without an unload.
NetBoxLoginViewController::~NetBoxLoginViewController() { core::NotificationCenter::defaultCenter().removeObserver(this); }

// Needs a shared_ptr that already owns the object, so it cannot be used in the constructor or the
// destructor. That is why targets and delegates are wired in viewDidLoad.
std::shared_ptr<NetBoxLoginViewController> NetBoxLoginViewController::self() {
    return std::static_pointer_cast<NetBoxLoginViewController>(shared_from_this());
}

void NetBoxLoginViewController::loadView() {
    TwoLayerViewController::loadView();
    view()->setFrame(ui::Rect(0, 0, 320, 460));
    view()->setBackgroundColor(ui::Color::clear());
    view()->setAutoresizesSubviews(true);
}

void NetBoxLoginViewController::addViewBackground() {
    auto bg = ui::ImageView::create(view()->bounds());
    bg->setImageNamed("bg.png");
    bg->setUserInteractionEnabled(false);
    view()->insertSubview(bg, 0);
}

void NetBoxLoginViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    setTitleLayerTitle("QuorelKalverno");
    auto me = self();
    const double titleHeight = titleLayerViewSize.height;

    // Half of the height left over centres the button in the title bar: a 44 point bar gives (44 -
    // 37) / 2 = 3.5.
    auto back = imageButton(ui::Rect(6, (titleHeight - 37) / 2, 50, 37), "setting_back_normal.png",
                            "setting_back_hover.png");
    back->addTarget(me, &NetBoxLoginViewController::backBtnTap, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    // There are two login buttons, this one in the title bar and mLoginBtn below the rows. Both
    // call login(), and viewToucAbale must switch both, or a second login could start while one is
    // running.
    mLoginButton = ui::Button::create(ui::Rect(270, (titleHeight - 38) / 2, 38, 38));
    mLoginButton->setImageNamed("btn_login_d.png", ui::Disabled);
    mLoginButton->setImageNamed("btn_login.png", ui::Normal);
    mLoginButton->setImageNamed("btn_login_h.png", ui::Highlighted);
    mLoginButton->addTarget(me, &NetBoxLoginViewController::login, ui::TouchUpInside);
    titleLayerView->addSubview(mLoginButton);

    auto content = ui::View::create(ui::Rect(0, 0, 320, 416));
    content->setBackgroundColor(ui::Color::clear());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The recognizer only puts the keyboard away, so touches must still reach the views. The
    // content view is added before the rows and so lies beneath them.
    tap->cancelsTouchesInView = false;
    tap->addTarget(me, &NetBoxLoginViewController::backgroundTap);
    content->addGestureRecognizer(tap);
    contentLayerView->addSubview(content);

    // Name row.
    mNameBcakgrountView = fieldBackground(ui::Rect(4.5, 5.5, 311, 53), "txtfield_hover.png", ui::Rect(0, 0, 311, 53),
                                          "txtfield_normal.png", ui::Rect(5.5, 6.5, 300, 40), "icon_user.png",
                                          ui::Size{23, 23});
    mNameTextField = field(ui::Rect(88, 0, 216, 51), kReturnNext);
    mNameTextField->setDelegate(me);
    // Editing the name hides the code row, because a picture shown earlier was fetched before the
    // name changed.
    mNameTextField->addTarget(me, &NetBoxLoginViewController::nameFieldEditingChanged, ui::EditingChanged);
    mNameBcakgrountView->addSubview(mNameTextField);
    contentLayerView->addSubview(mNameBcakgrountView);

    // Password row.
    mPasswordBcakgrountView = fieldBackground(ui::Rect(4.5, 55.5, 311, 53), "txtfield_hover.png",
                                              ui::Rect(0, 0, 311, 53), "txtfield_normal.png",
                                              ui::Rect(5.5, 6.5, 300, 40), "icon_pwd.png", ui::Size{23, 12});
    mPasswordTextField = field(ui::Rect(88, 0, 216, 48), kReturnDone);
    mPasswordTextField->secureTextEntry = true;
    mPasswordTextField->setDelegate(me);
    mPasswordBcakgrountView->addSubview(mPasswordTextField);
    contentLayerView->addSubview(mPasswordBcakgrountView);

    // Verify row, hidden until a picture is shown.
    mVerifycodeView = ui::View::create(ui::Rect(0, 125.5, 320, 53));
    mVerifycodeView->setBackgroundColor(ui::Color::clear());
    mCodeBcakgrountView = fieldBackground(ui::Rect(4.5, 0, 211, 53), "txtfield_s_hover.png", ui::Rect(0, 0, 211, 53),
                                          "txtfield_s_normal.png", ui::Rect(5, 6.5, 198, 40), "icon_code.png",
                                          ui::Size{23, 23});
    mVerifycodeTextField = field(ui::Rect(88, 0, 116, 51), kReturnDone);
    mVerifycodeTextField->setDelegate(me);
    mCodeBcakgrountView->addSubview(mVerifycodeTextField);
    mVerifycodeView->addSubview(mCodeBcakgrountView);
    auto frameImage = ui::ImageView::create(ui::Rect(216, 6.5, 94, 39));
    frameImage->setImageNamed("code_bg.png");
    mVerifycodeView->addSubview(frameImage);
    mVerifyImageView = ui::ImageView::create(ui::Rect(0, 0, 80, 38));
    // Both views are children of mVerifycodeView, so the frame's centre can be used without
    // conversion: (216 + 94 / 2, 6.5 + 39 / 2) is (263, 26). The spinner takes over the same
    // point.
    mVerifyImageView->setCenter(frameImage->center());
    mVerifycodeView->addSubview(mVerifyImageView);
    mCodeActivityIndicator = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
    mCodeActivityIndicator->setCenter(mVerifyImageView->center());
    mVerifycodeView->addSubview(mCodeActivityIndicator);
    // A clear button added after the picture, so it lies on top and a tap on the picture asks for
    // a new one.
    mGetmVerifyCodeBtn = ui::Button::create(ui::Rect(216, 5.5, 88, 40));
    mGetmVerifyCodeBtn->setBackgroundColor(ui::Color::clear());
    mGetmVerifyCodeBtn->addTarget(me, &NetBoxLoginViewController::getVerifyCode, ui::TouchUpInside);
    mVerifycodeView->addSubview(mGetmVerifyCodeBtn);
    contentLayerView->addSubview(mVerifycodeView);

    mLoginBtn = imageButton(ui::Rect(8.25, 115.5, 303.5, 46.5), "login_l.png", "login_l_h.png");
    mLoginBtn->addTarget(me, &NetBoxLoginViewController::login, ui::TouchUpInside);
    contentLayerView->addSubview(mLoginBtn);

    // Invisible buttons over the icons focus their fields.
    const std::pair<double, void (NetBoxLoginViewController::*)()> focus[] = {
        {12, &NetBoxLoginViewController::nameBcakgrountViewTap},
        {71, &NetBoxLoginViewController::passwordBcakgrountViewTap},
        {130, &NetBoxLoginViewController::codeBcakgrountViewTap},
    };
    // They are added after the rows to lie above the icons. Each spans x 12 to 88 and so stops
    // short of the name and password fields, which start at 4.5 + 88 = 92.5.
    for (auto& [y, action] : focus) {
        auto b = ui::Button::create(ui::Rect(12, y, 76, 50));
        b->setBackgroundColor(ui::Color::clear());
        b->addTarget(me, action, ui::TouchUpInside);
        contentLayerView->addSubview(b);
    }

    // This also gives mLoginBtn its upper position, directly under the password row.
    setCodeViewHidden(true);

    // A strong pointer in the observer would let the notification center keep the screen alive,
    // and the destructor that removes the observer would then not run.
    std::weak_ptr<NetBoxLoginViewController> weak = me;
    core::NotificationCenter::defaultCenter().addObserver(
        ui::kWillResignActiveNotification,
        [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->onApplicationWillResignActive();
        },
        this);
    isVerifyCodeReady = kVerifyNone;
    isUserInfoReady = false;
    // Must stay last: a saved account starts a login at once, which fills the fields built above
    // and reads the verify state just reset.
    tryAutoLogin();
}

// Once this has run the text fields are null, which is why login(), viewToucAbale and the focus
// handlers test them. viewDidLoad builds them again and registers the observer again.
void NetBoxLoginViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mNameTextField.reset();
    mPasswordTextField.reset();
    mVerifycodeTextField.reset();
    mVerifycodeView.reset();
    mLoginButton.reset();
    mNameBcakgrountView.reset();
    mPasswordBcakgrountView.reset();
    mCodeBcakgrountView.reset();
    mCodeActivityIndicator.reset();
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

void NetBoxLoginViewController::tryAutoLogin() {
    if (fillLoginInfo()) login();
}

bool NetBoxLoginViewController::fillLoginInfo() {
    auto account = CKSystem::loadAccountInfoFromPlist();
    // Only a record of exactly two non-empty strings, name then password, is accepted. Anything
    // else leaves the fields as they are and no automatic login starts.
    if (!account || account->size() != 2 || (*account)[0].empty() || (*account)[1].empty()) return false;
    mNameTextField->setText((*account)[0]);
    mPasswordTextField->setText((*account)[1]);
    return true;
}

bool NetBoxLoginViewController::isAccountIllegal() const {
    if (!mNameTextField) return false;
    for (unsigned char c : mNameTextField->text()) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '@' || c == '_';
        if (!ok) return true;
    }
    return false;
}

// The alert gets the screen only as a weak delegate, and only when asked to. Without a message it
// carries just the title.
void NetBoxLoginViewController::showLoginAlert(const std::optional<std::string>& message, int tag,
                                               bool withDelegate) {
    std::weak_ptr<KVAlertViewDelegate> delegate;
    if (withDelegate) delegate = self();
    auto alert = KVAlertView::initWithTitle("登录失败", message, delegate, "确定", std::nullopt);
    alert->show();
    alert->setTag(tag);
}

void NetBoxLoginViewController::login() {
    // Cleared before the tests: a check started by leaving the name field may still be running,
    // and its answer must not log in after this attempt has been refused.
    isUserInfoReady = false;
    const std::string name = mNameTextField ? mNameTextField->text() : std::string();
    const std::string password = mPasswordTextField ? mPasswordTextField->text() : std::string();
    const std::string code = mVerifycodeTextField ? mVerifycodeTextField->text() : std::string();

    if (name.empty() || password.empty()) {
        showLoginAlert("用户名密码不能为空", 2, false);
        return;
    }
    // The code is demanded only while its row is visible. With the row hidden, the field may be
    // empty or hold the code that a silent check put there.
    if (mVerifycodeView && !mVerifycodeView->isHidden() && code.empty()) {
        showLoginAlert("验证码不能为空", 6, false);
        return;
    }
    if (isAccountIllegal()) {
        showLoginAlert("用户名中含有非法字符,请重新输入", 1, false);
        return;
    }
    isUserInfoReady = true;
    // If the name field has the focus, ending its edit goes through textFieldShouldEndEditing,
    // which starts a check. The switch below then finds kVerifyChecking and just waits for the
    // answer.
    for (auto& tf : {mNameTextField, mPasswordTextField, mVerifycodeTextField})
        if (tf) tf->resignFirstResponder();
    // Tested before the controls are locked, so this return has nothing to unlock.
    if (KVAppContext::currentNetStatus() == 0) {
        showLoginAlert("无可用网络", 3, false);
        return;
    }
    showActivity();
    // From here on the answer methods have to unlock the controls. A new path that sends no
    // request must do it itself, as the default case does.
    viewToucAbale(false);
    switch (isVerifyCodeReady) {
        case kVerifyNone:
        case kVerifyNeedsPicture:
        // After a refused login the state is kVerifyNeedsPicture and the key is gone, so a retry
        // comes through here for a new check and does not send a login without a key.
        case kVerifyCheckFailed: checkVerifyCode(); break;
        case kVerifyChecking: break;  // the running check's answer goes on
        // The code is taken from the field in both flows: the user typed it from the picture, or
        // checkVerifyCodeRet wrote it there. mVerifyKey is the key that came with it.
        case kVerifyReady: doLoginWithUser(name, password, code, mVerifyKey); break;
        default:
            hideActivity();
            viewToucAbale(true);
            break;
    }
}

// Called by login() and also when the name field loses the focus, so the answer may be there
// before the user presses login. The state is set before the request goes out, so that the
// answer's own state is the one that remains.
void NetBoxLoginViewController::checkVerifyCode() {
    if (!mNameTextField || mNameTextField->text().empty()) return;
    isVerifyCodeReady = kVerifyChecking;
    KV_LOG("VerifyCodeChecking");
    mRequestId = cloud::CkFeedBox::instance().checkVerifyCodeWithUser(mNameTextField->text(), {}, self());
}

void NetBoxLoginViewController::getVerifyCode() {
    // The spinner doubles as the mark of a picture request under way, and a second call does
    // nothing until it stops. Each path that ends the request must therefore stop it, or no
    // further picture can be fetched.
    if (mCodeActivityIndicator->isAnimating()) return;
    mCodeActivityIndicator->startAnimating();
    mRequestId = cloud::CkFeedBox::instance().getVerifyCode({}, self());
    mGetmVerifyCodeBtn->setEnabled(false);
}

void NetBoxLoginViewController::doLoginWithUser(const std::string& user, const std::string& password,
                                                const std::string& verifycode,
                                                const std::optional<std::string>& verifykey) {
    mRequestId = cloud::CkFeedBox::instance().login(user, password, verifycode, verifykey, {}, self());
}

void NetBoxLoginViewController::checkVerifyCodeRet(int32_t result, const std::optional<std::string>& verifyCode,
                                                   const std::optional<std::string>& verifyKey, const std::any&,
                                                   int32_t taskId) {
    // Only the latest request's id is cleared. If 7 is answered while 8 is pending, 8 stays and
    // can still be cancelled.
    if (taskId == mRequestId) mRequestId = 0;
    mVerifyKey.reset();
    mVerifyCode.reset();
    KV_LOG("VerifyCodeChecked");
    // Result 0 counts only with both strings present; 0 without a key falls through to the failure
    // branch. Result 1 asks for a picture, and other values are failures.
    if (result == 0 && verifyCode && verifyKey) {
        isVerifyCodeReady = kVerifyReady;
        mVerifyKey = verifyKey;
        mVerifyCode = verifyCode;
        // login() reads the code from the field even while the row is hidden, so it has to be
        // stored there too for a login pressed later.
        if (mVerifycodeTextField) mVerifycodeTextField->setText(*verifyCode);
        // Set when the user pressed login and is waiting. Otherwise the check came from leaving
        // the name field, and its result is kept until login() is called.
        if (isUserInfoReady)
            doLoginWithUser(mNameTextField->text(), mPasswordTextField->text(), *mVerifyCode, mVerifyKey);
    } else if (result == 1) {
        isVerifyCodeReady = kVerifyNeedsPicture;
        // The controls stay locked if login() locked them; getVerifyCodeRet releases them once the
        // picture request is answered.
        getVerifyCode();
    } else {
        isVerifyCodeReady = kVerifyCheckFailed;
        // A check the user did not ask for fails silently. The state set above makes the next
        // login() try again.
        if (isUserInfoReady) {
            hideActivity();
            viewToucAbale(true);
            showLoginAlert(std::nullopt, 5, true);
        }
    }
}

void NetBoxLoginViewController::getVerifyCodeRet(const std::optional<core::Bytes>& image,
                                                 const std::optional<std::string>& verifyKey, int32_t retCode,
                                                 const std::any&, int32_t taskId) {
    if (taskId == mRequestId) mRequestId = 0;
    mCodeActivityIndicator->stopAnimating();
    mGetmVerifyCodeBtn->setEnabled(true);
    if (retCode == 0) {
        setCodeViewHidden(false);
        // Ready means that a key is at hand, not that the code has been typed. login() still
        // refuses an empty code while the row is visible. After a failed fetch the state and any
        // earlier key stay as they were.
        isVerifyCodeReady = kVerifyReady;
        mVerifyKey = verifyKey;
        mVerifyImageView->setImage(image ? gfx::Picture::fromData(*image) : nullptr);
    } else {
        KVAlertView::initWithTitle(std::nullopt, "获取验证码失败", {}, "确定", std::nullopt)->show();
    }
    // The controls are released on success and on failure, because the login does not go on by
    // itself here: the user has to enter the code first.
    hideActivity();
    viewToucAbale(true);
}

void NetBoxLoginViewController::loginRet(std::shared_ptr<cloud::User> user, int32_t retCode, const std::any&,
                                         int32_t taskId) {
    if (taskId == mRequestId) mRequestId = 0;
    // Applies to both outcomes: the key and code belong to the finished attempt, so they are
    // dropped and another login has to get new ones.
    isVerifyCodeReady = kVerifyNeedsPicture;
    mVerifyKey.reset();
    mVerifyCode.reset();
    if (mVerifycodeTextField) mVerifycodeTextField->setText("");
    viewToucAbale(true);
    hideActivity();
    // Code 0 without a user is a failure as well. It matches no case below, so its alert has an
    // empty message, as for unlisted codes.
    if (retCode != 0 || !user) {
        std::string message;
        switch (retCode) {
            case 1:
                message = "验证码错误";
                // A wrong code fetches the next picture at once, and its arrival sets
                // kVerifyReady. The other refusals wait for the next login(), which begins with a
                // check.
                getVerifyCode();
                break;
            case 2: message = "帐号或密码错误"; break;
            case 4: message = "帐号不存在"; break;
            case 9: message = "用户被锁定"; break;
            default: break;
        }
        showLoginAlert(message, 4, true);
        return;
    }
    mLoginUsedUserName.reset();
    // If the account cannot be saved, the record is cleared, so that a failed write is not offered
    // to fillLoginInfo later.
    if (CKSystem::writeAccountInfoToPlist(mNameTextField->text(), mPasswordTextField->text()) != 0)
        CKSystem::cleanAccountInfoFromPlist();
    // Has to come before exit(), which asks CKSystem::isLoged() which notification to send.
    CKSystem::setUser(user);
    CKSystem::writeUserInfoToPlist(user);
    CKSystem::writeVantrelInfoToPlist(cloud::CkFeedBox::instance().getVantrel());
    exit();
}

void NetBoxLoginViewController::setCodeViewHidden(bool hidden) {
    if (mVerifycodeView) mVerifycodeView->setHidden(hidden);
    // With the code row shown the button moves down by 65 points, from 115.5 to 180.5. The row
    // ends at 125.5 + 53 = 178.5, so 2 points stay free between them.
    if (mLoginBtn) mLoginBtn->setFrame(ui::Rect(8.25, hidden ? 115.5 : 180.5, 303.5, 46.5));
}

// The back button is left out, so the user can still leave while a request runs. The picture
// button is switched by the picture request itself.
void NetBoxLoginViewController::viewToucAbale(bool enabled) {
    for (auto& tf : {mNameTextField, mPasswordTextField, mVerifycodeTextField})
        if (tf) tf->setEnabled(enabled);
    if (mLoginBtn) mLoginBtn->setEnabled(enabled);
    if (mLoginButton) mLoginButton->setEnabled(enabled);
}

void NetBoxLoginViewController::backgroundTap() {
    for (auto& tf : {mNameTextField, mPasswordTextField, mVerifycodeTextField})
        if (tf) tf->resignFirstResponder();
}

void NetBoxLoginViewController::nameBcakgrountViewTap() {
    if (mNameTextField) mNameTextField->becomeFirstResponder();
}
void NetBoxLoginViewController::passwordBcakgrountViewTap() {
    if (mPasswordTextField) mPasswordTextField->becomeFirstResponder();
}
void NetBoxLoginViewController::codeBcakgrountViewTap() {
    if (mVerifycodeTextField) mVerifycodeTextField->becomeFirstResponder();
}

void NetBoxLoginViewController::backBtnTap() {
    if (mRequestId != 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
    hideActivity();
    exit();
}

void NetBoxLoginViewController::exit() {
    // The kind depends on whether a user is logged in, not on who called: 3 if nobody is, 2 if one
    // is and the view has the re-login tag, otherwise 1. The view is asked for its tag only when
    // it is loaded.
    int kind = 3;
    if (CKSystem::isLoged()) kind = (isViewLoaded() && view()->tag() == kReloginTag) ? 2 : 1;
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
    // The delayed call holds the screen until the notification has gone out.
    auto keep = self();
    core::RunLoop::main().postDelayed(kNotifyDelay, this, [keep, kind] { sendMessage(kind); });
}

void NetBoxLoginViewController::sendMessage(int kind) {
    const char* name = nullptr;
    switch (kind) {
        case 1: name = kLoginSucceedMessage; break;
        case 2: name = kSessionExpireReloginSucceedMessage; break;
        case 3: name = kLoginCancelMessage; break;
        default: return;
    }
    core::NotificationCenter::defaultCenter().post(name);
}

void NetBoxLoginViewController::onApplicationWillResignActive() {
    // Zero means that no request is pending, so there is nothing to cancel.
    if (mRequestId != 0) {
        cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
        mRequestId = 0;
    }
    // A cancelled check or picture never answers: the next login starts a new check, and the
    // picture button works again.
    if (isVerifyCodeReady == kVerifyChecking) isVerifyCodeReady = kVerifyCheckFailed;
    if (mCodeActivityIndicator && mCodeActivityIndicator->isAnimating()) {
        mCodeActivityIndicator->stopAnimating();
        if (mGetmVerifyCodeBtn) mGetmVerifyCodeBtn->setEnabled(true);
    }
    hideActivity();
    // A cancelled login gives no answer to unlock the controls, so it is done here. kVerifyReady
    // and the key are kept in that case, and pressing login sends the same code again.
    viewToucAbale(true);
}

// Fields are told apart by address, so a field that has been reset matches nothing. Callers must
// expect null for an unknown field.
std::shared_ptr<TxtFieldBcakgrountView> NetBoxLoginViewController::backgroundFor(const ui::TextField& tf) const {
    if (&tf == mNameTextField.get()) return mNameBcakgrountView;
    if (&tf == mPasswordTextField.get()) return mPasswordBcakgrountView;
    if (&tf == mVerifycodeTextField.get()) return mCodeBcakgrountView;
    return nullptr;
}

void NetBoxLoginViewController::textFieldDidBeginEditing(ui::TextField& tf) {
    if (auto bg = backgroundFor(tf)) bg->setSelected(true);
}

bool NetBoxLoginViewController::textFieldShouldEndEditing(ui::TextField& tf) {
    if (contentLayerView) {
        auto f = contentLayerView->frame();
        contentLayerView->setFrame(ui::Rect(0, 44, 320, f.size.height));
    }
    // Checking as soon as the name is complete saves time later: login() may find the code ready.
    // An empty name has nothing to check.
    if (&tf == mNameTextField.get() && !tf.text().empty()) checkVerifyCode();
    if (auto bg = backgroundFor(tf)) bg->setSelected(false);
    return true;
}

// Return walks from name to password, then to the code if its row is visible, and logs in from the
// last field. Leaving the name this way also starts its check.
bool NetBoxLoginViewController::textFieldShouldReturn(ui::TextField& tf) {
    if (&tf == mNameTextField.get()) {
        mPasswordTextField->becomeFirstResponder();
    } else if (&tf == mPasswordTextField.get()) {
        if (mVerifycodeView->isHidden()) login();
        else mVerifycodeTextField->becomeFirstResponder();
    } else if (&tf == mVerifycodeTextField.get()) {
        login();
    }
    return false;
}

void NetBoxLoginViewController::nameFieldEditingChanged() {
    const bool keep = mLoginUsedUserName && *mLoginUsedUserName == mNameTextField->text();
    // The row comes back when a check for the new name asks for a picture and that picture
    // arrives.
    if (!keep) setCodeViewHidden(true);
}
