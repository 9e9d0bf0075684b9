#pragma once
// One user-centre request: the verify-code check and picture, the login chain (member login,
// disk login "login_req", quota "account_req", all under one task id), the quota refresh,
// logout, and the registration and member-information requests. A new object serves each call
// of the CkFeedBox user-centre category; a chain runs its loaders one after another in it.
//
// Results reach mListener (optional callbacks) on the calling thread, once, unless the task was
// cancelled. The session (CkFeedBox's User and Vantrel) changes only when a whole login chain
// succeeded, and is cleared by logout as its replies arrive.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/UserCenterListener.h"
#include "cloud/protocol/box/CkBox.h"

namespace cloud {

class CkUserCenterImpl : public CkBox {
public:
    static constexpr const char* kQuotaUpdatedNotification = "VANTREL_DATAINFO_UPDATED_NOTIFICATION";

    int32_t checkVerifyCodeWithUser(const std::string& user, std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t getVerifyCode(std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t login(const std::string& user, const std::string& password, const std::string& verifycode,
                  const std::optional<std::string>& verifykey, std::any userData,
                  std::shared_ptr<UserCenterListener> observer);
    int32_t getAccountInfo(const std::string& userId, std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t logout(std::any userData, std::shared_ptr<UserCenterListener> observer);

    int32_t getBasicInfo(const std::string& userId, std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t queryIsAvailableAccount(const std::optional<std::string>& account, int32_t type, std::any userData,
                                    std::shared_ptr<UserCenterListener> observer);
    int32_t queryIsAvailablePassword(const std::optional<std::string>& password, std::any userData,
                                     std::shared_ptr<UserCenterListener> observer);
    int32_t sendVerifyCodeToMobile(const std::optional<std::string>& mobile, std::any userData,
                                   std::shared_ptr<UserCenterListener> observer);
    int32_t registerAccount(const std::optional<std::string>& account, const std::optional<std::string>& password,
                            const std::string& nickname, int32_t type, const std::string& verifyCode,
                            const std::optional<std::string>& verifyKey, std::any userData,
                            std::shared_ptr<UserCenterListener> observer);
    int32_t getImageVerification(std::any userData, std::shared_ptr<UserCenterListener> observer);

    // Member login refusals as the screens read them: 1, 2, 4, 6 stay, 9 to 15 become 9, the
    // rest -1.
    static int32_t changeErrCode(int32_t code);
    // MD5(MD5(MD5(password)) + upper-cased code), each MD5 as lower-case hex.
    static std::string passwordDigest(const std::string& password, const std::string& verifycode);
    // The member login body "u=...&p=...&verifycode=...".
    static std::string loginBody(const std::string& user, const std::string& password, const std::string& verifycode);
    // The six-line command documents ("login_req", "account_req", "logout_req").
    static std::string loginRequestDocument(const std::string& userId, const std::string& peerId,
                                            const std::string& loginKey);
    static std::string sessionRequestDocument(const std::string& type, const std::string& userId,
                                              const std::string& sessionId);
    static std::string diskEndpoint();

    bool stop() override;

    std::shared_ptr<UserCenterListener> mListener;

    // Reply handlers.
    void checkVerifyCodeResponse(const std::shared_ptr<CkDataLoaderResult>& result);
    void getVerifyCodeResponse(const std::shared_ptr<CkDataLoaderResult>& result);
    void loginResponse(const std::shared_ptr<CkDataLoaderResult>& result);
    void onLoginVantrelResponse(const std::shared_ptr<CkDataLoaderResult>& result);
    void onLoginVantrelAccountResponse(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetAccountInfo(const std::shared_ptr<CkDataLoaderResult>& result);
    void onLogoutVantrelResponse(const std::shared_ptr<CkDataLoaderResult>& result);
    void onLogoutMemberResponse(const std::shared_ptr<CkDataLoaderResult>& result);
    void onQueryIsAvaiableAccount(const std::shared_ptr<CkDataLoaderResult>& result);
    void onQueryIsAvaiablePassword(const std::shared_ptr<CkDataLoaderResult>& result);
    void onSendVerifyCodeToMobile(const std::shared_ptr<CkDataLoaderResult>& result);
    void onRegisterAccount(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetImgeVerification(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetBasicInfo(const std::shared_ptr<CkDataLoaderResult>& result);

private:
    void loginVantrelRequest();
    void loginVantrelAccountRequest();
    void logoutVantrelRequest();
    void logoutMemberRequest();
    void finishLogin(std::shared_ptr<User> user, int32_t code, bool ok);
    // The JSON "result" of a registration-service reply; the loader's code when it failed, -1
    // when the reply has no readable result.
    static int32_t resultOf(const CkDataLoaderResult& result);

    // The login chain's records, put into the session only when the whole chain succeeded.
    std::shared_ptr<User> mPendingUser;
    std::shared_ptr<Vantrel> mPendingVantrel;
};

}  // namespace cloud
