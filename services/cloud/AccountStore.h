#pragma once
// The reference service's member state in SQLite ("members.db" in the data folder): accounts
// with their password digests, member sessions, cloud-disk sessions, verify keys with their
// codes, and text-message codes.
//
// An account's password is kept as MD5(MD5(password)) in hex: that is what registration sends
// and what the login's challenge digest MD5(stored + CODE) needs, so the service never sees the
// password itself. Ids and keys come from the system's random source. Every value is bound to
// a placeholder. Safe from any thread (one connection behind a mutex).
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace cloudsvc {

struct Account {
    std::string userId;     // member user id; also the account number ("usernewno")
    std::string name;       // account name (mobile number, mail address or plain name)
    int type = 3;
    std::string nickname;
    std::string sex;
    std::string passwordDigest;  // MD5(MD5(password)), 32 lower-case hex digits
    std::string yondraId;        // the cloud-disk id
    bool isVip = false;
    int vipLevel = 0;
    uint64_t totalSpace = 0;
    uint64_t totalBandwidth = 0;
    uint64_t usedBandwidth = 0;
    int failures = 0;
    bool locked = false;  // until kLockSeconds after it was locked
};

struct MemberSession {
    std::string sessionId;
    std::string userId;
    std::string jumpKey;
};

struct DiskSession {
    std::string sessionId;
    std::string userId;
    std::string peerId;
};

class AccountStore {
public:
    static constexpr uint64_t kDefaultSpace = 10ull * 1024 * 1024 * 1024;
    static constexpr uint64_t kDefaultBandwidth = 20ull * 1024 * 1024 * 1024;
    static constexpr int kLockAfterFailures = 5;
    static constexpr int64_t kVerifyKeyLifetime = 600;  // seconds
    static constexpr int64_t kLockSeconds = 15 * 60;   // a locked account unlocks by itself after

    explicit AccountStore(const std::string& dataDir);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    bool isOpen() const { return mDb != nullptr; }

    // A new account; nullopt when the name is taken. The user id is the next account number.
    std::optional<Account> createAccount(const std::string& name, int type, const std::string& nickname,
                                         const std::string& passwordDigest);
    std::optional<Account> findByName(const std::string& name);  // name or account number
    std::optional<Account> findById(const std::string& userId);
    bool nameTaken(const std::string& name);
    void recordLoginFailure(const std::string& userId);
    void clearLoginFailures(const std::string& userId);
    void setLocked(const std::string& userId, bool locked);
    void setBandwidth(const std::string& userId, uint64_t total, uint64_t used);
    void setTotalSpace(const std::string& userId, uint64_t total);

    MemberSession openMemberSession(const std::string& userId);
    std::optional<MemberSession> memberSession(const std::string& sessionId);
    void closeMemberSession(const std::string& sessionId);
    // Ends every member and disk session of the account (tests of an expired session).
    void expireSessionsOf(const std::string& userId);

    DiskSession openDiskSession(const std::string& userId, const std::string& peerId);
    std::optional<DiskSession> diskSession(const std::string& sessionId);
    void closeDiskSession(const std::string& sessionId);

    // A fresh verify key with a 4-character code. A key issued for an account (the login's
    // check, which tells its code) serves that account only; one issued for none (a picture,
    // whose code must be read) serves any.
    std::pair<std::string, std::string> newVerifyKey(const std::string& forUserId = "");
    std::optional<std::string> verifyCode(const std::string& key);
    // True when the key is known, unexpired and unused, serves userId ("" for no account: only
    // keys issued for none) and the code matches (any letter case); the key is used up either way.
    bool consumeVerifyKey(const std::string& key, const std::string& code, const std::string& userId = "");

    // Seconds added to the wall clock (tests of expiry).
    void advanceClockForTesting(int64_t seconds) { mClockOffset += seconds; }

    std::string newSmsCode(const std::string& mobile);
    std::optional<std::string> smsCode(const std::string& mobile);

private:
    bool exec(const char* sql);
    std::optional<Account> findWhere(const char* sql, const std::string& value);

    int64_t now() const;
    void unlockExpiredLocked();

    sqlite3* mDb = nullptr;
    std::atomic<int64_t> mClockOffset{0};
    std::mutex mMutex;
};

// Four characters from an alphabet without look-alikes.
std::string randomCode();

}  // namespace cloudsvc
