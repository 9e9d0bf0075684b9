/*
 * Translates upload-queue status numbers into the item's own before telling listeners, so that
 * they read the new mStatus.
 */
#include "app/model/FileItem.h"

#include "platform/foundation/NotificationCenter.h"

void FileItem::uploadProgressWithProgress(float progress, int32_t uploadStatus) {
    switch (uploadStatus) {
        case 0: mStatus = kWaitingToUpload; break;
        case 1: mStatus = kUploading; break;
        case 3: mStatus = kUploadFailed; break;
        case 4: mStatus = kUploaded; break;
        case 5: mStatus = kNormal; break;
        // Status 2 and unknown values leave mStatus as it was, yet the delegate and observers
        // still hear of them.
        default: break;
    }
    if (auto d = delegate.lock()) d->uploadProgressWithProgress(progress, uploadStatus);
    core::NotificationCenter::defaultCenter().post(kPhotoItemUploadStatusChangedNotification);
}
