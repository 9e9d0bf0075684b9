/*
 * Turns parsed service replies into batch records along two separate paths. One reads the answer
 * to a commit or delete and yields plain base records that describe actions. The other reads a
 * single timeline element and picks the derived record from its "class", filling the fields of
 * that kind first and the common ones last. Each path leaves the other's fields at their defaults,
 * so a record's origin decides which of them mean anything.
 */
#include "cloud/protocol/model/BatchRecord.h"

#include "cloud/protocol/model/CkReplyValue.h"

namespace cloud {

std::optional<std::vector<std::shared_ptr<BatchRecord>>> BatchRecord::createBatchRecordFromDictionary(
    const core::Value& reply) {
    using reply::text;
    const core::Value* cmd = reply::command(reply);
    // The type is tested before the status, so a reply to another command is nullopt even when its
    // status is 200.
    if (!cmd || text(*cmd, "type") != "commit_batch_resp") return std::nullopt;
    std::vector<std::shared_ptr<BatchRecord>> out;
    const core::Value* response = reply::child(*cmd, "Response");
    if (reply::int32(*cmd, "status") != 200 || !response) return out;
    // After a good status a missing "action" counts as an unreadable reply, not as an empty
    // result.
    if (!reply::has(*response, "action")) return std::nullopt;
    for (const core::Value* a : reply::list(*response, "action")) {
        auto r = std::make_shared<BatchRecord>();
        r->mOperationType = text(*a, "type");
        if (r->mOperationType == "add_file") {
            r->mBatchType = text(*a, "class");
            r->mBatchId = text(*a, "batch_id");
            r->mBatchTime = reply::int64(*a, "batch_time");
            r->mStatus = text(*a, "status");
        } else if (r->mOperationType == "rm") {
            r->mBatchId = text(*a, "batch_id");
            r->mStatus = text(*a, "status");
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Each branch fills its own kind through a typed pointer and then stores it as the base.
// mBatchType tells the caller which kind to cast to.
std::shared_ptr<BatchRecord> BatchRecord::createFromBatchElement(const core::Value& b) {
    using reply::text;
    std::string cls = text(b, "class");
    std::shared_ptr<BatchRecord> record;
    if (cls == "memo") {
        auto r = std::make_shared<MemoBatchRecord>();
        r->mMemoSize = text(b, "memo_size");
        r->mContent = text(b, "memo_content");
        record = r;
    } else if (cls == "webfavo") {
        auto r = std::make_shared<WebfavoBatchRecord>();
        r->mTitle = text(b, "title");
        r->mUrl = text(b, "url");
        r->mPath = text(b, "path");
        r->mImage = text(b, "image");
        r->mThumbUrl = text(b, "thumbnail_url");
        record = r;
    } else if (cls == "audio") {
        auto r = std::make_shared<AudioBatchRecord>();
        r->mPath = text(b, "path");
        r->mUrl = text(b, "url");
        r->mShareUrl = text(b, "share_url");
        r->mSize = text(b, "size");
        record = r;
    } else if (cls == "netdisk") {
        auto r = std::make_shared<NetdiskBatchRecord>();
        r->mNumFile = text(b, "num_file");
        r->mNetdiskNumFile = text(b, "netdisk_num_file");
        r->mSubClass = text(b, "subclass");
        // Only the exact text "true" counts; "True" or "1" reads as false.
        r->mIsMixSubClass = text(b, "is_mix_subclass") == "true";
        for (const core::Value* f : reply::list(b, "file")) {
            r->mFileRecordArray.push_back(FileRecord::createFromFileElement(*f));
        }
        record = r;
    } else {
        // Callers must expect null, for instance when the service sends a class not listed above.
        return nullptr;
    }
    record->mBatchType = cls;
    record->mBatchId = text(b, "batch_id");
    record->mBatchTime = reply::int64(b, "batch_time");
    return record;
}

}  // namespace cloud
