/*
 * Shows the first file of a cloud batch by name on a card that resetUI builds once and later only
 * clears, and hands the same file to openCloudFile when tapped outside edit mode.
 */
#include "app/timeline/RegularFileCell.h"

#include "platform/foundation/FileManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void RegularFileCell::resetUI() {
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

void RegularFileCell::launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) {
    forgetPendingWork();
    mBatchRecord = record;
    mSpiderRecord.reset();
    auto first = firstFileRecord();
    mContentLabel->setText(first ? core::files::lastPathComponent(first->mPath) : std::string());
    loadCloudAvatar();
    showSelectionMark();
}

void RegularFileCell::onTap() {
    postTapNotification();
    if (mIsEditMode) {
        toggleSelection();
        return;
    }
    auto first = firstFileRecord();
    // firstFileRecord answers nullptr for a batch with no files, which the row shows with an empty
    // name.
    if (!first || first->mPath.empty()) return;
    openCloudFile(first->mPath, first->mURL);
}
