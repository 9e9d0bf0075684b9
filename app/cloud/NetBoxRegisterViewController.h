#pragma once
// NetBoxRegisterViewController: the registration screen of the cloud account. Each field is
// tested when the user leaves it, with a warning bubble beside it; an e-mail account name is put
// to the service's availability query, a confirmed password to its strength query, as soon as
// their fields are left. The registration answer lands in a bubble at the field concerned or in
// an alert; a wrong code also fetches a new picture. On success the account is saved for the
// automatic login and, when the user confirms, a login screen is pushed that logs in with it.
//
// Answers about a text that has changed since (availability, strength) are dropped. The
// weak-password flag is shared by every instance for the life of the process. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "cloud/protocol/UserCenterListener.h"
#include "platform/ui/TextField.h"

class RegisterWarningView;
class TxtFieldBcakgrountView;
namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class ScrollView;
}  // namespace ui

class NetBoxRegisterViewController : public TwoLayerViewController,
                                     public cloud::UserCenterListener,
                                     public ui::TextFieldDelegate,
                                     public KVAlertViewDelegate {
public:
    NetBoxRegisterViewController();
    ~NetBoxRegisterViewController() override;
    static std::shared_ptr<NetBoxRegisterViewController> init();
    std::string className() const override { return "NetBoxRegisterViewController"; }
    // Lets a journey over the headless socket open the screen by name.
    static void registerScreenOpener();

    void viewDidLoad() override;
    void viewDidUnload() override;
    void addTitleBackground() override {}
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    // Texts longer than an address can be are not one (254 bytes).
    static constexpr size_t kMaxEmailLength = 254;
    static bool isEmailString(const std::string& text);
    static bool isAccoutValid(const std::string& text);
    static bool isNumberString(const std::string& text);
    static bool isPhoneNumberString(const std::string& text);
    static bool is147PhoneNumber(const std::string& text);

    bool detectAccount();
    bool detectNickname();
    bool detectPassword();
    bool detectVerifyCode();
    void queryAccountIsAvailable();
    void queryPasswordIsAvailable();
    void getVerifyImage();
    void regist();
    void registerSuccessfulAct();
    void login();
    void exit(bool animated);
    void backgroundTab();
    void sendVerifyCodeToMobile();
    void keyBoardWillShowNotificationCallback(const core::Value& userInfo);
    void keyBoardWillHideNotificationCallback();

    // The process-wide weak-password flag (1 after a "too simple" answer for the current password).
    static int32_t pwdValid();
    static void resetForTesting();

    // UserCenterListener
    void getImageVerificationRet(const std::optional<core::Bytes>& image, const std::optional<std::string>& verifyKey,
                                 int32_t code, const std::any& userData, int32_t taskId) override;
    void queryIsAvailableAccountRet(int32_t result, const std::any& userData, int32_t taskId) override;
    void queryIsAvailablePasswordRet(int32_t result, const std::any& userData, int32_t taskId) override;
    void registerAccountRet(const std::optional<std::string>& accountNumber, int32_t code, const std::any& userData,
                            int32_t taskId) override;
    void sendVerifyCodeToMobileRet(int32_t result, const std::any& userData, int32_t taskId) override {}
    // TextFieldDelegate
    void textFieldDidBeginEditing(ui::TextField& tf) override;
    void textFieldDidEndEditing(ui::TextField& tf) override;
    bool textFieldShouldReturn(ui::TextField& tf) override;
    // KVAlertViewDelegate
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    std::shared_ptr<ui::ScrollView> mScrollView;
    std::shared_ptr<TxtFieldBcakgrountView> mAccountBcakgrountView, mNickNameBcakgrountView, mPwd1BcakgrountView,
        mPwd2BcakgrountView, mVerifyCodeBcakgrountView;
    std::shared_ptr<ui::Button> mRegistBtn;
    std::shared_ptr<ui::Button> mRegistLBtn;
    std::shared_ptr<ui::TextField> mAccountField, mNickNameField, mPwd1Field, mPwd2Field, mVerifyCodeField;
    ui::ViewPtr mVerifyCodeView;
    std::optional<std::string> mVerifyKey;
    int32_t mAccountType = 0;
    std::shared_ptr<ui::ImageView> mVerifyCodeImageView;
    int32_t mRequestId = 0;
    std::shared_ptr<ui::Button> mGetmVerifyCodeBtn;
    std::shared_ptr<ui::ActivityIndicatorView> mCodeActivityIndicator;
    std::shared_ptr<RegisterWarningView> mAccountWarningView, mPwd1WarningView, mPwd2WarningView, mNickNameWarningView,
        mVerifyCodeWarningView;

private:
    std::shared_ptr<NetBoxRegisterViewController> self();
    static void alert(const std::string& message);
    void setRegistButtonsEnabled(bool enabled);
};
