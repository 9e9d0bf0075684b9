/*
 * Keeps the files of stored tasks in the table fileInfo and turns its rows back into LwFileInfo
 * objects. Static methods guard against empty keys, build a condition with bound arguments and
 * pass a FileInfoTable to the default SMPDbUtil as the mapper. Whole-row updates take every column
 * from mFileInfo, while the status updates name the columns they change. Reads all pass through
 * filesFromRows(), which sets the order and drops temporary files. Writes answer 0 for done or
 * nothing to do.
 */
#include "lan/db/FileInfoTable.h"

#include <algorithm>

namespace {

// Compares the last three characters, dot or no dot, and case matters: "a.mp4.tmp" and "footmp"
// match, "a.TMP" does not.
bool endsWithTmp(const std::string& name) {
    return name.size() >= 3 && name.compare(name.size() - 3, 3, "tmp") == 0;
}

std::optional<std::vector<LwFileInfoPtr>> filesFromRows(const std::optional<std::vector<DbRow>>& rows) {
    if (!rows) return std::nullopt;
    std::vector<LwFileInfoPtr> out;
    // The database answers in ascending id, so walking backwards puts the newest row first: ids 3,
    // 5, 9 come out as 9, 5, 3.
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
        LwFileInfoPtr f = FileInfoTable::fileFromRow(*it);
        if (endsWithTmp(f->mName)) continue;
        out.push_back(std::move(f));
    }
    return out;
}

// An empty string becomes NULL, which an SQL "=" does not match. Lookups by an empty key would
// therefore miss such rows.
DbValue textOrNull(const std::string& s) { return s.empty() ? DbValue{} : DbValue{s}; }

}  // namespace

// The column order is shared with values(): a column added here needs its value at the same
// position there.
std::vector<std::string> FileInfoTable::fields() const {
    return {"mTaskId", "mName", "mUrl", "mLocalPath", "mSize", "mProgress", "mSpeed", "mStatus", "mType", "mErrCode"};
}

// Bound by position to fields(). mFileInfo must be set, which updateItem() checks and insertItem()
// ensures.
std::vector<DbValue> FileInfoTable::values() const {
    const LwFileInfo& f = *mFileInfo;
    // Sizes go in as 64-bit values; files above 8 EiB do not exist.
    return {textOrNull(f.mTaskId),        textOrNull(f.mName),
            textOrNull(f.mUrl),           textOrNull(f.mLocalPath),
            static_cast<int64_t>(f.mSize), static_cast<int64_t>(f.mProgress),
            static_cast<int64_t>(f.mSpeed), static_cast<int64_t>(f.mStatus),
            static_cast<int64_t>(f.mType), static_cast<int64_t>(f.mErrCode)};
}

// Columns are found by name, so their order in the table does not matter. NULL reads as empty text
// or 0, and the casts undo the widening to int64_t done in values().
LwFileInfoPtr FileInfoTable::fileFromRow(const DbRow& row) {
    auto f = std::make_shared<LwFileInfo>();
    f->mTaskId = row.text("mTaskId");
    f->mName = row.text("mName");
    f->mUrl = row.text("mUrl");
    f->mLocalPath = row.text("mLocalPath");
    f->mSize = static_cast<uint64_t>(row.integer("mSize"));
    f->mProgress = static_cast<uint64_t>(row.integer("mProgress"));
    f->mSpeed = static_cast<int32_t>(row.integer("mSpeed"));
    f->mStatus = static_cast<uint32_t>(row.integer("mStatus"));
    f->mType = static_cast<int32_t>(row.integer("mType"));
    f->mErrCode = static_cast<int32_t>(row.integer("mErrCode"));
    return f;
}

int FileInfoTable::insertItem(const LwFileInfo& file) {
    // The mapper owns its file through a shared pointer, so the caller's object is copied first.
    FileInfoTable t(std::make_shared<LwFileInfo>(file));
    return SMPDbUtil::defaultSMPDb().insert(t);
}

std::optional<std::vector<LwFileInfoPtr>> FileInfoTable::selectItem(const DbCondition& condition) {
    FileInfoTable t;
    return filesFromRows(SMPDbUtil::defaultSMPDb().select(t, condition));
}

std::optional<std::vector<LwFileInfoPtr>> FileInfoTable::selectDistinctItemByField(const std::string& column) {
    FileInfoTable t;
    return filesFromRows(SMPDbUtil::defaultSMPDb().selectDistinctByField(t, column));
}

// An empty id answers nullopt, the same as a failed read, and not an empty list.
std::optional<std::vector<LwFileInfoPtr>> FileInfoTable::selectItemWhereTaskId(const std::string& taskId) {
    if (taskId.empty()) return std::nullopt;
    return selectItem({"mTaskId = ?", {taskId}});
}

// Counts what the select returns, so names ending in "tmp" are not counted, and a failed read
// counts as 0.
int FileInfoTable::getItemCountByTaskId(const std::string& taskId) {
    auto files = selectItemWhereTaskId(taskId);
    return files ? static_cast<int>(files->size()) : 0;
}

// Rewrites all ten columns of each matching row from the file, mTaskId and mName included, so a
// file carrying other keys moves the row to them.
int FileInfoTable::updateItemWhereNameAndTaskID(const std::string& name, const std::string& taskId,
                                                const LwFileInfo& file) {
    if (name.empty() || taskId.empty()) return 0;
    FileInfoTable t(std::make_shared<LwFileInfo>(file));
    return t.updateItem({"mName = ? AND mTaskId = ?", {name, taskId}});
}

int FileInfoTable::updateItemWhereNameTaskIdAndPath(const std::string& name, const std::string& taskId,
                                                    const std::string& localPath, const LwFileInfo& file) {
    if (name.empty() || taskId.empty()) return 0;
    // An empty path is stored as NULL, and "mLocalPath = ''" would match no such row. The search
    // falls back to name and task id, which covers every row of that name in the task.
    if (localPath.empty()) return updateItemWhereNameAndTaskID(name, taskId, file);
    FileInfoTable t(std::make_shared<LwFileInfo>(file));
    return t.updateItem({"mName = ? AND mTaskId = ? AND mLocalPath = ?", {name, taskId, localPath}});
}

int FileInfoTable::updateStatusOfUnendedItems(const std::string& taskId, int32_t taskType, uint32_t status,
                                              int32_t errCode) {
    if (taskId.empty()) return 0;
    FileInfoTable t;
    // Names two columns so that progress, size and paths stay as they are. The bound values follow
    // the marks from left to right: status, error, task id, type, then the two ended states, whose
    // rows keep their result.
    return SMPDbUtil::defaultSMPDb().updateColumns(
        t, {"mStatus", "mErrCode"}, {static_cast<int64_t>(status), static_cast<int64_t>(errCode)},
        {"mTaskId = ? AND mType = ? AND mStatus NOT IN (?, ?)",
         {taskId, static_cast<int64_t>(taskType), static_cast<int64_t>(LwFileStatus::kDone),
          static_cast<int64_t>(LwFileStatus::kFailed)}});
}

int FileInfoTable::failUnendedItems(const std::string& taskId) {
    if (taskId.empty()) return 0;
    FileInfoTable t;
    // Works across all task types of the task and leaves mErrCode out of the column list, so an
    // error recorded earlier survives.
    return SMPDbUtil::defaultSMPDb().updateColumns(
        t, {"mStatus"}, {static_cast<int64_t>(LwFileStatus::kFailed)},
        {"mTaskId = ? AND mStatus NOT IN (?, ?)",
         {taskId, static_cast<int64_t>(LwFileStatus::kDone), static_cast<int64_t>(LwFileStatus::kFailed)}});
}

int FileInfoTable::deleteItemWhereTaskId(const std::string& taskId) {
    if (taskId.empty()) return 0;
    FileInfoTable t;
    return t.deleteItem({"mTaskId = ?", {taskId}});
}

int FileInfoTable::deleteItemWhereNameAndTaskId(const std::string& name, const std::string& taskId) {
    if (name.empty() || taskId.empty()) return 0;
    FileInfoTable t;
    return t.deleteItem({"mName = ? AND mTaskId = ?", {name, taskId}});
}

// The path alone decides, so rows of different tasks that point at the same local file all go.
int FileInfoTable::deleteItemWhereLocalPath(const std::string& localPath) {
    if (localPath.empty()) return 0;
    FileInfoTable t;
    return t.deleteItem({"mLocalPath = ?", {localPath}});
}

int FileInfoTable::failUnfinishedRows() {
    // The marks take 2 and 4 as the new status and error, then 1 and 2 as the states to leave
    // alone. A row with status 0 becomes 2 with error 4, while a row with status 1 is untouched.
    return SMPDbUtil::defaultSMPDb().execute("UPDATE fileInfo SET mStatus = ?, mErrCode = ? WHERE mStatus NOT IN (?, ?)",
                                             {int64_t{2}, int64_t{4}, int64_t{1}, int64_t{2}});
}

// Without a file there are no values to write, so this answers 1, the failure code, before
// values() would dereference the pointer.
int FileInfoTable::updateItem(const DbCondition& condition) const {
    if (!mFileInfo) return 1;
    return SMPDbUtil::defaultSMPDb().update(*this, condition);
}

// Needs no file, just a condition; one with empty SQL removes all rows of fileInfo.
int FileInfoTable::deleteItem(const DbCondition& condition) const {
    return SMPDbUtil::defaultSMPDb().deleteRows(*this, condition);
}
