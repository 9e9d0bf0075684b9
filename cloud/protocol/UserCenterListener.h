/*
 * Declares the interface through which user-centre results reach their receiver. A receiver
 * derives from it and overrides the callbacks it needs. Payloads come as shared pointers or
 * optionals, so a callback can carry a result code without any data.
 */
#pragma once
// Results of the user-centre requests (login, verify codes, quota, registration, profile).
// Every callback is optional: the default does nothing. The last two arguments are always the
// caller's user data and the task id.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace cloud {

// Forward declarations suffice because the types appear only inside shared_ptr parameters; a
// receiver that reads their fields must include CkUserRecords.h.
class User;
class CkAccountInfo;
class BasicInfo;

// Mark overriding methods with override: if a parameter list differs slightly, the empty default
// runs instead and the result is lost without a sign.
class UserCenterListener {
public:
    virtual ~UserCenterListener() = default;
    virtual void loginRet(std::shared_ptr<User> user, int32_t retCode, const std::any& userData, int32_t taskId) {}
    virtual void logoutRet(int32_t retCode, const std::any& userData, int32_t taskId) {}
    // The first three arguments match the fields of CheckInfo: result, code and key.
    virtual void checkVerifyCodeRet(int32_t result, const std::optional<std::string>& verifyCode,
                                    const std::optional<std::string>& verifyKey, const std::any& userData,
                                    int32_t taskId) {}
    // The optional separates "no image" from an image with no bytes, so test it before reading the
    // data.
    virtual void getVerifyCodeRet(const std::optional<core::Bytes>& image, const std::optional<std::string>& verifyKey,
                                  int32_t retCode, const std::any& userData, int32_t taskId) {}
    virtual void portraitIconCallBack(const std::optional<core::Bytes>& image, int32_t retCode,
                                      const std::any& userData, int32_t taskId) {}
    virtual void getBasicInfoRet(std::shared_ptr<BasicInfo> info, int32_t retCode, const std::any& userData,
                                 int32_t taskId) {}
    virtual void getAccountInfoRet(std::shared_ptr<CkAccountInfo> info, int32_t retCode, const std::any& userData,
                                   int32_t taskId) {}
    virtual void queryIsAvailableAccountRet(int32_t result, const std::any& userData, int32_t taskId) {}
    virtual void queryIsAvailablePasswordRet(int32_t result, const std::any& userData, int32_t taskId) {}
    virtual void sendVerifyCodeToMobileRet(int32_t result, const std::any& userData, int32_t taskId) {}
    virtual void registerAccountRet(const std::optional<std::string>& accountNumber, int32_t code,
                                    const std::any& userData, int32_t taskId) {}
    virtual void getImageVerificationRet(const std::optional<core::Bytes>& image,
                                         const std::optional<std::string>& verifyKey, int32_t code,
                                         const std::any& userData, int32_t taskId) {}
};

}  // namespace cloud
