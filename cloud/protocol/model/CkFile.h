#pragma once
// One node of the cloud disk as a listing or a property answer gives it. In a listing, mPath is
// the listed folder's path ending in "/", so a node's own path is mPath + mFileName.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace cloud {

class CkFile {
public:
    std::string mPath;
    std::string mFileName;
    int32_t mType = 0;  // 1 file, 2 folder
    int32_t mRevision = 0;
    std::string mGcid;
    std::string mCid;
    uint64_t mFileSize = 0;
    std::string mSection;
    std::string mLastModify;  // never filled
    std::string mThumbUrl;
    std::string mDownloadUrl;
    std::string mDcid;
    int32_t mNumFiles = 0;
    int32_t mNumDirs = 0;
    std::string mNodeId;
    std::string mShareUrl;
    bool mHasProps = false;

    // A "stat_resp" reply with status 200 and a node; null otherwise.
    static std::shared_ptr<CkFile> createCkFileFromDictionary(const core::Value& reply);
    // The fields every node carries, and those of its type.
    static std::shared_ptr<CkFile> createFromNode(const core::Value& node);
};

}  // namespace cloud
