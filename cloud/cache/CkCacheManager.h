#pragma once
// The response cache: reply bodies of the data loaders keyed by request URL and login flag, for
// revalidation with If-Modified-Since. An SQLite table `CkTable` in ":ckdb.db" maps each key
// (MD5 hex of the URL followed by "1" or "0") to its body file and the Last-Modified text of
// its first store; the body files lie beside the database, directly in the app home.
//
// Entries are never evicted. An existing row keeps its date: a later store replaces the body
// only. A database that cannot be opened makes every lookup find nothing and every store store
// nothing. Every value is bound to a placeholder. Safe from any thread (one connection behind a
// mutex), although the loaders use it from the main thread.
//
// defaultManager() opens the manager of the current app home on first use (and again when the
// home has changed, as it does between tests).
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/cache/ICkCacheManager.h"

namespace cloud {

class CkCacheManager : public ICkCacheManager {
public:
    static constexpr const char* kDatabaseName = ":ckdb.db";
    static constexpr const char* kTableName = "CkTable";

    static std::shared_ptr<CkCacheManager> defaultManager();
    static void resetDefaultForTesting();

    // Opens (creating when needed) the cache in homeDir.
    explicit CkCacheManager(std::string homeDir);
    ~CkCacheManager() override;
    CkCacheManager(const CkCacheManager&) = delete;
    CkCacheManager& operator=(const CkCacheManager&) = delete;

    bool isExistCache(const std::string& url, bool isLogin) override;
    std::optional<core::Bytes> getCacheByUrl(const std::string& url, bool isLogin) override;
    bool writeCacheForUrl(const std::string& url, const std::optional<std::string>& date, const core::Bytes& data,
                          bool isLogin) override;
    std::optional<std::string> getDateTimeByUrl(const std::string& url, bool isLogin) override;
    bool saveDateTimeForUrl(const std::string& url, const std::string& date, bool isLogin) override;

    bool openDatabase();
    void closeDatabase();
    bool createDatabaseTable(const std::string& tableName);
    bool insertOneRecordToTable(const std::string& tableName, const std::string& url, const std::string& path,
                                const std::optional<std::string>& date, bool isLogin, const std::string& key);
    static std::string makePrimaryIdKey(const std::string& url, bool isLogin);
    bool ifPrimaryIdKeyExist(const std::string& key);
    std::optional<std::string> getCacheFilePathById(const std::string& key);
    std::optional<std::string> getDateTimeById(const std::string& key);
    bool saveDateTimeForId(const std::string& key, const std::string& time);
    static bool isFileExist(const std::string& path);
    // One prepared statement, or nullptr when preparing fails; the caller finalises it.
    sqlite3_stmt* createSqlStatement(const std::string& sql);

    bool isOpen() const { return mDatabase != nullptr; }

    std::string mHomeDir;
    std::string mDatabaseAbsolutePath;
    std::string mCacheDirPath;
    bool mIsFirstCreate = false;

private:
    sqlite3* mDatabase = nullptr;
    std::recursive_mutex mMutex;
};

}  // namespace cloud
