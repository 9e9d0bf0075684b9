/*
 * Shows the first file of a LAN task on a card built once by resetUI, and opens that file from its
 * local path when tapped outside edit mode.
 */
#include "app/timeline/SpiderRegularFileCell.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void SpiderRegularFileCell::resetUI() {
    if (mBackgroudView) {
        clearTextCard();
        return;
    }
    buildTextCard(ui::Rect(18, 12, 284, 63), "regular_file_bg.png");
    buildFileNameRow("doc.png");
    addTap();
    mTransferTagView = ui::ImageView::create(ui::Rect(37, 12, 88, 47));
    mBackgroudView->addSubview(mTransferTagView);
}

void SpiderRegularFileCell::launchWithSpiderRecord(const SpiderRecordPtr& record) {
    forgetPendingWork();
    mSpiderRecord = record;
    // The two records exclude each other: postTapNotification picks what to post by which is set,
    // and a late cloud avatar is dropped while mBatchRecord is null.
    mBatchRecord.reset();
    const auto files = record && record->mTaskInfo ? record->mTaskInfo->files() : std::vector<LwFileInfoPtr>{};
    if (!files.empty()) mContentLabel->setText(files.front()->mName);
    loadLanAvatar();
    loadLanBadge();
    showSelectionMark();
}

void SpiderRegularFileCell::onTap() {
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
