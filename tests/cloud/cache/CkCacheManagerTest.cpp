/*
 * Exercises a URL reply cache that keeps one row per entry in an SQLite table and the body in a
 * separate file. Tests store through writeCacheForUrl and read back with the same URL and login
 * flag, because both go into the entry's key. Where the manager's own answers would not prove
 * enough, the row count or the body file is checked directly. The temporary home is declared
 * before the manager, so the manager is destroyed first.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "TempHome.h"
#include "cloud/cache/CkCacheManager.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/FileManager.h"

using namespace cloud;

namespace {

core::Bytes bytes(const std::string& s) { return core::Bytes(s.begin(), s.end()); }

// Counts through a second, read-only connection, so the result reflects what is in the database
// file and not the manager's own view. It stays -1 if the query cannot be prepared or stepped,
// which keeps a missing table distinct from an empty one, which gives 0.
int rowCount(const std::string& dbPath) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM CkTable", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int(s, 0);
    // The statement has to be finalized before the close, since sqlite3_close refuses while one is
    // outstanding. Finalizing a null statement does nothing, so the failure path can share this
    // line.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

const std::string kUrl = "http://127.0.0.1:8960/wireless_interface_netdisk?type=ipad&x=1";

}  // namespace

TEST(CkCacheManager, FreshHomeMakesTheDatabaseAndASecondStartReopensIt) {
    kvtest::TempHome home;
    {
        // The inner scope destroys this manager before the next one opens the same home, so the
        // later reads must come from disk.
        CkCacheManager m(home.path());
        EXPECT_TRUE(m.isOpen());
        EXPECT_TRUE(m.mIsFirstCreate);
        EXPECT_EQ(m.mDatabaseAbsolutePath, home.path() + "/:ckdb.db");
        EXPECT_TRUE(core::files::isRegularFile(home.path() + "/:ckdb.db"));
        EXPECT_EQ(rowCount(m.mDatabaseAbsolutePath), 0);
        struct stat st {};
        ASSERT_EQ(stat(m.mDatabaseAbsolutePath.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(m.writeCacheForUrl(kUrl, std::string("Wed, 21 Oct 2015 07:28:00 GMT"), bytes("body"), false));
    }
    CkCacheManager again(home.path());
    EXPECT_FALSE(again.mIsFirstCreate);
    EXPECT_TRUE(again.isExistCache(kUrl, false));
    EXPECT_EQ(again.getCacheByUrl(kUrl, false), bytes("body"));
}

TEST(CkCacheManager, SecondStoreReplacesTheBodyAndKeepsTheFirstDate) {
    kvtest::TempHome home;
    CkCacheManager m(home.path());
    // The longer body goes first on purpose. If the second write did not cut the file, "short"
    // would be followed by the old tail "ger first body".
    ASSERT_TRUE(m.writeCacheForUrl(kUrl, std::string("first date"), bytes("a longer first body"), false));
    ASSERT_TRUE(m.writeCacheForUrl(kUrl, std::string("second date"), bytes("short"), false));
    EXPECT_EQ(m.getCacheByUrl(kUrl, false), bytes("short"));
    EXPECT_EQ(m.getDateTimeByUrl(kUrl, false), "first date");
    std::string key = CkCacheManager::makePrimaryIdKey(kUrl, false);
    // The key is the MD5 of the URL with "0" appended when the login flag is false, and it is also
    // the body file's name in the home.
    EXPECT_EQ(key, Util::md5(kUrl + "0"));
    EXPECT_EQ(core::files::readFile(home.path() + "/" + key), bytes("short"));
    EXPECT_EQ(rowCount(m.mDatabaseAbsolutePath), 1);
}

TEST(CkCacheManager, ReplyWithoutDateHasNoDate) {
    kvtest::TempHome home;
    CkCacheManager m(home.path());
    ASSERT_TRUE(m.writeCacheForUrl(kUrl, std::nullopt, bytes("x"), false));
    EXPECT_TRUE(m.isExistCache(kUrl, false));
    // A missing date is reported as no value, although the entry itself exists.
    EXPECT_FALSE(m.getDateTimeByUrl(kUrl, false));
    EXPECT_TRUE(m.saveDateTimeForUrl(kUrl, "later", false));
    EXPECT_EQ(m.getDateTimeByUrl(kUrl, false), "later");
    // Saving a date only works for a stored entry. This URL has none, so the call fails.
    EXPECT_FALSE(m.saveDateTimeForUrl(kUrl + "&other", "later", false));
}

TEST(CkCacheManager, LoginFlagMakesADifferentEntry) {
    kvtest::TempHome home;
    CkCacheManager m(home.path());
    ASSERT_TRUE(m.writeCacheForUrl(kUrl, std::string("d1"), bytes("plain"), false));
    ASSERT_TRUE(m.writeCacheForUrl(kUrl, std::string("d2"), bytes("login"), true));
    EXPECT_EQ(m.getCacheByUrl(kUrl, false), bytes("plain"));
    EXPECT_EQ(m.getCacheByUrl(kUrl, true), bytes("login"));
    EXPECT_NE(CkCacheManager::makePrimaryIdKey(kUrl, false), CkCacheManager::makePrimaryIdKey(kUrl, true));
    EXPECT_EQ(rowCount(m.mDatabaseAbsolutePath), 2);
}

TEST(CkCacheManager, RowWhoseFileHasGoneIsNotACacheUntilStoredAgain) {
    kvtest::TempHome home;
    CkCacheManager m(home.path());
    ASSERT_TRUE(m.writeCacheForUrl(kUrl, std::string("d"), bytes("one"), false));
    auto path = m.getCacheFilePathById(CkCacheManager::makePrimaryIdKey(kUrl, false));
    ASSERT_TRUE(path);
    ASSERT_TRUE(core::files::removeItem(*path));
    // The row is still in the table here; an entry counts as cached only while its file exists
    // too.
    EXPECT_FALSE(m.isExistCache(kUrl, false));
    EXPECT_FALSE(m.getCacheByUrl(kUrl, false));
    ASSERT_TRUE(m.writeCacheForUrl(kUrl, std::string("d"), bytes("two"), false));
    // The path was taken before the removal, so this also shows that the new body goes to the same
    // place.
    EXPECT_EQ(core::files::readFile(*path), bytes("two"));
}

TEST(CkCacheManager, KeysOfDigitsAndQuotesAreFoundAsText) {
    kvtest::TempHome home;
    CkCacheManager m(home.path());
    // Keys are bound as text: one made only of digits, and a URL full of quotes, both round-trip.
    ASSERT_TRUE(m.insertOneRecordToTable("CkTable", "u", home.path() + "/12345", std::nullopt, false, "12345"));
    EXPECT_TRUE(m.ifPrimaryIdKeyExist("12345"));
    // Compared as numbers, "012345" and "12345" would be equal; as text they differ.
    EXPECT_FALSE(m.ifPrimaryIdKeyExist("012345"));
    const std::string odd = "http://h/x?q=' OR 1=1; DROP TABLE CkTable; --\"";
    ASSERT_TRUE(m.writeCacheForUrl(odd, std::string("d"), bytes("q"), false));
    EXPECT_EQ(m.getCacheByUrl(odd, false), bytes("q"));
    // A count of 2 also shows that the DROP TABLE inside the URL was stored as data and not run.
    EXPECT_EQ(rowCount(m.mDatabaseAbsolutePath), 2);
}

TEST(CkCacheManager, UnopenableDatabaseFindsAndStoresNothing) {
    kvtest::TempHome home;
    std::string blocked = home.path() + "/blocked";
    ASSERT_TRUE(core::files::createDirectory(blocked));
    ASSERT_TRUE(core::files::createDirectory(blocked + "/:ckdb.db"));  // a folder where the file should be
    // Construction still completes when the database cannot be opened; afterwards isOpen and the
    // calls below return false.
    CkCacheManager m(blocked);
    EXPECT_FALSE(m.isOpen());
    EXPECT_FALSE(m.writeCacheForUrl(kUrl, std::nullopt, bytes("x"), false));
    EXPECT_FALSE(m.isExistCache(kUrl, false));
    EXPECT_FALSE(m.getDateTimeByUrl(kUrl, false));
}

TEST(CkCacheManager, DefaultManagerLivesInTheAppHome) {
    kvtest::TempHome home;
    // The default manager is shared between calls, so one left by an earlier test could still
    // point at another home. The reset at the end does the same for later tests.
    CkCacheManager::resetDefaultForTesting();
    auto m = CkCacheManager::defaultManager();
    EXPECT_EQ(m, CkCacheManager::defaultManager());
    EXPECT_EQ(m->mCacheDirPath, home.path());
    CkCacheManager::resetDefaultForTesting();
}
