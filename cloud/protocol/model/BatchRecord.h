#pragma once
// The timeline's batches: one thing that happened in the account at one time. BatchRecord is
// the base; each class of batch ("memo", "audio", "netdisk", "webfavo") has its record kind.
// Records are plain values made by the readers and owned by whoever keeps them. Text fields
// are empty when the reply lacks the attribute.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/protocol/model/FileRecord.h"
#include "platform/foundation/Value.h"

namespace cloud {

class BatchRecord {
public:
    virtual ~BatchRecord() = default;

    std::string mOperationType;  // commit and delete replies: the action reported
    std::string mBatchType;      // "class"
    std::string mBatchId;
    int64_t mBatchTime = 0;      // seconds since 1970 UTC
    std::string mStatus;         // commit and delete replies: the action's status

    // The reply to a commit or delete ("commit_batch_resp"): one record per "action".
    // nullopt without the envelope, for another command type, or a "Response" without
    // "action"; an empty list for a status other than 200 or no "Response".
    static std::optional<std::vector<std::shared_ptr<BatchRecord>>> createBatchRecordFromDictionary(
        const core::Value& reply);

    // A "batch" element of a timeline page as the record of its class; null for another class.
    static std::shared_ptr<BatchRecord> createFromBatchElement(const core::Value& batch);
};

class MemoBatchRecord : public BatchRecord {
public:
    std::string mMemoSize;
    std::string mContent;
};

class WebfavoBatchRecord : public BatchRecord {
public:
    std::string mTitle;
    std::string mUrl;
    std::string mPath;
    std::string mImage;
    std::string mThumbUrl;
};

class AudioBatchRecord : public BatchRecord {
public:
    std::string mPath;
    std::string mUrl;
    std::string mShareUrl;
    std::string mSize;
};

class NetdiskBatchRecord : public BatchRecord {
public:
    std::string mNumFile;
    std::string mNetdiskNumFile;
    std::string mSubClass;
    bool mIsMixSubClass = false;
    std::vector<std::shared_ptr<FileRecord>> mFileRecordArray;
};

}  // namespace cloud
