#pragma once
// The device rows of the transfer history tables of "old.db" (TaskTable), created only on
// request (table type 3); nothing in the application uses them. Writing a device writes its
// files to TaskFileTable too; reading fills each device's files from there; deleting a device
// deletes its files first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lan/db/SqliteConnection.h"
#include "lan/db/TaskTableItem.h"

using TaskTableItemList = std::vector<TaskTableItemPtr>;

class TaskTable {
public:
    static void insertItem(const TaskTableItemPtr& item, const SqliteConnectionPtr& db);
    static void updateItem(const TaskTableItemPtr& item, const SqliteConnectionPtr& db);
    static int32_t getItemsCount(const SqliteConnectionPtr& db);
    static std::optional<TaskTableItemList> getItems(const SqliteConnectionPtr& db);
    static std::optional<TaskTableItemList> getItems(const SqliteConnectionPtr& db,
                                                     const std::optional<std::string>& peerId);
    static void deleteItem(const SqliteConnectionPtr& db);
    static void deleteItemWithPeerId(const SqliteConnectionPtr& db, const std::optional<std::string>& peerId);
    static void deleteTable(const SqliteConnectionPtr& db);

    // Instance side: nothing uses it.
    void initTaskTable() {
        TableName = "HistoryRecord";
        ID = "ID";
    }
    std::string TableName;
    std::string ID;
};
