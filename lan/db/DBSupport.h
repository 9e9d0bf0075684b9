#pragma once
// Opens the photo-backup database "old.db" (in the LAN area's database folder, beside
// Spider.db) and creates its tables by type: 1 HistoryTable, 2 FileTable (the one live table),
// 3 TaskTable and TaskFileTable. Every table is created with "IF NOT EXISTS", so creating
// again on an existing file keeps its rows.
//
// The DBSupport keeps no ownership of the connection it opened: whoever keeps the connection
// returned by createDB() owns it, and it closes when the last holder lets go. The usual use is
// a fresh DBSupport per use: createDB(), createTables(db, 2), drop the DBSupport.
#include <cstdint>
#include <memory>

#include "lan/db/SqliteConnection.h"

class DBSupport {
public:
    // Creates the folder if missing, opens or creates "old.db" there and returns the open
    // connection; nothing (keeping what it had) when the file cannot be opened.
    SqliteConnectionPtr createDB();
    // The same for "PhotoBackup.db" under the application root's "DB" folder.
    SqliteConnectionPtr createDBByPhotoBackup();
    // The connection opened last, while someone still holds it.
    SqliteConnectionPtr getDB() const { return mDB.lock(); }
    static void CloseDB(const SqliteConnectionPtr& db);

    // "createTables:whitTableType:": any type but 1, 2 or 3 creates nothing.
    void createTables(const SqliteConnectionPtr& db, int32_t type);
    void createHistoryTable(const SqliteConnectionPtr& db);
    void createFileTable(const SqliteConnectionPtr& db);
    void createTaskTable(const SqliteConnectionPtr& db);
    void createTaskFileTable(const SqliteConnectionPtr& db);

private:
    SqliteConnectionPtr openAt(const std::string& folder, const std::string& name);
    std::weak_ptr<SqliteConnection> mDB;
};
