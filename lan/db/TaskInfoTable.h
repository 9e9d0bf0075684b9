#pragma once
// Rows of the table taskInfo: one per stored task (peer id, transaction id, type, date).
// Selects answer newest first, each task with an empty file list. Dates are local-time text
// "yyyy-MM-dd HH:mm:ss".
#include <optional>
#include <string>
#include <vector>

#include "lan/db/SMPDbUtil.h"
#include "lan/task/LwTaskInfo.h"

class TaskInfoTable : public DbOperationDelegate {
public:
    TaskInfoTable() = default;
    explicit TaskInfoTable(LwTaskInfoPtr task) : mTaskInfo(std::move(task)) {}

    std::string tableName() const override { return "taskInfo"; }
    std::vector<std::string> fields() const override { return {"mPeerId", "mTaskId", "mType", "mDate"}; }
    std::vector<DbValue> values() const override;

    static int insertItem(const LwTaskInfo& task);
    static std::optional<std::vector<LwTaskInfoPtr>> selectItem(const DbCondition& condition);
    static std::optional<std::vector<LwTaskInfoPtr>> selectItemWherePeerId(const std::string& peerId);
    static std::optional<std::vector<LwTaskInfoPtr>> selectItemWhereTaskId(const std::string& taskId);
    static int updateItemWhereTaskId(const std::string& taskId, const LwTaskInfo& task);
    static int deleteItemWhereTaskId(const std::string& taskId);

    int insertItem() const;
    int updateItem(const DbCondition& condition) const;
    int deleteItem(const DbCondition& condition) const;

    static std::string formatDate(std::chrono::system_clock::time_point t);
    static std::optional<std::chrono::system_clock::time_point> parseDate(const std::string& text);

    LwTaskInfoPtr mTaskInfo;
    int64_t ID = 0;
};
