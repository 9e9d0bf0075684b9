#pragma once
// The photo-backup records of "old.db" (table FileTable), as class operations on a connection
// the caller opened (DBSupport). Rows are found by the asset URL's key text and by CID; there
// is no unique constraint: callers look the URL up first, then update or insert.
//
// Every operation does nothing, or answers nothing (not an empty list), when the connection is
// missing or not open, or when a required argument is missing. A query whose statement fails
// answers an empty list. Values are always bound, never written into the SQL. No locking of
// its own: operations run on the caller's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lan/db/FileTableItem.h"
#include "lan/db/SqliteConnection.h"

using FileTableItemList = std::vector<FileTableItemPtr>;

class FileTable {
public:
    static void insertItem(const FileTableItemPtr& item, const SqliteConnectionPtr& db);
    // Sets every column but the URL and the row id on the rows with the item's URL; a URL
    // without a row changes nothing.
    static void updateItem(const FileTableItemPtr& item, const SqliteConnectionPtr& db);
    static std::optional<FileTableItemList> getItems(const SqliteConnectionPtr& db);
    static std::optional<FileTableItemList> getItemsURL(const SqliteConnectionPtr& db, const std::optional<std::string>& url);
    static std::optional<FileTableItemList> getItemsCid(const SqliteConnectionPtr& db, const std::optional<std::string>& cid);
    static int32_t getItemsCount(const SqliteConnectionPtr& db);
    static int32_t getItemsCount(const SqliteConnectionPtr& db, const std::optional<std::string>& cid);
    static void deleteItem(const SqliteConnectionPtr& db);
    static void deleteItem(const SqliteConnectionPtr& db, const std::optional<std::string>& url);
    static void deleteTable(const SqliteConnectionPtr& db);

    // Instance side: nothing uses it.
    void initFileTable() {
        TableName = "HistoryRecord";
        ID = "ID";
    }
    std::string TableName;
    std::string ID;
};
