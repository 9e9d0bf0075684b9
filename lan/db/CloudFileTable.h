#pragma once
// Rows of the table cloudFile: one record per cloud file the app keeps locally. The record is
// its own row mapper; observers hear databaeDataChange after each insert. Every value is bound.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lan/db/SMPDbUtil.h"

class IDbDataChangeObserver {
public:
    virtual ~IDbDataChangeObserver() = default;
    virtual void databaeDataChange() {}
};

class CloudFileTable : public DbOperationDelegate {
public:
    std::string tableName() const override { return "cloudFile"; }
    std::vector<std::string> fields() const override {
        return {"mUrl", "mFileName", "mCID", "mGCID", "mFileSize", "mLocalPath", "mThumbnailPath", "mGroup",
                "mFileType", "mCreateDate"};
    }
    std::vector<DbValue> values() const override;

    int insertItem();
    static std::optional<std::vector<std::shared_ptr<CloudFileTable>>> selectItem(const DbCondition& condition);
    static std::optional<std::vector<std::shared_ptr<CloudFileTable>>> selectItemWhereUrl(const std::string& url);
    static std::optional<std::vector<std::shared_ptr<CloudFileTable>>> selectItemWhereCid(const std::string& cid);
    // Rewrites the rows of this record's content id; -1 when it has none.
    int updateItemWhereCid();
    static int deleteAllItem();
    int updateItem(const DbCondition& condition) const;
    int deleteItem(const DbCondition& condition) const;

    void addDatabaseDelegate(const std::shared_ptr<IDbDataChangeObserver>& observer);
    void removeDatabaseDelegate(const std::shared_ptr<IDbDataChangeObserver>& observer);

    // The URL as stored: its text with percent escapes decoded as UTF-8.
    static std::string storedUrlText(const std::string& url);

    int64_t ID = 0;
    std::string mUrl;
    std::string mFileName;
    std::string mCID;
    std::string mGCID;
    int64_t mFileSize = 0;
    std::string mLocalPath;
    std::string mThumbnailPath;
    std::string mGroup;
    int64_t mFileType = 0;
    std::optional<std::chrono::system_clock::time_point> mCreateDate;

private:
    std::mutex mObserversLock;
    std::vector<std::shared_ptr<IDbDataChangeObserver>> mDatabaseDelegateArray;
};
