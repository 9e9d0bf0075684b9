/*
 * Fills a card that is built once and only cleared when the row is reused, so resetUI must run
 * before launchWithBatchRecord, which writes to the label made there.
 */
#include "app/timeline/RecordCell.h"

#include "platform/foundation/FileManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void RecordCell::resetUI() {
    if (mBackgroudView) {
        clearTextCard();
        return;
    }
    buildTextCard(ui::Rect(18, 12, 284, 63), "audio_bg.png");
    addTap();
    buildFileNameRow("audio_record.png");
}

void RecordCell::launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) {
    forgetPendingWork();
    mBatchRecord = record;
    mSpiderRecord.reset();
    auto audio = std::dynamic_pointer_cast<cloud::AudioBatchRecord>(record);
    mContentLabel->setText(audio ? core::files::lastPathComponent(audio->mPath) : std::string());
    loadCloudAvatar();
    showSelectionMark();
}

void RecordCell::onTap() {
    postTapNotification();
    if (mIsEditMode) {
        toggleSelection();
        return;
    }
    auto audio = std::dynamic_pointer_cast<cloud::AudioBatchRecord>(mBatchRecord);
    // A record of another kind, or an audio record with an empty path, leaves the tap with its
    // notification alone.
    if (!audio || audio->mPath.empty()) return;
    openCloudFile(audio->mPath, audio->mUrl);
}
