// The readers of the file service's replies (CkFile, CkFileList, CkFileProxy, CkFileQuery).
#include <algorithm>
#include <cctype>

#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/CkFileList.h"
#include "cloud/protocol/model/CkFileProxy.h"
#include "cloud/protocol/model/CkFileQuery.h"
#include "cloud/protocol/model/CkReplyValue.h"

namespace cloud {

namespace {

// The common gate of the four readers: the envelope, the expected type and status 200 must all be
// there, else null. The result points into the reply, so it is valid only as long as the reply is;
// the readers copy what they need out of it.
const core::Value* responseOf(const core::Value& reply, const char* type) {
    const core::Value* cmd = reply::command(reply);
    if (!cmd || reply::text(*cmd, "type") != type || reply::int32(*cmd, "status") != 200) return nullptr;
    return reply::child(*cmd, "Response");
}

}  // namespace

// Leaves mPath and mNodeId empty, because the callers differ there: a property answer takes both
// from the node, a listing sets only the path, from the folder it asked for.
std::shared_ptr<CkFile> CkFile::createFromNode(const core::Value& n) {
    using reply::text;
    auto f = std::make_shared<CkFile>();
    f->mType = reply::int32(n, "type");
    f->mFileName = text(n, "name");
    f->mRevision = reply::int32(n, "revision");
    f->mFileSize = reply::uint64(n, "size");
    f->mShareUrl = text(n, "share_url");
    // Fields of the other type keep their defaults: a folder has empty hashes and a file has
    // counts of 0. A node of any other type keeps just the common fields.
    if (f->mType == 1) {
        f->mGcid = text(n, "gcid");
        f->mCid = text(n, "cid");
        f->mSection = text(n, "section");
        f->mThumbUrl = text(n, "thumbnail_url");
        f->mDownloadUrl = text(n, "url");
    } else if (f->mType == 2) {
        f->mDcid = text(n, "dcid");
        f->mNumFiles = reply::int32(n, "num_files");
        f->mNumDirs = reply::int32(n, "num_dirs");
    }
    f->mHasProps = text(n, "has_props") == "true";
    return f;
}

std::shared_ptr<CkFile> CkFile::createCkFileFromDictionary(const core::Value& reply) {
    const core::Value* response = responseOf(reply, "stat_resp");
    const core::Value* node = response ? reply::child(*response, "node") : nullptr;
    if (!node) return nullptr;
    auto f = createFromNode(*node);
    f->mPath = reply::text(*node, "path");
    f->mNodeId = reply::text(*node, "nodeid");
    return f;
}

std::shared_ptr<CkFileList> CkFileList::createCkFileListFromDictionary(const core::Value& reply,
                                                                       const std::string& basePath) {
    std::string base = basePath;
    // Guarantees the closing "/" that lets a caller join mPath and mFileName directly: "/a"
    // becomes "/a/", "" becomes "/", and "/a/" stays.
    if (base.empty() || base.back() != '/') base += "/";
    const core::Value* response = responseOf(reply, "list_resp");
    if (!response) return nullptr;
    auto list = std::make_shared<CkFileList>();
    list->mCurReturnNum = reply::int32(*response, "num_nodes");
    list->mTotalNum = reply::int32(*response, "total_nodes");
    int32_t total = list->mTotalNum;
    // Small totals are one page, so an empty folder still has a page to show. From 16 on the
    // division rounds up: 16 gives 1, 17 gives 1 + 1 = 2, 32 gives 2.
    if (total >= -15 && total <= 15) {
        list->mPageNum = 1;
    } else {
        list->mPageNum = total / 16 + (total % 16 != 0 ? 1 : 0);
    }
    for (const core::Value* n : reply::list(*response, "node")) {
        // Only files are held back; a folder with status 3 stays in. With 16 nodes and 2 such
        // files, mCurReturnNum is 16 but mFileList holds 14, so the list's size does not tell
        // whether the page was full.
        if (reply::int32(*n, "type") == 1 && reply::int32(*n, "status") == 3) continue;
        auto f = CkFile::createFromNode(*n);
        f->mPath = base;
        list->mFileList.push_back(std::move(f));
    }
    return list;
}

std::shared_ptr<CkFileProxy> CkFileProxy::createFileProxyFromDictionary(const core::Value& reply) {
    const core::Value* response = responseOf(reply, "commit_resp");
    const core::Value* action = response ? reply::child(*response, "action") : nullptr;
    if (!action) return nullptr;
    auto p = std::make_shared<CkFileProxy>();
    p->mPath = reply::text(*action, "path");
    // This is the action's own status, apart from the command's 200 checked in responseOf. A
    // missing or unreadable one becomes -1, so it cannot be mistaken for a real 0.
    p->mStatus = reply::strictInt32(*action, "status").value_or(-1);
    std::string need = reply::text(*action, "need_upload");
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold. "TRUE" and "True" thus both match below, whereas has_props above must
    // be exactly "true".
    std::transform(need.begin(), need.end(), need.begin(), [](unsigned char c) { return std::tolower(c); });
    p->mIsNeedUpload = need == "true";
    p->mTransactionId = reply::text(*action, "transaction_id");
    p->mUploadUrl = reply::text(*action, "url");
    p->mNodeId = reply::text(*action, "nodeid");
    return p;
}

// Passing the gate only means that the query itself was answered; how the upload stands is in the
// node's own status, progress and speed.
std::shared_ptr<CkFileQuery> CkFileQuery::createCkFileQueryFromDictionary(const core::Value& reply) {
    const core::Value* response = responseOf(reply, "query_resp");
    const core::Value* node = response ? reply::child(*response, "node") : nullptr;
    if (!node) return nullptr;
    auto q = std::make_shared<CkFileQuery>();
    q->mPath = reply::text(*node, "path");
    q->mStatus = reply::int32(*node, "status");
    q->mProgress = reply::int32(*node, "progress");
    q->mSpeed = reply::int32(*node, "speed");
    q->mGcid = reply::text(*node, "gcid");
    q->mCid = reply::text(*node, "cid");
    q->mSection = reply::text(*node, "section");
    q->mRevision = reply::int32(*node, "revision");
    q->mUrl = reply::text(*node, "url");
    return q;
}

}  // namespace cloud
