/*
 * Lays out four tiles in a row and mirrors the state of the four items on them. The tiles are made
 * once in makeUI, while the slots may be refilled at any time; updateCellInfo then has to run to
 * link the new items and redraw their marks.
 */
#include "app/cloud/CloudAblumCell.h"

#include "app/base/DottedLine.h"

CloudAblumCell::CloudAblumCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

// The items are shared and can outlive the cell, so their links to its tiles are cut here.
CloudAblumCell::~CloudAblumCell() {
    for (auto* slot : slots())
        if (*slot) (*slot)->delegate.reset();
}

std::shared_ptr<CloudAblumCell> CloudAblumCell::initWithStyle(ui::TableViewCellStyle style,
                                                              const std::string& reuseIdentifier, int32_t model) {
    auto cell = ui::make<CloudAblumCell>(style, reuseIdentifier);
    // The model has to be set before makeUI, which hands it to each tile.
    cell->mViewControlerModel = model;
    cell->makeUI();
    return cell;
}

void CloudAblumCell::makeUI() {
    setFrame(ui::Rect(0, 0, 320, kRowHeight));
    auto background = ui::View::create(ui::Rect(6, 0, 308, kRowHeight));
    background->setBackgroundColor(ui::Color::whiteColor());
    contentView()->addSubview(background);
    // The tiles step by 77, their width of 76 plus one point for the line: the first ends at 82.5,
    // the line stands at 83 and the next tile starts at 83.5.
    const double xs[4] = {6.5, 83.5, 160.5, 237.5};
    std::shared_ptr<UIImageAdditionCloud>* views[4] = {&mfirstImagView, &msecondImagView, &mthirdImagView, &mfouthImagView};
    auto items = slots();
    for (int i = 0; i < 4; ++i) {
        *views[i] = UIImageAdditionCloud::initWithFrame(ui::Rect(xs[i], 0, 76, 76), *items[i], mViewControlerModel);
        contentView()->addSubview(*views[i]);
    }
    for (double x : {83.0, 160.0, 237.0}) contentView()->addSubview(DottedLine::initWithFrame(ui::Rect(x, 3, 1, 73), 1));
    mDottedLine = DottedLine::initWithFrame(ui::Rect(6, 75.5, 308, 1));
    mDottedLine->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(mDottedLine);
}

void CloudAblumCell::updateCellInfo() {
    auto views = tiles();
    auto items = slots();
    // A reused row still shows the marks of its former items, so they are cleared first, also on
    // tiles whose slot is now empty.
    for (int i = 0; i < 4; ++i) {
        views[i]->hideSelectedImage();
        views[i]->hideProgressView();
        views[i]->hideSyncImage();
        if (*items[i]) (*items[i])->delegate.reset();
    }
    for (int i = 0; i < 4; ++i) {
        const auto& item = *items[i];
        const auto& tile = views[i];
        if (!item) continue;
        item->delegate = tile;
        // In model 0 the first match wins: an uploading item shows its progress even when
        // mFileStatus is 1, and a failed one with mFileStatus 1 shows as selected. In other models
        // only mFileStatus counts.
        if (mViewControlerModel == 0) {
            if (item->mStatus == CloudFileItem::kStatusUploading) {
                tile->showProgressView();
            } else if (item->mStatus == CloudFileItem::kStatusSynced) {
                tile->showSyncImage();
            } else if (item->mStatus == CloudFileItem::kStatusWaiting || item->mFileStatus == 1) {
                tile->showSelectedImage();
                tile->hideSyncImage();
            } else if (item->mStatus == CloudFileItem::kStatusFailed) {
                tile->showFailedView();
            }
        } else if (item->mFileStatus == 1) {
            tile->showSelectedImage();
            tile->hideSyncImage();
        }
    }
}
