/*
 * Draws one picture tile and handles its taps. The page gives it an index and a path and then
 * calls makeUIWithEditMode, which tries the thumbnail file through updataCellThumb and falls back
 * to a placeholder. The tile keeps no selection flag: onTap reads the state from the page's
 * selectedArray, changes the marks and reports the new state back through setIsSelected.
 */
#include "app/viewers/LocalPictureCell.h"

#include "app/base/KQUIManager.h"
#include "app/model/FileConsumer.h"
#include "common/KVFileUtility.h"
#include "lan/util/LwFileManager.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {
// With the inset on both sides this makes up the tile: 4 + 68 + 4 = 76.
constexpr double kThumbSide = 68;
constexpr double kInset = 4;
}  // namespace

ui::Rect LocalPictureCell::frameAtIndex(int32_t index) {
    // Four tiles to a row, with whole-number division giving the row: index 6 is column 2 of row
    // 1, at x = 152, y = 76.
    return {double(index % 4) * kSide, double(index / 4) * kSide, kSide, kSide};
}

std::shared_ptr<LocalPictureCell> LocalPictureCell::initWithIndex(int32_t index,
                                                                  const std::weak_ptr<LocalFileBaseViewController>& owner) {
    auto cell = ui::make<LocalPictureCell>(frameAtIndex(index));
    cell->_index = index;
    cell->_ownerController = owner;
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(cell, &LocalPictureCell::onTap);
    cell->addGestureRecognizer(tap);
    return cell;
}

void LocalPictureCell::setIndex(int32_t index) {
    // Only the place changes here; a reused tile keeps its old path and marks until the page sets
    // the path and calls makeUIWithEditMode.
    _index = index;
    setFrame(frameAtIndex(index));
}

void LocalPictureCell::makeUIWithEditMode(bool edit, bool selected) {
    if (!_imgView) {
        _imgView = ui::ImageView::create({kInset, kInset, kThumbSide, kThumbSide});
        addSubview(_imgView);
    }
    if (!updataCellThumb(0)) {
        // A reused tile may still have the narrow or flat frame of its last thumbnail, so the
        // square is restored for the placeholder.
        _imgView->setFrame({kInset, kInset, kThumbSide, kThumbSide});
        _imgView->setImageNamed(getDefaultImageWithLocalPath(localPath));
    }
    if (edit && selected) showSelectImage();
    else hideSelectImage();
}

bool LocalPictureCell::updataCellThumb(int32_t attempt) {
    if (localPath.empty()) return false;
    LwFileManager files;
    const auto thumbPath = files.getThumbPathForFullPath(localPath);
    if (!thumbPath) return false;
    if (!core::files::isRegularFile(*thumbPath)) {
        // Even after asking for the thumbnail this call returns false, so the picture shows on a
        // later draw.
        if (attempt <= 1) ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPath(localPath, *thumbPath);
        return false;
    }
    auto thumb = gfx::Picture::fromFile(*thumbPath);
    if (!thumb || thumb->size().width <= 0 || thumb->size().height <= 0) return true;
    // The longer side gets 68 and the other is scaled and centred. A thumbnail 60 x 120 has q = 2
    // and gets {21, 4, 34, 68}; one of 120 x 60 has q = 0.5 and gets {4, 21, 68, 34}.
    const double q = thumb->size().height / thumb->size().width;
    if (q > 1) _imgView->setFrame({(kSide - kThumbSide / q) / 2, kInset, kThumbSide / q, kThumbSide});
    else _imgView->setFrame({kInset, (kSide - kThumbSide * q) / 2, kThumbSide, kThumbSide * q});
    _imgView->setImage(thumb);
    return true;
}

std::string LocalPictureCell::getDefaultImageWithLocalPath(const std::string& path) {
    const int type = KVFileUtility::detectFileType(path);
    return (type == 1 || type == 2 || type == 4 || type == 5) ? "icon_picture.png" : "icon_unknow.png";
}

void LocalPictureCell::showSelectImage() {
    if (!_tipView) {
        // 51 + 25 = 76, so the tick sits in the bottom right corner.
        _tipView = ui::ImageView::create({51, 51, 25, 25});
        _tipView->setImageNamed("local_picture_tick");
        addSubview(_tipView);
    }
    if (!_selectBgImageView) {
        _selectBgImageView = ui::ImageView::create({0, 0, kSide, kSide});
        _selectBgImageView->setImageNamed("local_image_select");
        // Placed behind the picture, so it shows around the thumbnail.
        insertSubview(_selectBgImageView, 0);
    }
    bringSubviewToFront(_tipView);
    _tipView->setHidden(false);
    _selectBgImageView->setHidden(false);
}

void LocalPictureCell::hideSelectImage() {
    // The marks are hidden, not removed, so a reused tile can show them again without making new
    // views.
    if (_tipView) _tipView->setHidden(true);
    if (_selectBgImageView) _selectBgImageView->setHidden(true);
}

void LocalPictureCell::onTap() {
    auto page = _ownerController.lock();
    if (!page) return;
    if (!page->isEditMode && !page->isTransMode) {
        auto viewer = FileConsumer::fileConsumerWithFileName("", localPath, page->localFileItemArray);
        auto nav = KQUIManager::mainNavigationController();
        if (viewer && nav) nav->pushViewController(viewer, true);
        return;
    }
    // An index outside selectedArray counts as not selected, so the tap then selects.
    const bool selected = _index >= 0 && size_t(_index) < page->selectedArray.size() && page->selectedArray[size_t(_index)];
    if (selected) hideSelectImage();
    else showSelectImage();
    setIsSelected(!selected);
}

void LocalPictureCell::setIsSelected(bool selected) {
    if (auto page = _ownerController.lock()) page->updateIsSelected(selected, _index);
}
