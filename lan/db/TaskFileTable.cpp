/*
 * Moves file rows between TaskFileTable and TaskTableFileItem objects, with values bound to SQL
 * placeholders rather than written into the statement. Each public method first asks usable about
 * the connection; writes then convert fields with text, num and date, while reads run through
 * query, which builds items with fromRow. The counts bypass item building and only measure the
 * result set. getTaskList goes one step further and folds the rows it reads into tasks with file
 * lists. No state is kept between calls, so the caller supplies the connection each time.
 */
#include "lan/db/TaskFileTable.h"

#include "lan/db/PhotoDbText.h"
#include "platform/foundation/Log.h"

namespace {

using Value = SqliteConnection::Value;

bool usable(const SqliteConnectionPtr& db) {
    return db && db->isOpen();
}

// An absent string becomes a default Value, which keeps it distinct from a string that is present
// but empty.
Value text(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value();
}

Value date(const std::optional<core::WallTime>& d) {
    return d ? Value(photodb::dateText(*d)) : Value();
}

Value num(int64_t n) {
    return Value(n);
}

// Columns are looked up by name, so the column order behind SELECT * does not matter, but a
// renamed column has to be changed here and in the INSERT and UPDATE texts together.
TaskTableFileItemPtr fromRow(const SqliteConnection::Row& row, const char* logLabel) {
    auto item = TaskTableFileItem::create();
    item->ID = row.intForColumn("ID");
    item->mPeerId = row.stringForColumn("mPeerId");
    item->mCloudPath = row.stringForColumn("mCloudPath");
    item->mName = row.stringForColumn("mName");
    item->mSize = row.int64ForColumn("mSize");
    item->mFullLocalPath = row.stringForColumn("mFullLocalPath");
    item->mProgress = row.intForColumn("mProgress");
    item->mSpeed = row.intForColumn("mSpeed");
    item->mStatus = row.intForColumn("mStatus");
    item->mTaskType = row.intForColumn("mTaskType");
    item->mGroupID = row.stringForColumn("mGroupID");
    // The date is stored as text. It is logged raw before parsing, so the log shows what the row
    // really held; a missing text leaves mDate without a value.
    auto dateText = row.stringForColumn("mDate");
    KV_LOG("%s: %s", logLabel, dateText ? dateText->c_str() : "(null)");
    item->mDate = dateText ? photodb::dateFromText(*dateText) : std::nullopt;
    item->mError = row.intForColumn("mError");
    return item;
}

// A query that gives no result set still returns a present, empty list. An absent optional from
// the public readers therefore means only that the connection was unusable, and getTaskList relies
// on this when it dereferences the result.
std::optional<TaskTableFileItemList> query(const SqliteConnectionPtr& db, const char* sql,
                                           const std::vector<Value>& args, const char* logLabel) {
    TaskTableFileItemList items;
    auto rows = db->executeQuery(sql, args);
    if (!rows) return items;
    for (const auto& row : *rows) items.push_back(fromRow(row, logLabel));
    return items;
}

// Fetches the matching rows and counts them, so the cost grows with the table. A query without a
// result counts as 0, the same answer as no matching rows.
int32_t count(const SqliteConnectionPtr& db, const char* sql, const std::vector<Value>& args) {
    auto rows = db->executeQuery(sql, args);
    return rows ? static_cast<int32_t>(rows->size()) : 0;
}

}  // namespace

void TaskFileTable::insertItem(const TaskTableFileItemPtr& item, const SqliteConnectionPtr& db) {
    if (!item || !usable(db)) return;
    Value dateValue = date(item->mDate);
    // std::get throws if the Value holds no string, so the test on mDate has to stay in step with
    // date(), which makes a string exactly when mDate is present.
    KV_LOG("StoreTime: %s", item->mDate ? std::get<std::string>(dateValue).c_str() : "(null)");
    // The twelve values must keep the order of the column list. ID is not among them, and the
    // item's own ID field is not changed by the insert.
    db->executeUpdate("INSERT INTO TaskFileTable (mPeerId,mCloudPath,mName,mSize,mFullLocalPath,mProgress,mSpeed,"
                      "mStatus,mTaskType,mGroupID,mDate,mError) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                      {text(item->mPeerId), text(item->mCloudPath), text(item->mName), num(item->mSize),
                       text(item->mFullLocalPath), num(item->mProgress), num(item->mSpeed), num(item->mStatus),
                       num(item->mTaskType), text(item->mGroupID), dateValue, num(item->mError)});
}

void TaskFileTable::updateItem(const TaskTableFileItemPtr& item, const SqliteConnectionPtr& db) {
    if (!item || !usable(db)) return;
    // The two key values come last because their placeholders stand in the WHERE clause. Peer id
    // and cloud path only select rows here and are not themselves rewritten.
    db->executeUpdate("UPDATE TaskFileTable SET mName=?,mSize=?,mFullLocalPath=?,mProgress=?,mSpeed=?,mStatus=?,"
                      "mTaskType=?,mGroupID=?,mDate=?,mError=? WHERE(mPeerId=? AND mCloudPath=?)",
                      {text(item->mName), num(item->mSize), text(item->mFullLocalPath), num(item->mProgress),
                       num(item->mSpeed), num(item->mStatus), num(item->mTaskType), text(item->mGroupID),
                       date(item->mDate), num(item->mError), text(item->mPeerId), text(item->mCloudPath)});
}

int32_t TaskFileTable::getItemsCount(const SqliteConnectionPtr& db) {
    if (!usable(db)) return 0;
    return count(db, "SELECT * FROM TaskFileTable", {});
}

int32_t TaskFileTable::getItemsCountPeerId(const SqliteConnectionPtr& db, const std::optional<std::string>& peerId) {
    // A missing peer id answers 0 without a query, whereas the getItems overload below still runs
    // its query with a default Value bound.
    if (!usable(db) || !peerId) return 0;
    return count(db, "SELECT * FROM TaskFileTable WHERE mPeerId=?", {text(peerId)});
}

int32_t TaskFileTable::getItemsCountGroupId(const SqliteConnectionPtr& db, const std::optional<std::string>& groupId) {
    if (!usable(db) || !groupId) return 0;
    return count(db, "SELECT * FROM TaskFileTable WHERE mGroupID=?", {text(groupId)});
}

std::optional<TaskTableFileItemList> TaskFileTable::getItems(const SqliteConnectionPtr& db) {
    if (!usable(db)) return std::nullopt;
    return query(db, "SELECT * FROM TaskFileTable", {}, "ReadTime1");
}

std::optional<TaskTableFileItemList> TaskFileTable::getItems(const SqliteConnectionPtr& db,
                                                             const std::optional<std::string>& peerId) {
    if (!usable(db)) return std::nullopt;
    return query(db, "SELECT * FROM TaskFileTable WHERE (mPeerId=?)", {text(peerId)}, "ReadTime2");
}

void TaskFileTable::deleteItem(const SqliteConnectionPtr& db) {
    if (usable(db)) db->executeUpdate("DELETE FROM TaskFileTable");
}

void TaskFileTable::deleteItemWithGroupID(const SqliteConnectionPtr& db, const std::optional<std::string>& groupId) {
    if (usable(db)) db->executeUpdate("DELETE FROM TaskFileTable WHERE (mGroupID=?)", {text(groupId)});
}

void TaskFileTable::deleteItemWithPeerId(const SqliteConnectionPtr& db, const std::optional<std::string>& peerId) {
    if (usable(db)) db->executeUpdate("DELETE FROM TaskFileTable WHERE (mPeerId=?)", {text(peerId)});
}

std::optional<std::vector<LwTaskInfoPtr>> TaskFileTable::getTaskList(const SqliteConnectionPtr& db) {
    if (!usable(db)) return std::nullopt;
    std::vector<LwTaskInfoPtr> tasks;
    // With group ids A, A, B, A in row order, the loop yields three tasks holding 2, 1 and 1
    // files. The SELECT has no ORDER BY, so what counts as adjacent depends on the order in which
    // SQLite returns the rows.
    auto items = query(db, "SELECT * FROM TaskFileTable", {}, "ReadTime1");
    LwTaskInfoPtr current;
    std::optional<std::string> currentGroup;
    for (const auto& item : *items) {
        auto file = std::make_shared<LwFileInfo>();
        file->mTaskId = item->mGroupID.value_or("");
        file->mName = item->mName.value_or("");
        file->mSize = static_cast<uint64_t>(item->mSize);
        file->mLocalPath = item->mFullLocalPath.value_or("");
        // Progress is signed in the row and unsigned in LwFileInfo. Clamping first turns -1 into
        // 0; a direct cast would wrap it to a huge number.
        file->mProgress = static_cast<uint64_t>(item->mProgress < 0 ? 0 : item->mProgress);
        file->mSpeed = item->mSpeed;
        file->mStatus = static_cast<uint32_t>(item->mStatus);
        file->mType = item->mTaskType;
        file->mUrl = item->mCloudPath.value_or("");
        file->mErrCode = item->mError;
        // Only adjacent rows merge; a row without a group id always opens a task.
        if (!(current && currentGroup && item->mGroupID && *currentGroup == *item->mGroupID)) {
            // Later rows of the group add only their files. currentGroup needs setting only here,
            // since a merged row has an equal id by definition. A first row without a date gives
            // the task a default WallTime.
            current = std::make_shared<LwTaskInfo>();
            current->mDate = item->mDate.value_or(core::WallTime{});
            current->mType = item->mTaskType;
            currentGroup = item->mGroupID;
            // The list and current share the same task object, so files appended to current after
            // this point also show up in the returned list.
            tasks.push_back(current);
        }
        current->mFileInfoList.push_back(file);
    }
    return tasks;
}
