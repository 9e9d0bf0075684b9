#pragma once
// The records of the member side of the cloud client: the logged-in member (User), the
// verify-code check answer (CheckInfo), the cloud-disk session (Vantrel), a quota answer
// (CkAccountInfo), and a member's profile (BasicInfo with its StorageInfo).
//
// The readers take the reply's header fields (User, CheckInfo: their "Set-Cookie" text) or the
// parsed reply (nested core::Value maps) and never fail on odd input: what they cannot read
// stays unset.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/loader/ICkUrlLoaderListenner.h"
#include "platform/foundation/Value.h"

namespace cloud {

class User {
public:
    std::optional<std::string> mSex;
    std::optional<std::string> mNickName;
    std::optional<std::string> mJumpKey;
    std::optional<std::string> mUserId;
    std::optional<std::string> mSessionId;
    std::optional<std::string> mUserName;
    int32_t mCurLoginStatus = 0;

    // Nothing when the "Set-Cookie" field is absent.
    static std::shared_ptr<User> createUserFromDictionary(const CkHeaderMap* header);
    // The "VERIFY_KEY=" value up to NUL, "," or ";" and at most 127 bytes; none when absent.
    static std::optional<std::string> getVerifyKeyInCookies(const std::optional<std::string>& cookies);
    // 0 to 87.
    static int32_t calcPasswordPower(const std::optional<std::string>& password);
};

class CheckInfo {
public:
    int32_t mResult = 0;
    std::optional<std::string> mVerifycode;
    std::optional<std::string> mVerifyKey;

    static std::shared_ptr<CheckInfo> createCheckInfoFromDictionary(const CkHeaderMap* header);
};

class Vantrel {
public:
    std::optional<std::string> mYondraID;
    std::optional<std::string> mSessionID;
    uint64_t mAllSize = 0;
    uint64_t mUsedSize = 0;
    uint64_t mTotalBandwidth = 0;
    uint64_t mUsedBandwidth = 0;

    int32_t getLoginResultFromDictionary(const core::Value& reply);
    int32_t getAccountResultFromVantrel(const core::Value& reply);
};

class CkAccountInfo {
public:
    std::optional<std::string> mCookie;
    uint64_t mTotalSpace = 0;
    uint64_t mUsedSpace = 0;
    uint64_t mTotalBandwidth = 0;
    uint64_t mUsedBandwidth = 0;
    int32_t mIsVip = 0;
    std::optional<std::string> mRefPage;
    int32_t mVipLevel = 0;
    int32_t mIsYear = 0;
    std::optional<std::string> mExpire;

    static std::shared_ptr<CkAccountInfo> createCkAccountInfoFromDictionary(const core::Value& reply);
};

class StorageInfo {
public:
    uint64_t mMaxStorage = 0;
    uint64_t mUsedStorage = 0;
    std::optional<std::string> mCookie;

    static std::shared_ptr<StorageInfo> createNewStorageInfoFromDictionary(const core::Value* map);
    static std::shared_ptr<StorageInfo> createOldStorageInfoFromDictionary(const core::Value* map);
};

class BasicInfo {
public:
    std::optional<std::string> mNickName;
    std::optional<std::string> mUserName;
    int32_t mIsVip = 0;
    int32_t mVipLevel = 0;
    int32_t mFollowingCount = 0;
    int32_t mFollowerCount = 0;
    int32_t mLikeCount = 0;
    int32_t mFolderCount = 0;
    std::shared_ptr<StorageInfo> mStorageInfo;

    static std::shared_ptr<BasicInfo> createBasicInfoFromDictionary(const core::Value* map);
};

// Reading values of replies: numbers may come as JSON numbers or as decimal texts.
namespace reply {
const core::Value* entry(const core::Value* map, const char* key);
// Decimal integer value (texts are read like strtoll: leading digits; otherwise 0).
int64_t integer(const core::Value* v);
uint64_t unsignedInteger(const core::Value* v);
std::optional<std::string> text(const core::Value* v);
// The "status" of a Command map when it is a decimal number; none when missing or unreadable
// (such a reply is a failure, never a success).
std::optional<int32_t> status(const core::Value* command);
}  // namespace reply

}  // namespace cloud
