/*
 * Turns one file element into a record, letting its action decide which fields are copied. Numbers
 * such as the size stay as text, and the result is never null.
 */
#include "cloud/protocol/model/FileRecord.h"

#include "cloud/protocol/model/CkReplyValue.h"

namespace cloud {

std::shared_ptr<FileRecord> FileRecord::createFromFileElement(const core::Value& f) {
    using reply::text;
    auto r = std::make_shared<FileRecord>();
    std::string action = text(f, "action_type");
    if (action == "add_file") {
        r->mSubClass = text(f, "subclass");
        r->mPath = text(f, "path");
        r->mStatus = text(f, "status");
        r->mType = text(f, "type");
        r->mRevision = text(f, "revision");
        r->mGCID = text(f, "gcid");
        r->mCID = text(f, "cid");
        r->mSize = text(f, "size");
        r->mSection = text(f, "section");
        r->mLastModified = text(f, "last_modified");
        r->mURL = text(f, "url");
        r->mIcon = text(f, "icon");
        // A native boolean true passes too, since text() writes it as "true"; "1" or "True" leaves
        // the flag false.
        r->mHasThumbnail = text(f, "has_thumbnail") == "true";
        r->mThumbnailUrl = text(f, "thumbnail_url");
        r->mShareUrl = text(f, "share_url");
        r->mHasProps = text(f, "has_props") == "true";
    } else if (action == "rm") {
        // For a removal the other fields keep their defaults, even if the element carries them.
        r->mPath = text(f, "path");
    }
    return r;
}

}  // namespace cloud
