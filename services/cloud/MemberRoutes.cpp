// The member side of the service: verify-code check and pictures, the member login and
// logout, registration and member information.
#include <cctype>

#include "services/cloud/CloudService.h"
#include "services/cloud/Envelope.h"
#include "services/cloud/VerifyImage.h"

namespace cloudsvc {
namespace {

// Member login refusal codes.
constexpr int kWrongVerifyCode = 1;
constexpr int kWrongPassword = 2;
constexpr int kNoSuchAccount = 4;
constexpr int kLocked = 9;

// Registration results.
constexpr int kRegOk = 0;
constexpr int kRegMissing = 1;
constexpr int kRegTaken = 1001;
constexpr int kRegWeakPassword = 2001;
constexpr int kRegNameNotAllowed = 4001;
constexpr int kRegNameTaken = 4002;
constexpr int kRegTooSimple = 4003;
constexpr int kRegNicknameNotAllowed = 4005;
constexpr int kRegWrongCode = 4006;

// Double digests of passwords nobody should be allowed to pick.
bool isCommonPassword(const std::string& doubleDigest) {
    // The list holds plain words and is hashed twice on each call, because this code receives a
    // password only as the digest of its digest. The comparison is exact, so the digest passed in
    // must use the same hex letter case as md5Hex.
    static const char* common[] = {"123456", "12345678", "123456789", "password", "111111", "000000",
                                   "qwerty", "abc123", "iloveyou", "666666", "888888", "a123456"};
    for (const char* p : common)
        if (envelope::md5Hex(envelope::md5Hex(p)) == doubleDigest) return true;
    return false;
}

// An empty string is not a number here, so callers need no separate test for it. The cast matters
// because isdigit is undefined for a negative char.
bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Account types: 1 a mail address, 2 a mobile number, 3 a plain name.
bool validAccountName(const std::string& name, int type) {
    // The 64-byte cap holds for every type. A type outside 1 to 3 would meet only this cap and the
    // character check, so callers settle the type first.
    if (name.empty() || name.size() > 64) return false;
    // A mobile number is 6 to 15 bare digits: "12345" is refused, "123456" passes, and a leading
    // plus sign fails allDigits.
    if (type == 2) return allDigits(name) && name.size() >= 6 && name.size() <= 15;
    if (type == 1) {
        size_t at = name.find('@');
        if (at == std::string::npos || at == 0 || name.find('.', at) == std::string::npos) return false;
    }
    // The accepted set leaves out ';' and spaces, which matters because the login writes the name
    // into a cookie unencoded.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '@' || c == '+')) return false;
    // A plain name must not look like an account number.
    if (type == 3) return !allDigits(name) && name.size() >= 3 && name.size() <= 32;
    return true;
}

// The limit counts bytes, not characters: 16 characters of three UTF-8 bytes each just fit. An
// empty nickname is valid, and registration then uses the account name in its place.
bool validNickname(const std::string& nick) {
    if (nick.size() > 48) return false;
    for (unsigned char c : nick)
        if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&' || c == '"') return false;
    return true;
}

// The headers are a multimap, so repeated calls add further Set-Cookie lines instead of replacing
// the last. The value is written as given; a caller must encode text that could hold a separator.
void setCookie(httplib::Response& res, const std::string& name, const std::string& value) {
    res.headers.emplace("Set-Cookie", name + "=" + value + "; path=/");
}

void sendJson(httplib::Response& res, const nlohmann::json& j) { res.set_content(j.dump(), "application/json"); }

// Form fields: the body for a POST (as the clients write it, undecoded), else the query.
std::map<std::string, std::string> fieldsOf(const httplib::Request& req) {
    if (req.method == "POST") return CloudService::rawFormFields(req.body);
    std::map<std::string, std::string> out;
    // When a query repeats a parameter, emplace keeps the first value met and ignores the later
    // ones.
    for (auto& [k, v] : req.params) out.emplace(k, v);
    return out;
}

// A missing field and an empty one look the same to the caller.
std::string field(const std::map<std::string, std::string>& f, const std::string& key) {
    auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

// std::stoi reads a leading number and ignores what follows, so "12abc" gives 12. Text without a
// number, or one too large for int, throws and yields the fallback.
int toInt(const std::string& s, int fallback) {
    try {
        return s.empty() ? fallback : std::stoi(s);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

// The routes depend on each other through the VERIFY_KEY cookie. "/check/" or "/image" issues a
// key, and "/sec2login/" or the registration consumes it together with the code. A login then
// opens the session that "/unregister/" closes.
void CloudService::installMemberRoutes() {
    // Verify-code check: "result=0|CODE" with a key when the service vouches for the client
    // (the account had no failed login since its last success), else "result=1": read a picture.
    mServer.Get("/check/", [this](const httplib::Request& req, httplib::Response& res) {
        // An unknown name, a locked account and one with failed logins get the same answer, so the
        // client goes on to read a picture in each case.
        auto account = mAccounts->findByName(req.get_param_value("u"));
        if (account && account->failures == 0 && !account->locked) {
            // The code travels in the answer, so the key serves this account's login only.
            auto [key, code] = mAccounts->newVerifyKey(account->userId);
            setCookie(res, "result", "0|" + code);
            setCookie(res, "VERIFY_KEY", key);
        } else {
            setCookie(res, "result", "1");
        }
        res.set_content("", "text/plain");
    });

    // Verify-code pictures, for the login (cachetime=) and the registration (t=MEA&cachetime=).
    mServer.Get("/image", [this](const httplib::Request&, httplib::Response& res) {
        // No user id is given, so this key is tied to no account. The registration relies on that,
        // as it has no account yet when it consumes the key.
        auto [key, code] = mAccounts->newVerifyKey();
        setCookie(res, "VERIFY_KEY", key);
        // The key in the journal lets a test read the code from "/_admin/verify_code".
        noteForJournal("verify_key", key);
        res.set_content(verifyCodePng(code), "image/png");
    });

    post("/sec2login/", [this](const httplib::Request& req, httplib::Response& res) {
        // The fields arrive undecoded, so the verify code is percent-decoded on its own below
        // while the name and digest are used as sent.
        auto f = rawFormFields(req.body);
        std::string name = field(f, "u"), digest = field(f, "p");
        std::string code = percentDecode(field(f, "verifycode"));
        // Codes are compared in upper case, so "ab12" typed from a picture counts as "AB12". The
        // password digest below is taken over this form too, so the client must hash the
        // upper-case code.
        for (auto& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto cookies = cookiesOf(req);
        // The body stays empty for every outcome; the client reads the result from the blogresult
        // cookie.
        res.set_content("", "text/plain");
        // A refusal set on the service answers before the key is consumed or a failure is counted,
        // so it leaves the account's state as it was.
        if (auto refused = refusedLogin()) {
            setCookie(res, "blogresult", std::to_string(*refused));
            return;
        }
        // A key told to the client for another account proves nothing here: such a login is a
        // wrong code, and no failure counts against this account.
        auto account = mAccounts->findByName(name);
        if (!mAccounts->consumeVerifyKey(cookies["VERIFY_KEY"], code, account ? account->userId : std::string())) {
            setCookie(res, "blogresult", std::to_string(kWrongVerifyCode));
            return;
        }
        // This comes after the code check, so an unknown name with a wrong code reports 1, and 4
        // is seen only once the code was right.
        if (!account) {
            setCookie(res, "blogresult", std::to_string(kNoSuchAccount));
            return;
        }
        // A locked account is turned away before its password is compared, so further attempts add
        // no failures and do not reveal whether the password was right.
        if (account->locked) {
            setCookie(res, "blogresult", std::to_string(kLocked));
            return;
        }
        // The client proves the password by hashing the stored digest followed by the code. With
        // the code "AB12" the expected value is md5Hex(passwordDigest + "AB12"), so the value sent
        // changes with each code.
        if (digest != envelope::md5Hex(account->passwordDigest + code)) {
            mAccounts->recordLoginFailure(account->userId);
            setCookie(res, "blogresult", std::to_string(kWrongPassword));
            return;
        }
        // Resetting the failures also lets "/check/" vouch for this account again.
        mAccounts->clearLoginFailures(account->userId);
        MemberSession s = mAccounts->openMemberSession(account->userId);
        noteForJournal("userid", account->userId);
        setCookie(res, "blogresult", "0");
        setCookie(res, "userid", account->userId);
        setCookie(res, "sex", account->sex);
        // A nickname may hold ';', '=' or bytes beyond ASCII, which would break the cookie, so it
        // is percent-encoded.
        setCookie(res, "usernick", percentEncode(account->nickname));
        setCookie(res, "jumpkey", s.jumpKey);
        setCookie(res, "sessionid", s.sessionId);
        setCookie(res, "usrname", account->name);
        setCookie(res, "usernewno", account->userId);
    });

    mServer.Get("/unregister/", [this](const httplib::Request& req, httplib::Response& res) {
        auto cookies = cookiesOf(req);
        // Looking up a missing cookie yields an empty string, so a logout without a session closes
        // nothing and still gets a normal empty answer.
        if (!cookies["sessionid"].empty()) mAccounts->closeMemberSession(cookies["sessionid"]);
        res.set_content("", "text/plain");
    });

    // One handler serves both GET and POST, and the field "m" picks the operation. Each branch
    // returns as soon as it has answered, so only an unknown operation reaches the last line.
    auto registration = [this](const httplib::Request& req, httplib::Response& res) {
        auto f = fieldsOf(req);
        std::string m = field(f, "m");
        if (m == "checkBind") {
            std::string account = field(f, "account");
            int type = toInt(field(f, "type"), 0);
            // A missing or unreadable type becomes 0 and is refused here. Type 3, a plain name, is
            // not accepted by this check either.
            if (account.empty() || (type != 1 && type != 2)) return sendJson(res, {{"result", kRegMissing}});
            if (!validAccountName(account, type)) return sendJson(res, {{"result", kRegNameNotAllowed}});
            // A taken name is reported as 1001 here, but as 4002 by the "new" operation.
            return sendJson(res, {{"result", mAccounts->nameTaken(account) ? kRegTaken : kRegOk}});
        }
        if (m == "checkPassword") {
            std::string psw = field(f, "psw");
            if (psw.empty()) return sendJson(res, {{"result", kRegMissing}});
            return sendJson(res, {{"result", isCommonPassword(psw) ? kRegWeakPassword : kRegOk}});
        }
        if (m == "sendSms") {
            std::string to = field(f, "to");
            if (!allDigits(to) || to.size() < 6 || to.size() > 15) return sendJson(res, {{"result", kRegMissing}});
            // The answer does not carry the code. It is kept with the accounts, where the "new"
            // operation looks it up by the same number.
            mAccounts->newSmsCode(to);
            return sendJson(res, {{"result", kRegOk}});
        }
        if (m == "new" && req.method == "POST") {
            std::string account = field(f, "account"), psw = field(f, "psw"), nick = field(f, "nickname");
            std::string code = field(f, "verifycode");
            int type = toInt(field(f, "type"), 0);
            // A missing or unreadable score becomes 0, which the check below treats as too simple:
            // 15 is refused and 16 is the lowest that passes.
            int score = toInt(field(f, "psw2"), 0);
            if (account.empty() || psw.empty() || type < 1 || type > 3) return sendJson(res, {{"result", kRegMissing}});
            // The name, password and nickname are checked before the verify key is consumed, so a
            // client refused for one of them has not used up its code.
            if (!validAccountName(account, type)) return sendJson(res, {{"result", kRegNameNotAllowed}});
            if (mAccounts->nameTaken(account)) return sendJson(res, {{"result", kRegNameTaken}});
            if (isCommonPassword(psw) || score <= 15) return sendJson(res, {{"result", kRegTooSimple}});
            if (!validNickname(nick)) return sendJson(res, {{"result", kRegNicknameNotAllowed}});
            std::string upper;
            for (char c : code) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            auto cookies = cookiesOf(req);
            // The key is tested for being empty first, so a request without the cookie goes
            // straight to the text message check.
            bool codeOk = !cookies["VERIFY_KEY"].empty() && mAccounts->consumeVerifyKey(cookies["VERIFY_KEY"], upper);
            if (!codeOk && type == 2) {  // a mobile number may prove itself with its text message
                auto sms = mAccounts->smsCode(account);
                codeOk = sms && *sms == upper;
            }
            if (!codeOk) return sendJson(res, {{"result", kRegWrongCode}});
            // The name was free a moment ago, but another request may have taken it since, so a
            // failed creation is reported as a taken name.
            auto created = mAccounts->createAccount(account, type, nick.empty() ? account : nick, psw);
            if (!created) return sendJson(res, {{"result", kRegNameTaken}});
            return sendJson(res, {{"result", kRegOk}, {"usernewno", created->userId}});
        }
        sendJson(res, {{"result", kRegMissing}});
    };
    mServer.Get("/register", registration);
    post("/register", registration);

    // Member information answers only the session's own user.
    mServer.Get("/aboutUser/getBasicInfo", [this](const httplib::Request& req, httplib::Response& res) {
        // No valid session gives 401, and a session asking for another user's id gives 403. The
        // lookup below uses the session's id, not the one in the query.
        auto member = memberFromRequest(req);
        if (!member) {
            res.status = 401;
            return;
        }
        if (req.get_param_value("userId") != member->userId) {
            res.status = 403;
            return;
        }
        auto account = mAccounts->findById(member->userId);
        if (!account) return sendJson(res, {{"rtn", kNoSuchAccount}});
        // usedSpace is an optional callback; while none is set, the used space is reported as 0.
        uint64_t used = usedSpace ? usedSpace(account->userId) : 0;
        sendJson(res, {{"rtn", 0},
                       {"data",
                        {{"nickname", account->nickname},
                         {"username", account->name},
                         {"isVip", account->isVip ? 1 : 0},
                         {"vipLevel", account->vipLevel},
                         {"followingCount", 0},
                         {"followerCount", 0},
                         {"likeCount", 0},
                         {"themeCount", 0},
                         {"storageInfo",
                          {{"maxStorage", account->totalSpace}, {"usedStorage", used}, {"cookie", account->yondraId}}}}}});
    });
}

}  // namespace cloudsvc
