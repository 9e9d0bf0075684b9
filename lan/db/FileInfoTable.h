#pragma once
// Rows of the table fileInfo: one per file of a stored task.
// Selects answer newest first and leave out rows whose name ends in "tmp" (files still being
// written by other parts of the app). Every value is bound.
#include <optional>
#include <string>
#include <vector>

#include "lan/db/SMPDbUtil.h"
#include "lan/task/LwFileInfo.h"

class FileInfoTable : public DbOperationDelegate {
public:
    FileInfoTable() = default;
    explicit FileInfoTable(LwFileInfoPtr file) : mFileInfo(std::move(file)) {}

    std::string tableName() const override { return "fileInfo"; }
    std::vector<std::string> fields() const override;
    std::vector<DbValue> values() const override;

    static int insertItem(const LwFileInfo& file);
    // nullopt when the read failed.
    static std::optional<std::vector<LwFileInfoPtr>> selectItem(const DbCondition& condition);
    static std::optional<std::vector<LwFileInfoPtr>> selectDistinctItemByField(const std::string& column);
    static std::optional<std::vector<LwFileInfoPtr>> selectItemWhereTaskId(const std::string& taskId);
    static int getItemCountByTaskId(const std::string& taskId);
    static int updateItemWhereNameAndTaskID(const std::string& name, const std::string& taskId, const LwFileInfo& file);
    // The same, for the one row that also has that local path (two files of one name in one
    // task each keep their own row).
    static int updateItemWhereNameTaskIdAndPath(const std::string& name, const std::string& taskId,
                                                const std::string& localPath, const LwFileInfo& file);
    // Status and error of every row of the task (of that task type) that has not ended, in one
    // statement.
    static int updateStatusOfUnendedItems(const std::string& taskId, int32_t taskType, uint32_t status,
                                          int32_t errCode);
    // Status 2 (failed), error code unchanged, for every row of the task that has not ended.
    static int failUnendedItems(const std::string& taskId);
    static int deleteItemWhereTaskId(const std::string& taskId);
    static int deleteItemWhereNameAndTaskId(const std::string& name, const std::string& taskId);
    static int deleteItemWhereLocalPath(const std::string& localPath);
    // Start-up: every row an earlier run left unfinished (new, waiting, running) becomes failed
    // with error 4, in one statement.
    static int failUnfinishedRows();

    // The generic operations on mFileInfo.
    int updateItem(const DbCondition& condition) const;
    int deleteItem(const DbCondition& condition) const;

    static LwFileInfoPtr fileFromRow(const DbRow& row);

    LwFileInfoPtr mFileInfo;
    int64_t ID = 0;
};
