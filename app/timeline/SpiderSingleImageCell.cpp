/*
 * Sizes and fills a picture card for the first file of a LAN task, reading the height already in
 * mThumbHeight, and opens that file from its local path on a tap.
 */
#include "app/timeline/SpiderSingleImageCell.h"

#include "common/KVFileUtility.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void SpiderSingleImageCell::resetUI() {
    if (!mBackgroudView) buildSingleCard(true);
    else clearPictureCard();
}

void SpiderSingleImageCell::launchWithSpiderRecord(const SpiderRecordPtr& record) {
    forgetPendingWork();
    mSpiderRecord = record;
    mBatchRecord.reset();
    layoutSingleCard();
    const auto files = record && record->mTaskInfo ? record->mTaskInfo->files() : std::vector<LwFileInfoPtr>{};
    if (!files.empty()) {
        mTypeLabel->setText(files.front()->mName);
        loadLanFirstFileThumbnail();
        // Set on every binding, in both branches, because clearPictureCard does not touch the mark
        // and a reused row would keep the last file's state.
        mPlayTagView->setHidden(!KVFileUtility::isVedioFile(files.front()->mName));
    } else {
        mPlayTagView->setHidden(true);
    }
    showSelectionMark();
    loadLanAvatar();
    loadLanBadge();
}

void SpiderSingleImageCell::onTap() {
    postTapNotification();
    if (mIsEditMode) {
        toggleSelection();
        return;
    }
    if (!mSpiderRecord || !mSpiderRecord->mTaskInfo) return;
    const auto files = mSpiderRecord->mTaskInfo->files();
    if (files.empty()) return;
    openLocalFile(files.front()->mName, files.front()->mLocalPath);
}
