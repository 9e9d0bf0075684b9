/*
 * Builds the row's four fixed tiles and links each shown photo to its tile through the photo's
 * delegate. makeUI must run before updateCellInfo, which expects all four tiles to exist. For a
 * reused row the order is clearEntries, then new mFileInfos, then updateCellInfo, which sets the
 * links and overlays again.
 */
#include "app/model/LocalBackupCell.h"

#include "app/base/DottedLine.h"
#include "app/model/UIImageViewAdditions.h"

// The photo items are shared with the reader's groups and can outlive the row, so their links to
// its tiles are cut here.
LocalBackupCell::~LocalBackupCell() {
    for (auto& e : mFileInfos)
        if (e && e->mFileItem) e->mFileItem->delegate.reset();
}

void LocalBackupCell::makeUI() {
    auto band = ui::View::create(ui::Rect(6, 0, 308, 77));
    band->setBackgroundColor(ui::Color::whiteColor());
    band->setUserInteractionEnabled(false);
    contentView()->addSubview(band);
    // Tiles start 77 points apart, 76 for the picture and 1 for the dashed line: the second tile
    // starts at 83.5 and its line at 83.
    static constexpr double kTileX[kTiles] = {6.5, 83.5, 160.5, 237.5};
    for (int i = 0; i < kTiles; ++i) {
        // The tile takes the mode at this point, so mViewControlerModel has to be set before
        // makeUI is called.
        mTiles[size_t(i)] = UIImageViewAdditions::initWithFrame(ui::Rect(kTileX[i], 0, 76, 76), nullptr,
                                                               mViewControlerModel);
        contentView()->addSubview(mTiles[size_t(i)]);
        if (i > 0) {
            auto line = DottedLine::initWithFrame(ui::Rect(kTileX[i] - 0.5, 3, 1, 73), 1);
            line->setUserInteractionEnabled(false);
            contentView()->addSubview(line);
        }
    }
    mDottedLine = DottedLine::initWithFrame(ui::Rect(6, 75.5, 308, 1), 0);
    mDottedLine->setUserInteractionEnabled(false);
    contentView()->addSubview(mDottedLine);
}

void LocalBackupCell::clearEntries() {
    for (size_t i = 0; i < kTiles; ++i) {
        if (mFileInfos[i] && mFileInfos[i]->mFileItem) mFileInfos[i]->mFileItem->delegate.reset();
        mFileInfos[i].reset();
        if (mTiles[i]) {
            mTiles[i]->setEntry(nullptr);
            // Tag 0 undoes the take-photo tag that a grid may have put on the first tile, so a
            // reused row does not keep it.
            mTiles[i]->mImageView->setTag(0);
        }
    }
}

void LocalBackupCell::updateCellInfo() {
    for (auto& tile : mTiles) {
        tile->hideSelectedImage();
        tile->hideProgressView();
        tile->hideSyncImage();
    }
    for (auto& e : mFileInfos)
        if (e && e->mFileItem) e->mFileItem->delegate.reset();
    for (size_t i = 0; i < kTiles; ++i) {
        const auto& entry = mFileInfos[i];
        auto& tile = mTiles[i];
        if (!entry) continue;
        if (entry->mFileItem) entry->mFileItem->delegate = tile;
        if (mViewControlerModel != 0) {
            if (entry->mFileStatus == 1) tile->showSelectedImage();
            continue;
        }
        const int32_t status = entry->mFileItem ? entry->mFileItem->mStatus : FileItem::kNormal;
        if (status == FileItem::kUploading) {
            tile->showProgressView();
        } else if (status == FileItem::kUploaded) {
            tile->showSyncImage();
        } else if (status == FileItem::kWaitingToUpload ||
                   ((status == FileItem::kNormal || status == FileItem::kUploadFailed) && entry->mFileStatus == 1)) {
            // A mark wins over an earlier failure: kUploadFailed with mark 1 ends here, while with
            // mark 0 it goes on to the failed view.
            tile->showSelectedImage();
            tile->hideSyncImage();
        } else if (status == FileItem::kUploadFailed) {
            tile->showFailedView();
        }
    }
}
