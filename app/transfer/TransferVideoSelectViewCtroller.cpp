/*
 * Lists the files of one spider folder in a table and sends a tapped or newly recorded file
 * through sendPaths. updateVideoList refills mVieoList and reloads the table with it, because rows
 * index that vector directly. A row's thumbnail is looked up on disk; on a miss the row shows a
 * placeholder and an operation is queued, whose completion finds the row again by task id and
 * loads the finished file. Recording runs from OnTakePicClicked through startPicker to the
 * picker's finish callback, which first saves the result into a spider folder.
 */
#include "app/transfer/TransferVideoSelectViewCtroller.h"

#include <algorithm>

#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/model/ImagePickerNotes.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "common/KVFileUtility.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {
// Type numbers handed to LwFileManager to look up a folder; the video one also selects the list
// that fills the table.
constexpr int kVideoFolder = 1;
constexpr int kPictureFolder = 2;

// Tests for a regular file first, so a thumbnail that has not been made yet gives null without an
// attempt to decode it. Callers read null as "nothing to show yet".
gfx::PicturePtr loadPicture(const std::string& path) {
    if (path.empty() || !core::files::isRegularFile(path)) return nullptr;
    return gfx::Picture::fromFile(path);
}
}  // namespace

// This is where the queue is torn down. viewDidUnload leaves it running, and a completion that
// arrives after an unload returns early because mTableView is null.
TransferVideoSelectViewCtroller::~TransferVideoSelectViewCtroller() { stopThumbnails(); }

void TransferVideoSelectViewCtroller::stopThumbnails() {
    // Operations still queued or running forget the picker before the queue is joined.
    if (!mOperationQueue) return;
    for (const auto& op : mOperationQueue->operations()) {
        if (auto v = std::dynamic_pointer_cast<GetVideoThumbnailOperation>(op)) v->mDelegate.reset();
    }
    mOperationQueue->cancelAllOperations();
    mOperationQueue.reset();
}

void TransferVideoSelectViewCtroller::backbtnPress() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

// Asks for a camera before making a picker, so a device without one gets an alert with a single
// button.
void TransferVideoSelectViewCtroller::OnTakePicClicked() {
    if (media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) {
        startPicker();
        return;
    }
    KVAlertView::initWithTitle(std::nullopt, "设备不能拍摄", {}, "确定", std::nullopt)->show();
}

void TransferVideoSelectViewCtroller::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = selfPtr();
    setTitleLayerTitle("选择视频");

    auto back = ui::Button::create(ui::Rect(6, 6, 61, 31));
    back->setBackgroundImageNamed("bt_normal_back.png", ui::Normal);
    back->setBackgroundImageNamed("bt_press_back.png", ui::Highlighted);
    back->setTitle(" 返回", ui::Normal);
    back->titleLabel()->setFont(ui::Font::system(14));
    back->addTarget(self, &TransferVideoSelectViewCtroller::backbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(back);
    // Centres the 31 high button in the title layer: a layer 44 high would put it at y = 6.5.
    auto camera = ui::Button::create(ui::Rect(253, (titleLayerView->frame().height() - 31) / 2, 61, 31));
    camera->setBackgroundImageNamed("bt_normal_bg.png", ui::Normal);
    camera->setBackgroundImageNamed("bt_press_bg.png", ui::Highlighted);
    camera->setTitle("拍摄", ui::Normal);
    camera->titleLabel()->setFont(ui::Font::system(14));
    camera->addTarget(self, &TransferVideoSelectViewCtroller::OnTakePicClicked, ui::TouchUpInside);
    titleLayerView->addSubview(camera);

    mTableView = ui::TableView::create(contentLayerView->bounds(), ui::TableViewStyle::Plain);
    mTableView->setBackgroundColor(ui::Color::clear());
    mTableView->separatorStyle = ui::CellSeparatorStyle::None;
    mTableView->setDataSource(self);
    mTableView->setTableDelegate(self);
    contentLayerView->addSubview(mTableView);
    updateVideoList();
}

// Reads the folder again on each appearance, so files that arrived or were recorded while another
// screen was on top are listed on return.
void TransferVideoSelectViewCtroller::viewWillAppear(bool animated) {
    TwoLayerViewController::viewWillAppear(animated);
    updateVideoList();
}

// Views and list go together. updateVideoList and viewForHeader build the label and the header
// again when they find them null.
void TransferVideoSelectViewCtroller::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mImgPicker.reset();
    mTableView.reset();
    mVieoList.clear();
    mHeaderView.reset();
    mEmptyLabel.reset();
}

// A missing manager and an absent list both count as an empty list, which leads to the notice
// instead of rows.
void TransferVideoSelectViewCtroller::updateVideoList() {
    auto files = LwFileManager::manager();
    mVieoList = files ? files->getSpiderFileListForType(kVideoFolder).value_or(std::vector<std::string>{})
                      : std::vector<std::string>{};
    // The notice is detached but kept, ready for the next time the list turns out empty.
    if (!mVieoList.empty()) {
        if (mEmptyLabel) mEmptyLabel->removeFromSuperview();
        if (mTableView) mTableView->reloadData();
        return;
    }
    // The empty list needs a reload too, or rows of files that have since gone would stay on
    // screen behind the notice.
    if (mTableView) mTableView->reloadData();
    if (!contentLayerView) return;
    if (!mEmptyLabel) {
        mEmptyLabel = ui::Label::create(ui::Rect(0, 0, 200, 20));
        mEmptyLabel->setText(kNoVideoText);
        mEmptyLabel->setTextColor(ui::Color::black());
        mEmptyLabel->setFont(ui::Font::system(18));
        mEmptyLabel->setTextAlignment(ui::TextAlignment::Center);
        mEmptyLabel->setBackgroundColor(ui::Color::clear());
    }
    // Centred again on each empty result, since the kept label may be older than the current
    // bounds of the content layer.
    const ui::Rect b = contentLayerView->bounds();
    mEmptyLabel->setCenter({b.midX(), b.midY()});
    contentLayerView->addSubview(mEmptyLabel);
}

// Joins the spider folder and a bare file name. It returns an empty string when the name, the
// manager or the folder is lacking, and the thumbnail functions below carry that emptiness on as
// "no thumbnail".
std::string TransferVideoSelectViewCtroller::getVideoPathWithVideoName(const std::string& name) const {
    auto files = LwFileManager::manager();
    if (name.empty() || !files) return {};
    const std::string folder = files->getSpiderHomePathForType(kVideoFolder);
    if (folder.empty()) return {};
    return core::files::appendingPathComponent(folder, name);
}

std::string TransferVideoSelectViewCtroller::getVideoThumbImagePathWithVideoPath(const std::string& path) const {
    auto files = LwFileManager::manager();
    if (path.empty() || !files) return {};
    return files->getThumbPathForFullPath(path).value_or("");
}

// Returns the stored thumbnail at once if its file exists. Otherwise it queues the work and
// returns null, so the caller can draw the placeholder without waiting. The row travels as the
// task id and is what leads the completion back to a cell.
gfx::PicturePtr TransferVideoSelectViewCtroller::getVideoThumbnailWithName(const std::string& name, int row) {
    const std::string videoPath = getVideoPathWithVideoName(name);
    const std::string thumbPath = getVideoThumbImagePathWithVideoPath(videoPath);
    if (videoPath.empty() || thumbPath.empty()) return nullptr;
    if (auto picture = loadPicture(thumbPath)) return picture;
    // Made on first need: a list whose thumbnails are all on disk gets by without a queue.
    if (!mOperationQueue) mOperationQueue = std::make_unique<core::OperationQueue>();
    auto op = std::make_shared<GetVideoThumbnailOperation>(videoPath, thumbPath);
    op->mTaskId = uint32_t(row);
    // An aliasing shared_ptr: it shares the controller's reference count but points at its
    // delegate base.
    op->mDelegate = std::shared_ptr<GetVideoThumbnailOperationDelegate>(selfPtr(), this);
    mOperationQueue->addOperation(op);
    return nullptr;
}

// Portrait pictures get a 37.5 by 50 frame, landscape and square ones 50 by 37.5. The two frames
// centre on nearly the same point, (30.75, 28) and (31, 27.75), so thumbnails of both shapes line
// up down the column; 28 is half the row height.
ui::Rect TransferVideoSelectViewCtroller::getVideoThumbnailViewFrameWithImageSize(ui::Size size) {
    if (size.width < size.height) return ui::Rect(12, 3, 37.5, 50);
    return ui::Rect(6, 9, 50, 37.5);
}

// Goes through the visible rows only. A row that has been scrolled away needs no update here,
// because cellForRow finds the finished file on disk when it next draws that row.
void TransferVideoSelectViewCtroller::getVideoThumbnailOperationCompleted(uint32_t taskId, const std::string&) {
    if (!mTableView) return;
    for (const auto& path : mTableView->indexPathsForVisibleRows()) {
        if (uint32_t(path.row) != taskId) continue;
        auto cell = std::dynamic_pointer_cast<TransferVideoSelectViewTableViewCell>(mTableView->cellForRow(path));
        if (!cell || !cell->mVideoNameLabel || !cell->mVideoThumbnailView) return;
        // The path comes from the name the cell shows now, not from the one the operation was made
        // for. If a reload has given the row another file meanwhile, the cell still gets the
        // picture that belongs to its own name.
        const std::string thumbPath =
            getVideoThumbImagePathWithVideoPath(getVideoPathWithVideoName(cell->mVideoNameLabel->text()));
        // When no thumbnail file came out of the operation, the cell keeps its placeholder.
        if (auto picture = loadPicture(thumbPath)) {
            cell->mVideoThumbnailView->setFrame(getVideoThumbnailViewFrameWithImageSize(picture->size()));
            cell->mVideoThumbnailView->setImage(picture);
        }
        return;
    }
}

// Built on the first call and handed out again on later ones until viewDidUnload drops it.
ui::ViewPtr TransferVideoSelectViewCtroller::viewForHeader(ui::TableView& tv, int) {
    if (mHeaderView) return mHeaderView;
    mHeaderView = ui::View::create(ui::Rect(0, 0, tv.frame().width(), 40));
    mHeaderView->setBackgroundColor(ui::Color::rgb255(243, 247, 249));
    auto label = ui::Label::create(ui::Rect(0, 0, 200, 30));
    label->setCenter({123, 20});
    label->setText("本地视频");
    label->setBackgroundColor(ui::Color::clear());
    mHeaderView->addSubview(label);
    // The label, 30 high and centred on y 20, starts at y 5. The icon therefore starts at 15.5,
    // and its 9 points centre on y 20 as well.
    auto icon = ui::ImageView::create(ui::Rect(12.5, label->frame().y() + 10.5, 9, 9));
    icon->setImageNamed("transferPhotosel.png");
    mHeaderView->addSubview(icon);
    auto divider = ui::ImageView::create(ui::Rect(6, 38, 303, 2));
    divider->setImageNamed("tr_middle_split.png");
    mHeaderView->addSubview(divider);
    return mHeaderView;
}

std::shared_ptr<ui::TableViewCell> TransferVideoSelectViewCtroller::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<TransferVideoSelectViewTableViewCell>(tv.dequeueReusableCell(kCellIdentifier));
    // Subviews are added once, when the cell is created. Adding them below would stack another set
    // on a cell each time it is reused.
    if (!cell) {
        cell = ui::make<TransferVideoSelectViewTableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->setBackgroundColor(ui::Color::clear());
        auto divider = ui::ImageView::create(ui::Rect(6, 55, 303, 2));
        divider->setImageNamed("tr_middle_split.png");
        cell->contentView()->addSubview(divider);
        cell->mVideoNameLabel = ui::Label::create();
        cell->mVideoNameLabel->setBackgroundColor(ui::Color::clear());
        cell->contentView()->addSubview(cell->mVideoNameLabel);
        cell->mVideoThumbnailView = ui::ImageView::create();
        cell->mVideoThumbnailView->setBackgroundColor(ui::Color::clear());
        cell->contentView()->addSubview(cell->mVideoThumbnailView);
    }
    // A row past the end of the list gets an empty name, which leads to an empty path and so to
    // the placeholder.
    const std::string name =
        size_t(path.row) < mVieoList.size() ? core::files::lastPathComponent(mVieoList[size_t(path.row)]) : "";
    cell->mVideoNameLabel->setFont(ui::Font::system(16));
    cell->mVideoNameLabel->setFrame(ui::Rect(62, 15, 230, 26));
    cell->mVideoNameLabel->setLineBreakMode(gfx::LineBreak::TruncateMiddle);
    cell->mVideoNameLabel->setText(name);
    // Both branches set frame and image, because a reused cell still carries those of the row it
    // showed before.
    if (auto thumb = getVideoThumbnailWithName(name, path.row)) {
        cell->mVideoThumbnailView->setFrame(getVideoThumbnailViewFrameWithImageSize(thumb->size()));
        cell->mVideoThumbnailView->setImage(thumb);
    } else {
        cell->mVideoThumbnailView->setFrame(ui::Rect(16, 18, 18.5, 20));
        cell->mVideoThumbnailView->setImageNamed("icon_vod.png");
    }
    cell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
    cell->contentView()->setBackgroundColor(ui::Color::clear());
    cell->selectionStyle = ui::CellSelectionStyle::Gray;
    return cell;
}

// A conversation that is still alive takes the paths and this screen pops. The reference is weak,
// so one that has been closed counts as none and a send picker is pushed instead. Without a
// navigation controller there is nothing to push onto, and that second way ends early.
void TransferVideoSelectViewCtroller::sendPaths(const std::vector<std::string>& paths) {
    auto nav = KQUIManager::mainNavigationController();
    if (auto conversation = interactionView.lock()) {
        conversation->sendFileWithPaths(paths);
        // The conversation is used once; a later call finds none and takes the send picker branch.
        interactionView.reset();
        if (nav) nav->popViewControllerAnimated(true);
        return;
    }
    if (!nav) return;
    auto picker = TransferSendListDevViewPlugController::init();
    nav->pushViewController(picker, true);
    auto request = std::make_shared<SendFilesDictionary>();
    request->localFileList = paths;
    picker->startPushView(request);
}

// The bounds check covers a tap on a row drawn before the list shrank. The entry is sent as
// stored, whereas the thumbnail code rebuilds its path from the last component.
void TransferVideoSelectViewCtroller::didSelectRow(ui::TableView&, ui::IndexPath path) {
    if (size_t(path.row) >= mVieoList.size()) return;
    sendPaths({mVieoList[size_t(path.row)]});
}

void TransferVideoSelectViewCtroller::startPicker() {
    auto picker = ui::makeController<media::ImagePickerController>();
    picker->delegate = selfPtr();
    if (media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) {
        picker->sourceType = media::ImagePickerSourceType::Camera;
        // Kept because the finish callback compares its picker with this one and ignores a result
        // from any other.
        mImgPicker = picker;
        presentImagePickerController(*this, picker, true);
        const auto types = media::ImagePickerController::availableMediaTypes(media::ImagePickerSourceType::Camera);
        if (std::find(types.begin(), types.end(), "movie") != types.end()) picker->mediaTypes = {"movie"};
    } else {
        picker->sourceType = media::ImagePickerSourceType::PhotoLibrary;
    }
}

// Turns the picker's result into a file of our own and sends that. A picture is encoded and
// written, a movie is copied, and any other type ends without sending.
void TransferVideoSelectViewCtroller::imagePickerDidFinishPicking(media::ImagePickerController& picker,
                                                                  const core::Value& info, gfx::PicturePtr image) {
    if (&picker != mImgPicker.get()) return;
    mMediaInfo = info;
    // Dismissed ahead of the early returns below, so the picker does not stay on screen when
    // saving fails.
    dismissImagePickerControllerAnimated(picker, true);
    auto files = LwFileManager::manager();
    if (!files) return;
    const std::string type = info.value("mediaType", std::string());
    std::string saved;
    if (type == "image") {
        const std::string folder = files->getSpiderHomePathForType(kPictureFolder);
        // The write below needs the folder, which may not exist before the first picture.
        core::files::createDirectory(folder);
        const std::string path = KVFileUtility::createRandomFileName(folder, "jpg");
        // A null picture and a failed encoding both leave this empty, and so end in the same
        // branch as an unusable path or a failed write.
        auto jpeg = image ? image->toImage().encodeJpeg(1.0) : std::nullopt;
        if (path.empty() || !jpeg || !core::files::writeAtomically(path, *jpeg)) {
            KV_LOG("the picture could not be written");
            return;
        }
        saved = path;
    } else if (type == "movie") {
        const std::string folder = files->getSpiderHomePathForType(kVideoFolder);
        core::files::createDirectory(folder);
        const std::string path = KVFileUtility::createRandomFileName(folder, "MOV");
        std::string from = info.value("mediaURL", std::string());
        if (from.rfind("file://", 0) == 0) from = from.substr(7);
        if (path.empty() || from.empty() || !core::files::copyItem(from, path)) {
            KV_LOG("the movie could not be copied");
            return;
        }
        saved = path;
    } else {
        return;
    }
    sendPaths({saved});
}

// Cancelling also leaves the video list. The picker goes without animation, so the pop is the one
// movement seen.
void TransferVideoSelectViewCtroller::imagePickerDidCancel(media::ImagePickerController& picker) {
    dismissImagePickerControllerAnimated(picker, false);
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}
