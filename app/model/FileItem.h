#pragma once
// FileItem: one photo-library asset, or in the photo picker for sending one local media file,
// as the photo screens, the album backup and the upload page carry it: its asset URL and, once a
// JPEG copy was written, the copy's path, name, CID and size. The reader's own objects are shared
// by every grid, so a status change one screen makes is seen by all. ImageGroupItem is one album
// group as the photo reader lists it. EdeitFileItem is a grid entry with its selection mark and
// TableViewSectionItem a grid section. Main thread only (the reader fills a batch's items on its
// copying threads, one item at a time, before it reports the item done).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/UploadInfo.h"
#include "platform/foundation/Clock.h"

class TabelViewSectionHeaderView;

inline constexpr const char* kPhotoItemUploadStatusChangedNotification = "PHOTO_ITEM_UPLOAD_STATUS_CHANGED";

class FileItem : public UPloadProgressDelegate {
public:
    // Upload status of the item (mStatus).
    enum Status : int32_t { kNormal = 0, kUploadFailed = 1, kWaitingToUpload = 2, kUploading = 3, kUploaded = 4 };

    static std::shared_ptr<FileItem> init() { return std::make_shared<FileItem>(); }
    // Maps the upload queue's status to mStatus, passes both on to delegate and posts
    // "PHOTO_ITEM_UPLOAD_STATUS_CHANGED".
    void uploadProgressWithProgress(float progress, int32_t uploadStatus) override;

    std::string mUrl;
    std::string mFileName;
    std::string mCID;
    std::string mGCID;
    uint64_t mFileSize = 0;
    std::string mLocalPath;
    std::string mThumbnailPath;
    std::string mGroup;
    int32_t mFiltType = 0;
    std::optional<core::WallTime> mCreateDate;
    int32_t mStatus = kNormal;
    std::weak_ptr<UPloadProgressDelegate> delegate;
};
using FileItemPtr = std::shared_ptr<FileItem>;

class ImageGroupItem {
public:
    static std::shared_ptr<ImageGroupItem> init() { return std::make_shared<ImageGroupItem>(); }
    std::string mGroupName;
    // Assets of the group as the library counts them (photos and videos); mIamgeList holds the
    // photos only, so it may be shorter.
    int32_t mGroupNumber = 0;
    std::vector<FileItemPtr> mIamgeList;
};
using ImageGroupItemPtr = std::shared_ptr<ImageGroupItem>;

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
    // Entries the section shows: all of them when open, 0 when folded away.
    int32_t mSectionNumber = 0;
    std::vector<EdeitFileItemPtr> mSectionList;
    std::shared_ptr<TabelViewSectionHeaderView> mSectionHeaderView;
};
using TableViewSectionItemPtr = std::shared_ptr<TableViewSectionItem>;
