/*
 * Runs the LAN area's four database tables against a real SQLite file under a temporary home. The
 * fixture drops the shared database object and creates the file before a test and drops the object
 * again after it, so no rows pass from one test to the next. Tests write through the table classes
 * and read back through their selects; where the file itself matters (schema, journal mode, a
 * missing table) they open a second plain sqlite3 handle on the same path. Writes answer 0 when
 * they succeed, and selects answer null when refused or failed but an empty list when nothing
 * matches.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <regex>
#include <thread>

#include "lan/db/CloudFileTable.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/db/TaskInfoTable.h"
#include "platform/foundation/FileManager.h"
#include "TempHome.h"

namespace {

class SpiderDb : public ::testing::Test {
protected:
    // The shared object is dropped first so that the next use builds a new one for this test's
    // home rather than keeping one from an earlier test. A failed ASSERT here makes the framework
    // skip the test body.
    void SetUp() override {
        SMPDbUtil::releaseDefault();
        ASSERT_EQ(SMPDbUtil::defaultSMPDb().createDatabase(), 0);
    }
    void TearDown() override { SMPDbUtil::releaseDefault(); }

    // A received file in progress with its columns filled. URL and local path differ by prefix, so
    // swapped columns would show. Tests rely on two of these defaults: kRunning counts as not
    // ended, and equal names give equal local paths.
    static LwFileInfoPtr file(const std::string& taskId, const std::string& name, uint64_t size) {
        auto f = std::make_shared<LwFileInfo>();
        f->mTaskId = taskId;
        f->mName = name;
        f->mUrl = "/" + name;
        f->mLocalPath = "/home/x/" + name;
        f->mSize = size;
        f->mProgress = size / 2;
        f->mSpeed = 77;
        f->mStatus = LwFileStatus::kRunning;
        f->mType = LwTaskType::kReceive;
        f->mErrCode = 0;
        return f;
    }
    // Constructed before SetUp and destroyed after TearDown, so the home outlasts the shared
    // database object that works inside it.
    kvtest::TempHome mHome;
};

TEST_F(SpiderDb, FileLivesInTheDatabaseFolderOfTheLanArea) {
    const std::string path = SMPDbUtil::defaultSMPDb().getDatabasePath();
    EXPECT_EQ(path, mHome.path() + "/Documents/Kalverno/Cache/Spider/DB/Spider.db");
    // No row has been written yet: createDatabase alone must leave the file on disk.
    EXPECT_TRUE(core::files::isRegularFile(path));
}

TEST_F(SpiderDb, RowsSurviveARestartWithSizesAboveFourGiB) {
    // 5368709123 bytes. Cut to 32 bits it would come back as 1073741827, and its half, 2684354561,
    // still exceeds a signed 32-bit value, so mProgress tests the width as well.
    const uint64_t big = 5ull * 1024 * 1024 * 1024 + 3;
    auto task = std::make_shared<LwTaskInfo>();
    task->mType = LwTaskType::kSend;
    // The second part is the task id. File rows are tied to their task by this text alone, so the
    // file inserted below has to repeat it exactly.
    task->mToken = LwToken("a1b2c3d4e5f6", "a1b2c3d4e5f6_1700000000_7");
    ASSERT_EQ(TaskInfoTable::insertItem(*task), 0);
    ASSERT_EQ(FileInfoTable::insertItem(*file("a1b2c3d4e5f6_1700000000_7", "big.iso", big)), 0);

    SMPDbUtil::releaseDefault();  // a new process would start with a new shared object
    ASSERT_EQ(SMPDbUtil::defaultSMPDb().createDatabase(), 0);

    auto tasks = TaskInfoTable::selectItemWherePeerId("a1b2c3d4e5f6");
    ASSERT_TRUE(tasks && tasks->size() == 1);
    EXPECT_EQ((*tasks)[0]->mToken, task->mToken);
    EXPECT_EQ((*tasks)[0]->mToken.getPeerId(), "a1b2c3d4e5f6");
    EXPECT_EQ((*tasks)[0]->mType, LwTaskType::kSend);
    // Dates are compared as formatted text because the column keeps whole seconds; a finer part of
    // mDate would not survive the round trip.
    EXPECT_EQ(TaskInfoTable::formatDate((*tasks)[0]->mDate), TaskInfoTable::formatDate(task->mDate));

    auto files = FileInfoTable::selectItemWhereTaskId("a1b2c3d4e5f6_1700000000_7");
    ASSERT_TRUE(files && files->size() == 1);
    const LwFileInfo& f = *(*files)[0];
    EXPECT_EQ(f.mSize, big);
    EXPECT_EQ(f.mProgress, big / 2);
    EXPECT_EQ(f.mName, "big.iso");
    EXPECT_EQ(f.mUrl, "/big.iso");
    EXPECT_EQ(f.mLocalPath, "/home/x/big.iso");
    EXPECT_EQ(f.mSpeed, 77);
    EXPECT_EQ(f.mStatus, LwFileStatus::kRunning);
    EXPECT_EQ(f.mType, LwTaskType::kReceive);
}

// The names hold quotes, LIKE wildcards, a statement end, a condition and a backslash, and the
// task id holds a quote too. Text like this must reach SQLite as a value, never as part of the
// statement.
TEST_F(SpiderDb, OutsideTextIsStoredAndMatchedExactly) {
    const std::vector<std::string> names = {
        "it's \"quoted\".txt", "100% done_%.jpg", "x'); DROP TABLE fileInfo; --.doc", "名字 有 空格.png",
        "a OR 1=1", "back\\slash"};
    for (const auto& n : names) ASSERT_EQ(FileInfoTable::insertItem(*file("t'1", n, 10)), 0) << n;
    // Rows start as kRunning, so finding kDone in each of them later proves that every update
    // matched its own odd name.
    for (const auto& n : names) {
        auto changed = file("t'1", n, 10);
        changed->mStatus = LwFileStatus::kDone;
        EXPECT_EQ(FileInfoTable::updateItemWhereNameAndTaskID(n, "t'1", *changed), 0);
    }
    auto files = FileInfoTable::selectItemWhereTaskId("t'1");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // newest first
        EXPECT_EQ((*files)[i]->mName, names[names.size() - 1 - i]);
        EXPECT_EQ((*files)[i]->mStatus, LwFileStatus::kDone);
    }
    // Read as a condition, this name would match every row. As a value it removes one of the six,
    // leaving 5.
    EXPECT_EQ(FileInfoTable::deleteItemWhereNameAndTaskId("a OR 1=1", "t'1"), 0);
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("t'1"), static_cast<int>(names.size()) - 1);
    // "t" is a mere prefix of "t'1", so a count of 0 shows that the whole id is compared.
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("t"), 0);
}

// The filter looks at the last three letters, without needing a dot and with case respected:
// "a.tmp" and "atmp" are hidden, "b.TMP" is listed. The count applies the same filter, giving 2
// for four inserts.
TEST_F(SpiderDb, NamesEndingInTmpAreStoredButNeverListed) {
    for (const char* n : {"a.tmp", "atmp", "b.TMP", "c.txt"}) FileInfoTable::insertItem(*file("t", n, 1));
    auto files = FileInfoTable::selectItemWhereTaskId("t");
    ASSERT_TRUE(files);
    std::vector<std::string> got;
    for (const auto& f : *files) got.push_back(f->mName);
    EXPECT_EQ(got, (std::vector<std::string>{"c.txt", "b.TMP"}));
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("t"), 2);
}

TEST_F(SpiderDb, SecondCreateKeepsTheRowsAndAddsAMissingTable) {
    FileInfoTable::insertItem(*file("t", "a.txt", 1));
    EXPECT_EQ(SMPDbUtil::defaultSMPDb().createDatabase(), 0);
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("t"), 1);

    // An older file without the table cloudFile gets it.
    sqlite3* db = nullptr;
    // The table is dropped through a separate handle, closed again before createDatabase runs, so
    // the shared object has to find the gap in the file by itself.
    ASSERT_EQ(sqlite3_open(SMPDbUtil::defaultSMPDb().getDatabasePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE cloudFile", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(SMPDbUtil::defaultSMPDb().createDatabase(), 0);
    ASSERT_EQ(sqlite3_open(SMPDbUtil::defaultSMPDb().getDatabasePath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name='cloudFile'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Adding the missing table must leave the rows of the others alone.
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("t"), 1);
}

// SQLite allows one writer at a time and can answer "busy" to a second. The table layer has to
// absorb that: each of the 100 inserts must return 0 and no row may be lost.
TEST_F(SpiderDb, TwoThreadsWritingAtOnceBothSucceed) {
    auto writer = [](const std::string& task) {
        for (int i = 0; i < 50; ++i) {
            auto f = std::make_shared<LwFileInfo>();
            f->mTaskId = task;
            f->mName = "f" + std::to_string(i);
            EXPECT_EQ(FileInfoTable::insertItem(*f), 0);
        }
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("A"), 50);
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("B"), 50);
    // With both threads joined, no statement may still be marked as executing.
    EXPECT_FALSE(SMPDbUtil::defaultSMPDb().getExecutingStatementStatus());
}

TEST_F(SpiderDb, DistinctSelectKeepsTheNewestRowOfEachValue) {
    // a1 and a2 share the local path "/home/x/a.txt" but differ in task and size, which tells
    // which of the two was kept. Two paths give two rows: a2, inserted last, then b1.
    auto a1 = file("t1", "a.txt", 1);
    auto b1 = file("t1", "b.txt", 1);
    auto a2 = file("t2", "a.txt", 2);
    FileInfoTable::insertItem(*a1);
    FileInfoTable::insertItem(*b1);
    FileInfoTable::insertItem(*a2);
    auto files = FileInfoTable::selectDistinctItemByField("mLocalPath");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0]->mTaskId, "t2");  // newest first
    EXPECT_EQ((*files)[0]->mSize, 2u);
    EXPECT_EQ((*files)[1]->mName, "b.txt");
    // A column that is not one of the table's is refused, never put into the statement.
    EXPECT_FALSE(FileInfoTable::selectDistinctItemByField("mName) OR (1=1"));
}

TEST_F(SpiderDb, MissingTextComesBackAsNoValue) {
    auto f = std::make_shared<LwFileInfo>();
    f->mTaskId = "t";
    f->mName = "n";
    FileInfoTable::insertItem(*f);
    auto files = FileInfoTable::selectItemWhereTaskId("t");
    ASSERT_TRUE(files && files->size() == 1);
    EXPECT_TRUE((*files)[0]->mUrl.empty());
    EXPECT_TRUE((*files)[0]->mLocalPath.empty());
    // An empty task id is refused with a null result, which callers must tell apart from the empty
    // list of an id without rows.
    EXPECT_FALSE(FileInfoTable::selectItemWhereTaskId(""));
}

TEST_F(SpiderDb, UnopenableFileMakesWritesFailAndSelectsAnswerNothing) {
    // No folder can be made under /proc, so the open fails whatever rights the test runs with. The
    // path belongs to the shared object and goes with it in TearDown.
    SMPDbUtil::defaultSMPDb().setDatabasePathForTesting("/proc/none/Spider.db");
    EXPECT_EQ(FileInfoTable::insertItem(*file("t", "a", 1)), 1);
    EXPECT_FALSE(FileInfoTable::selectItemWhereTaskId("t"));
    // A failed open must also clear the executing mark, or the object would look busy from then
    // on.
    EXPECT_FALSE(SMPDbUtil::defaultSMPDb().getExecutingStatementStatus());
}

TEST_F(SpiderDb, InsertSetAndColumnText) {
    // Each name gets a space before it and a comma between it and the next, hence the leading
    // space.
    EXPECT_EQ(SMPDbUtil::retriveSqlString({"a", "b", "c"}), " a, b, c");
    // Columns without any row of values are an error, 1, not a successful insert of nothing.
    EXPECT_EQ(SMPDbUtil::defaultSMPDb().insertSet("taskInfo", {"mPeerId"}, {}), 1);
    EXPECT_EQ(SMPDbUtil::defaultSMPDb().insertSet("taskInfo", {"mPeerId", "mTaskId"}, {{std::string("p"), std::string("x")}}), 0);
    // The table name becomes part of the statement text and cannot be bound as a value, so an
    // unknown one is refused, with a code different from that for missing rows.
    EXPECT_EQ(SMPDbUtil::defaultSMPDb().insertSet("taskInfo; DROP TABLE fileInfo", {"mPeerId"}, {{std::string("p")}}), 20);
    auto tasks = TaskInfoTable::selectItemWhereTaskId("x");
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->size(), 1u);
}

}  // namespace

namespace {

TEST_F(SpiderDb, DeviceRowIsWrittenOncePerPeerId) {
    auto peer = LwPeer::create();
    peer->mPeerId = "a1b2'c3";
    peer->mDeviceName = "Ann's 手机";
    peer->mIconModifyTime = "1700000000";
    peer->mDeviceType = 1;
    peer->mProductType = 26;
    EXPECT_EQ(DeviceInfoTable::insertItem(peer), 0);
    auto renamed = LwPeer::create();
    renamed->mPeerId = "a1b2'c3";
    renamed->mDeviceName = "other";
    // Inserting a known peer id answers 0 yet leaves the stored row as it was; callers that want
    // the new name have to use the update below.
    EXPECT_EQ(DeviceInfoTable::insertItem(renamed), 0);
    auto rows = DeviceInfoTable::selectItemWherePeerId("a1b2'c3");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0]->mDeviceName, "Ann's 手机");
    EXPECT_EQ((*rows)[0]->mIconModifyTime, "1700000000");
    EXPECT_EQ((*rows)[0]->mDeviceType, 1);
    EXPECT_EQ((*rows)[0]->mProductType, 26);
    // The key passed here is the peer id, although the method's name speaks of a task id.
    EXPECT_EQ(DeviceInfoTable::updateItemWhereTaskId("a1b2'c3", renamed), 0);
    rows = DeviceInfoTable::selectItemWherePeerId("a1b2'c3");
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ((*rows)[0]->mDeviceName, "other");
    EXPECT_EQ(DeviceInfoTable::deleteItemWherePeerId("a1b2'c3"), 0);
    EXPECT_TRUE(DeviceInfoTable::selectItemWherePeerId("a1b2'c3")->empty());
}

}  // namespace

namespace {

// Counts the change callbacks, so a test can tell one notification from none or two.
class Counter : public IDbDataChangeObserver {
public:
    void databaeDataChange() override { ++changes; }
    int changes = 0;
};

// URLs are stored percent-decoded: "a%20b" becomes "a b" and "%E5%90%8D" becomes "名", so lookups
// must use the decoded form. The CID is not unique, and inserting the same record twice gives two
// rows.
TEST_F(SpiderDb, CloudFileRecordsRoundTripWithDecodedUrlsAndObservers) {
    CloudFileTable rec;
    rec.mUrl = "http://box.example/a%20b/%E5%90%8D.jpg";
    rec.mFileName = "名.jpg";
    rec.mCID = "ABCDEF'0123";
    rec.mFileSize = 6ll * 1024 * 1024 * 1024;
    rec.mFileType = 2;
    // A whole number of seconds, so the date can pass through its text column and compare equal
    // afterwards.
    rec.mCreateDate = std::chrono::system_clock::from_time_t(1700000000);
    auto counter = std::make_shared<Counter>();
    rec.addDatabaseDelegate(counter);
    // A null observer must be tolerated: the insert that follows still succeeds and notifies the
    // real one once.
    rec.addDatabaseDelegate(nullptr);
    EXPECT_EQ(rec.insertItem(), 0);
    EXPECT_EQ(counter->changes, 1);
    rec.removeDatabaseDelegate(counter);
    rec.insertItem();
    EXPECT_EQ(counter->changes, 1);

    auto byUrl = CloudFileTable::selectItemWhereUrl("http://box.example/a b/名.jpg");
    ASSERT_TRUE(byUrl);
    ASSERT_EQ(byUrl->size(), 2u);
    EXPECT_EQ((*byUrl)[0]->mUrl, "http://box.example/a b/名.jpg");
    EXPECT_EQ((*byUrl)[0]->mFileSize, 6ll * 1024 * 1024 * 1024);
    ASSERT_TRUE((*byUrl)[0]->mCreateDate);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*(*byUrl)[0]->mCreateDate), 1700000000);
    EXPECT_LT((*byUrl)[0]->ID, (*byUrl)[1]->ID);  // ascending id

    rec.mFileName = "new.jpg";
    // The record's own mCID is the key. The check below looks at the later of the two rows sharing
    // it, so an update that stopped at the first would fail.
    EXPECT_EQ(rec.updateItemWhereCid(), 0);
    auto byCid = CloudFileTable::selectItemWhereCid("ABCDEF'0123");
    ASSERT_TRUE(byCid && byCid->size() == 2);
    EXPECT_EQ((*byCid)[1]->mFileName, "new.jpg");
    CloudFileTable none;
    // A record without a CID has no key to update by and is refused with -1.
    EXPECT_EQ(none.updateItemWhereCid(), -1);
    EXPECT_EQ(CloudFileTable::deleteAllItem(), 0);
    // No conditions means the whole table, so an empty list here proves that nothing was left.
    EXPECT_TRUE(CloudFileTable::selectItem({})->empty());
}

}  // namespace

namespace {

// Other readers of the file (history screens, older builds) rely on these names, types and order.
TEST_F(SpiderDb, SchemaOnDiskHasTheExpectedColumnsTypesAndOrder) {
    // Entries pair by index with the names in tables below. Whole column lists are compared, so an
    // added, missing or moved column fails as surely as a changed type.
    const std::vector<std::pair<std::string, std::string>> expected[] = {
        {{"id", "integer"}, {"mPeerId", "text"}, {"mDeviceName", "text"}, {"mModifyIcon", "text"},
         {"mDeviceType", "integer"}, {"mProductId", "integer"}},
        {{"id", "integer"}, {"mPeerId", "text"}, {"mTaskId", "text"}, {"mType", "integer"}, {"mDate", "text"}},
        {{"id", "integer"}, {"mTaskId", "text"}, {"mName", "text"}, {"mUrl", "text"}, {"mLocalPath", "text"},
         {"mSize", "bigint"}, {"mProgress", "bigint"}, {"mSpeed", "integer"}, {"mStatus", "integer"},
         {"mType", "integer"}, {"mErrCode", "integer"}},
        {{"id", "integer"}, {"mUrl", "text"}, {"mFileName", "text"}, {"mCID", "text"}, {"mGCID", "text"},
         {"mFileSize", "integer"}, {"mLocalPath", "text"}, {"mThumbnailPath", "text"}, {"mGroup", "text"},
         {"mFileType", "integer"}, {"mCreateDate", "text"}},
    };
    const char* tables[] = {"deviceInfo", "taskInfo", "fileInfo", "cloudFile"};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(SMPDbUtil::defaultSMPDb().getDatabasePath().c_str(), &db), SQLITE_OK);
    for (size_t t = 0; t < 4; ++t) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("PRAGMA table_info(") + tables[t] + ")";
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        std::vector<std::pair<std::string, std::string>> got;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // table_info spells the known type names in capitals; the declaration is lower case.
            std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
            for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            got.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), type);
        }
        sqlite3_finalize(st);
        EXPECT_EQ(got, expected[t]) << tables[t];
    }

    // The task date is stored as local "yyyy-MM-dd HH:mm:ss" text.
    auto task = std::make_shared<LwTaskInfo>();
    task->mToken = LwToken("peer", "peer_1700000000_5");
    task->mType = 2;
    // Written through the shared object while the plain handle is still open; that handle must see
    // the committed row. It is the table's sole row, so the query needs no condition.
    TaskInfoTable::insertItem(*task);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT mDate FROM taskInfo", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Copied into a string at once, because finalizing the statement frees the text SQLite points
    // to.
    const std::string date = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(date, TaskInfoTable::formatDate(task->mDate));
    // The pattern checks the layout independently: formatDate, used on both sides above, could
    // otherwise be wrong and still agree with itself.
    EXPECT_TRUE(std::regex_match(date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"))) << date;
}

// The file is in write-ahead-log mode with the indexes of the engine's lookups; work queued for
// later is seen by the next read; a database removed with the cache folder is made again.
TEST_F(SpiderDb, LogModeIndexesQueuedWritesAndAFileMadeAgain) {
    auto& db = SMPDbUtil::defaultSMPDb();
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.getDatabasePath().c_str(), &h), SQLITE_OK);
    // First column of each row as text. A statement that does not prepare gives an empty list,
    // which then fails the comparison.
    auto text = [&](const char* sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) return out;
        while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    };
    // Write-ahead mode is recorded in the file itself, so a handle that never set it still reports
    // it.
    EXPECT_EQ(text("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(text("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
              (std::vector<std::string>{"deviceInfo_peer", "fileInfo_path", "fileInfo_task", "taskInfo_peer",
                                        "taskInfo_task"}));
    sqlite3_close(h);

    // The insert may not have run when later returns. The select right after must still find the
    // row, so reads have to wait for queued work.
    db.later([] { FileInfoTable::insertItem(*file("q", "queued.txt", 3)); });
    auto files = FileInfoTable::selectItemWhereTaskId("q");
    ASSERT_TRUE(files && files->size() == 1u);
    EXPECT_EQ((*files)[0]->mName, "queued.txt");

    // Rows of a transaction all land, also when its work was queued meanwhile.
    {
        SMPDbUtil::Transaction transaction(db);
        for (int i = 0; i < 100; ++i) FileInfoTable::insertItem(*file("t", "f" + std::to_string(i), 1));
        // Queued while the transaction is open. The rows from file() are kReceive and kRunning, so
        // the update applies to all 100, provided it runs after their inserts; run earlier, it
        // would leave them kRunning.
        db.later([] { FileInfoTable::updateStatusOfUnendedItems("t", LwTaskType::kReceive, LwFileStatus::kDone, 0); });
    }
    files = FileInfoTable::selectItemWhereTaskId("t");
    ASSERT_TRUE(files && files->size() == 100u);
    for (const auto& f : *files) EXPECT_EQ(f->mStatus, LwFileStatus::kDone);

    const std::string path = db.getDatabasePath();
    // The folder goes while the shared object is still in use. A handle kept on the deleted file
    // could go on accepting writes, so createDatabase has to notice the loss and open a new file.
    core::files::removeItem(core::files::deletingLastPathComponent(path));
    EXPECT_EQ(db.createDatabase(), 0);
    EXPECT_TRUE(core::files::isRegularFile(path));
    EXPECT_EQ(FileInfoTable::insertItem(*file("n", "new.txt", 1)), 0);
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("n"), 1);
    // The 100 rows went with the old file; a count other than 0 would mean it was still being
    // read.
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId("t"), 0);
}

}  // namespace
