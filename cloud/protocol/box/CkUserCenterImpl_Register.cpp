// Registration and member information requests of the user centre.
#include <ctime>

#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/box/CkUserCenterImpl.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/Clock.h"

namespace cloud {
namespace {

// Copies the characters as they are, without a terminator, so a body's length is exactly the
// string's length.
core::Bytes bytesOf(const std::string& s) { return core::Bytes(s.begin(), s.end()); }

// Ends in "?" so that arguments added to the loader can follow as the query. registerAccount uses
// the same address but sends its fields in the POST body.
std::string registerAddress() { return CkHosts::registerHost() + "/register?"; }

// The current date as text ("2026-12-17 02:45:10 +0000"), only to make each address unique.
std::string dateText() {
    // to_time_t takes only a time point in the system clock's own duration, hence the cast. What
    // remains is whole seconds.
    std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(core::Clock::wallTime()));
    std::tm tm{};
    // gmtime_r writes into this call's own tm, where gmtime would share one static buffer between
    // threads. It yields UTC, which is what makes the literal "+0000" below correct.
    gmtime_r(&t, &tm);
    // The text takes 25 characters and a terminator, so 40 leaves room to spare.
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

}  // namespace

// Turns a registration-service reply into the one code the listener gets. The loader's code is
// checked first, so the parsed reply is read only after a successful transfer: a result of 3 or
// "3" then gives 3, and a reply without "result" gives -1.
int32_t CkUserCenterImpl::resultOf(const CkDataLoaderResult& result) {
    // A request that failed in transport reports the loader's code, never a result that reads
    // as accepted.
    if (result.mErrCode != 0) return result.mErrCode;
    const core::Value* v = reply::entry(&result.mParseResult, "result");
    // Only a number or a non-empty string goes on to the conversion. A missing entry, "", true,
    // null or an object all end here as -1.
    if (!v || !(v->is_number() || (v->is_string() && !v->get_ref<const std::string&>().empty()))) return -1;
    return static_cast<int32_t>(reply::integer(v));
}

// Refused arguments return -1 before anything is stored or started, so the listener hears nothing
// in that case. Otherwise the return value comes from runBox and the answer arrives later in
// onQueryIsAvaiableAccount. Type 3, which registerAccount accepts, is refused here.
int32_t CkUserCenterImpl::queryIsAvailableAccount(const std::optional<std::string>& account, int32_t type,
                                                  std::any userData, std::shared_ptr<UserCenterListener> observer) {
    if (!account || (type != 1 && type != 2)) return -1;
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createJsonLoader();
    loader->setUrl(registerAddress());
    loader->addArgWithKey(std::string("m"), std::string("checkBind"));
    loader->addArgWithKey(std::string("type"), std::to_string(type));
    loader->addArgWithKey(std::string("account"), account);
    // The reply handler is attached before runBox gets the box, so it is in place when the request
    // starts.
    setTargetOf(loader, &CkUserCenterImpl::onQueryIsAvaiableAccount);
    setFuture(loader);
    // shared_from_this needs an object already owned by a shared_ptr; called on one that is not,
    // it throws std::bad_weak_ptr. The other requests here have the same precondition.
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// The runner status becomes succeeded whatever the code is, so a refusal or a transport error
// shows only in the code given to the listener.
void CkUserCenterImpl::onQueryIsAvaiableAccount(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    if (mListener) mListener->queryIsAvailableAccountRet(resultOf(*result), mUserData, taskId());
    setRunnerStatus(kCkRunnerSucceeded);
}

// Only a null password is refused locally. An empty one is digested and sent, which leaves the
// judgement to the service.
int32_t CkUserCenterImpl::queryIsAvailablePassword(const std::optional<std::string>& password, std::any userData,
                                                   std::shared_ptr<UserCenterListener> observer) {
    if (!password) return -1;
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createJsonLoader();
    loader->setUrl(registerAddress());
    loader->addArgWithKey(std::string("m"), std::string("checkPassword"));
    // The double MD5 keeps the plain password out of the address and is the same form
    // registerAccount sends, so both requests present the same value for one password.
    loader->addArgWithKey(std::string("psw"), Util::md5(Util::md5(*password)));
    setTargetOf(loader, &CkUserCenterImpl::onQueryIsAvaiablePassword);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

void CkUserCenterImpl::onQueryIsAvaiablePassword(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    if (mListener) mListener->queryIsAvailablePasswordRet(resultOf(*result), mUserData, taskId());
    setRunnerStatus(kCkRunnerSucceeded);
}

// Checks only that a number was given, not its form; an empty string is still sent.
int32_t CkUserCenterImpl::sendVerifyCodeToMobile(const std::optional<std::string>& mobile, std::any userData,
                                                 std::shared_ptr<UserCenterListener> observer) {
    if (!mobile) return -1;
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createJsonLoader();
    loader->setUrl(registerAddress());
    loader->addArgWithKey(std::string("m"), std::string("sendSms"));
    loader->addArgWithKey(std::string("to"), mobile);
    loader->addArgWithKey(std::string("f"), std::string("1001"));
    setTargetOf(loader, &CkUserCenterImpl::onSendVerifyCodeToMobile);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

void CkUserCenterImpl::onSendVerifyCodeToMobile(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    if (mListener) mListener->sendVerifyCodeToMobileRet(resultOf(*result), mUserData, taskId());
    setRunnerStatus(kCkRunnerSucceeded);
}

// Needs an account, a password and a type from 1 to 3, else returns -1 with nothing stored. Unlike
// the queries above it posts its fields as a body, and the verify key travels apart from them in a
// cookie.
int32_t CkUserCenterImpl::registerAccount(const std::optional<std::string>& account,
                                          const std::optional<std::string>& password, const std::string& nickname,
                                          int32_t type, const std::string& verifyCode,
                                          const std::optional<std::string>& verifyKey, std::any userData,
                                          std::shared_ptr<UserCenterListener> observer) {
    if (!account || !password || type < 1 || type > 3) return -1;
    mListener = std::move(observer);
    mUserData = std::move(userData);
    // psw2 is worked out from the plain password, because the digest in psw no longer shows how
    // strong the password was. Both pointers are known to be non-null from the check above.
    std::string body = "m=new&type=" + std::to_string(type) + "&account=" + *account +
                       "&psw=" + Util::md5(Util::md5(*password)) + "&nickname=" + nickname +
                       "&verifycode=" + verifyCode + "&f=1001&psw2=" + std::to_string(User::calcPasswordPower(password));
    // Only type 1 names the kind of verification; "MEA" is also the value getImageVerification
    // asks its picture with. For types 2 and 3 the field is absent, not empty.
    if (type == 1) body += "&verifytype=MEA";
    auto loader = createJsonLoader();
    loader->setUrl(registerAddress());
    loader->setHttpMethodPostWithData(bytesOf(body));
    // This is the counterpart of the key that onGetImgeVerification takes out of the picture's
    // cookies: the caller keeps it and hands it back here with the code.
    loader->addCookieWithKey(std::string("VERIFY_KEY"), verifyKey);
    setTargetOf(loader, &CkUserCenterImpl::onRegisterAccount);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// The new number is read only after a successful transfer and stays null otherwise. It is read
// independently of "result", so the code, not the number, tells whether the account was accepted.
void CkUserCenterImpl::onRegisterAccount(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    std::optional<std::string> number;
    if (result->mErrCode == 0) number = reply::text(reply::entry(&result->mParseResult, "usernewno"));
    if (mListener) mListener->registerAccountRet(number, resultOf(*result), mUserData, taskId());
    setRunnerStatus(kCkRunnerSucceeded);
}

// Uses the plain data loader, as the reply is a picture and not JSON. The key needed with it comes
// in the reply's headers.
int32_t CkUserCenterImpl::getImageVerification(std::any userData, std::shared_ptr<UserCenterListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createDataLoader();
    // The MD5 turns the date into 32 hex digits, so its spaces, colons and plus sign need no
    // escaping in the address.
    loader->setUrl(CkHosts::verifyImageHost() + "/image?t=MEA&cachetime=" + Util::md5(dateText()));
    setTargetOf(loader, &CkUserCenterImpl::onGetImgeVerification);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// Joins the picture from the content with the key from the "Set-Cookie" header. A loader error
// keeps its own code; a good transfer without a key becomes -1.
void CkUserCenterImpl::onGetImgeVerification(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    auto it = result->mHttpHeaders.find("Set-Cookie");
    auto key = User::getVerifyKeyInCookies(it == result->mHttpHeaders.end() ? std::nullopt
                                                                            : std::optional<std::string>(it->second));
    int32_t code = result->mErrCode;
    // A picture without its key cannot be used: report a failure rather than 0.
    if (code == 0 && (!key || key->empty())) code = -1;
    // The content is passed on even with a failing code, so a listener must look at the code
    // before it uses the picture.
    if (mListener) mListener->getImageVerificationRet(result->mContent, key, code, mUserData, taskId());
    setRunnerStatus(kCkRunnerSucceeded);
}

int32_t CkUserCenterImpl::getBasicInfo(const std::string& userId, std::any userData,
                                       std::shared_ptr<UserCenterListener> observer) {
    mListener = std::move(observer);
    mUserData = std::move(userData);
    auto loader = createJsonLoader();
    loader->setUrl(CkHosts::memberInfoHost() + "/aboutUser/getBasicInfo?");
    // The loader gets a copy; mUserData stays filled because the reply handler passes it to the
    // listener.
    loader->setUserData(mUserData);
    loader->addArgWithKey(std::string("userId"), userId);
    setTargetOf(loader, &CkUserCenterImpl::onGetBasicInfo);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

// Three endings: a loader error gives null and the loader's code, an unreadable reply gives null
// and -1, a readable one gives the record and 0. Unlike the registration handlers, the first two
// also mark the runner as failed.
void CkUserCenterImpl::onGetBasicInfo(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    if (result->mErrCode != 0) {
        if (mListener) mListener->getBasicInfoRet(nullptr, result->mErrCode, mUserData, taskId());
        setRunnerStatus(kCkRunnerFailed);
        return;
    }
    auto info = BasicInfo::createBasicInfoFromDictionary(&result->mParseResult);
    if (mListener) mListener->getBasicInfoRet(info, info ? 0 : -1, mUserData, taskId());
    setRunnerStatus(info ? kCkRunnerSucceeded : kCkRunnerFailed);
}

}  // namespace cloud
