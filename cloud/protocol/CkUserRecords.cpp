/*
 * Turns service replies into member, verify-code, quota and profile records. Two kinds of input
 * are read: "Set-Cookie" text, searched by name through cookieValue or directly, and parsed value
 * maps, walked with the helpers in namespace reply. Those helpers accept null and pass it on, so
 * lookups can be nested and only the last result needs a check. The factories build a new record
 * and answer null when the outer structure is missing, while the Vantrel readers update the object
 * they are called on and answer a code.
 */
#include "cloud/protocol/CkUserRecords.h"

#include <cstdlib>

#include "cloud/tools/Util.h"
#include "platform/foundation/Log.h"

namespace cloud {

namespace reply {

// Null or a value that is not a map gives null, which is what makes nested calls possible. The
// pointer refers into the map itself, so it may be used only while that map lives unchanged.
const core::Value* entry(const core::Value* map, const char* key) {
    if (!map || !map->is_object()) return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : &*it;
}

// A missing entry, a null and an unreadable text all come out as 0, so a caller that must tell
// them apart has to test entry() first.
int64_t integer(const core::Value* v) {
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
    if (v->is_number_float()) return static_cast<int64_t>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) return std::strtoll(v->get_ref<const std::string&>().c_str(), nullptr, 10);
    return 0;
}

// Kept apart from integer() because values above the signed 64-bit range must survive: the text
// "18446744073709551615" is read in full here, while strtoll would stop at 9223372036854775807.
uint64_t unsignedInteger(const core::Value* v) {
    if (!v) return 0;
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        // A negative text wraps just as a negative number does through integer(): "-1" and -1 both
        // become 18446744073709551615.
        if (!s.empty() && s[0] == '-') return static_cast<uint64_t>(std::strtoll(s.c_str(), nullptr, 10));
        return std::strtoull(s.c_str(), nullptr, 10);
    }
    return static_cast<uint64_t>(integer(v));
}

std::optional<int32_t> status(const core::Value* command) {
    const core::Value* v = entry(command, "status");
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return static_cast<int32_t>(v->get<int64_t>());
    if (!v->is_string()) return std::nullopt;
    const std::string& s = v->get_ref<const std::string&>();
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    // The whole text must be a number, which is stricter than integer(): "200" is read, while
    // "200x" and an empty text give none instead of a misleading code.
    if (s.empty() || end == s.c_str() || *end != '\0') return std::nullopt;
    return static_cast<int32_t>(n);
}

std::optional<std::string> text(const core::Value* v) {
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    // Numbers and booleans become their JSON spelling, so an id sent as 42 reads like "42", and a
    // true flag can be compared with the text "true".
    if (v->is_number() || v->is_boolean()) return v->dump();
    return std::nullopt;
}

}  // namespace reply

namespace {

const std::string* setCookieText(const CkHeaderMap* header) {
    if (!header) return nullptr;
    auto it = header->find("Set-Cookie");
    return it == header->end() ? nullptr : &it->second;
}

// The value after the first occurrence of name, up to the first ";" after it; none when the
// name or the ";" is missing.
std::optional<std::string> cookieValue(const std::string& text, const std::string& name) {
    // With "userid=42; path=/" and the name "userid=", start is 7 and end is 9, which gives "42".
    // A value that is the last thing in the text, with no ";" behind it, is not taken.
    size_t at = text.find(name);
    if (at == std::string::npos) return std::nullopt;
    size_t start = at + name.size();
    size_t end = text.find(';', start);
    if (end == std::string::npos) return std::nullopt;
    return text.substr(start, end - start);
}

// The Command map of a parsed reply (Vantrel, then Command), or null.
const core::Value* commandOf(const core::Value& reply) {
    // The parameter called reply does not hide the namespace here, because a name in front of "::"
    // is looked up only among namespaces, types and templates.
    return reply::entry(reply::entry(&reply, "Vantrel"), "Command");
}

}  // namespace

// Each field is searched on its own from the start of the text, so the order of the cookies does
// not matter and one missing value does not stop the others. The result is a record even when none
// of the names is found.
std::shared_ptr<User> User::createUserFromDictionary(const CkHeaderMap* header) {
    const std::string* text = setCookieText(header);
    if (!text) return nullptr;
    auto user = std::make_shared<User>();
    if (auto v = cookieValue(*text, "blogresult=")) user->mCurLoginStatus = static_cast<int32_t>(std::strtol(v->c_str(), nullptr, 10));
    if (auto v = cookieValue(*text, "userid=")) user->mUserId = *v;
    if (auto v = cookieValue(*text, "sex=")) user->mSex = *v;
    if (auto v = cookieValue(*text, "usernick=")) {
        // The nickname arrives percent-encoded and is the one value decoded here; the others are
        // stored as they came.
        user->mNickName = Util::decodeFromPercentEscapeString(*v);
        KV_LOG("usernick = %s, nick name = %s", v->c_str(), user->mNickName ? user->mNickName->c_str() : "(none)");
    }
    if (auto v = cookieValue(*text, "jumpkey=")) user->mJumpKey = *v;
    if (auto v = cookieValue(*text, "sessionid=")) user->mSessionId = *v;
    if (auto v = cookieValue(*text, "usrname=")) user->mUserName = *v;
    // The number in "usernewno=" stands in as user name when "usrname=" is absent or present but
    // empty; a user name that was found is not replaced.
    if (!user->mUserName || user->mUserName->empty()) {
        if (auto v = cookieValue(*text, "usernewno=")) user->mUserName = *v;
    }
    return user;
}

std::optional<std::string> User::getVerifyKeyInCookies(const std::optional<std::string>& cookies) {
    if (!cookies) return std::nullopt;
    static const std::string name = "VERIFY_KEY=";
    size_t at = cookies->find(name);
    if (at == std::string::npos) return std::nullopt;
    std::string key;
    // The end of the text also ends the key, so unlike cookieValue this finds a key with no ";"
    // behind it. A name followed at once by a delimiter gives an empty text, not none.
    for (size_t i = at + name.size(); i < cookies->size() && key.size() < 127; ++i) {
        char c = (*cookies)[i];
        if (c == '\0' || c == ',' || c == ';') break;
        key.push_back(c);
    }
    return key;
}

// Adds points for length, letter case, digits and symbols. "Abcdef12" scores 10 for 8 bytes, 20
// for both cases, 10 for two digits and 2 for mixing letters with digits, 42 in all. An empty
// password still gets the 5 points for short length; only a missing one gives 0.
int32_t User::calcPasswordPower(const std::optional<std::string>& password) {
    if (!password) return 0;
    int lower = 0, upper = 0, digits = 0, symbols = 0;
    // Counting goes by bytes, so a character that takes several bytes in UTF-8 adds one symbol per
    // byte and lengthens the password accordingly.
    for (unsigned char c : *password) {
        if (c >= 'a' && c <= 'z') ++lower;
        else if (c >= 'A' && c <= 'Z') ++upper;
        else if (c >= '0' && c <= '9') ++digits;
        else ++symbols;
    }
    size_t len = password->size();
    int score = len < 8 ? 5 : len <= 10 ? 10 : 20;
    score += (lower && upper) ? 20 : (lower || upper) ? 10 : 0;
    score += digits >= 3 ? 20 : digits >= 1 ? 10 : 0;
    score += symbols >= 2 ? 25 : symbols == 1 ? 10 : 0;
    if ((lower || upper) && digits) score += 2;
    return score;
}

std::shared_ptr<CheckInfo> CheckInfo::createCheckInfoFromDictionary(const CkHeaderMap* header) {
    const std::string* text = setCookieText(header);
    if (!text) return nullptr;
    auto info = std::make_shared<CheckInfo>();
    size_t at = text->find("result=");
    if (at != std::string::npos) {
        size_t digit = at + 7;
        if (digit < text->size() && (*text)[digit] >= '0' && (*text)[digit] <= '9') info->mResult = (*text)[digit] - '0';
        // The digit, one separator, then the four characters of the code.
        if (info->mResult == 0 && digit + 2 + 4 <= text->size()) info->mVerifycode = text->substr(digit + 2, 4);
    }
    size_t key = text->find("VERIFY_KEY=");
    if (key != std::string::npos) {
        size_t start = key + 11;
        size_t end = text->find(';', start);
        if (end != std::string::npos) info->mVerifyKey = text->substr(start, end - start);
    }
    return info;
}

// Answers -1 when the reply is not a readable "login_resp", 0 for status 200, and any other status
// unchanged. The session id is assigned only after status 200; the earlier returns leave the
// previous one in place.
int32_t Vantrel::getLoginResultFromDictionary(const core::Value& replyValue) {
    const core::Value* command = commandOf(replyValue);
    if (!command) return -1;
    if (reply::text(reply::entry(command, "type")).value_or("") != "login_resp") return -1;
    auto status = reply::status(command);
    if (!status) return -1;
    if (*status != 200) return *status;
    mSessionID = reply::text(reply::entry(reply::entry(command, "Response"), "sessionid"));
    return 0;
}

// Unlike the login reader this accepts status 0 as well as 200 and does not look at the command
// type. On success all five fields are overwritten, and an entry missing from the reply resets its
// field to 0 or none. The "cookie" entry becomes mYondraID.
int32_t Vantrel::getAccountResultFromVantrel(const core::Value& replyValue) {
    const core::Value* command = commandOf(replyValue);
    if (!command) return -1;
    auto status = reply::status(command);
    if (!status) return -1;
    if (*status != 0 && *status != 200) return *status;
    const core::Value* response = reply::entry(command, "Response");
    mAllSize = reply::unsignedInteger(reply::entry(response, "total_space"));
    mUsedSize = reply::unsignedInteger(reply::entry(response, "used_space"));
    mTotalBandwidth = reply::unsignedInteger(reply::entry(response, "total_bandwidth"));
    mUsedBandwidth = reply::unsignedInteger(reply::entry(response, "used_bandwidth"));
    mYondraID = reply::text(reply::entry(response, "cookie"));
    return 0;
}

// Stricter than Vantrel::getAccountResultFromVantrel: the type must be "account_resp", the status
// exactly 200 and "Response" a map, otherwise the answer is null. mVipLevel, mIsYear and mExpire
// are not read from this reply and keep their defaults.
std::shared_ptr<CkAccountInfo> CkAccountInfo::createCkAccountInfoFromDictionary(const core::Value& replyValue) {
    const core::Value* command = commandOf(replyValue);
    if (!command) return nullptr;
    if (reply::text(reply::entry(command, "type")).value_or("") != "account_resp") return nullptr;
    // An empty optional is unequal to 200, so a missing or unreadable status is turned away by the
    // same test.
    if (reply::status(command) != 200) return nullptr;
    const core::Value* response = reply::entry(command, "Response");
    if (!response || !response->is_object()) return nullptr;
    auto info = std::make_shared<CkAccountInfo>();
    info->mCookie = reply::text(reply::entry(response, "cookie"));
    info->mTotalSpace = reply::unsignedInteger(reply::entry(response, "total_space"));
    info->mUsedSpace = reply::unsignedInteger(reply::entry(response, "used_space"));
    info->mTotalBandwidth = reply::unsignedInteger(reply::entry(response, "total_bandwidth"));
    info->mUsedBandwidth = reply::unsignedInteger(reply::entry(response, "used_bandwidth"));
    info->mIsVip = reply::text(reply::entry(response, "is_vip")).value_or("") == "true" ? 1 : 0;
    info->mRefPage = reply::text(reply::entry(response, "ref_page"));
    return info;
}

// Reads its keys directly from the given map. Null is accepted and answered with null, which
// createBasicInfoFromDictionary relies on when a profile has no "storageInfo".
std::shared_ptr<StorageInfo> StorageInfo::createNewStorageInfoFromDictionary(const core::Value* map) {
    if (!map || !map->is_object()) return nullptr;
    auto info = std::make_shared<StorageInfo>();
    info->mMaxStorage = reply::unsignedInteger(reply::entry(map, "maxStorage"));
    info->mUsedStorage = reply::unsignedInteger(reply::entry(map, "usedStorage"));
    info->mCookie = reply::text(reply::entry(map, "cookie"));
    return info;
}

// The older layout: the values sit one level deeper, under "data", and their keys start with an
// underscore.
std::shared_ptr<StorageInfo> StorageInfo::createOldStorageInfoFromDictionary(const core::Value* map) {
    const core::Value* data = reply::entry(map, "data");
    if (!data || !data->is_object()) return nullptr;
    auto info = std::make_shared<StorageInfo>();
    info->mMaxStorage = reply::unsignedInteger(reply::entry(data, "_max_storage"));
    info->mUsedStorage = reply::unsignedInteger(reply::entry(data, "_used_storage"));
    info->mCookie = reply::text(reply::entry(data, "_cookie"));
    return info;
}

// A missing "data" map gives null, but single missing entries only leave their count at 0 or their
// text unset. mFolderCount is filled from "themeCount".
std::shared_ptr<BasicInfo> BasicInfo::createBasicInfoFromDictionary(const core::Value* map) {
    const core::Value* data = reply::entry(map, "data");
    if (!data || !data->is_object()) return nullptr;
    auto info = std::make_shared<BasicInfo>();
    info->mNickName = reply::text(reply::entry(data, "nickname"));
    info->mUserName = reply::text(reply::entry(data, "username"));
    info->mIsVip = static_cast<int32_t>(reply::integer(reply::entry(data, "isVip")));
    info->mVipLevel = static_cast<int32_t>(reply::integer(reply::entry(data, "vipLevel")));
    info->mFollowingCount = static_cast<int32_t>(reply::integer(reply::entry(data, "followingCount")));
    info->mFollowerCount = static_cast<int32_t>(reply::integer(reply::entry(data, "followerCount")));
    info->mLikeCount = static_cast<int32_t>(reply::integer(reply::entry(data, "likeCount")));
    info->mFolderCount = static_cast<int32_t>(reply::integer(reply::entry(data, "themeCount")));
    info->mStorageInfo = StorageInfo::createNewStorageInfoFromDictionary(reply::entry(data, "storageInfo"));
    return info;
}

}  // namespace cloud
