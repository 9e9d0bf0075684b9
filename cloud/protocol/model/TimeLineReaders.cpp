// The readers of the timeline's page records (TimeLine, BatchDetail, ImageSizeInfo).
#include "cloud/protocol/model/BatchDetail.h"
#include "cloud/protocol/model/CkReplyValue.h"
#include "cloud/protocol/model/ImageSizeInfo.h"
#include "cloud/protocol/model/TimeLine.h"

namespace cloud {

namespace {

// The "Response" of a reply of that command type with status 200, or null.
const core::Value* responseOf(const core::Value& reply, const char* type) {
    const core::Value* cmd = reply::command(reply);
    // The null test must come first, as cmd is dereferenced right after it. A missing status reads
    // as 0 and so fails the comparison.
    if (!cmd || reply::text(*cmd, "type") != type || reply::int32(*cmd, "status") != 200) return nullptr;
    return reply::child(*cmd, "Response");
}

}  // namespace

std::shared_ptr<TimeLine> TimeLine::createTimeLineFromDictionary(const core::Value& reply) {
    const core::Value* response = responseOf(reply, "list_batch_resp");
    if (!response) return nullptr;
    auto t = std::make_shared<TimeLine>();
    // This is the count the reply states. It is not derived from mBatchArray, which may hold fewer
    // entries because it covers one page and leaves out batches without a record.
    t->mBatchNum = reply::int32(*response, "num_batch");
    for (const core::Value* b : reply::list(*response, "batch")) {
        if (auto r = BatchRecord::createFromBatchElement(*b)) t->mBatchArray.push_back(std::move(r));
    }
    return t;
}

std::shared_ptr<BatchDetail> BatchDetail::createBatchDetailFromDictionary(const core::Value& reply) {
    const core::Value* response = responseOf(reply, "stat_netdisk_batch_resp");
    if (!response) return nullptr;
    auto d = std::make_shared<BatchDetail>();
    d->mBatchId = reply::text(*response, "batch_id");
    d->mNumFile = reply::int32(*response, "num_file");
    // Each map under "file" yields an entry, because createFromFileElement returns a record even
    // for an unknown action; such an entry has only empty fields. num_file is not compared with
    // the array's length.
    for (const core::Value* f : reply::list(*response, "file")) d->mFileArray.push_back(FileRecord::createFromFileElement(*f));
    return d;
}

std::optional<std::vector<ImageSizeInfo>> ImageSizeInfo::createArrayFromDictionary(const core::Value& reply) {
    const core::Value* response = responseOf(reply, "image_info_resp");
    if (!response) return std::nullopt;
    std::vector<ImageSizeInfo> out;
    for (const core::Value* n : reply::list(*response, "node")) {
        ImageSizeInfo i;
        i.mGCID = reply::text(*n, "gcid");
        i.mWidth = reply::int32(*n, "width");
        // A missing or non-numeric width or height becomes 0, and the entry is kept, so callers
        // must expect zero sizes.
        i.mHeight = reply::int32(*n, "height");
        out.push_back(std::move(i));
    }
    // An empty vector means a good reply without nodes, while nullopt means the reply itself was
    // not accepted.
    return out;
}

}  // namespace cloud
