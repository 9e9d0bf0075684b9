/*
 * Stores each device as a row of TaskTable and its files as rows of TaskFileTable, with the peer
 * id as the only link between them. Device fields are converted here, while inserting, updating
 * and reading files is handed to TaskFileTable on the same connection. Deletes and drops address
 * both tables directly, so changes to the file table's name or key must be made here as well.
 */
#include "lan/db/TaskTable.h"

#include "lan/db/PhotoDbText.h"
#include "lan/db/TaskFileTable.h"

namespace {

using Value = SqliteConnection::Value;

bool usable(const SqliteConnectionPtr& db) {
    return db && db->isOpen();
}

Value text(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value();
}

Value date(const std::optional<core::WallTime>& d) {
    return d ? Value(photodb::dateText(*d)) : Value();
}

Value num(int64_t n) {
    return Value(n);
}

// As with the file query, a missing result set gives an empty list, not an absent one.
std::optional<TaskTableItemList> query(const SqliteConnectionPtr& db, const char* sql, const std::vector<Value>& args) {
    TaskTableItemList items;
    auto rows = db->executeQuery(sql, args);
    if (!rows) return items;
    for (const auto& row : *rows) {
        auto item = TaskTableItem::create();
        item->ID = row.intForColumn("ID");
        item->mPeerId = row.stringForColumn("mPeerId");
        item->mDeviceName = row.stringForColumn("mDeviceName");
        // The mModifyIcon column holds date text, so it goes through the date parser; no text
        // means no date.
        auto icon = row.stringForColumn("mModifyIcon");
        item->mModifyIcon = icon ? photodb::dateFromText(*icon) : std::nullopt;
        item->mType = row.intForColumn("mType");
        item->mStatus = row.intForColumn("mStatus");
        item->mDeviceType = row.intForColumn("mDeviceType");
        // Runs one more query per device: reading 20 devices takes 21 queries. Device rows with
        // equal peer ids each receive the full set of files for that id.
        item->mFileList = TaskFileTable::getItems(db, item->mPeerId).value_or(TaskTableFileItemList{});
        items.push_back(item);
    }
    return items;
}

}  // namespace

void TaskTable::insertItem(const TaskTableItemPtr& item, const SqliteConnectionPtr& db) {
    if (!item || !usable(db)) return;
    db->executeUpdate("INSERT INTO TaskTable (mPeerId,mDeviceName,mType,mStatus,mDeviceType,mModifyIcon) "
                      "VALUES(?,?,?,?,?,?)",
                      {text(item->mPeerId), text(item->mDeviceName), num(item->mType), num(item->mStatus),
                       num(item->mDeviceType), date(item->mModifyIcon)});
    // Each file is stored under its own mPeerId, not the device's. The two must be equal before
    // this call, or reading the device back will not find the file.
    for (const auto& file : item->mFileList) TaskFileTable::insertItem(file, db);
}

void TaskTable::updateItem(const TaskTableItemPtr& item, const SqliteConnectionPtr& db) {
    if (!item || !usable(db)) return;
    db->executeUpdate("UPDATE TaskTable SET mDeviceName=?,mType=?,mStatus=?,mDeviceType=?,mModifyIcon=? "
                      "WHERE(mPeerId=?)",
                      {text(item->mDeviceName), num(item->mType), num(item->mStatus), num(item->mDeviceType),
                       date(item->mModifyIcon), text(item->mPeerId)});
    // Only existing file rows change. A file newly added to mFileList is not inserted, and one
    // removed from the list keeps its row.
    for (const auto& file : item->mFileList) TaskFileTable::updateItem(file, db);
}

int32_t TaskTable::getItemsCount(const SqliteConnectionPtr& db) {
    if (!usable(db)) return 0;
    // Counts device rows without loading their files, so it avoids the extra query per device that
    // getItems makes.
    auto rows = db->executeQuery("SELECT * FROM TaskTable");
    return rows ? static_cast<int32_t>(rows->size()) : 0;
}

std::optional<TaskTableItemList> TaskTable::getItems(const SqliteConnectionPtr& db) {
    if (!usable(db)) return std::nullopt;
    return query(db, "SELECT * FROM TaskTable", {});
}

std::optional<TaskTableItemList> TaskTable::getItems(const SqliteConnectionPtr& db,
                                                     const std::optional<std::string>& peerId) {
    if (!usable(db)) return std::nullopt;
    return query(db, "SELECT * FROM TaskTable WHERE (mPeerId=?)", {text(peerId)});
}

void TaskTable::deleteItem(const SqliteConnectionPtr& db) {
    if (!usable(db)) return;
    // If work stops between the two statements, devices without files remain, rather than file
    // rows that no device leads to.
    db->executeUpdate("DELETE FROM TaskFileTable");
    db->executeUpdate("DELETE FROM TaskTable");
}

void TaskTable::deleteItemWithPeerId(const SqliteConnectionPtr& db, const std::optional<std::string>& peerId) {
    if (!usable(db)) return;
    db->executeUpdate("DELETE FROM TaskFileTable WHERE (mPeerId=?)", {text(peerId)});
    db->executeUpdate("DELETE FROM TaskTable WHERE (mPeerId=?)", {text(peerId)});
}

// Removes the tables themselves, not just their rows, so both have to be created again before
// further use.
void TaskTable::deleteTable(const SqliteConnectionPtr& db) {
    if (!usable(db)) return;
    db->executeUpdate("DROP TABLE TaskTable");
    db->executeUpdate("DROP TABLE TaskFileTable");
}
