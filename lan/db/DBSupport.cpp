/*
 * Opens two SQLite files, "old.db" and the photo-backup database, and issues the CREATE TABLE
 * statements for them. Both create methods end in openAt(), which makes the folder, opens the file
 * and remembers the connection weakly. The table methods go through run() and work on the
 * connection passed in, not on the remembered one, so a caller opens first and then hands the
 * result to createTables().
 */
#include "lan/db/DBSupport.h"

#include "cloud/protocol/CkFileManager.h"
#include "lan/util/LwFileManager.h"

namespace {

void run(const SqliteConnectionPtr& db, const char* sql) {
    // With no connection, or a closed one, the statement is skipped without a sign, and the result
    // of executeUpdate() is dropped as well.
    if (db && db->isOpen()) db->executeUpdate(sql);
}

}  // namespace

// The two parts are joined as they are, so the folder has to end in its separator: "/x/DB/" and
// "old.db" give "/x/DB/old.db".
SqliteConnectionPtr DBSupport::openAt(const std::string& folder, const std::string& name) {
    std::string path = folder + name;
    // Comes before the open because SQLite creates a missing file but not a missing folder.
    cloud::CkFileManager::mkDir(folder);
    auto db = SqliteConnection::databaseWithPath(path);
    if (!db->open()) return nullptr;
    // Reached after a successful open, so a failure leaves the earlier connection remembered.
    mDB = db;
    return db;
}

SqliteConnectionPtr DBSupport::createDB() {
    auto files = LwFileManager::manager();
    return openAt(files->getSpiderDbPath(), "old.db");
}

SqliteConnectionPtr DBSupport::createDBByPhotoBackup() {
    auto files = LwFileManager::manager();
    return openAt(files->getPhotoBackupDbPath(), files->getPhotoBackupDbName());
}

// Closes the connection for everyone who shares it, not just for this caller.
void DBSupport::CloseDB(const SqliteConnectionPtr& db) {
    if (db) db->close();
}

void DBSupport::createTables(const SqliteConnectionPtr& db, int32_t type) {
    if (!db) return;
    switch (type) {
    case 1:
        createHistoryTable(db);
        break;
    case 2:
        createFileTable(db);
        break;
    case 3:
        // Type 3 stands for a pair: tasks, and the files that belong to them.
        createTaskTable(db);
        createTaskFileTable(db);
        break;
    default:
        break;
    }
}

void DBSupport::createHistoryTable(const SqliteConnectionPtr& db) {
    run(db, "CREATE TABLE IF NOT EXISTS HistoryTable (ID integer PRIMARY KEY  AUTOINCREMENT,TypeMessage integer,"
            "Name text,Message text,Date text)");
}

// FileTable reads and writes these columns by name, so a renamed column has to change in its SQL
// and in its row reader too.
void DBSupport::createFileTable(const SqliteConnectionPtr& db) {
    run(db, "CREATE TABLE IF NOT EXISTS FileTable (ID integer PRIMARY KEY  AUTOINCREMENT,mUrl text, mFileName text, "
            "mCID text, mGCID text,mFileSize integer,mLocalPath text,mThumbnailPath text,mGroup text, "
            "mFileType integer, mCreateDate text)");
}

void DBSupport::createTaskTable(const SqliteConnectionPtr& db) {
    run(db, "CREATE TABLE IF NOT EXISTS TaskTable (ID integer PRIMARY KEY  AUTOINCREMENT,mPeerId text, "
            "mDeviceName text, mType integer, mStatus integer, mDeviceType integer, mModifyIcon text)");
}

void DBSupport::createTaskFileTable(const SqliteConnectionPtr& db) {
    run(db, "CREATE TABLE IF NOT EXISTS TaskFileTable (ID integer PRIMARY KEY AUTOINCREMENT,mPeerId text, "
            "mCloudPath text, mName text, mSize integer, mFullLocalPath text,mProgress integer,mSpeed integer,"
            "mStatus integer,mTaskType integer,mGroupID text,mDate text,mError integer)");
}
