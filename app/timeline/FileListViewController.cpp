/*
 * Supplies the name-row form of the batch list: a factory stores one source before the view loads,
 * and the base table code then calls fileRow for each index below fileCount.
 */
#include "app/timeline/FileListViewController.h"

#include "app/timeline/FileShowCell.h"
#include "cloud/protocol/model/BatchDetail.h"

std::shared_ptr<FileListViewController> FileListViewController::initWithBatchRecord(
    const std::shared_ptr<cloud::BatchRecord>& record) {
    auto c = ui::makeController<FileListViewController>();
    c->mBatchRecord = record;
    return c;
}

std::shared_ptr<FileListViewController> FileListViewController::initWithSpiderRecord(const SpiderRecordPtr& record) {
    auto c = ui::makeController<FileListViewController>();
    c->mSpiderRecord = record;
    return c;
}

std::shared_ptr<ui::TableViewCell> FileListViewController::fileRow(ui::TableView& tv, size_t index) {
    auto cell = std::dynamic_pointer_cast<FileShowCell>(tv.dequeueReusableCell(kRowIdentifier));
    if (!cell) cell = FileShowCell::initWithStyle(ui::TableViewCellStyle::Default, kRowIdentifier);
    // A dequeued cell may still show its previous file, so it is reset before binding. If the
    // index is past the end of the source, the cell is returned in this reset state instead of
    // reading outside the list.
    cell->resetUI();
    if (mSpiderRecord) {
        if (mSpiderRecord->mTaskInfo && index < mSpiderRecord->mTaskInfo->mFileInfoList.size())
            cell->launchWithFileInfo(mSpiderRecord->mTaskInfo->mFileInfoList[index]);
    } else if (mBatchDetail && index < mBatchDetail->mFileArray.size()) {
        cell->launchWithFileRecord(mBatchDetail->mFileArray[index]);
    }
    return cell;
}
