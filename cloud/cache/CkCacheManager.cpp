/*
 * Keeps reply bodies in plain files and uses one SQLite row per key to find them. A lookup hashes
 * the URL and login flag into the key, reads the path from the row and then opens that file. A
 * store adds the row when it is absent, reads its path back and writes the body there. The methods
 * that touch the connection take the same recursive mutex, because they call each other while
 * holding it. A separate global mutex guards the shared manager.
 */
#include "cloud/cache/CkCacheManager.h"

#include <sys/stat.h>

#include "cloud/tools/Util.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace cloud {
namespace {

// Held while a new manager is built and its database opened, so two threads asking at once get the
// same instance.
std::mutex gDefaultMutex;
std::shared_ptr<CkCacheManager> gDefault;

// Finalises its statement on every return path; sqlite3_close refuses to close a connection that
// still has one. Users declare it after the lock guard, so it is destroyed first, with the mutex
// still held. Do not copy it: both copies would finalise the same statement.
struct Statement {
    sqlite3_stmt* s;
    ~Statement() {
        if (s) sqlite3_finalize(s);
    }
};

// SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
// Placeholder indexes start at 1.
void bindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::shared_ptr<CkCacheManager> CkCacheManager::defaultManager() {
    std::lock_guard<std::mutex> lock(gDefaultMutex);
    // One manager per app home: a process that moves its home (tests) gets the new home's cache.
    std::string home = core::AppHome::path();
    // Replacing the pointer does not close the old manager under its users: a loader that holds it
    // keeps it, and its database, until it lets go.
    if (!gDefault || gDefault->mHomeDir != home) gDefault = std::make_shared<CkCacheManager>(home);
    return gDefault;
}

void CkCacheManager::resetDefaultForTesting() {
    std::lock_guard<std::mutex> lock(gDefaultMutex);
    gDefault.reset();
}

// The later initialisers read mHomeDir, not homeDir, which has been moved from by then. This
// relies on mHomeDir being declared first in the class.
CkCacheManager::CkCacheManager(std::string homeDir)
    : mHomeDir(std::move(homeDir)),
      mDatabaseAbsolutePath(core::files::appendingPathComponent(mHomeDir, kDatabaseName)),
      mCacheDirPath(mHomeDir) {
    // SQLite creates a missing database file but not a missing directory, so this comes before the
    // open.
    core::files::createDirectory(mHomeDir);
    openDatabase();
}

CkCacheManager::~CkCacheManager() { closeDatabase(); }

bool CkCacheManager::openDatabase() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mDatabase) return true;
    // Must be read before the open, which creates the file and would make this true every time.
    bool existed = core::files::exists(mDatabaseAbsolutePath);
    // "file:" URIs are off, so the leading colon is part of the plain file name.
    if (sqlite3_open_v2(mDatabaseAbsolutePath.c_str(), &mDatabase,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        KV_LOG("CkCacheManager: cannot open the response cache");
        // SQLite usually hands back a handle even when opening fails, and it has to be closed too.
        sqlite3_close(mDatabase);
        mDatabase = nullptr;
        return false;
    }
    ::chmod(mDatabaseAbsolutePath.c_str(), 0600);
    // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(mDatabase, 2000);
    if (!existed) mIsFirstCreate = true;
    // Made on every open (IF NOT EXISTS): a file left without its table by an interrupted first
    // start still gets one.
    if (!createDatabaseTable(kTableName)) {
        // Without its table the connection is of no use. Clearing the handle makes isOpen() false
        // and lets a later openDatabase() try again.
        sqlite3_close(mDatabase);
        mDatabase = nullptr;
        return false;
    }
    return true;
}

void CkCacheManager::closeDatabase() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mDatabase) sqlite3_close(mDatabase);
    mDatabase = nullptr;
}

bool CkCacheManager::createDatabaseTable(const std::string& tableName) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mDatabase) return false;
    // The table name is one of this class's constants, never outside input.
    std::string sql = "CREATE TABLE IF NOT EXISTS " + tableName +
                      " (id text PRIMARY KEY, url text, path text, date text, islogin int)";
    return sqlite3_exec(mDatabase, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt* CkCacheManager::createSqlStatement(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mDatabase) return nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(mDatabase, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        // SQLite leaves the statement null when preparing fails, and finalising null does nothing.
        sqlite3_finalize(s);
        return nullptr;
    }
    return s;
}

// The flag is exactly one final character, so different pairs never hash the same text: "a1"
// without login gives "a10", while "a" with login gives "a1". The result also serves as the body's
// file name.
std::string CkCacheManager::makePrimaryIdKey(const std::string& url, bool isLogin) {
    return Util::md5(url + (isLogin ? "1" : "0"));
}

bool CkCacheManager::isFileExist(const std::string& path) { return core::files::isRegularFile(path); }

// Tells only whether the row exists, not whether its body file does. A failed query also gives
// false.
bool CkCacheManager::ifPrimaryIdKeyExist(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Statement st{createSqlStatement("SELECT id FROM CkTable WHERE id = ?")};
    if (!st.s) return false;
    bindText(st.s, 1, key);
    return sqlite3_step(st.s) == SQLITE_ROW;
}

std::optional<std::string> CkCacheManager::getCacheFilePathById(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Statement st{createSqlStatement("SELECT path FROM CkTable WHERE id = ?")};
    if (!st.s) return std::nullopt;
    bindText(st.s, 1, key);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    const unsigned char* text = sqlite3_column_text(st.s, 0);
    if (!text) return std::nullopt;
    // The column text belongs to the statement, so it is copied into the result before st is
    // finalised.
    return std::string(reinterpret_cast<const char*>(text));
}

std::optional<std::string> CkCacheManager::getDateTimeById(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Statement st{createSqlStatement("SELECT date FROM CkTable WHERE id = ?")};
    if (!st.s) return std::nullopt;
    bindText(st.s, 1, key);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    const unsigned char* text = sqlite3_column_text(st.s, 0);
    // A NULL and an empty date both count as no date.
    if (!text || !*text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text));
}

bool CkCacheManager::saveDateTimeForId(const std::string& key, const std::string& time) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Statement st{createSqlStatement("UPDATE CkTable SET date = ? WHERE id = ?")};
    if (!st.s) return false;
    bindText(st.s, 1, time);
    bindText(st.s, 2, key);
    // An UPDATE that matches no row still ends in SQLITE_DONE, so the change count is what reveals
    // an unknown key. The lock keeps other statements of this class from altering that count in
    // between.
    return sqlite3_step(st.s) == SQLITE_DONE && sqlite3_changes(mDatabase) > 0;
}

// A plain INSERT: a key already in the table breaks the primary key and returns false, leaving the
// old row as it was.
bool CkCacheManager::insertOneRecordToTable(const std::string& tableName, const std::string& url,
                                            const std::string& path, const std::optional<std::string>& date,
                                            bool isLogin, const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Statement st{createSqlStatement("INSERT INTO " + tableName + " (id,url,path,date,islogin) VALUES(?,?,?,?,?)")};
    if (!st.s) return false;
    bindText(st.s, 1, key);
    bindText(st.s, 2, url);
    bindText(st.s, 3, path);
    if (date && !date->empty())
        bindText(st.s, 4, *date);
    else
        sqlite3_bind_null(st.s, 4);
    sqlite3_bind_int(st.s, 5, isLogin ? 1 : 0);
    return sqlite3_step(st.s) == SQLITE_DONE;
}

// Needs both the row and the file, so a row whose body was deleted counts as a miss.
bool CkCacheManager::isExistCache(const std::string& url, bool isLogin) {
    auto path = getCacheFilePathById(makePrimaryIdKey(url, isLogin));
    return path && isFileExist(*path);
}

std::optional<core::Bytes> CkCacheManager::getCacheByUrl(const std::string& url, bool isLogin) {
    auto path = getCacheFilePathById(makePrimaryIdKey(url, isLogin));
    if (!path || !isFileExist(*path)) return std::nullopt;
    return core::files::readFile(*path);
}

bool CkCacheManager::writeCacheForUrl(const std::string& url, const std::optional<std::string>& date,
                                      const core::Bytes& data, bool isLogin) {
    // Held from the check to the write, so two threads storing the same new key cannot both try to
    // insert it.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mDatabase) return false;
    std::string key = makePrimaryIdKey(url, isLogin);
    if (!ifPrimaryIdKeyExist(key)) {
        std::string path = core::files::appendingPathComponent(mCacheDirPath, key);
        if (!insertOneRecordToTable(kTableName, url, path, date, isLogin, key)) return false;
    }
    // The path stored in the row decides, as it does for lookups. If writing a new entry's body
    // fails, its row stays without a file; lookups treat that as a miss and the next store reuses
    // the row.
    auto path = getCacheFilePathById(key);
    if (!path) return false;
    return core::files::writeAtomically(*path, data);
}

std::optional<std::string> CkCacheManager::getDateTimeByUrl(const std::string& url, bool isLogin) {
    return getDateTimeById(makePrimaryIdKey(url, isLogin));
}

// Changes an existing row only; false when this URL and flag were never stored.
bool CkCacheManager::saveDateTimeForUrl(const std::string& url, const std::string& date, bool isLogin) {
    return saveDateTimeForId(makePrimaryIdKey(url, isLogin), date);
}

}  // namespace cloud
