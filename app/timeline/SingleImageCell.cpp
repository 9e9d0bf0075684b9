/*
 * Binds a cloud batch to a picture card that is built once, then resized and refilled for each
 * record, and picks the screen for a tap from the first file's name.
 */
#include "app/timeline/SingleImageCell.h"

#include "app/base/CKSystem.h"
#include "app/timeline/TimeLinePages.h"
#include "common/KVFileUtility.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void SingleImageCell::resetUI() {
    // -1 means no fitted height. The new picture's height has to be set after this and before
    // launchWithBatchRecord, whose layout reads it.
    mThumbHeight = -1;
    if (!mBackgroudView) buildSingleCard(false);
    else clearPictureCard();
}

void SingleImageCell::launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) {
    forgetPendingWork();
    mBatchRecord = record;
    mSpiderRecord.reset();
    layoutSingleCard();
    showCloudFirstFileCard();
}

void SingleImageCell::onTap() {
    postTapNotification();
    if (mIsEditMode) {
        toggleSelection();
        return;
    }
    auto batch = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(mBatchRecord);
    auto first = firstFileRecord();
    if (!batch || !first) return;
    const std::string name = core::files::lastPathComponent(first->mPath);
    if (KVFileUtility::isImageFile(name)) {
        pushScreen(TimeLinePages::photoViewerWithBatchRecord(batch));
    } else if (KVFileUtility::isVedioFile(name)) {
        pushScreen(TimeLinePages::movieListWithBatchRecord(batch));
    } else if (auto list = TimeLinePages::fileListWithBatchRecord(batch)) {
        pushScreen(list);
    } else {
        openCloudFile(first->mPath, first->mURL);
    }
}
