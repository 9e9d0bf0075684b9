/*
 * Exercises the SQLite tables for photo and task records against a real database file under a
 * temporary home. The fixture opens old.db and creates FileTable before each test, and tests that
 * use the task tables request them with type 3. Rows go in through the static table methods and
 * come back through their queries, while table names are read over a separate read-only
 * connection. Device rows and their file rows are written, updated and deleted together through
 * TaskTable, and TaskFileTable counts show the effect. A missing list and an empty list mean
 * different things, so tests check the pointer before the contents where that matters.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <set>

#include "TempHome.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileTable.h"
#include "lan/db/PhotoDbText.h"
#include "lan/db/TaskFileTable.h"
#include "lan/db/TaskTable.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {

// Whole seconds only, because stored dates keep no fraction and the tests compare the value read
// back for exact equality.
core::WallTime at(int64_t seconds) {
    return core::WallTime(std::chrono::seconds(seconds));
}

// Looks at the file through its own connection, so it reports what is really stored there and not
// what the tested connection believes. A set makes the comparison independent of creation order. A
// failed open also answers an empty set.
std::set<std::string> tablesIn(const std::string& path) {
    std::set<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return names;
    sqlite3_stmt* st = nullptr;
    // Names starting with sqlite_ belong to SQLite itself, such as the bookkeeping table it adds
    // for AUTOINCREMENT columns, and would spoil the exact comparisons.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) names.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    // The statement has to be finalized first, since sqlite3_close refuses to close a connection
    // that still has one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return names;
}

// Leaves mGCID and mThumbnailPath unset, so that tests can check that absent values come back
// absent. Callers vary only the url, the cid and the size.
FileTableItemPtr record(const std::string& url, const std::string& cid, int64_t size) {
    auto item = FileTableItem::create();
    item->mUrl = url;
    item->mFileName = "IMG_0001.JPG";
    item->mCID = cid;
    item->mFileSize = size;
    item->mLocalPath = "/copies/IMG_0001.JPG";
    item->mGroup = "Camera Roll";
    item->mFileType = 2;
    item->mCreateDate = at(1371000000);
    return item;
}

// The member order matters: home is constructed before SetUp opens any database and, being
// declared first, is destroyed after the fixture lets go of db.
class PhotoDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log switch outlives a single test, so TearDown has to turn it on again.
        core::setLogEnabled(false);
        DBSupport support;
        db = support.createDB();
        // A fatal failure in SetUp makes googletest skip the test body, which is why the tests use
        // db without checking it.
        ASSERT_TRUE(db);
        support.createTables(db, 2);
    }
    void TearDown() override { core::setLogEnabled(true); }

    // The name is appended without a separator, so getSpiderDbPath must end in a slash.
    std::string oldDbPath() const { return LwFileManager::manager()->getSpiderDbPath() + "old.db"; }

    kvtest::TempHome home;
    SqliteConnectionPtr db;
};

TEST_F(PhotoDbTest, OpensOldDbBesideSpiderDbWithFileTableOnly) {
    EXPECT_EQ(db->path(), oldDbPath());
    EXPECT_TRUE(core::files::isRegularFile(oldDbPath()));
    struct stat st;
    ASSERT_EQ(::stat(oldDbPath().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(tablesIn(oldDbPath()), std::set<std::string>{"FileTable"});
}

TEST_F(PhotoDbTest, TablesOfOtherTypesAreCreatedOnlyOnRequest) {
    DBSupport support;
    // 0, 4 and -1 are not known types and must create nothing. The 2 repeats what SetUp did and
    // must not fail or add a table.
    for (int type : {0, 4, -1, 2}) support.createTables(db, type);
    EXPECT_EQ(tablesIn(oldDbPath()), std::set<std::string>{"FileTable"});
    // Type 3 stands for two tables, the devices and their files, and leaves the existing FileTable
    // in place.
    support.createTables(db, 3);
    EXPECT_EQ(tablesIn(oldDbPath()), (std::set<std::string>{"FileTable", "TaskTable", "TaskFileTable"}));
    support.createTables(db, 1);
    EXPECT_EQ(tablesIn(oldDbPath()), (std::set<std::string>{"FileTable", "TaskTable", "TaskFileTable", "HistoryTable"}));
    support.createTables(nullptr, 1);  // nothing for no connection
}

TEST_F(PhotoDbTest, RecordsAreKeyedByAssetUrlAndKeepBigSizesExactly) {
    const std::string url = "assets-library://asset/asset.JPG?id=1000000001&ext=JPG";
    FileTable::insertItem(record(url, "CID-A", 5000000000LL), db);
    // 2147483648 is one past the largest signed 32-bit number, and 5000000000 above does not fit
    // in 32 bits at all: cut down, it would read as 705032704.
    FileTable::insertItem(record("assets-library://asset/asset.JPG?id=2&ext=JPG", "CID-B", 2147483648LL), db);

    auto found = FileTable::getItemsURL(db, url);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    const auto& item = *found->front();
    // Ids are given by the database, and the first row of a fresh table gets 1.
    EXPECT_EQ(item.ID, 1);
    EXPECT_EQ(item.mUrl.value_or(""), url);
    EXPECT_EQ(item.mFileName.value_or(""), "IMG_0001.JPG");
    EXPECT_EQ(item.mCID.value_or(""), "CID-A");
    EXPECT_FALSE(item.mGCID);
    EXPECT_FALSE(item.mThumbnailPath);
    EXPECT_EQ(item.mFileSize, 5000000000LL);
    EXPECT_EQ(item.mLocalPath.value_or(""), "/copies/IMG_0001.JPG");
    EXPECT_EQ(item.mGroup.value_or(""), "Camera Roll");
    EXPECT_EQ(item.mFileType, 2);
    EXPECT_EQ(item.mCreateDate, at(1371000000));

    auto other = FileTable::getItemsCid(db, std::string("CID-B"));
    ASSERT_EQ(other->size(), 1u);
    EXPECT_EQ(other->front()->mFileSize, 2147483648LL);
    EXPECT_EQ(FileTable::getItemsCount(db), 2);
}

TEST_F(PhotoDbTest, EmptyTableAndMissingConnectionDiffer) {
    auto all = FileTable::getItems(db);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());
    // The count is 0 both for an empty table and for no connection, so only the list from getItems
    // tells the two apart.
    EXPECT_EQ(FileTable::getItemsCount(db), 0);

    EXPECT_FALSE(FileTable::getItems(nullptr));
    EXPECT_EQ(FileTable::getItemsCount(nullptr), 0);
    EXPECT_FALSE(FileTable::getItemsURL(db, std::nullopt));  // required argument missing
    EXPECT_FALSE(FileTable::getItemsCid(db, std::nullopt));

    // databaseWithPath only makes the object. Until it is opened, reads answer nothing and the
    // insert below is dropped without an error, which the count over the open connection confirms.
    auto closed = SqliteConnection::databaseWithPath(db->path());
    EXPECT_FALSE(FileTable::getItems(closed));  // never opened
    FileTable::insertItem(record("u", "c", 1), closed);
    EXPECT_EQ(FileTable::getItemsCount(db), 0);
}

TEST_F(PhotoDbTest, CreatingTablesAgainKeepsRows) {
    FileTable::insertItem(record("u1", "c", 1), db);
    // Gives up the fixture's connection so that the second createDB starts from the file on disk,
    // as a new launch would.
    db.reset();
    DBSupport support;
    auto again = support.createDB();
    ASSERT_TRUE(again);
    support.createTables(again, 2);
    EXPECT_EQ(FileTable::getItemsCount(again), 1);
    // getDB hands back the very connection createDB made, for as long as a caller keeps it alive.
    EXPECT_EQ(support.getDB(), again);
    again.reset();
    EXPECT_FALSE(support.getDB());  // the DBSupport never owned it
}

TEST_F(PhotoDbTest, PercentEscapedUrlsFindTheirRow) {
    // %20 is a space and %E7%85%A7 is the three UTF-8 bytes of 照, so both single-byte and
    // multi-byte escapes are covered.
    const std::string escaped = "assets-library://asset/My%20Photo.JPG?id=%E7%85%A7&ext=JPG";
    FileTable::insertItem(record(escaped, "c", 10), db);
    auto byEscaped = FileTable::getItemsURL(db, escaped);
    ASSERT_EQ(byEscaped->size(), 1u);
    // Both spellings name the same asset.
    EXPECT_EQ(FileTable::getItemsURL(db, std::string("assets-library://asset/My Photo.JPG?id=照&ext=JPG"))->size(), 1u);

    // A record read back writes the same key again, so the start-up path repair finds it.
    auto read = FileTable::getItems(db)->front();
    // updateItem finds its row by mUrl and never inserts. If the url read back led to a different
    // key, the update would match nothing and the new path would be lost silently.
    ASSERT_TRUE(read->mUrl);
    read->mLocalPath = "/new/home/IMG.JPG";
    FileTable::updateItem(read, db);
    EXPECT_EQ(FileTable::getItemsURL(db, escaped)->front()->mLocalPath.value_or(""), "/new/home/IMG.JPG");
}

TEST_F(PhotoDbTest, GetItemsByCidAnswersEveryAsset) {
    FileTable::insertItem(record("u1", "SAME", 1), db);
    FileTable::insertItem(record("u2", "SAME", 1), db);
    FileTable::insertItem(record("u3", "OTHER", 1), db);
    auto same = FileTable::getItemsCid(db, std::string("SAME"));
    // mCID is not unique: two urls may share one, so the lookup has to return both rows, here in
    // the order they were inserted.
    ASSERT_EQ(same->size(), 2u);
    EXPECT_EQ(same->at(0)->mUrl.value_or(""), "u1");
    EXPECT_EQ(same->at(1)->mUrl.value_or(""), "u2");
    EXPECT_EQ(FileTable::getItemsCount(db, std::string("SAME")), 2);
    EXPECT_EQ(FileTable::getItemsCount(db, std::string("NONE")), 0);
}

TEST_F(PhotoDbTest, DatesAreStoredToTheSecondOrAsNull) {
    auto item = record("u", "c", 1);
    // The 750 milliseconds are cut off, not rounded: the row reads back as 1371000000, where
    // rounding would give 1371000001.
    item->mCreateDate = at(1371000000) + std::chrono::milliseconds(750);
    FileTable::insertItem(item, db);
    auto none = record("v", "c", 1);
    none->mCreateDate.reset();
    none->mGroup.reset();
    FileTable::insertItem(none, db);
    auto rows = FileTable::getItems(db);
    EXPECT_EQ(rows->at(0)->mCreateDate, at(1371000000));
    EXPECT_FALSE(rows->at(1)->mCreateDate);
    EXPECT_FALSE(rows->at(1)->mGroup);

    // Raw SQL shows the column's stored text, which must equal dateText for the whole second. The
    // next check proves that a missing date is a real NULL and not an empty text.
    auto raw = db->executeQuery("SELECT mCreateDate FROM FileTable WHERE mUrl='u'");
    EXPECT_EQ(raw->front().stringForColumn("mCreateDate").value_or(""), photodb::dateText(at(1371000000)));
    EXPECT_TRUE(db->executeQuery("SELECT * FROM FileTable WHERE mUrl='v'")->front().isNull("mCreateDate"));
    // A date without its time of day is refused as a whole, just like free text, rather than being
    // completed with midnight.
    EXPECT_FALSE(photodb::dateFromText("2013-06-12"));
    EXPECT_FALSE(photodb::dateFromText("yesterday"));
}

TEST_F(PhotoDbTest, UpdateChangesEveryColumnButUrlAndIdAndNeverInserts) {
    FileTable::insertItem(record("u", "c", 1), db);
    FileTable::insertItem(record("keep", "k", 2), db);
    auto changed = FileTableItem::create();
    // This id must be ignored: the row is chosen by mUrl, and the check below still finds ID 1.
    changed->ID = 99;
    changed->mUrl = "u";
    changed->mFileName = "n2";
    changed->mCID = "c2";
    changed->mGCID = "g2";
    changed->mFileSize = 3000000000LL;
    changed->mLocalPath = "/p2";
    changed->mThumbnailPath = "/t2";
    changed->mGroup = "G2";
    changed->mFileType = 7;
    changed->mCreateDate = at(1400000000);
    FileTable::updateItem(changed, db);
    auto row = FileTable::getItemsURL(db, std::string("u"))->front();
    EXPECT_EQ(row->ID, 1);
    EXPECT_EQ(row->mFileName.value_or(""), "n2");
    EXPECT_EQ(row->mCID.value_or(""), "c2");
    EXPECT_EQ(row->mGCID.value_or(""), "g2");
    EXPECT_EQ(row->mFileSize, 3000000000LL);
    EXPECT_EQ(row->mLocalPath.value_or(""), "/p2");
    EXPECT_EQ(row->mThumbnailPath.value_or(""), "/t2");
    EXPECT_EQ(row->mGroup.value_or(""), "G2");
    EXPECT_EQ(row->mFileType, 7);
    EXPECT_EQ(row->mCreateDate, at(1400000000));
    // The second row guards against an update that forgets its condition and rewrites the whole
    // table.
    EXPECT_EQ(FileTable::getItemsURL(db, std::string("keep"))->front()->mCID.value_or(""), "k");

    // With no row for the url the update does nothing, so the count stays at 2.
    changed->mUrl = "absent";
    FileTable::updateItem(changed, db);
    EXPECT_EQ(FileTable::getItemsCount(db), 2);
}

TEST_F(PhotoDbTest, ValuesNeverBecomeSql) {
    // Pasted into a statement, this text would end the literal and start a second command. It is
    // used as both url and cid so that insert and both lookups must treat it as plain data.
    const std::string hostile = "x'); DROP TABLE FileTable; --";
    auto item = record(hostile, hostile, 1);
    FileTable::insertItem(item, db);
    EXPECT_EQ(FileTable::getItemsURL(db, hostile)->size(), 1u);
    EXPECT_EQ(FileTable::getItemsCid(db, hostile)->front()->mCID.value_or(""), hostile);
    // As SQL this condition would match every row; as a value it equals no url, so the row
    // survives.
    FileTable::deleteItem(db, std::string("' OR 1=1 --"));
    EXPECT_EQ(FileTable::getItemsCount(db), 1);
}

TEST_F(PhotoDbTest, DeletesAndDrop) {
    FileTable::insertItem(record("u1", "c", 1), db);
    FileTable::insertItem(record("u2", "c", 1), db);
    FileTable::deleteItem(db, std::string("u1"));
    EXPECT_EQ(FileTable::getItemsCount(db), 1);
    // Without a url the call empties the table but keeps it, whereas deleteTable below removes the
    // table itself.
    FileTable::deleteItem(db);
    EXPECT_EQ(FileTable::getItemsCount(db), 0);
    FileTable::deleteTable(db);
    EXPECT_TRUE(tablesIn(oldDbPath()).empty());
    // A query on the missing table fails: an empty list, not nothing.
    auto all = FileTable::getItems(db);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());
}

TEST_F(PhotoDbTest, PhotoBackupLocationIsSeparate) {
    DBSupport support;
    auto backup = support.createDBByPhotoBackup();
    ASSERT_TRUE(backup);
    auto files = LwFileManager::manager();
    EXPECT_EQ(backup->path(), files->getPhotoBackupDbPath() + "PhotoBackup.db");
    // Closing leaves the object usable, so isOpen can still be asked afterwards, and a null
    // connection is accepted.
    DBSupport::CloseDB(backup);
    EXPECT_FALSE(backup->isOpen());
    DBSupport::CloseDB(nullptr);
}

TEST_F(PhotoDbTest, OpenFailureAnswersNothing) {
    // A folder where the file should be makes the open fail.
    core::files::removeItem(oldDbPath());
    db.reset();
    // The directory can take the name only because the file was removed above. If it could not be
    // made, createDB might succeed and the test would prove nothing.
    ASSERT_TRUE(core::files::createDirectory(oldDbPath()));
    DBSupport support;
    EXPECT_FALSE(support.createDB());
    EXPECT_FALSE(support.getDB());
}

// Builds a file row whose name is the last part of the cloud path, so "/a.jpg" gives "a.jpg"
// stored locally as "/local/a.jpg". The size is 2 to the power 32 plus 1, which would read as 1 if
// cut to 32 bits.
TaskTableFileItemPtr historyFile(const std::string& peer, const std::string& path, const char* group, int type,
                                 int64_t date) {
    auto f = TaskTableFileItem::create();
    f->mPeerId = peer;
    f->mCloudPath = path;
    f->mName = core::files::lastPathComponent(path);
    f->mSize = 4294967297LL;
    f->mFullLocalPath = "/local" + path;
    f->mStatus = 1;
    f->mTaskType = type;
    // A null group leaves mGroupID unset, which the merge test uses for rows that belong to no
    // group.
    if (group) f->mGroupID = group;
    f->mDate = at(date);
    return f;
}

TEST_F(PhotoDbTest, HistoryTablesWriteDevicesWithTheirFiles) {
    DBSupport().createTables(db, 3);
    auto device = TaskTableItem::create();
    device->mPeerId = "p1";
    device->mDeviceName = "Phone";
    device->mType = 1;
    device->mModifyIcon = at(1371000001);
    // Each file carries the device's peer id, since that is what ties file rows to their device
    // when it is read or deleted.
    device->mFileList = {historyFile("p1", "/a.jpg", "G", 1, 1371000000), historyFile("p1", "/b.jpg", "G", 1, 1371000000)};
    TaskTable::insertItem(device, db);
    auto other = TaskTableItem::create();
    other->mPeerId = "p2";
    other->mFileList = {historyFile("p2", "/c.jpg", "H", 2, 1371000005)};
    TaskTable::insertItem(other, db);

    auto devices = TaskTable::getItems(db, std::string("p1"));
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ(devices->front()->mDeviceName.value_or(""), "Phone");
    EXPECT_EQ(devices->front()->mModifyIcon, at(1371000001));
    ASSERT_EQ(devices->front()->mFileList.size(), 2u);
    EXPECT_EQ(devices->front()->mFileList[1]->mSize, 4294967297LL);
    EXPECT_EQ(TaskTable::getItemsCount(db), 2);
    EXPECT_EQ(TaskFileTable::getItemsCountPeerId(db, std::string("p1")), 2);
    EXPECT_EQ(TaskFileTable::getItemsCountGroupId(db, std::string("H")), 1);

    // Updating a device updates its files by peer id and cloud path.
    device->mDeviceName = "Renamed";
    device->mFileList[0]->mProgress = 50;
    TaskTable::updateItem(device, db);
    auto again = TaskTable::getItems(db, std::string("p1"))->front();
    EXPECT_EQ(again->mDeviceName.value_or(""), "Renamed");
    EXPECT_EQ(again->mFileList[0]->mProgress, 50);

    // Deleting a device takes its two files along, while the device p2 and its one file stay.
    TaskTable::deleteItemWithPeerId(db, std::string("p1"));
    EXPECT_EQ(TaskTable::getItemsCount(db), 1);
    EXPECT_EQ(TaskFileTable::getItemsCountPeerId(db, std::string("p1")), 0);
    EXPECT_EQ(TaskFileTable::getItemsCount(db), 1);

    // Dropping the device table drops the file table too, leaving only the FileTable from SetUp.
    TaskTable::deleteTable(db);
    EXPECT_EQ(tablesIn(oldDbPath()), std::set<std::string>{"FileTable"});
}

TEST_F(PhotoDbTest, TaskListMergesAdjacentRowsOfOneGroup) {
    DBSupport().createTables(db, 3);
    TaskFileTable::insertItem(historyFile("p", "/1", "A", 1, 100), db);
    TaskFileTable::insertItem(historyFile("p", "/2", "A", 2, 200), db);
    TaskFileTable::insertItem(historyFile("p", "/3", "B", 2, 300), db);
    TaskFileTable::insertItem(historyFile("p", "/4", "A", 5, 400), db);
    TaskFileTable::insertItem(historyFile("p", "/5", nullptr, 6, 500), db);
    TaskFileTable::insertItem(historyFile("p", "/6", nullptr, 6, 600), db);
    auto tasks = TaskFileTable::getTaskList(db);
    ASSERT_TRUE(tasks);
    // In row order the groups are A, A, B, A, none, none. Only neighbours with the same group
    // join, giving files {1,2}, {3}, {4}, {5} and {6}, so five tasks. The later A does not rejoin
    // the first one.
    ASSERT_EQ(tasks->size(), 5u);
    EXPECT_EQ(tasks->at(0)->mFileInfoList.size(), 2u);
    // A merged task takes type and date from its first row, 1 and 100, and not from the second row
    // with 2 and 200.
    EXPECT_EQ(tasks->at(0)->mType, 1);
    EXPECT_EQ(tasks->at(0)->mDate, at(100));
    EXPECT_EQ(tasks->at(1)->mFileInfoList.size(), 1u);
    EXPECT_EQ(tasks->at(2)->mFileInfoList.size(), 1u);
    EXPECT_EQ(tasks->at(2)->mType, 5);
    EXPECT_EQ(tasks->at(3)->mFileInfoList.size(), 1u);  // rows without a group never merge
    const auto& file = *tasks->at(0)->mFileInfoList[1];
    // The task list uses its own file type: the cloud path becomes mUrl, the group id mTaskId and
    // the full local path mLocalPath.
    EXPECT_EQ(file.mUrl, "/2");
    EXPECT_EQ(file.mTaskId, "A");
    EXPECT_EQ(file.mSize, 4294967297ULL);
    EXPECT_EQ(file.mLocalPath, "/local/2");
    EXPECT_FALSE(TaskFileTable::getTaskList(nullptr));

    // Deletion goes by group id and not by merged task, so rows 1, 2 and 4 all go and three of the
    // six remain.
    TaskFileTable::deleteItemWithGroupID(db, std::string("A"));
    EXPECT_EQ(TaskFileTable::getItemsCount(db), 3);
    TaskFileTable::deleteItemWithPeerId(db, std::string("p"));
    EXPECT_EQ(TaskFileTable::getItemsCount(db), 0);
}

}  // namespace
