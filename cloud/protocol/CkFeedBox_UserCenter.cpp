// The user-centre category of CkFeedBox: each call makes a new request object and answers its
// task id.
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/box/CkUserCenterImpl.h"

namespace cloud {

// userData and observer arrive by value and are moved on, so they are handed over without another
// copy, while the strings are only borrowed by reference. Anything that outlives this call must
// therefore hold its own copy of the strings, not a reference to them.
int32_t CkFeedBox::checkVerifyCodeWithUser(const std::string& user, std::any userData,
                                           std::shared_ptr<UserCenterListener> observer) {
    // The pointer made here is a temporary that dies at the end of this statement. The request
    // object lives on afterwards only if something took shared ownership of it during the call,
    // which an object on the stack could not offer.
    return std::make_shared<CkUserCenterImpl>()->checkVerifyCodeWithUser(user, std::move(userData), std::move(observer));
}

int32_t CkFeedBox::getVerifyCode(std::any userData, std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->getVerifyCode(std::move(userData), std::move(observer));
}

// Only verifykey may be absent: std::nullopt and an empty string are different values and are
// passed on as such. No argument is checked at this level, so an empty user or password goes on
// unchanged.
int32_t CkFeedBox::login(const std::string& user, const std::string& password, const std::string& verifycode,
                         const std::optional<std::string>& verifykey, std::any userData,
                         std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->login(user, password, verifycode, verifykey, std::move(userData),
                                                       std::move(observer));
}

int32_t CkFeedBox::getAccountInfo(const std::string& userId, std::any userData,
                                  std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->getAccountInfo(userId, std::move(userData), std::move(observer));
}

int32_t CkFeedBox::logout(std::any userData, std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->logout(std::move(userData), std::move(observer));
}

int32_t CkFeedBox::getBasicInfo(const std::string& userId, std::any userData,
                                std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->getBasicInfo(userId, std::move(userData), std::move(observer));
}

// type goes on as a plain number without a range check, and a missing account is passed on as
// missing rather than turned into an empty string.
int32_t CkFeedBox::queryIsAvailableAccount(const std::optional<std::string>& account, int32_t type, std::any userData,
                                           std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->queryIsAvailableAccount(account, type, std::move(userData),
                                                                         std::move(observer));
}

int32_t CkFeedBox::queryIsAvailablePassword(const std::optional<std::string>& password, std::any userData,
                                            std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->queryIsAvailablePassword(password, std::move(userData),
                                                                          std::move(observer));
}

int32_t CkFeedBox::sendVerifyCodeToMobile(const std::optional<std::string>& mobile, std::any userData,
                                          std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->sendVerifyCodeToMobile(mobile, std::move(userData), std::move(observer));
}

// account and password are neighbours of the same optional type, so a swapped pair still compiles;
// keep this order the same as in the call below. nickname and verifyCode, unlike account, password
// and verifyKey, cannot be absent.
int32_t CkFeedBox::registerAccount(const std::optional<std::string>& account, const std::optional<std::string>& password,
                                   const std::string& nickname, int32_t type, const std::string& verifyCode,
                                   const std::optional<std::string>& verifyKey, std::any userData,
                                   std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->registerAccount(account, password, nickname, type, verifyCode, verifyKey,
                                                                 std::move(userData), std::move(observer));
}

int32_t CkFeedBox::getImageVerification(std::any userData, std::shared_ptr<UserCenterListener> observer) {
    return std::make_shared<CkUserCenterImpl>()->getImageVerification(std::move(userData), std::move(observer));
}

}  // namespace cloud
