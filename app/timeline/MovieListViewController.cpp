/*
 * Feeds movie rows from the one source chosen by the factory method: a batch record or a spider
 * record. fileRow reuses or creates a cell, resets it and binds the file at the index.
 */
#include "app/timeline/MovieListViewController.h"

#include "app/timeline/MovieShowCell.h"
#include "cloud/protocol/model/BatchDetail.h"

std::shared_ptr<MovieListViewController> MovieListViewController::initWithBatchRecord(
    const std::shared_ptr<cloud::BatchRecord>& record) {
    auto c = ui::makeController<MovieListViewController>();
    c->mBatchRecord = record;
    return c;
}

std::shared_ptr<MovieListViewController> MovieListViewController::initWithSpiderRecord(const SpiderRecordPtr& record) {
    auto c = ui::makeController<MovieListViewController>();
    c->mSpiderRecord = record;
    return c;
}

std::shared_ptr<ui::TableViewCell> MovieListViewController::fileRow(ui::TableView& tv, size_t index) {
    auto cell = std::dynamic_pointer_cast<MovieShowCell>(tv.dequeueReusableCell(kRowIdentifier));
    if (!cell) cell = MovieShowCell::initWithStyle(ui::TableViewCellStyle::Default, kRowIdentifier);
    // Set before binding, because launchWithFileInfo may add a thumbnail job to this queue
    // straight away.
    cell->setThumbQueue(mThumbQueue);
    cell->resetUI();
    // A spider record settles the source alone: if its task info is missing or the index is past
    // the end, the row stays blank and the batch detail is not tried.
    if (mSpiderRecord) {
        if (mSpiderRecord->mTaskInfo && index < mSpiderRecord->mTaskInfo->mFileInfoList.size())
            cell->launchWithFileInfo(mSpiderRecord->mTaskInfo->mFileInfoList[index]);
    } else if (mBatchDetail && index < mBatchDetail->mFileArray.size()) {
        cell->launchWithFileRecord(mBatchDetail->mFileArray[index]);
    }
    return cell;
}
