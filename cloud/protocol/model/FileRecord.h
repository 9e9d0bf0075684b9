#pragma once
// One file of a net-disk batch of the timeline. Text fields are empty when the reply lacks them.
#include <memory>

#include <string>

#include "platform/foundation/Value.h"

namespace cloud {

class FileRecord {
public:
    std::string mSubClass;
    std::string mOperationType;  // no reader fills it
    std::string mPath;
    std::string mStatus;
    std::string mType;
    std::string mRevision;
    std::string mGCID;
    std::string mCID;
    std::string mSize;
    std::string mSection;
    std::string mLastModified;
    std::string mURL;
    std::string mIcon;
    bool mHasThumbnail = false;  // exactly the text "true"
    std::string mThumbnailUrl;
    std::string mShareUrl;
    bool mHasProps = false;

    // A "file" element, read by its "action_type": "add_file" fills every field, "rm" the path
    // only, anything else nothing (the record is still made).
    static std::shared_ptr<FileRecord> createFromFileElement(const core::Value& file);
};

}  // namespace cloud
