#pragma once
// CloudFileItem: one photo of the cloud album with its selection and display status, and the
// tile currently showing it (a weak link: the tile belongs to its row).
#include <cstdint>
#include <memory>

#include "app/model/UploadInfo.h"
#include "cloud/protocol/model/CkFile.h"

class UIImageAdditionCloud;

class CloudFileItem : public UPloadProgressDelegate {
public:
    static constexpr int32_t kStatusNone = 0;
    static constexpr int32_t kStatusFailed = 1;
    static constexpr int32_t kStatusWaiting = 2;
    static constexpr int32_t kStatusUploading = 3;
    static constexpr int32_t kStatusSynced = 4;

    std::shared_ptr<cloud::CkFile> mFile;
    int32_t mStatus = kStatusNone;
    std::weak_ptr<UIImageAdditionCloud> delegate;
    int32_t mFileStatus = 0;  // 0 not selected, 1 selected
};
