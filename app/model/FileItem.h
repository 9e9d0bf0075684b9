#pragma once
// FileItem: one photo-library asset or local media file as the photo screens and the album
// backup carry it (its asset URL, and once a local JPEG copy was written, the copy's path, name,
// CID and size). EdeitFileItem is a grid entry with its selection state, TableViewSectionItem a
// grid section (one album).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"

class FileItem {
public:
    static std::shared_ptr<FileItem> init() { return std::make_shared<FileItem>(); }
    std::string mUrl;
    std::string mFileName;
    std::string mCID;
    uint64_t mFileSize = 0;
    std::string mLocalPath;
    std::string mGroup;
    int32_t mFiltType = 0;
    std::optional<core::WallTime> mCreateDate;
};
using FileItemPtr = std::shared_ptr<FileItem>;

class EdeitFileItem {
public:
    static std::shared_ptr<EdeitFileItem> init() { return std::make_shared<EdeitFileItem>(); }
    FileItemPtr mFileItem;
    int32_t mFileStatus = 0;  // 0 not selected, 1 selected
};
using EdeitFileItemPtr = std::shared_ptr<EdeitFileItem>;

class TableViewSectionItem {
public:
    std::string mSectionName;
    std::vector<EdeitFileItemPtr> mSectionList;
};
using TableViewSectionItemPtr = std::shared_ptr<TableViewSectionItem>;

// One album of the photo library as the photo reader reports it.
struct LocalAlbum {
    std::string mName;
    std::vector<FileItemPtr> mItems;
};
