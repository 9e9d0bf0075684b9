/*
 * Carries out the account requests: verify-code check and picture, login, quota refresh and
 * logout. Each public method stores the listener and user data, prepares a loader and starts the
 * box with runBox. Login is a chain of three requests in which each reply handler starts the next,
 * and the new user and disk session are put into CkFeedBox only after the third. Logout is a chain
 * of two that clears the disk session first and the user last, whatever the replies say.
 */
#include "cloud/protocol/box/CkUserCenterImpl.h"

#include <algorithm>
#include <cctype>

#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkHosts.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

namespace cloud {
namespace {

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

core::Bytes bytesOf(const std::string& s) { return core::Bytes(s.begin(), s.end()); }

// Puts type and request into the envelope unchanged, so attribute values must already be escaped
// by the caller, as the two document builders below do with esc.
std::string documentWith(const std::string& type, const std::string& request) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel version=\"1.0\" device=\"iOS\">\n<Command type=\"" +
           type + "\">\n" + request + "\n</Command>\n</Vantrel>\r\n";
}

// An absent value becomes an empty attribute, so the attribute itself stays in the document.
std::string esc(const std::optional<std::string>& v) { return Util::stringByEscape(v.value_or(std::string())); }

// The pointer refers to the string inside the result's header map and is valid only as long as
// that result lives; null means that there is no such header.
const std::string* setCookieOf(const CkDataLoaderResult& result) {
    auto it = result.mHttpHeaders.find("Set-Cookie");
    return it == result.mHttpHeaders.end() ? nullptr : &it->second;
}

}  // namespace

// Narrows the codes of the first login step to a small set: 1, 2, 4 and 6 pass through, 9 to 15
// all become 9, and the rest become -1. So 12 gives 9 and 3 gives -1. A 0 also gives -1, which
// loginResponse relies on when no user could be read.
int32_t CkUserCenterImpl::changeErrCode(int32_t code) {
    if (code == 1 || code == 2 || code == 4 || code == 6) return code;
    if (code >= 9 && code <= 15) return 9;
    return -1;
}

// Hashes the password twice, appends the upper-case verify code and hashes the joined string once
// more. With the code "ab3d" the last input is the second hash followed by "AB3D", so a different
// code changes the digest even for the same password.
std::string CkUserCenterImpl::passwordDigest(const std::string& password, const std::string& verifycode) {
    return Util::md5(Util::md5(Util::md5(password)) + upper(verifycode));
}

std::string CkUserCenterImpl::loginBody(const std::string& user, const std::string& password,
                                        const std::string& verifycode) {
    // The digest and the verifycode field must use the same spelling of the code. It is put into
    // upper case once here, and doing it again inside passwordDigest changes nothing.
    std::string v = upper(verifycode);
    return "u=" + user + "&p=" + passwordDigest(password, v) + "&verifycode=" + Util::stringByURLEncoding(v);
}

// The values are escaped for use inside attributes. The login chain passes the member session id
// as loginKey, which ties the disk login to the member login before it.
std::string CkUserCenterImpl::loginRequestDocument(const std::string& userId, const std::string& peerId,
                                                   const std::string& loginKey) {
    return documentWith("login_req", "<Request userid=\"" + esc(userId) + "\" peerid=\"" + esc(peerId) +
                                         "\" computer_name=\"iOS\" login_key=\"" + esc(loginKey) + "\"/>");
}

// Shared by the quota and logout requests, which differ only in type. The sessionid here is that
// of the disk session; the member session id travels separately as a cookie.
std::string CkUserCenterImpl::sessionRequestDocument(const std::string& type, const std::string& userId,
                                                     const std::string& sessionId) {
    return documentWith(type, "<Request userid=\"" + esc(userId) + "\" sessionid=\"" + esc(sessionId) + "\"/>");
}

std::string CkUserCenterImpl::diskEndpoint() { return CkHosts::portalHost() + "/wireless_interface_netdisk?encrypt=1"; }

bool CkUserCenterImpl::stop() {
    // Without a listener, replies that still arrive are handled silently, since the callbacks test
    // the pointer first.
    mListener.reset();
    return CkBox::stop();
}

// Verify-code check.

int32_t CkUserCenterImpl::checkVerifyCodeWithUser(const std::string& user, std::any userData,
                                                  std::shared_ptr<UserCenterListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createDataLoader();
    loader->setUrl(CkHosts::memberHost() + "/check/");
    loader->addArgWithKey(std::string("u"), user);
    setTargetOf(loader, &CkUserCenterImpl::checkVerifyCodeResponse);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// The answer is read from the reply headers. Result 0 with both code and key gives 0 and hands
// both over; result 1 gives 1 with neither; a loader error leaves info null and is reported as -1,
// not as the loader's own code.
void CkUserCenterImpl::checkVerifyCodeResponse(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    std::shared_ptr<CheckInfo> info;
    if (result->mErrCode == 0) info = CheckInfo::createCheckInfoFromDictionary(&result->mHttpHeaders);
    int32_t code = -1;
    std::optional<std::string> verifyCode, verifyKey;
    bool ok = false;
    if (info) {
        if (info->mResult == 0 && info->mVerifycode && info->mVerifyKey) {
            code = 0;
            verifyCode = info->mVerifycode;
            verifyKey = info->mVerifyKey;
            ok = true;
        } else if (info->mResult != 0) {
            // The service wants the code read from a picture (1) or refused the check.
            code = info->mResult;
            // ok means that the service gave a usable answer, even an unfavourable one, so the
            // runner counts as succeeded while the listener gets a nonzero code.
            ok = true;
        }
        // A result of 0 without a code and a key is no answer at all: -1.
    }
    if (mListener) mListener->checkVerifyCodeRet(code, verifyCode, verifyKey, mUserData, taskId());
    setRunnerStatus(ok ? kCkRunnerSucceeded : kCkRunnerFailed);
}

// Verify-code picture of the login.

int32_t CkUserCenterImpl::getVerifyCode(std::any userData, std::shared_ptr<UserCenterListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createJsonLoader();
    // The millisecond time changes the URL between requests, which keeps an HTTP cache from
    // answering with an earlier picture.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(core::Clock::wallTime().time_since_epoch()).count();
    loader->setUrl(CkHosts::verifyImageHost() + "/image?cachetime=" + std::to_string(static_cast<unsigned long long>(ms)));
    loader->setUserData(mUserData);
    setTargetOf(loader, &CkUserCenterImpl::getVerifyCodeResponse);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// Delivers the picture from the reply body together with the key from its cookie. The listener
// gets both or neither.
void CkUserCenterImpl::getVerifyCodeResponse(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    if (result->mErrCode != 0) {
        if (mListener) mListener->getVerifyCodeRet(std::nullopt, std::nullopt, result->mErrCode, mUserData, taskId());
        setRunnerStatus(kCkRunnerFailed);
        return;
    }
    std::optional<std::string> key;
    if (const std::string* cookies = setCookieOf(*result)) {
        size_t at = cookies->find("VERIFY_KEY=");
        if (at != std::string::npos) {
            // 11 is the length of "VERIFY_KEY=". For "VERIFY_KEY=abc; path=/" start is 11 and end
            // is 14, which gives "abc". A value that is empty or has no closing semicolon counts
            // as missing.
            size_t start = at + 11;
            size_t end = cookies->find(';', start);
            if (end != std::string::npos && end > start) key = cookies->substr(start, end - start);
        }
    }
    if (!key) {
        // A picture without its key cannot be used: a failure, not a success.
        if (mListener) mListener->getVerifyCodeRet(std::nullopt, std::nullopt, -1, mUserData, taskId());
        setRunnerStatus(kCkRunnerFailed);
        return;
    }
    if (mListener) mListener->getVerifyCodeRet(result->mContent, key, 0, mUserData, taskId());
    setRunnerStatus(kCkRunnerSucceeded);
}

// Login chain.

int32_t CkUserCenterImpl::login(const std::string& user, const std::string& password, const std::string& verifycode,
                                const std::optional<std::string>& verifykey, std::any userData,
                                std::shared_ptr<UserCenterListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createDataLoader();
    loader->setUrl(CkHosts::memberHost() + "/sec2login/");
    // The verify key goes as a cookie while the code typed by the user goes in the body. The key
    // must belong to that code, as delivered by the verify-code check or with the picture.
    loader->addCookieWithKey(std::string("VERIFY_KEY"), verifykey);
    loader->setHttpMethodPostWithData(bytesOf(loginBody(user, password, verifycode)));
    setTargetOf(loader, &CkUserCenterImpl::loginResponse);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// Common exit of the login chain. A step either starts the next request or returns through here,
// so the listener gets one loginRet per completed chain. The callback comes before the status
// change.
void CkUserCenterImpl::finishLogin(std::shared_ptr<User> user, int32_t code, bool ok) {
    if (mListener) mListener->loginRet(std::move(user), code, mUserData, taskId());
    setRunnerStatus(ok ? kCkRunnerSucceeded : kCkRunnerFailed);
}

void CkUserCenterImpl::loginResponse(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    // Only this first step passes its codes through changeErrCode; the later steps report theirs
    // unchanged, so the same number can mean different things depending on the step that failed.
    if (result->mErrCode != 0) return finishLogin(nullptr, changeErrCode(result->mErrCode), false);
    auto user = User::createUserFromDictionary(&result->mHttpHeaders);
    // An unreadable user counts as 0 and is reported as -1. A refusal with status 12 is reported
    // as 9.
    if (!user || user->mCurLoginStatus != 0) return finishLogin(nullptr, changeErrCode(user ? user->mCurLoginStatus : 0), false);
    // The next requests are built from both ids, so a login without them ends here, although the
    // service reported status 0.
    if (!user->mSessionId || user->mSessionId->empty() || !user->mUserId) return finishLogin(nullptr, -1, false);
    // Kept in the box and not yet in CkFeedBox, so a failure in a later step does not replace the
    // session that is stored there.
    mPendingUser = user;
    loginVantrelRequest();
}

void CkUserCenterImpl::loginVantrelRequest() {
    auto loader = createXmlLoader();
    loader->setUrl(diskEndpoint());
    // The member session id is used three times in this request: as the loader's session key, as a
    // cookie and as the login key in the document.
    loader->setSessionKey(mPendingUser->mSessionId);
    loader->addCookieWithKey(std::string("sessionid"), mPendingUser->mSessionId);
    loader->setHttpMethodPostWithData(bytesOf(
        loginRequestDocument(mPendingUser->mUserId.value_or(""), Util::getPeerId(), mPendingUser->mSessionId.value_or(""))));
    setTargetOf(loader, &CkUserCenterImpl::onLoginVantrelResponse);
    setFuture(loader);
    // The box is already running since login called runBox, so the follow-up loader is started
    // directly.
    loader->run();
}

void CkUserCenterImpl::onLoginVantrelResponse(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    if (result->mErrCode != 0) return finishLogin(nullptr, result->mErrCode, false);
    auto vantrel = std::make_shared<Vantrel>();
    int32_t answer = vantrel->getLoginResultFromDictionary(result->mParseResult);
    // A refused disk login reports the refusal, never 0.
    if (answer != 0) return finishLogin(nullptr, answer, false);
    // An answer of 0 without a disk session id is reported as -1, because the quota request that
    // follows has to name that session.
    if (!vantrel->mSessionID || vantrel->mSessionID->empty()) return finishLogin(nullptr, -1, false);
    mPendingVantrel = vantrel;
    loginVantrelAccountRequest();
}

void CkUserCenterImpl::loginVantrelAccountRequest() {
    auto loader = createXmlLoader();
    loader->setUrl(diskEndpoint());
    loader->setSessionKey(mPendingUser->mSessionId);
    // The quota request belongs to the new disk session, which has no disk id yet: a previous
    // session's "yondraid" does not go with it.
    if (auto url = loader->getUrlLoader()) {
        // This is a copy of the cookie map, so the removal takes effect only when the map is set
        // back below.
        auto cookies = url->getMCookies();
        cookies.erase("yondraid");
        url->setMCookies(std::move(cookies));
    }
    loader->addCookieWithKey(std::string("sessionid"), mPendingUser->mSessionId);
    // Two sessions meet in this request: the cookie names the member session and the document
    // names the disk session just opened.
    loader->setHttpMethodPostWithData(bytesOf(sessionRequestDocument(
        "account_req", mPendingUser->mUserId.value_or(""), mPendingVantrel->mSessionID.value_or(""))));
    setTargetOf(loader, &CkUserCenterImpl::onLoginVantrelAccountResponse);
    setFuture(loader);
    loader->run();
}

void CkUserCenterImpl::onLoginVantrelAccountResponse(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    // A loader error still fails the whole login at this point, with a null user and nothing
    // stored in CkFeedBox.
    if (result->mErrCode != 0) return finishLogin(nullptr, result->mErrCode, false);
    // A refused quota reply leaves the quota at 0 and still completes the login.
    mPendingVantrel->getAccountResultFromVantrel(result->mParseResult);
    auto& box = CkFeedBox::instance();
    // User and disk session are published together, and before finishLogin, so a listener that
    // reads CkFeedBox inside loginRet finds the new login.
    box.setUser(mPendingUser);
    box.setVantrel(mPendingVantrel);
    finishLogin(mPendingUser, 0, true);
}

// Quota refresh.

int32_t CkUserCenterImpl::getAccountInfo(const std::string&, std::any userData,
                                         std::shared_ptr<UserCenterListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    // The ids come from CkFeedBox as they are at the time of the call; missing ones are sent as
    // empty attributes.
    auto& box = CkFeedBox::instance();
    auto loader = createXmlLoader();
    loader->setUrl(diskEndpoint());
    loader->addCookieWithKey(std::string("sessionid"), box.getSessionId());
    loader->setHttpMethodPostWithData(bytesOf(sessionRequestDocument(
        "account_req", box.getUserId().value_or(""), box.getVantrelSessionId().value_or(""))));
    loader->setUserData(mUserData);
    setTargetOf(loader, &CkUserCenterImpl::onGetAccountInfo);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// A loader error is passed on as it is, a status such as 503 is reported as 503, and a 200 whose
// figures cannot be read becomes -1. Only readable figures update the stored disk session.
void CkUserCenterImpl::onGetAccountInfo(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    std::shared_ptr<CkAccountInfo> info;
    int32_t code = result->mErrCode;
    if (code == 0) {
        int32_t status = getStatusCodeFromParseResult(*result);
        if (status == 200) info = CkAccountInfo::createCkAccountInfoFromDictionary(result->mParseResult);
        if (!info) code = status == 200 ? -1 : status;
    }
    if (info) {
        // The disk session is fetched again and tested because a logout may have cleared it while
        // the request was under way.
        if (auto vantrel = CkFeedBox::instance().getVantrel()) {
            // The notification is posted only if at least one of the four figures differs, so a
            // refresh with the same values causes no work for observers.
            if (vantrel->mAllSize != info->mTotalSpace || vantrel->mUsedSize != info->mUsedSpace ||
                vantrel->mTotalBandwidth != info->mTotalBandwidth || vantrel->mUsedBandwidth != info->mUsedBandwidth) {
                vantrel->mAllSize = info->mTotalSpace;
                vantrel->mUsedSize = info->mUsedSpace;
                vantrel->mTotalBandwidth = info->mTotalBandwidth;
                vantrel->mUsedBandwidth = info->mUsedBandwidth;
                // Posted after all four fields are set, so observers do not read a mix of old and
                // new figures. It also comes before the listener callback.
                core::NotificationCenter::defaultCenter().post(kQuotaUpdatedNotification);
            }
        }
    }
    if (mListener) mListener->getAccountInfoRet(info, code, mUserData, taskId());
    setRunnerStatus(kCkRunnerSucceeded);
}

// Logout.

int32_t CkUserCenterImpl::logout(std::any userData, std::shared_ptr<UserCenterListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    // This only prepares the first loader and must come before runBox, which starts it. The second
    // request of the chain starts its loader itself.
    logoutVantrelRequest();
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

void CkUserCenterImpl::logoutVantrelRequest() {
    auto& box = CkFeedBox::instance();
    auto loader = createXmlLoader();
    loader->setUrl(diskEndpoint());
    loader->setUserData(mUserData);
    loader->addCookieWithKey(std::string("sessionid"), box.getSessionId());
    loader->setHttpMethodPostWithData(bytesOf(sessionRequestDocument(
        "logout_req", box.getUserId().value_or(""), box.getVantrelSessionId().value_or(""))));
    setTargetOf(loader, &CkUserCenterImpl::onLogoutVantrelResponse);
    setFuture(loader);
}

// The reply is ignored on purpose of the flow: the disk session is dropped locally even if the
// service refused or could not be reached, and the member logout follows in either case.
void CkUserCenterImpl::onLogoutVantrelResponse(const std::shared_ptr<CkDataLoaderResult>&) {
    takeLoader();
    CkFeedBox::instance().setVantrel(nullptr);
    logoutMemberRequest();
}

void CkUserCenterImpl::logoutMemberRequest() {
    auto loader = createDataLoader();
    loader->setUrl(CkHosts::memberHost() + "/unregister/");
    // The session id is still read from CkFeedBox here, so the user is not cleared until the reply
    // to this request has arrived.
    loader->addCookieWithKey(std::string("sessionid"), CkFeedBox::instance().getSessionId());
    loader->setUserData(mUserData);
    setTargetOf(loader, &CkUserCenterImpl::onLogoutMemberResponse);
    setFuture(loader);
    loader->run();
}

// Ends the chain by clearing the user whatever the reply was, so after this step CkFeedBox holds
// neither the old disk session nor the old user.
void CkUserCenterImpl::onLogoutMemberResponse(const std::shared_ptr<CkDataLoaderResult>&) {
    takeLoader();
    CkFeedBox::instance().setUser(nullptr);
    setRunnerStatus(kCkRunnerSucceeded);
}

}  // namespace cloud
