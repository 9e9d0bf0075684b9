/*
 * Fills a reusable row from localPath and keeps its mark in step with the page's selection.
 * localPath has to be set before configureCellWithIndex, which places the details, asks
 * updataCellThumb for a picture and falls back to an icon when it gets none. A missing video
 * thumbnail is queued under the row number, and getVideoThumbnailOperationCompleted later loads
 * the finished file in place of the icon. setIsSelected carries the selection back to the owning
 * page.
 */
#include "app/viewers/LocalFileTableViewCell.h"

#include "app/base/DottedLine.h"
#include "app/model/FileConsumer.h"
#include "common/KVFileUtility.h"
#include "common/kv_common.h"
#include "lan/util/LwFileManager.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

// Null means there is no picture to show: updataCellThumb then reports false, and
// getVideoThumbnailOperationCompleted leaves the current image alone.
std::shared_ptr<const gfx::Picture> decodedThumb(const std::string& path) {
    if (!core::files::isRegularFile(path)) return nullptr;
    return gfx::Picture::fromFile(path);
}

}  // namespace

std::shared_ptr<LocalFileTableViewCell> LocalFileTableViewCell::initWithReuseIdentifier(
    const std::string& reuseIdentifier, const std::weak_ptr<LocalFileBaseViewController>& owner) {
    auto cell = ui::make<LocalFileTableViewCell>(reuseIdentifier);
    // Holds only until the first configureCellWithIndex, which sets None.
    cell->selectionStyle = ui::CellSelectionStyle::Blue;
    cell->_ownerController = owner;
    cell->initializeUI();
    return cell;
}

LocalFileTableViewCell::~LocalFileTableViewCell() {
    if (_operationQueue) {
        // Delegates are dropped before the cancel, so that an operation ending meanwhile finds no
        // cell to report to.
        for (const auto& op : _operationQueue->operations()) {
            if (auto v = std::dynamic_pointer_cast<GetVideoThumbnailOperation>(op)) v->mDelegate.reset();
        }
        _operationQueue->cancelAllOperations();
        _operationQueue.reset();
    }
}

void LocalFileTableViewCell::initializeUI() {
    setFrame({0, 0, 306, kRowHeight});
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());
    auto background = ui::ImageView::create({0, 0, 306, kRowHeight});
    background->setImageNamed("local_content_background.png");
    setBackgroundView(background);

    _detailView = ui::View::create({0, 0, 260, 60});
    _detailView->setBackgroundColor(ui::Color::clear());
    _imgView = ui::ImageView::create({4, 4, 72, 54});
    _imgView->setContentMode(ui::ContentMode::AspectFit);
    _detailView->addSubview(_imgView);
    auto label = [&](ui::Rect frame, const std::string& text, double size) {
        auto l = ui::Label::create(frame);
        l->setText(text);
        l->setFont(ui::Font::system(size));
        l->setTextColor(ui::Color::black());
        l->setBackgroundColor(ui::Color::clear());
        _detailView->addSubview(l);
        return l;
    };
    _nameLabel = label({90, 5, 180, 25}, "name", 14);
    _sizeLabel = label({90, 30, 180, 25}, "size", 11);
    contentView()->addSubview(_detailView);

    // Not added to a parent here: configureCellWithIndex puts it on _imgView for videos only. It
    // ends at 69 by 51, inside the lower right corner of the 72 by 54 thumbnail.
    _videoPlayImageView = ui::ImageView::create({53, 35, 16, 16});
    _videoPlayImageView->setImageNamed("local_video_play");

    _selectButton = ui::Button::create({10, 17, 27, 27});
    _selectButton->setImageNamed("edit_button_normal", ui::Normal);
    _selectButton->setImageNamed("edit_button_select", ui::Selected);
    _selectButton->setSelected(false);
    _selectButton->setUserInteractionEnabled(false);
    contentView()->addSubview(_selectButton);

    // Fills the last point of the 61-point row, just below the 60-point details.
    auto line = DottedLine::initWithFrame({0, 60, 306, 1}, 0);
    line->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(line);
}

void LocalFileTableViewCell::configureCellWithIndex(int32_t index, bool editMode, bool selected, bool animation) {
    selectionStyle = ui::CellSelectionStyle::None;
    // Shifted by 45, the thumbnail starts at 49 and clears the selection mark, which ends at 37.
    const ui::Rect detail{editMode ? kEditShift : 0, 0, 190, 60};
    if (animation) {
        ui::Animation::begin(editMode ? "LocalFileTableViewCell_EditMode" : "LocalFileTableViewCell_NormalMode");
        ui::Animation::setDuration(0.2);
        _detailView->setFrame(detail);
        ui::Animation::commit();
    } else {
        _detailView->setFrame(detail);
    }
    _selectButton->setHidden(!editMode);

    // Must precede the two calls that read it: updataCellThumb uses it as the task id, and
    // setIsSelected as the page's entry number.
    _index = index;
    if (!updataCellThumb(0)) _imgView->setImageNamed(getDefaultImageWithLocalPath(localPath));
    // Added or removed on every call, because a reused cell may have shown another kind of file
    // before.
    if (KVFileUtility::isVedioFile(localPath)) _imgView->addSubview(_videoPlayImageView);
    else _videoPlayImageView->removeFromSuperview();

    _nameLabel->setText(core::files::lastPathComponent(localPath));
    // Anything below 1 counts as 0; cast directly, -1 would become 18446744073709551615.
    const int64_t size = core::files::fileSize(localPath);
    _sizeLabel->setText(kv_common::formatFileSizeToString(size > 0 ? uint64_t(size) : 0).value_or(""));
    setIsSelected(selected);
}

// Returns true only when a thumbnail was put into _imgView. If the file is missing, it requests
// one and still returns false, so the caller shows the icon for now. An attempt above 1 stops the
// request for pictures but not for videos.
bool LocalFileTableViewCell::updataCellThumb(int32_t attempt) {
    if (localPath.empty()) return false;
    LwFileManager files;
    const auto thumbPath = files.getThumbPathForFullPath(localPath);
    if (!thumbPath) return false;
    if (!core::files::isRegularFile(*thumbPath)) {
        if (FileConsumer::isSupportedImageFormats(localPath)) {
            if (attempt <= 1) ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPath(localPath, *thumbPath);
        } else if (FileConsumer::isSupportedVideoFormats(localPath)) {
            if (!_operationQueue) _operationQueue = std::make_unique<core::OperationQueue>();
            auto op = std::make_shared<GetVideoThumbnailOperation>(localPath, *thumbPath);
            op->mTaskId = uint32_t(_index);
            // Shares ownership with the cell while pointing at its delegate base, which lies at
            // another address than the cell's first base.
            op->mDelegate = std::shared_ptr<GetVideoThumbnailOperationDelegate>(
                std::static_pointer_cast<LocalFileTableViewCell>(shared_from_this()),
                static_cast<GetVideoThumbnailOperationDelegate*>(this));
            _operationQueue->addOperation(op);
        }
        return false;
    }
    if (!FileConsumer::isSupportedImageFormats(localPath) && !FileConsumer::isSupportedVideoFormats(localPath)) return false;
    auto thumb = decodedThumb(*thumbPath);
    if (!thumb) return false;
    _imgView->setImage(thumb);
    return true;
}

// The first matching kind wins, so the order of the tests decides for a path that fits several.
std::string LocalFileTableViewCell::getDefaultImageWithLocalPath(const std::string& path) {
    if (KVFileUtility::isImageFile(path)) return "icon_picture.png";
    if (KVFileUtility::isVedioFile(path)) return "icon_video.png";
    if (KVFileUtility::isAudioFile(path)) return "icon_music.png";
    if (KVFileUtility::isDocumentFile(path)) return "icon_document.png";
    if (KVFileUtility::isArchiveFile(path)) return "icon_rar.png";
    return "icon_unknow.png";
}

void LocalFileTableViewCell::getVideoThumbnailOperationCompleted(uint32_t taskId, const std::string& videoPath) {
    // The sign is tested first because an index of -1 casts to 4294967295 and could match a task
    // queued with that same cast.
    if (_index < 0 || taskId != uint32_t(_index) || _ownerController.expired()) return;
    LwFileManager files;
    const auto thumbPath = files.getThumbPathForFullPath(videoPath);
    if (!thumbPath) return;
    if (auto thumb = decodedThumb(*thumbPath)) _imgView->setImage(thumb);
}

void LocalFileTableViewCell::setSelectStatus(bool selected) { _selectButton->setSelected(selected); }

// The page's flag is written under _index, so that must already be the row's number. Once the page
// is gone, only the mark changes.
void LocalFileTableViewCell::setIsSelected(bool selected) {
    setSelectStatus(selected);
    if (auto page = _ownerController.lock()) page->updateIsSelected(selected, _index);
}
