/*
 * Converts tasks to rows of taskInfo and back, leaving the SQL and the connection to SMPDbUtil. An
 * instance serves as the delegate that describes the table and, for writes, wraps the task whose
 * values are stored. The static methods build such an instance for one call and pass it on with a
 * condition. Dates pass through formatDate on the way in and parseDate on the way out, so the two
 * formats must stay identical.
 */
#include "lan/db/TaskInfoTable.h"

#include <ctime>

namespace {

// A task row carries no lock; the values are read from a snapshot of the task's fields.
struct TaskFields {
    std::string peerId, taskId, date;
    int64_t type;
};

TaskFields fieldsOf(const LwTaskInfo& t) {
    return {t.mToken.getPeerId(), t.mToken.getInnerToken(), TaskInfoTable::formatDate(t.mDate), t.mType};
}

// Copies just the type, token and date that values() reads. The file list stays behind, and the
// temporary table object never shares ownership of the caller's task.
LwTaskInfoPtr taskShell(const LwTaskInfo& t) {
    auto copy = std::make_shared<LwTaskInfo>();
    copy->mType = t.mType;
    copy->mToken = t.mToken;
    copy->mDate = t.mDate;
    return copy;
}

}  // namespace

std::string TaskInfoTable::formatDate(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r fills a local buffer, so concurrent calls do not share state as they would with
    // localtime. Fractions of a second are lost in the text.
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::optional<std::chrono::system_clock::time_point> TaskInfoTable::parseDate(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // Text left over after the seconds makes the whole date invalid, so a partial match is not
    // accepted.
    if (!end || *end != '\0') return std::nullopt;
    // The text has no daylight-saving marker; -1 makes mktime work it out for that local time. The
    // zeroed field would declare standard time and could shift summer dates by an hour.
    tm.tm_isdst = -1;
    const std::time_t tt = std::mktime(&tm);
    if (tt == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(tt);
}

// Needs a task, so the writing methods test mTaskInfo first. The order must match fields().
std::vector<DbValue> TaskInfoTable::values() const {
    const TaskFields f = fieldsOf(*mTaskInfo);
    auto textOrNull = [](const std::string& s) { return s.empty() ? DbValue{} : DbValue{s}; };
    return {textOrNull(f.peerId), textOrNull(f.taskId), f.type, f.date};
}

int TaskInfoTable::insertItem(const LwTaskInfo& task) {
    TaskInfoTable t(taskShell(task));
    return t.insertItem();
}

int TaskInfoTable::insertItem() const {
    if (!mTaskInfo) return 0;
    return SMPDbUtil::defaultSMPDb().insert(*this);
}

std::optional<std::vector<LwTaskInfoPtr>> TaskInfoTable::selectItem(const DbCondition& condition) {
    TaskInfoTable t;
    auto rows = SMPDbUtil::defaultSMPDb().select(t, condition);
    if (!rows) return std::nullopt;
    std::vector<LwTaskInfoPtr> out;
    // Walks the result backwards: rows 1, 2, 3 come out as 3, 2, 1.
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
        auto task = std::make_shared<LwTaskInfo>();
        task->mToken = LwToken(it->text("mPeerId"), it->text("mTaskId"));
        task->mType = static_cast<int32_t>(it->integer("mType"));
        // An unreadable date does not drop the row; the task keeps its initial mDate.
        if (auto d = parseDate(it->text("mDate"))) task->mDate = *d;
        task->mFileInfoList.reserve(10);
        out.push_back(std::move(task));
    }
    return out;
}

std::optional<std::vector<LwTaskInfoPtr>> TaskInfoTable::selectItemWherePeerId(const std::string& peerId) {
    // An empty id is answered without a query, with the same absent result as a failed select.
    if (peerId.empty()) return std::nullopt;
    return selectItem({"mPeerId = ?", {peerId}});
}

std::optional<std::vector<LwTaskInfoPtr>> TaskInfoTable::selectItemWhereTaskId(const std::string& taskId) {
    if (taskId.empty()) return std::nullopt;
    return selectItem({"mTaskId = ?", {taskId}});
}

int TaskInfoTable::updateItemWhereTaskId(const std::string& taskId, const LwTaskInfo& task) {
    if (taskId.empty()) return 0;
    TaskInfoTable t(taskShell(task));
    return t.updateItem({"mTaskId = ?", {taskId}});
}

int TaskInfoTable::deleteItemWhereTaskId(const std::string& taskId) {
    if (taskId.empty()) return 0;
    TaskInfoTable t;
    return t.deleteItem({"mTaskId = ?", {taskId}});
}

int TaskInfoTable::updateItem(const DbCondition& condition) const {
    if (!mTaskInfo) return 1;
    return SMPDbUtil::defaultSMPDb().update(*this, condition);
}

int TaskInfoTable::deleteItem(const DbCondition& condition) const {
    return SMPDbUtil::defaultSMPDb().deleteRows(*this, condition);
}
