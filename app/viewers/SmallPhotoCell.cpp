/*
 * Draws one grid tile and turns taps on it into calls on the grid. The tile stores only its index
 * and asks its owner for the path and the selection, so a reused tile needs setIndex and then
 * configureCellWithSelectedStatus to show the right picture. A missing thumbnail is requested and
 * looked for again by delayed calls on the main run loop, with an icon in its place meanwhile.
 */
#include "app/viewers/SmallPhotoCell.h"

#include "app/viewers/SmallPhotoCellDelegate.h"
#include "common/KVFileUtility.h"
#include "lan/util/LwFileManager.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/GestureRecognizer.h"

ui::Rect SmallPhotoCell::frameAtIndex(int i) {
    // Fills row by row: index 5 is column 1 of row 1, so its corner is at (76, 76).
    return ui::Rect((i % kColumns) * kSide, (i / kColumns) * kSide, kSide, kSide);
}

std::shared_ptr<SmallPhotoCell> SmallPhotoCell::initWithIndex(int i, const std::shared_ptr<SmallPhotoCellDelegate>& owner) {
    auto cell = ui::make<SmallPhotoCell>(frameAtIndex(i));
    cell->index = i;
    cell->_ownerController = owner;
    cell->setBackgroundColor(ui::Color::clear());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(cell, &SmallPhotoCell::onTap);
    cell->addGestureRecognizer(tap);
    return cell;
}

// Retries are posted under this pointer as their key, so a dying tile takes its pending one along.
SmallPhotoCell::~SmallPhotoCell() { core::RunLoop::main().cancel(this); }

// Only moves the tile; the old picture and tick stay until configureCellWithSelectedStatus runs.
void SmallPhotoCell::setIndex(int i) {
    index = i;
    setFrame(frameAtIndex(i));
}

void SmallPhotoCell::configureCellWithSelectedStatus(bool selected) {
    if (!_imgView) {
        _imgView = ui::ImageView::create(ui::Rect(3, 3, 70, 70));
        _imgView->setClipsToBounds(true);
        addSubview(_imgView);
    }
    // A retry still pending belongs to the path this tile showed before.
    core::RunLoop::main().cancel(this);
    // The icon is set only when no thumbnail could be shown at once; a later retry that finds one
    // replaces it.
    if (!updataCellThumb(0)) _imgView->setImageNamed(getDefaultImageWithLocalPath(
        _ownerController.lock() ? _ownerController.lock()->getLocalPathAtIndex(index) : std::nullopt));
    if (selected) showSelectImage();
    else hideSelectImage();
}

bool SmallPhotoCell::updataCellThumb(int attempt) {
    auto owner = _ownerController.lock();
    const auto path = owner ? owner->getLocalPathAtIndex(index) : std::nullopt;
    if (!path || path->empty()) return false;
    const auto thumbPath = LwFileManager::manager()->getThumbPathForFullPath(*path);
    if (!thumbPath) return false;
    if (LwFileManager::isFileExist(*thumbPath)) {
        // A thumbnail that does not decode (yet) leaves the tile to its icon; nothing is asked
        // again for a file that is there.
        auto picture = gfx::Picture::fromFile(*thumbPath);
        if (picture) _imgView->setImage(picture);
        return picture != nullptr;
    }
    // Attempts 0 to 3 each ask the maker and post the next look; attempt 4 only checks for the
    // file, about 0.4 s after the first.
    if (attempt > kLastThumbAttempt) return false;
    ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPath(*path, *thumbPath);
    ++thumbRequestsForTesting;
    // The weak pointer keeps a waiting retry from holding the tile alive.
    std::weak_ptr<SmallPhotoCell> weak = std::static_pointer_cast<SmallPhotoCell>(shared_from_this());
    core::RunLoop::main().postDelayed(kThumbRetrySeconds, this, [weak, attempt] {
        if (auto c = weak.lock()) c->updataCellThumb(attempt + 1);
    });
    return false;
}

std::string SmallPhotoCell::getDefaultImageWithLocalPath(const std::optional<std::string>& path) {
    // No path counts as type 0 and gets the unknown icon.
    switch (path ? KVFileUtility::detectFileType(*path) : 0) {
        case 1:  // png
        case 2:  // jpg
        case 4:  // bmp
        case 5:  // jpeg
            return "icon_picture.png";
        default:
            return "icon_unknow.png";
    }
}

void SmallPhotoCell::showSelectImage() {
    if (!_tipView) {
        _tipView = ui::ImageView::create(ui::Rect(51, 51, 25, 25));
        _tipView->setImageNamed("local_picture_tick.png");
    }
    if (!_selectBgImageView) {
        _selectBgImageView = ui::ImageView::create(ui::Rect(0, 0, 76, 76));
        _selectBgImageView->setImageNamed("local_image_select.png");
    }
    if (_imgView && _tipView->superview() != _imgView) _imgView->addSubview(_tipView);
    // Inserted at the bottom, the 76-point background shows only as a 3-point rim around the
    // 70-point picture.
    if (_selectBgImageView->superview().get() != this) insertSubview(_selectBgImageView, 0);
}

void SmallPhotoCell::hideSelectImage() {
    if (_tipView) _tipView->removeFromSuperview();
    if (_selectBgImageView) _selectBgImageView->removeFromSuperview();
}

void SmallPhotoCell::onTap() {
    auto owner = _ownerController.lock();
    if (!owner) return;
    if (!owner->isEditMode()) {
        owner->noteSlideToIndex(index);
        return;
    }
    // The tick changes only after the grid accepts the change, so a refused tap leaves the tile as
    // it was.
    if (owner->isSelectedAtIndex(index)) {
        if (owner->tryToSetSelect(false, index)) hideSelectImage();
    } else if (owner->tryToSetSelect(true, index)) {
        showSelectImage();
    }
}
