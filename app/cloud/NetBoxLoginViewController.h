#pragma once
// NetBoxLoginViewController: the cloud login screen. It takes a user name and a password, runs
// the verify-code flow (a silent check first, a picture only when the service asks for one),
// logs in through CkFeedBox, saves the account and the session records through CKSystem, pops
// itself and, 0.5 s after it has left the stack, posts exactly one of "LOGIN_SUCCEED_MESSAGE",
// "SESSION_EXPIRE_RELOGIN_SUCCEED_MESSAGE" (view tag 24: the re-login after an expired session)
// or "LOGIN_CANCEL_MESSAGE".
//
// Whoever needs a logged-in user pushes it on the main navigation stack; a saved account logs in
// at once when the view loads. Main thread only; the delayed notification keeps the screen alive
// until it has been posted.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/base/KVAlertView.h"
#include "app/base/KVNotifications.h"
#include "app/base/TwoLayerViewController.h"
#include "cloud/protocol/UserCenterListener.h"
#include "platform/ui/TextField.h"

class TxtFieldBcakgrountView;
namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
}  // namespace ui

// A screen that pushed the login and wants to be told; nothing sets or reads it.
class LoginSucceedExitDelegate {
public:
    virtual ~LoginSucceedExitDelegate() = default;
};

class NetBoxLoginViewController : public TwoLayerViewController,
                                  public cloud::UserCenterListener,
                                  public ui::TextFieldDelegate,
                                  public KVAlertViewDelegate {
public:
    // The verify states.
    static constexpr int32_t kVerifyNone = 0;
    static constexpr int32_t kVerifyChecking = 1;
    static constexpr int32_t kVerifyReady = 11;
    static constexpr int32_t kVerifyNeedsPicture = 12;
    static constexpr int32_t kVerifyCheckFailed = 13;
    // The view tag that makes a successful login a re-login after an expired session.
    static constexpr int kReloginTag = 24;
    static constexpr double kNotifyDelay = 0.5;

    NetBoxLoginViewController();
    ~NetBoxLoginViewController() override;
    std::string className() const override { return "NetBoxLoginViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void addViewBackground() override;
    void addTitleBackground() override {}
    void addContentViewBackground() override {}
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    void tryAutoLogin();
    bool fillLoginInfo();
    bool isAccountIllegal() const;
    void login();
    void checkVerifyCode();
    void getVerifyCode();
    void doLoginWithUser(const std::string& user, const std::string& password, const std::string& verifycode,
                         const std::optional<std::string>& verifykey);
    void setCodeViewHidden(bool hidden);
    void viewToucAbale(bool enabled);
    void backgroundTap();
    void nameBcakgrountViewTap();
    void passwordBcakgrountViewTap();
    void codeBcakgrountViewTap();
    void backBtnTap();
    void exit();
    // 1 "LOGIN_SUCCEED_MESSAGE", 2 "SESSION_EXPIRE_RELOGIN_SUCCEED_MESSAGE", 3 "LOGIN_CANCEL_MESSAGE".
    static void sendMessage(int kind);
    // Lets the headless host open the screen by name.
    static void registerScreenOpener();
    void onApplicationWillResignActive();

    // UserCenterListener
    void checkVerifyCodeRet(int32_t result, const std::optional<std::string>& verifyCode,
                            const std::optional<std::string>& verifyKey, const std::any& userData,
                            int32_t taskId) override;
    void getVerifyCodeRet(const std::optional<core::Bytes>& image, const std::optional<std::string>& verifyKey,
                          int32_t retCode, const std::any& userData, int32_t taskId) override;
    void loginRet(std::shared_ptr<cloud::User> user, int32_t retCode, const std::any& userData,
                  int32_t taskId) override;

    // TextFieldDelegate
    void textFieldDidBeginEditing(ui::TextField& tf) override;
    bool textFieldShouldEndEditing(ui::TextField& tf) override;
    bool textFieldShouldReturn(ui::TextField& tf) override;
    void nameFieldEditingChanged();

    int32_t mRequestId = 0;
    std::weak_ptr<LoginSucceedExitDelegate> mDelegate;
    std::shared_ptr<ui::Button> mGetmVerifyCodeBtn;
    std::shared_ptr<ui::Button> mLoginBtn;
    std::shared_ptr<ui::TextField> mNameTextField;
    std::shared_ptr<ui::TextField> mPasswordTextField;
    ui::ViewPtr mVerifycodeView;
    std::shared_ptr<ui::ImageView> mVerifyImageView;
    std::shared_ptr<ui::TextField> mVerifycodeTextField;
    std::shared_ptr<ui::Button> mLoginButton;
    std::optional<std::string> mLoginUsedUserName;
    std::optional<std::string> mVerifyKey;
    std::optional<std::string> mVerifyCode;
    int32_t isVerifyCodeReady = kVerifyNone;
    bool isUserInfoReady = false;
    std::shared_ptr<ui::ActivityIndicatorView> mCodeActivityIndicator;
    std::shared_ptr<TxtFieldBcakgrountView> mCodeBcakgrountView;
    std::shared_ptr<TxtFieldBcakgrountView> mNameBcakgrountView;
    std::shared_ptr<TxtFieldBcakgrountView> mPasswordBcakgrountView;

private:
    std::shared_ptr<NetBoxLoginViewController> self();
    void showLoginAlert(const std::optional<std::string>& message, int tag, bool withDelegate);
    std::shared_ptr<TxtFieldBcakgrountView> backgroundFor(const ui::TextField& tf) const;
};
