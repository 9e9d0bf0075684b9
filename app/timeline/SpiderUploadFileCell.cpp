/*
 * Shows a LAN task as a stacked card with its file count, and on a tap outside edit mode looks
 * through all the file names to choose one screen for the whole task.
 */
#include "app/timeline/SpiderUploadFileCell.h"

#include "app/timeline/TimeLinePages.h"
#include "common/KVFileUtility.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void SpiderUploadFileCell::resetUI() {
    if (!mBackgroudView) buildMultiFileCard(true);
    else clearPictureCard();
}

void SpiderUploadFileCell::launchWithSpiderRecord(const SpiderRecordPtr& record) {
    forgetPendingWork();
    mSpiderRecord = record;
    mBatchRecord.reset();
    layoutMultiFileCard(true);
    const auto files = record && record->mTaskInfo ? record->mTaskInfo->files() : std::vector<LwFileInfoPtr>{};
    // A null record or task counts as no files and shows 0个文件.
    mTypeLabel->setText(std::to_string(files.size()) + "个文件");
    if (!files.empty()) {
        loadLanFirstFileThumbnail();
        mPlayTagView->setHidden(!KVFileUtility::isVedioFile(files.front()->mName));
    } else {
        mPlayTagView->setHidden(true);
    }
    showSelectionMark();
    loadLanAvatar();
    loadLanBadge();
}

void SpiderUploadFileCell::onTap() {
    postTapNotification();
    if (mIsEditMode) {
        toggleSelection();
        return;
    }
    if (!mSpiderRecord || !mSpiderRecord->mTaskInfo) return;
    const auto files = mSpiderRecord->mTaskInfo->files();
    // Needed before the loop: both flags start true, so an empty task would pass as all pictures
    // and paths.front() would read from an empty vector.
    if (files.empty()) return;
    std::vector<std::string> paths;
    bool allPictures = true;
    bool allVideos = true;
    for (const auto& f : files) {
        paths.push_back(f->mLocalPath);
        allPictures = allPictures && KVFileUtility::isImageFile(f->mName);
        allVideos = allVideos && KVFileUtility::isVedioFile(f->mName);
    }
    // One picture and one video clear both flags, so a mixed task goes to the file list.
    if (allPictures) pushScreen(TimeLinePages::photoViewerWithLocalPathList(paths, paths.front()));
    else if (allVideos) pushScreen(TimeLinePages::movieListWithSpiderRecord(mSpiderRecord));
    else pushScreen(TimeLinePages::fileListWithSpiderRecord(mSpiderRecord));
}
