/*
 * Shows the phone's photos and the videos received on disk as one tickable grid, then sends the
 * ticked files to a device. Lists from the album reader pass through a delayed step that merges
 * them into a single group held in _imageGroupItem, and the tick state lives in the entries of
 * mFiltItemList, from which both the button count and the send list are read. Sending first shows
 * a cover while photos are written to files, then collects paths into localPathArray and branches
 * on nPageType: 0 opens a device picker, while 1 and 2 play a letter animation and route the files
 * when it ends. A camera picture or movie skips the cover and the letter. mAnimationRuning and the
 * cover view act as locks against a second send.
 */
#include "app/transfer/SelectPhotoToSendController.h"

#include <filesystem>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/model/ImagePickerNotes.h"
#include "app/model/KvFileManager.h"
#include "app/model/LocalBackupCell.h"
#include "app/model/PhotoExport.h"
#include "app/transfer/AlbumBackupCoverViewLiar.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/transfer/TransferHooks.h"
#include "app/transfer/TransferRelay.h"
#include "app/transfer/TransferSendDevListViewPlugController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "common/KVFileUtility.h"
#include "lan/LwSpider.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// Marks the play icon that cellForRow lays over a video tile, so that the next filling of the same
// cell can find it and take it off.
constexpr int kPlayMarkTag = 7;

bool libraryOrCameraAvailable() {
    using media::ImagePickerController;
    // Either source is enough; the photo library is asked about only when there is no camera.
    return ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera) ||
           ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::PhotoLibrary);
}

// Unlisted product codes give "Unknown" rather than an empty string, so the empty-kind test in
// send() never stops a page type 1 send.
std::string deviceKind(int32_t product) {
    switch (product) {
        case 26: return "Android";
        case 25: return "iPhone";
        case 24: return "PC";
        default: return "Unknown";
    }
}

}  // namespace

// The device may be null for page type 0, where send() lets the user pick one later; page types 1
// and 2 send nothing from send() without it.
std::shared_ptr<SelectPhotoToSendController> SelectPhotoToSendController::init(
    std::shared_ptr<LwDevice> device, int32_t pageType, std::shared_ptr<cloud::CkSupLiveUserPeer> cloudPeer) {
    auto picker = ui::makeController<SelectPhotoToSendController>();
    picker->curdev = std::move(device);
    picker->nPageType = pageType;
    picker->Ckpeer = std::move(cloudPeer);
    return picker;
}

void SelectPhotoToSendController::registerOpener() {
    // Callers reach this screen through the hook and see only a ui::ViewController, so they need
    // not include this class. Registering again just replaces the factory.
    TransferHooks::shared().makeSelectPhotoToSend = [](std::shared_ptr<LwDevice> device, int32_t pageType,
                                                       std::shared_ptr<cloud::CkSupLiveUserPeer> cloudPeer) {
        return std::static_pointer_cast<ui::ViewController>(init(std::move(device), pageType, std::move(cloudPeer)));
    };
}

// Everything that was registered under the raw this pointer is withdrawn here by the same pointer.
// selfPtr() can't be used at this point, because shared_from_this no longer works once the last
// owner is gone.
SelectPhotoToSendController::~SelectPhotoToSendController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(this);
    if (_operationQueue) _operationQueue->cancelAllOperations();
    if (auto reader = LocalAlbumManager::instance()) reader->removeObserver(this);
}

void SelectPhotoToSendController::loadView() {
    ResourceShowBaseController::loadView();
    // Set after the base call, so a mode the base may choose while loading does not win.
    mMode = 1;
}

void SelectPhotoToSendController::configTitleLayer() {
    setTitleLayerTitle("选择文件");
    // The y value centres the 37-point button in the title bar: a bar 44 high gives (44 - 37) / 2
    // = 3.5.
    _listBtn = ui::Button::create(ui::Rect(6, (titleLayerViewSize.height - 37) / 2, 50, 37));
    _listBtn->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    _listBtn->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    _listBtn->addTarget(selfPtr(), &SelectPhotoToSendController::backBtnTap, ui::TouchUpInside);
    titleLayerView->addSubview(_listBtn);
}

void SelectPhotoToSendController::configProgressView() {
    mProgressLabel = ui::Label::create(ui::Rect(0, 0, 200, 30));
    mProgressLabel->setFont(ui::Font::system(12));
    mProgressLabel->setTextColor(ui::Color::rgb255(87, 88, 88));
    mProgressLabel->setTextAlignment(ui::TextAlignment::Center);
    mProgressLabel->setBackgroundColor(ui::Color::clear());
    // Centred in the grid area above the bottom bar, not in the whole content layer, hence the
    // subtraction of kBottomHeight before halving.
    mProgressLabel->setCenter(ui::Point{contentLayerViewSize.width / 2, (contentLayerViewSize.height - kBottomHeight) / 2});
    // The same test decides in viewDidLoad whether a list is requested at all. When it fails, no
    // request is made there and the second text stays.
    mProgressLabel->setText(libraryOrCameraAvailable() ? "系统相册初始化中..." : "您的系统相册库中没有图片");
    // Shown in the middle of the empty grid until the first list arrives.
    contentLayerView->addSubview(mProgressLabel);
}

// Lays out a 320-point bar: the send button covers x 4 to 248, the select button 253 to 316, which
// leaves a margin of 4 on both sides and a gap of 5.
void SelectPhotoToSendController::configureBottomView() {
    const double height = contentLayerView->bounds().size.height;
    _bottomView = ui::View::create(ui::Rect(0, height - kBottomHeight, 320, kBottomHeight));
    _bottomView->setBackgroundColor(ui::Color::rgb255(200, 200, 200));
    contentLayerView->addSubview(_bottomView);
    auto me = selfPtr();
    _sentBtn = ui::Button::create(ui::Rect(4, 4, 244, 39));
    _sentBtn->setBackgroundImageNamed("local_transfer_normal.png", ui::Normal);
    _sentBtn->setBackgroundImageNamed("local_transfer_hover.png", ui::Highlighted);
    _sentBtn->titleLabel()->setFont(ui::Font::system(14));
    _sentBtn->addTarget(me, &SelectPhotoToSendController::sentSelectedFile, ui::TouchUpInside);
    _bottomView->addSubview(_sentBtn);
    _selectBtn = ui::Button::create(ui::Rect(253, 4, 63, 39));
    _selectBtn->setBackgroundImageNamed("local_all_select_normal.png", ui::Normal);
    _selectBtn->setBackgroundImageNamed("local_all_select_hover.png", ui::Highlighted);
    // The tag records what the next tap will do, not what is ticked now; selectButtonClick reads
    // it and flips it together with the images.
    _selectBtn->setTag(kSelectAllTag);
    _selectBtn->addTarget(me, &SelectPhotoToSendController::selectButtonClick, ui::TouchUpInside);
    _bottomView->addSubview(_selectBtn);
}

void SelectPhotoToSendController::viewDidLoad() {
    ResourceShowBaseController::viewDidLoad();
    // The label and the buttons are built before the list is requested, since getArrayOfAllFile
    // changes the label and updateButtonState writes the count on the send button.
    configProgressView();
    configureBottomView();
    const auto content = contentLayerView->bounds().size;
    // The grid ends where the bottom bar starts, otherwise the last row would lie under the bar.
    mTableView->setFrame(ui::Rect(0, 0, content.width, content.height - kBottomHeight));
    // The notification center keeps these blocks until they are removed. A strong pointer in them
    // would hold the controller alive and put off the destructor that removes them.
    std::weak_ptr<SelectPhotoToSendController> weak = selfPtr();
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.addObserver(kImageViewTapedTakephotoNotification, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->takePhoto();
    }, this);
    nc.addObserver(kImageViewTapedNotification, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->imageSelected();
    }, this);
    if (libraryOrCameraAvailable()) LocalAlbumManager::instance()->getDataWithObserver(selfPtr());
}

void SelectPhotoToSendController::viewDidUnload() {
    // viewDidLoad adds both observers each time it runs, so they must go here; if they stayed, a
    // reloaded view would react twice to one tap.
    core::NotificationCenter::defaultCenter().removeObserver(this);
    ResourceShowBaseController::viewDidUnload();
}

void SelectPhotoToSendController::backBtnTap() {
    // While the letter flies, back is ignored: sendAnimationsDidStop is still to come and would
    // open a conversation after the user had left.
    if (mAnimationRuning) return;
    // Stops the reader from delivering to a screen that is on its way out; the destructor repeats
    // this for the other ways of closing.
    LocalAlbumManager::instance()->removeObserver(this);
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

// ---- the list ---------------------------------------------------------------------------------

void SelectPhotoToSendController::arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) {
    std::weak_ptr<SelectPhotoToSendController> weak = selfPtr();
    // The groups are captured by copy because the caller's vector may be gone when the delayed
    // call runs. The call is keyed by this, which lets the destructor cancel it.
    core::RunLoop::main().postDelayed(kListDelay, this, [weak, groups] {
        if (auto s = weak.lock()) s->getArrayOfAllFile(groups);
    });
}

// Flattens all groups into one and appends the videos on disk. Groups numbered 3 and 4 plus one
// non-empty video give a single group whose mGroupNumber is 8.
void SelectPhotoToSendController::getArrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) {
    if (mProgressLabel) {
        // The label goes away when a list is already on screen or when this delivery brings
        // groups; the text changes only when both are empty.
        if (!mFiltItemList.empty() || !groups.empty()) mProgressLabel->removeFromSuperview();
        else mProgressLabel->setText("您的系统相册中没有照片");
    }
    if (!_imageGroupItem) _imageGroupItem = ImageGroupItem::init();
    // The group object is reused between deliveries. Without the clearing, a second delivery would
    // show each photo twice, and the movies that imagePickerDidFinishPicking appended would pile
    // up beside their copies from the video list.
    _imageGroupItem->mIamgeList.clear();
    _imageGroupItem->mGroupName.clear();
    _imageGroupItem->mGroupNumber = 0;
    for (auto& group : groups) {
        if (!group) continue;
        _imageGroupItem->mIamgeList.insert(_imageGroupItem->mIamgeList.end(), group->mIamgeList.begin(),
                                           group->mIamgeList.end());
        _imageGroupItem->mGroupNumber += group->mGroupNumber;
    }
    for (auto& video : LwSpider::defaultSpider().getFileListForType(1)) {
        // A video with no bytes gets no tile, for example a name that has been claimed on disk but
        // not yet filled by its copy.
        if (!video || core::files::fileSize(video->mLocalPath) <= 0) continue;
        auto item = FileItem::init();
        item->mLocalPath = video->mLocalPath;
        _imageGroupItem->mIamgeList.push_back(item);
        ++_imageGroupItem->mGroupNumber;
    }
    // The base version is named on purpose: the override in this class would post
    // getArrayOfAllFile again, and the two would call each other without end.
    ResourceShowBaseController::arrayOfAllFile({_imageGroupItem});
    // Comes after the base has taken the new group, because the count is read from mFiltItemList.
    updateButtonState();
}

// ---- rows -------------------------------------------------------------------------------------

std::string SelectPhotoToSendController::getDefaultImageWithLocalPath(const std::string& path) {
    // The first matching test wins, so a path that two tests would accept gets the earlier icon.
    if (KVFileUtility::isImageFile(path)) return "icon_picture.png";
    if (KVFileUtility::isVedioFile(path)) return "icon_video.png";
    if (KVFileUtility::isAudioFile(path)) return "icon_music.png";
    if (KVFileUtility::isDocumentFile(path)) return "icon_document.png";
    if (KVFileUtility::isArchiveFile(path)) return "icon_rar.png";
    return "icon_unknow.png";
}

// Returns a picture only when the thumbnail file is already on disk. Otherwise it returns null,
// after queueing a job if the path has none yet, and the caller draws a stock icon meanwhile.
gfx::PicturePtr SelectPhotoToSendController::getVideoThumbWithLocalPath(const std::string& path, int32_t index) {
    if (path.empty()) return nullptr;
    auto thumbPath = LwFileManager::manager()->getThumbPathForFullPath(path);
    if (!thumbPath) return nullptr;
    // The file on disk serves as the cache and is checked before the queue, so a finished
    // thumbnail is never made again while its file exists.
    if (core::files::isRegularFile(*thumbPath)) return gfx::Picture::fromFile(*thumbPath);
    // One job per video: a row filled again meanwhile does not queue it twice.
    if (!mQueuedThumbnails.insert(path).second) return nullptr;
    auto op = std::make_shared<GetVideoThumbnailOperation>(path, *thumbPath);
    // The id is the tile's running position in the grid, as worked out in cellForRow.
    op->mTaskId = static_cast<uint32_t>(index);
    op->mDelegate = selfPtr();
    // Created with the first job; a screen that shows no video needing a thumbnail never owns a
    // queue, which is why the destructor tests for null.
    if (!_operationQueue) _operationQueue = std::make_unique<core::OperationQueue>();
    _operationQueue->addOperation(op);
    return nullptr;
}

std::shared_ptr<ui::TableViewCell> SelectPhotoToSendController::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    // The shared code picks the cell and assigns the files; the loop below then only decides what
    // picture each tile shows.
    auto cell = fillRow(tv, path);
    for (size_t i = 0; i < size_t(kTilesPerRow); ++i) {
        auto& tile = cell->mTiles[i];
        // Cells are reused, so a tile that now holds a photo may still carry the play icon of an
        // earlier video.
        for (auto& sub : tile->mImageView->subviews())
            if (sub->tag() == kPlayMarkTag) sub->removeFromSuperview();
        const auto& entry = cell->mFileInfos[i];
        // Tiles without a file keep what fillRow gave them, tag included. That matters for the
        // camera tile, which setAllImageSelected recognises by its tag.
        if (!entry || !entry->mFileItem) continue;
        // Clears a camera tag left from earlier use of the tile; with it, "select all" would pass
        // over this file's mark.
        tile->mImageView->setTag(0);
        const std::string& local = entry->mFileItem->mLocalPath;
        if (!KVFileUtility::isVedioFile(local)) {
            // Photos are loaded by the tile itself; only videos go through the thumbnail files and
            // the queue.
            tile->getThumail();
            continue;
        }
        // The index is row times tiles per row plus column: with 4 tiles in a row, row 2 and
        // column 1 would give 9.
        if (auto thumb = getVideoThumbWithLocalPath(local, path.row * kTilesPerRow + int32_t(i))) {
            tile->mImageView->setImage(thumb);
            const auto side = tile->mImageView->frame().size;
            // Puts the 16-point icon 3 points in from the right and bottom edges: on a 75-point
            // tile both coordinates are 75 - 3 - 16 = 56.
            auto play = ui::ImageView::create(ui::Rect(side.width - 3 - 16, side.height - 3 - 16, 16, 16));
            play->setImageNamed("local_video_play.png");
            play->setTag(kPlayMarkTag);
            // Lets a touch on the icon fall through to the tile beneath, so the whole tile still
            // reacts.
            play->setUserInteractionEnabled(false);
            tile->mImageView->addSubview(play);
        } else {
            tile->mImageView->setImageNamed(getDefaultImageWithLocalPath(local));
        }
    }
    cell->updateCellInfo();
    cell->contentView()->setBackgroundColor(ui::Color::clear());
    cell->setBackgroundColor(ui::Color::clear());
    cell->selectionStyle = ui::CellSelectionStyle::None;
    return cell;
}

// ---- choosing ---------------------------------------------------------------------------------

void SelectPhotoToSendController::updateButtonState() {
    // Counts entries in the list, not marks on screen, so ticked files in rows that are scrolled
    // away are included.
    int count = 0;
    for (auto& s : mFiltItemList)
        for (auto& e : s->mSectionList) count += e->mFileStatus == 1 ? 1 : 0;
    if (_sentBtn) _sentBtn->setTitle(count > 0 ? std::to_string(count) + "      " : std::string(" "), ui::Normal);
}

void SelectPhotoToSendController::selectButtonClick() {
    // The images and the tag switch first, then the selection, and the count is refreshed last so
    // that it reflects the new state.
    if (_selectBtn->tag() == kSelectAllTag) {
        _selectBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Normal);
        _selectBtn->setBackgroundImageNamed("local_all_unselect_hover.png", ui::Highlighted);
        _selectBtn->setTag(kDeselectAllTag);
        setAllImageSelected(true);
    } else {
        _selectBtn->setBackgroundImageNamed("local_all_select_normal.png", ui::Normal);
        _selectBtn->setBackgroundImageNamed("local_all_select_hover.png", ui::Highlighted);
        _selectBtn->setTag(kSelectAllTag);
        setAllImageSelected(false);
    }
    updateButtonState();
}

// Works in two halves: the visible tiles get or lose their mark at once, and the entries get the
// new status. Rows out of sight have no cell, so for them the status is the only record.
void SelectPhotoToSendController::setAllImageSelected(bool selected) {
    for (auto& c : mTableView->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<LocalBackupCell>(c);
        if (!cell) continue;
        for (auto& tile : cell->mTiles) {
            if (!tile->mFileInfo) continue;
            if (selected) {
                // The camera tile is not a file and must not show a tick.
                if (tile->mImageView->tag() != kCameraTileTag) tile->showSelectedImage();
            } else {
                tile->hideSelectedImage();
            }
        }
    }
    if (mFiltItemList.empty()) return;
    // Only the first section is touched, which covers the whole grid because this class always
    // hands the base a single group.
    for (auto& e : mFiltItemList[0]->mSectionList) e->mFileStatus = selected ? 1 : 0;
}

// ---- the camera -------------------------------------------------------------------------------

void SelectPhotoToSendController::takePhoto() {
    using media::ImagePickerController;
    // Checked here as well because viewDidLoad is content with a photo library alone, so the
    // screen can be open on a device without a camera.
    if (!ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) {
        KVAlertView::initWithTitle(std::nullopt, kNoCamera, {}, "取消", std::nullopt)->show();
        return;
    }
    auto picker = ui::makeController<ImagePickerController>();
    picker->sourceType = media::ImagePickerSourceType::Camera;
    // Asks for all media types the camera offers, which is why imagePickerDidFinishPicking handles
    // both stills and movies.
    picker->mediaTypes = ImagePickerController::availableMediaTypes(media::ImagePickerSourceType::Camera);
    picker->allowsEditing = false;
    picker->delegate = selfPtr();
    presentImagePickerController(*this, picker, true);
}

void SelectPhotoToSendController::imagePickerDidCancel(media::ImagePickerController& picker) {
    dismissImagePickerControllerAnimated(picker, true);
}

// Stills are encoded to a new JPEG and movies are copied to the video folder; either is then sent
// straight away. Any other kind, or a still without a picture, only closes the camera.
void SelectPhotoToSendController::imagePickerDidFinishPicking(media::ImagePickerController& picker,
                                                              const core::Value& info, gfx::PicturePtr image) {
    const std::string kind = info.value("mediaType", std::string());
    if (kind == "image" && image) {
        const gfx::Image upright = image->toImage();
        // The album copy is a side effect with its result ignored: if it fails, the JPEG below is
        // still written and sent.
        media::PhotoLibrary::create()->writeImageToSavedPhotosAlbum(upright, media::ImageOrientation::Up,
                                                                     [](const std::string&, auto) {});
        const std::string path = PhotoExport::claimNewFile(KvFileManager::getCloudAlbumBackupPath(), "jpg");
        auto jpeg = upright.encodeJpeg(0.8);
        // An empty path means that no name could be claimed. The tests run in order, so nothing is
        // written without both a path and encoded data.
        if (!path.empty() && jpeg && core::files::writeAtomically(path, *jpeg)) {
            sendFileWithLocalPath({path});
        } else {
            // claimNewFile has already created the file, so a failed write would otherwise leave
            // an empty one behind.
            if (!path.empty()) core::files::removeItem(path);
            KV_LOG("write to file failed.");
        }
    } else if (kind == "movie") {
        const std::string source = info.value("path", std::string());
        const std::string folder = LwFileManager::manager()->getSpiderHomePathForType(1);
        // The name is taken by creating the empty file; the copy then fills that file.
        const std::string path = PhotoExport::claimNewFile(folder, "MOV");
        std::error_code ec;
        // overwrite_existing is needed because the claimed target already exists, and a plain copy
        // would fail on it. The error_code form makes a failed copy return false instead of
        // throwing.
        const bool copied = !path.empty() && !source.empty() &&
                            std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing, ec);
        if (copied && core::files::exists(path)) {
            // Same rule as in getArrayOfAllFile: an empty movie gets no tile.
            if (core::files::fileSize(path) > 0) {
                if (!_imageGroupItem) _imageGroupItem = ImageGroupItem::init();
                auto item = FileItem::init();
                item->mLocalPath = path;
                _imageGroupItem->mIamgeList.push_back(item);
                ++_imageGroupItem->mGroupNumber;
            }
            // Goes to the base directly, so the new movie appears at once, without the delay and
            // the rebuilding that this class's own override would bring.
            ResourceShowBaseController::arrayOfAllFile({_imageGroupItem});
            updateButtonState();
            sendFileWithLocalPath({path});
        } else {
            if (!path.empty()) core::files::removeItem(path);
            KVAlertView::initWithTitle("", kVideoNotKept, {}, "知道了", std::nullopt)->show();
        }
    }
    // Reached after success and after handled failures alike, so the camera does not stay open
    // over the alert or the next screen.
    dismissImagePickerControllerAnimated(picker, true);
}

// Used for camera files only. It takes its paths as an argument and leaves localPathArray alone,
// so the ticks in the grid play no part.
void SelectPhotoToSendController::sendFileWithLocalPath(const std::vector<std::string>& paths) {
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    if (nPageType == 1) {
        auto conversation = TransferDevInteractionViewController::initWithDevice(curdev);
        nav->pushViewController(conversation, true);
        conversation->sendFileWithPaths(paths);
    } else if (nPageType == 0) {
        auto panel = TransferSendDevListViewPlugController::init();
        panel->toSendFileList.mFileType = 0;
        panel->toSendFileList.mSendFileList = paths;
        nav->pushViewController(panel, true);
    }
}

// ---- sending ----------------------------------------------------------------------------------

void SelectPhotoToSendController::showCoverView() {
    // One cover at a time; a second one would replace the pointer through which the first is
    // hidden.
    if (mAlbumBackupCoverView) return;
    presentCover(AlbumBackupCoverViewLiar::initWithFrame(ui::Rect(0, 0, 320, 460)));
}

// Splits the ticked files: photos go to the reader to be written out as files, while videos
// already are files and are only counted. With 3 photos and 2 videos ticked, the batch holds 3 and
// the cover is told 2.
void SelectPhotoToSendController::sendBtnTap() {
    // Refuses a second tap during either waiting stage, the cover or the letter.
    if (mAnimationRuning || mAlbumBackupCoverView) return;
    std::vector<FileItemPtr> batch;
    int32_t videos = 0;
    for (auto& s : mFiltItemList)
        for (auto& e : s->mSectionList) {
            if (e->mFileStatus != 1 || !e->mFileItem) continue;
            if (KVFileUtility::isVedioFile(e->mFileItem->mLocalPath)) ++videos;
            else batch.push_back(e->mFileItem);
        }
    if (batch.empty() && videos == 0) {
        KVAlertView::initWithTitle("", kNothingChosen, {}, "知道了", std::nullopt)->show();
        return;
    }
    showCoverView();
    // The cast holds because the guard above made sure no cover existed, so the one found here is
    // the one showCoverView just made.
    auto cover = std::static_pointer_cast<AlbumBackupCoverViewLiar>(mAlbumBackupCoverView);
    cover->setLiarNumber(videos);
    // With only videos ticked there is nothing to write, so the reader is not started and the
    // cover is set going by itself.
    if (!batch.empty()) LocalAlbumManager::instance()->getFileImageWithArray(batch, true);
    else cover->Lying();
}

void SelectPhotoToSendController::onWriteFileFinish() {
    // The cover goes first, since send() either opens another screen or starts the letter on this
    // one.
    hideCoverView();
    send();
}

void SelectPhotoToSendController::send() {
    // Kept in a member rather than a local because sendType1 and sendType2 read it only after the
    // animation has ended. Ticked entries that still have no path are left out.
    localPathArray.clear();
    for (auto& s : mFiltItemList)
        for (auto& e : s->mSectionList)
            if (e->mFileStatus == 1 && e->mFileItem && !e->mFileItem->mLocalPath.empty())
                localPathArray.push_back(e->mFileItem->mLocalPath);
    // No device is known yet in this case, so the paths travel in a request to the device list and
    // curdev is not looked at.
    if (nPageType == 0) {
        auto picker = TransferSendListDevViewPlugController::init();
        auto request = std::make_shared<SendFilesDictionary>();
        request->localFileList = localPathArray;
        picker->startPushView(request);
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(picker, true);
        return;
    }
    if (!curdev || (nPageType != 1 && nPageType != 2)) return;
    std::string kind;
    if (nPageType == 1) {
        kind = deviceKind(curdev->getProductType());
    } else {
        // The relay road carries files only for a logged-in user: without one the letter would
        // fly for nothing.
        if (!CKSystem::isLoged()) return;
        kind = curdev->getOsVersion();
    }
    const auto count = static_cast<int32_t>(localPathArray.size());
    // A letter with nothing in it is not sent. The empty kind can arise only for page type 2,
    // where it is the device's own version string.
    if (count == 0 || kind.empty()) return;
    mletter = SendLetterAnimationsViewController::initWithIconPath(std::string(), curdev->getDeviceName(), kind, count,
                                                                    contentLayerView);
    // The delegate is set before the animation starts: the stop report is what clears
    // mAnimationRuning, and without it back and send would stay blocked.
    mletter->setMDelegate(selfPtr());
    mletter->makeUI();
    mletter->starAnimation();
    mAnimationRuning = 1;
}

void SelectPhotoToSendController::sendAnimationsDidStop() {
    // Unlocks the screen before routing, so it is usable again even when the send functions return
    // early.
    mAnimationRuning = 0;
    mletter.reset();
    if (nPageType == 1) sendType1();
    else if (nPageType == 2) sendType2();
}

// Looks through the open screens for a conversation whose peer id equals that of curdev, returns
// to it and sends there; a new conversation is opened only when none matches.
void SelectPhotoToSendController::sendType1() {
    auto nav = KQUIManager::mainNavigationController();
    if (!nav || !curdev) return;
    // The conversation with this device when one is open; another device's conversation is not
    // the place for these files.
    for (auto& vc : nav->viewControllers()) {
        auto conversation = std::dynamic_pointer_cast<TransferDevInteractionViewController>(vc);
        if (!conversation || !conversation->mTargetDevice ||
            conversation->mTargetDevice->getPeerId() != curdev->getPeerId())
            continue;
        nav->popToViewController(conversation, true);
        conversation->sendFileWithPaths(localPathArray);
        return;
    }
    auto conversation = TransferDevInteractionViewController::initWithDevice(curdev);
    nav->pushViewController(conversation, false);
    conversation->sendFileWithPaths(localPathArray);
}

void SelectPhotoToSendController::sendType2() {
    // Login is checked again although send() did so, because the user may have been logged out
    // while the letter was flying.
    if (!CKSystem::isLoged() || !curdev) return;
    // The upload needs a cloud peer to announce to. Without one this step is skipped, but the
    // conversation below still opens with the list.
    if (!localPathArray.empty() && Ckpeer && Ckpeer->mSupUserPeer) {
        auto uploads = TransferRelay::shared().uploadFile(localPathArray, TransferRelay::kRelayFolder);
        TransferRelay::shared().announceAfterUpload(uploads, Ckpeer->mSupUserPeer);
    }
    auto request = std::make_shared<SendFilesDictionary>();
    // Relay files go in localBoxList, whereas the device picker for page type 0 gets its paths in
    // localFileList.
    request->localBoxList = localPathArray;
    auto conversation = TransferDevInteractionViewController::initWithDevice(curdev);
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(conversation, false);
    conversation->sendFileWithDictionary(request);
}
