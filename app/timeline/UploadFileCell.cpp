/*
 * Shows a cloud batch as a stack of cards and picks the screen a tap leads to. resetUI builds the
 * cards once and only clears them on reuse, launchWithBatchRecord binds a record, and onTap reads
 * that record back.
 */
#include "app/timeline/UploadFileCell.h"

#include "app/timeline/TimeLinePages.h"
#include "common/KVFileUtility.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void UploadFileCell::resetUI() {
    if (!mBackgroudView) buildMultiFileCard(false);
    else clearPictureCard();
}

void UploadFileCell::launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) {
    forgetPendingWork();
    mBatchRecord = record;
    mSpiderRecord.reset();
    layoutMultiFileCard(false);
    showCloudFirstFileCard();
}

void UploadFileCell::onTap() {
    postTapNotification();
    if (mIsEditMode) {
        toggleSelection();
        return;
    }
    auto batch = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(mBatchRecord);
    auto first = firstFileRecord();
    if (!batch || !first) return;
    // The first file speaks for the whole batch only while mIsMixSubClass is false; a mixed batch
    // goes to the file list even when it begins with a picture.
    if (KVFileUtility::isImageFile(first->mPath) && !batch->mIsMixSubClass) {
        pushScreen(TimeLinePages::photoViewerWithBatchRecord(batch));
    } else if (KVFileUtility::isVedioFile(first->mPath) && !batch->mIsMixSubClass) {
        pushScreen(TimeLinePages::movieListWithBatchRecord(batch));
    } else {
        pushScreen(TimeLinePages::fileListWithBatchRecord(batch));
    }
}
