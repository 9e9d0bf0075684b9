#pragma once
// The file rows of the transfer history tables of "old.db" (TaskFileTable), created only on
// request (table type 3); nothing in the application uses them. Same rules as FileTable:
// nothing happens, and nothing is answered, without an open connection or a required argument.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lan/db/SqliteConnection.h"
#include "lan/db/TaskTableFileItem.h"
#include "lan/task/LwTaskInfo.h"

using TaskTableFileItemList = std::vector<TaskTableFileItemPtr>;

class TaskFileTable {
public:
    static void insertItem(const TaskTableFileItemPtr& item, const SqliteConnectionPtr& db);
    // Rows with the item's peer id and cloud path.
    static void updateItem(const TaskTableFileItemPtr& item, const SqliteConnectionPtr& db);
    static int32_t getItemsCount(const SqliteConnectionPtr& db);
    static int32_t getItemsCountPeerId(const SqliteConnectionPtr& db, const std::optional<std::string>& peerId);
    static int32_t getItemsCountGroupId(const SqliteConnectionPtr& db, const std::optional<std::string>& groupId);
    static std::optional<TaskTableFileItemList> getItems(const SqliteConnectionPtr& db);
    static std::optional<TaskTableFileItemList> getItems(const SqliteConnectionPtr& db,
                                                         const std::optional<std::string>& peerId);
    static void deleteItem(const SqliteConnectionPtr& db);
    static void deleteItemWithGroupID(const SqliteConnectionPtr& db, const std::optional<std::string>& groupId);
    static void deleteItemWithPeerId(const SqliteConnectionPtr& db, const std::optional<std::string>& peerId);
    // Adjacent rows with the same group id become one task (date and type from its first row);
    // each file row becomes an LwFileInfo of that task (group id as task id, cloud path as URL).
    static std::optional<std::vector<LwTaskInfoPtr>> getTaskList(const SqliteConnectionPtr& db);

    // Instance side: nothing uses it.
    void initTaskFileTable() {
        TableName = "TaskFileTable";
        ID = "ID";
    }
    std::string TableName;
    std::string ID;
};
