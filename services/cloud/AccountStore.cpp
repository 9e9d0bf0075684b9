/*
 * Keeps accounts, sessions and short-lived codes in one SQLite file and hands them out as plain
 * structs. A public method takes mMutex, prepares a Stmt, binds its values and steps it, while the
 * private helpers expect the caller to hold the mutex already. Account lookups go through
 * findWhere, which first releases locks that have run out, so a returned Account shows the present
 * lock state. Locks and verify keys are timed with now(), which tests can move forward.
 */
#include "services/cloud/AccountStore.h"

#include <openssl/rand.h>

#include <cctype>
#include <ctime>

#include "services/cloud/Envelope.h"
#include "services/cloud/PrivateFiles.h"

namespace cloudsvc {
namespace {

// Owns one prepared statement and finalizes it at the end of its scope. When preparing fails, s
// stays null, and step() and run() then report false.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
    // Placeholders count from 1, while the result columns read by text() and integer() count from
    // 0. SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary string may be bound.
    // Returning the statement allows chained calls.
    Stmt& bind(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    // For queries: true while a row is there to read.
    bool step() { return s && sqlite3_step(s) == SQLITE_ROW; }
    // For statements without result rows: true when they ran to the end, which includes an UPDATE
    // or DELETE that matched no row.
    bool run() { return s && sqlite3_step(s) == SQLITE_DONE; }
    std::string text(int i) {
        // SQLite gives a null pointer for a NULL column, which becomes an empty string here.
        auto* t = sqlite3_column_text(s, i);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
    int64_t integer(int i) { return sqlite3_column_int64(s, i); }
};

int64_t nowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// readAccount reads these columns by position, so a column added or moved here needs the same
// change there.
const char* kAccountColumns =
    "userid,name,type,nickname,sex,pwd,yondraid,is_vip,vip_level,total_space,total_bandwidth,used_bandwidth,"
    "failures,locked";

// The statement must stand on a row, that is, step() has just returned true.
Account readAccount(Stmt& q) {
    Account a;
    a.userId = q.text(0);
    a.name = q.text(1);
    a.type = static_cast<int>(q.integer(2));
    a.nickname = q.text(3);
    a.sex = q.text(4);
    a.passwordDigest = q.text(5);
    a.yondraId = q.text(6);
    a.isVip = q.integer(7) != 0;
    a.vipLevel = static_cast<int>(q.integer(8));
    a.totalSpace = static_cast<uint64_t>(q.integer(9));
    a.totalBandwidth = static_cast<uint64_t>(q.integer(10));
    a.usedBandwidth = static_cast<uint64_t>(q.integer(11));
    a.failures = static_cast<int>(q.integer(12));
    a.locked = q.integer(13) != 0;
    return a;
}

}  // namespace

std::string randomCode() {
    static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    unsigned char raw[4];
    RAND_bytes(raw, 4);
    std::string code;
    // The alphabet has 32 characters and a byte has 256 values, so each character is hit by
    // exactly 8 of them and none is favoured. Another alphabet length would need a different way
    // to choose.
    for (unsigned char c : raw) code.push_back(alphabet[c % 32]);
    return code;
}

// Opens the database, then creates the tables. If opening fails, mDb goes back to null, and
// isOpen() is how the caller learns of it.
AccountStore::AccountStore(const std::string& dataDir) {
    std::string path = dataDir + "/members.db";
    // Made 0600 before SQLite opens it; its journal files take the same mode.
    makePrivateFile(path);
    if (sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and that handle has to be closed
        // too.
        sqlite3_close(mDb);
        mDb = nullptr;
        return;
    }
    // When another connection holds the file, a statement waits up to 5 seconds before it fails as
    // busy.
    sqlite3_busy_timeout(mDb, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("CREATE TABLE IF NOT EXISTS accounts (userid TEXT PRIMARY KEY, name TEXT UNIQUE, type INTEGER, "
         "nickname TEXT, sex TEXT, pwd TEXT, yondraid TEXT, is_vip INTEGER, vip_level INTEGER, total_space INTEGER, "
         "total_bandwidth INTEGER, used_bandwidth INTEGER, failures INTEGER, locked INTEGER, created INTEGER)");
    exec("CREATE TABLE IF NOT EXISTS member_sessions (sessionid TEXT PRIMARY KEY, userid TEXT, jumpkey TEXT, "
         "created INTEGER)");
    exec("CREATE TABLE IF NOT EXISTS disk_sessions (sessionid TEXT PRIMARY KEY, userid TEXT, peerid TEXT, "
         "created INTEGER)");
    exec("CREATE TABLE IF NOT EXISTS verify_keys (vkey TEXT PRIMARY KEY, code TEXT, created INTEGER, used INTEGER, "
         "userid TEXT NOT NULL DEFAULT '')");
    // Stores made before keys named their account and locks their time: the columns are added
    // (an error here only says they are there already).
    exec("ALTER TABLE verify_keys ADD COLUMN userid TEXT NOT NULL DEFAULT ''");
    // The CREATE above does not name locked_at, so a new store gets the column from this line as
    // well. With the default 0, an account locked before the column existed counts as locked long
    // ago and opens at the next lookup.
    exec("ALTER TABLE accounts ADD COLUMN locked_at INTEGER NOT NULL DEFAULT 0");
    exec("CREATE TABLE IF NOT EXISTS sms_codes (mobile TEXT PRIMARY KEY, code TEXT, created INTEGER)");
}

AccountStore::~AccountStore() {
    if (mDb) sqlite3_close(mDb);
}

bool AccountStore::exec(const char* sql) { return mDb && sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Used where ages are compared, so that advanceClockForTesting can make locks and verify keys
// expire without waiting.
int64_t AccountStore::now() const { return nowSeconds() + mClockOffset.load(); }

// The caller holds mMutex, which is not recursive, so this must not lock it again. An account
// locked at second 1000 opens once now() reaches 1900. The failure count goes back to 0 too,
// otherwise the next wrong password would lock it again at once.
void AccountStore::unlockExpiredLocked() {
    Stmt q(mDb, "UPDATE accounts SET locked = 0, failures = 0 WHERE locked = 1 AND locked_at <= ?");
    q.bind(1, now() - kLockSeconds).run();
}

// The caller holds mMutex. The where text becomes part of the SQL and must be a constant from this
// class; what a user typed goes in as value, which is bound. A fragment may use ?1 twice with the
// one bound value.
std::optional<Account> AccountStore::findWhere(const char* where, const std::string& value) {
    unlockExpiredLocked();
    std::string sql = std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE " + where;
    Stmt q(mDb, sql.c_str());
    if (!q) return std::nullopt;
    q.bind(1, value);
    if (!q.step()) return std::nullopt;
    return readAccount(q);
}

std::optional<Account> AccountStore::createAccount(const std::string& name, int type, const std::string& nickname,
                                                   const std::string& passwordDigest) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mDb) return std::nullopt;
    // A name is refused when it equals an existing name or an existing account number, because
    // findByName accepts both and could otherwise match two accounts. findWhere is called directly
    // since findByName would lock the mutex a second time.
    if (findWhere("name = ?1 OR userid = ?1", name)) return std::nullopt;
    int64_t next = 10000001;
    {
        // The ids are stored as text, where "9" sorts above "10", hence the cast. On an empty
        // table MAX still gives one row, holding NULL, and next keeps its first value; with
        // 10000001 as the highest id the new one is 10000002.
        Stmt q(mDb, "SELECT MAX(CAST(userid AS INTEGER)) FROM accounts");
        if (q.step() && sqlite3_column_type(q.s, 0) != SQLITE_NULL) next = q.integer(0) + 1;
    }
    Account a;
    a.userId = std::to_string(next);
    a.name = name;
    a.type = type;
    a.nickname = nickname;
    a.sex.assign(1, '0');
    a.passwordDigest = passwordDigest;
    a.yondraId = envelope::randomHex(8);
    a.totalSpace = kDefaultSpace;
    a.totalBandwidth = kDefaultBandwidth;
    // Five of the columns get a literal 0, so the placeholder numbers run behind the column list:
    // total_space is 8, total_bandwidth 9 and created 10.
    Stmt ins(mDb,
             "INSERT INTO accounts (userid,name,type,nickname,sex,pwd,yondraid,is_vip,vip_level,total_space,"
             "total_bandwidth,used_bandwidth,failures,locked,created) VALUES (?,?,?,?,?,?,?,0,0,?,?,0,0,0,?)");
    ins.bind(1, a.userId).bind(2, a.name).bind(3, static_cast<int64_t>(type)).bind(4, a.nickname).bind(5, a.sex);
    ins.bind(6, a.passwordDigest).bind(7, a.yondraId).bind(8, static_cast<int64_t>(a.totalSpace));
    ins.bind(9, static_cast<int64_t>(a.totalBandwidth)).bind(10, nowSeconds());
    if (!ins.run()) return std::nullopt;
    return a;
}

std::optional<Account> AccountStore::findByName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mMutex);
    return findWhere("name = ?1 OR userid = ?1", name);
}

std::optional<Account> AccountStore::findById(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mMutex);
    return findWhere("userid = ?1", userId);
}

bool AccountStore::nameTaken(const std::string& name) { return findByName(name).has_value(); }

// SQL evaluates the right-hand sides against the row as it was before the update. With 4 failures
// the fifth sets locked and stamps locked_at; a sixth finds locked already 1 and keeps the old
// stamp, so further attempts do not lengthen the lock.
void AccountStore::recordLoginFailure(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mMutex);
    unlockExpiredLocked();
    Stmt q(mDb, "UPDATE accounts SET failures = failures + 1, "
                "locked_at = CASE WHEN locked = 0 AND failures + 1 >= ?1 THEN ?2 ELSE locked_at END, "
                "locked = CASE WHEN failures + 1 >= ?1 THEN 1 ELSE locked END WHERE userid = ?3");
    q.bind(1, static_cast<int64_t>(kLockAfterFailures)).bind(2, now()).bind(3, userId).run();
}

// Resets the count but leaves locked as it is.
void AccountStore::clearLoginFailures(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "UPDATE accounts SET failures = 0 WHERE userid = ?");
    q.bind(1, userId).run();
}

// Clears the count in both directions, so an account unlocked here has its full number of attempts
// again. The time stamp matters only while locked is 1, where it starts the 15 minutes.
void AccountStore::setLocked(const std::string& userId, bool locked) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "UPDATE accounts SET locked = ?, locked_at = ?, failures = 0 WHERE userid = ?");
    q.bind(1, static_cast<int64_t>(locked ? 1 : 0)).bind(2, now()).bind(3, userId).run();
}

void AccountStore::setBandwidth(const std::string& userId, uint64_t total, uint64_t used) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "UPDATE accounts SET total_bandwidth = ?, used_bandwidth = ? WHERE userid = ?");
    // SQLite integers are signed 64-bit; readAccount casts them back, so the unsigned value
    // survives the round trip.
    q.bind(1, static_cast<int64_t>(total)).bind(2, static_cast<int64_t>(used)).bind(3, userId).run();
}

void AccountStore::setTotalSpace(const std::string& userId, uint64_t total) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "UPDATE accounts SET total_space = ? WHERE userid = ?");
    q.bind(1, static_cast<int64_t>(total)).bind(2, userId).run();
}

MemberSession AccountStore::openMemberSession(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mMutex);
    MemberSession s{envelope::randomHex(16), userId, envelope::randomHex(8)};
    Stmt q(mDb, "INSERT INTO member_sessions (sessionid,userid,jumpkey,created) VALUES (?,?,?,?)");
    q.bind(1, s.sessionId).bind(2, s.userId).bind(3, s.jumpKey).bind(4, now()).run();
    return s;
}

std::optional<MemberSession> AccountStore::memberSession(const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "SELECT sessionid,userid,jumpkey FROM member_sessions WHERE sessionid = ?");
    q.bind(1, sessionId);
    if (!q.step()) return std::nullopt;
    return MemberSession{q.text(0), q.text(1), q.text(2)};
}

void AccountStore::closeMemberSession(const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "DELETE FROM member_sessions WHERE sessionid = ?");
    q.bind(1, sessionId).run();
}

// Both deletes run under one hold of the mutex, so another thread using this store cannot find the
// member sessions gone and the disk sessions still there.
void AccountStore::expireSessionsOf(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt a(mDb, "DELETE FROM member_sessions WHERE userid = ?");
    a.bind(1, userId).run();
    Stmt b(mDb, "DELETE FROM disk_sessions WHERE userid = ?");
    b.bind(1, userId).run();
}

DiskSession AccountStore::openDiskSession(const std::string& userId, const std::string& peerId) {
    std::lock_guard<std::mutex> lock(mMutex);
    DiskSession s{envelope::randomHex(16), userId, peerId};
    Stmt q(mDb, "INSERT INTO disk_sessions (sessionid,userid,peerid,created) VALUES (?,?,?,?)");
    q.bind(1, s.sessionId).bind(2, s.userId).bind(3, s.peerId).bind(4, nowSeconds()).run();
    return s;
}

std::optional<DiskSession> AccountStore::diskSession(const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "SELECT sessionid,userid,peerid FROM disk_sessions WHERE sessionid = ?");
    q.bind(1, sessionId);
    if (!q.step()) return std::nullopt;
    return DiskSession{q.text(0), q.text(1), q.text(2)};
}

void AccountStore::closeDiskSession(const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "DELETE FROM disk_sessions WHERE sessionid = ?");
    q.bind(1, sessionId).run();
}

// An empty forUserId is stored as it is, and consumeVerifyKey takes that as a key for any account.
std::pair<std::string, std::string> AccountStore::newVerifyKey(const std::string& forUserId) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::string key = envelope::randomHex(16), code = randomCode();
    Stmt q(mDb, "INSERT INTO verify_keys (vkey,code,created,used,userid) VALUES (?,?,?,0,?)");
    q.bind(1, key).bind(2, code).bind(3, now()).bind(4, forUserId).run();
    return {key, code};
}

// Looks the code up without using the key: neither its age nor its used mark is tested or changed.
std::optional<std::string> AccountStore::verifyCode(const std::string& key) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "SELECT code FROM verify_keys WHERE vkey = ?");
    q.bind(1, key);
    if (!q.step()) return std::nullopt;
    return q.text(0);
}

// Reads the row, marks the key as used and then judges it, so a wrong code or a wrong account
// costs the key and the caller has to ask for a new one. The values are copied out first because
// the tests need used as it was before the update.
bool AccountStore::consumeVerifyKey(const std::string& key, const std::string& code, const std::string& userId) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "SELECT code, created, used, userid FROM verify_keys WHERE vkey = ?");
    q.bind(1, key);
    if (!q.step()) return false;
    std::string stored = q.text(0);
    int64_t created = q.integer(1);
    bool used = q.integer(2) != 0;
    std::string owner = q.text(3);
    Stmt u(mDb, "UPDATE verify_keys SET used = 1 WHERE vkey = ?");
    u.bind(1, key).run();
    // A key is still good at an age of exactly 600 seconds and refused from 601 on.
    if (used || now() - created > kVerifyKeyLifetime) return false;
    if (!owner.empty() && owner != userId) return false;
    std::string upper;
    // randomCode gives capitals and digits, so raising the typed text is enough to accept "ab3k"
    // for "AB3K".
    for (char c : code) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return !stored.empty() && upper == stored;
}

std::string AccountStore::newSmsCode(const std::string& mobile) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::string code = randomCode();
    // The mobile number is the primary key, so a new code replaces the earlier one for that
    // number.
    Stmt q(mDb, "INSERT OR REPLACE INTO sms_codes (mobile,code,created) VALUES (?,?,?)");
    q.bind(1, mobile).bind(2, code).bind(3, nowSeconds()).run();
    return code;
}

std::optional<std::string> AccountStore::smsCode(const std::string& mobile) {
    std::lock_guard<std::mutex> lock(mMutex);
    Stmt q(mDb, "SELECT code FROM sms_codes WHERE mobile = ?");
    q.bind(1, mobile);
    if (!q.step()) return std::nullopt;
    return q.text(0);
}

}  // namespace cloudsvc
