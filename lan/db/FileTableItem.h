#pragma once
// One photo-backup record of "old.db": a photo-library asset of which a local copy was made,
// keyed by the asset's URL. Sizes are 64-bit so that copies over 2 GiB are kept exactly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"

class FileTableItem;
using FileTableItemPtr = std::shared_ptr<FileTableItem>;

class FileTableItem {
public:
    static FileTableItemPtr create() { return std::make_shared<FileTableItem>(); }

    int32_t ID = 0;                    // row id, filled on reading only
    std::optional<std::string> mUrl;   // the asset URL (the key)
    std::optional<std::string> mFileName;
    std::optional<std::string> mCID;
    std::optional<std::string> mGCID;  // left empty by the callers
    int64_t mFileSize = 0;
    std::optional<std::string> mLocalPath;
    std::optional<std::string> mThumbnailPath;  // left empty by the callers
    std::optional<std::string> mGroup;          // photo-library album
    int32_t mFileType = 0;
    std::optional<core::WallTime> mCreateDate;
};
