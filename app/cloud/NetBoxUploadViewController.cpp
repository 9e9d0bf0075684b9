/*
 * Lets the user choose pictures from the album or take a photo, and hands them to UploadManager
 * for the cloud folder in mFolderPath. Chosen entries are marked by mFileStatus 1; uploadBtnTap
 * collects them into mUploadArray and asks LocalAlbumManager for their image files, and upload
 * builds the jobs when onWriteFileFinish is called. A camera picture skips that path and is queued
 * straight from the picker's answer. Taps on the grid arrive as notifications, whose observers are
 * registered in viewDidLoad and removed on unload and destruction.
 */
#include "app/cloud/NetBoxUploadViewController.h"

#include <ctime>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/model/ImagePickerNotes.h"
#include "app/model/PhotoExport.h"
#include "app/model/UploadManager.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/tools/Util.h"
#include "common/KVFileUtility.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {
// One of the two sources is enough, since the page can be used with the camera alone.
bool libraryOrCameraAvailable() {
    return media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera) ||
           media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::PhotoLibrary);
}
}  // namespace

// Joins the peer id and the local time as 14 digits, which with the terminator take 15 of the 32
// bytes. The time counts whole seconds, so two calls within one second return the same id.
std::string NetBoxUploadViewController::newBatchId() {
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &local);
    return cloud::Util::getPeerId() + when;
}

// Puts exactly one slash between the parts when the folder ends in at most one: "/" and "a.jpg"
// give "/a.jpg", "/x" and "/x/" both give "/x/a.jpg", and an empty folder counts as the root. A
// missing slash at the front of a non-empty folder is not added.
std::string NetBoxUploadViewController::joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "/" + name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Repeats the removal in viewDidUnload for a page that is destroyed without having been unloaded;
// the observers were registered under this pointer.
NetBoxUploadViewController::~NetBoxUploadViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

void NetBoxUploadViewController::configTitleLayer() {
    auto back = ui::Button::create(ui::Rect(262, (titleLayerViewSize.height - 42) / 2, 56, 42));
    back->setImageNamed("button_exit_normal.png", ui::Normal);
    back->setImageNamed("button_exit_hover.png", ui::Highlighted);
    back->addTarget(std::static_pointer_cast<NetBoxUploadViewController>(shared_from_this()),
                    &NetBoxUploadViewController::exit, ui::TouchUpInside);
    titleLayerView->addSubview(back);
}

void NetBoxUploadViewController::configProgressView() {
    mProgressLabel = ui::Label::create(ui::Rect(0, 0, 200, 30));
    // Moves the label to the middle of the content layer, so only the size of the frame above
    // matters.
    mProgressLabel->setCenter(ui::Point{contentLayerView->bounds().size.width / 2, contentLayerView->bounds().size.height / 2});
    mProgressLabel->setFont(ui::Font::system(12));
    mProgressLabel->setTextColor(ui::Color::rgb255(87, 88, 88));
    mProgressLabel->setTextAlignment(ui::TextAlignment::Center);
    mProgressLabel->setBackgroundColor(ui::Color::clear());
    // With neither source available, viewDidLoad does not ask for the album, so the "no pictures"
    // text is the final one rather than a passing state.
    mProgressLabel->setText(libraryOrCameraAvailable() ? "系统相册初始化中..." : "您的系统相册库中没有图片");
    contentLayerView->addSubview(mProgressLabel);
}

void NetBoxUploadViewController::viewDidLoad() {
    ResourceShowBaseController::viewDidLoad();
    configProgressView();
    mMode = kGridMode;
    setTitleLayerTitle("选择你要上传的文件");
    mTableView->setFrame(ui::Rect(0, 0, 320, 366));
    auto me = std::static_pointer_cast<NetBoxUploadViewController>(shared_from_this());
    mUploadBtn = ui::Button::create(ui::Rect(6, 414, 308, 44));
    mUploadBtn->setBackgroundColor(ui::Color::clear());
    mUploadBtn->setBackgroundImageNamed("2_upload.png", ui::Normal);
    mUploadBtn->setBackgroundImageNamed("2_upload_h.png", ui::Highlighted);
    mUploadBtn->titleLabel()->setFont(ui::Font::system(14));
    mUploadBtn->setTitle("上传", ui::Normal);
    mUploadBtn->addTarget(me, &NetBoxUploadViewController::uploadBtnTap, ui::TouchUpInside);
    view()->addSubview(mUploadBtn);
    // The observers hold the page weakly, so a registration does not keep it alive, and a
    // notification that comes too late finds nothing to call.
    std::weak_ptr<NetBoxUploadViewController> weak = me;
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.addObserver(kImageViewTapedTakephotoNotification, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->takePhoto();
    }, this);
    nc.addObserver(kImageViewTapedNotification, [weak](const core::Notification& n) {
        if (auto s = weak.lock()) s->onImageCellTap(n.userInfo);
    }, this);
    // Asked for last, when the progress label and the upload button that the album callbacks and
    // taps work on are in place.
    if (libraryOrCameraAvailable()) LocalAlbumManager::instance()->getDataWithObserver(me);
}

void NetBoxUploadViewController::viewDidUnload() {
    ResourceShowBaseController::viewDidUnload();
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

// Takes the progress label away as soon as one group has a picture or the grid already shows
// something; otherwise the label says that the album is empty. mFiltItemList is tested before the
// base class handles the new groups, so it still reflects the earlier content.
void NetBoxUploadViewController::arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) {
    bool any = false;
    for (auto& g : groups) any = any || !g->mIamgeList.empty();
    if (!mFiltItemList.empty() || any) {
        if (mProgressLabel) mProgressLabel->removeFromSuperview();
    } else if (mProgressLabel) {
        mProgressLabel->setText("您的系统相册中没有照片");
    }
    ResourceShowBaseController::arrayOfAllFile(groups);
}

void NetBoxUploadViewController::currentFileIndex(int32_t index, int32_t total) {
    if (!mProgressLabel) return;
    if (index == total) {
        mProgressLabel->removeFromSuperview();
        return;
    }
    // An earlier run may have removed the label on finishing, so it is attached again before
    // showing progress such as "3/20". At 20 of 20 it is removed.
    if (mProgressLabel->superview() != contentLayerView) contentLayerView->addSubview(mProgressLabel);
    mProgressLabel->setText(std::to_string(index) + "/" + std::to_string(total));
}

void NetBoxUploadViewController::onImageCellTap(const core::Value& userInfo) {
    // Taps reported for another mode are ignored, and a missing k_Model reads as -1.
    if (!userInfo.is_object() || userInfo.value("k_Model", -1) != mMode) return;
    // Counts the marked entries afresh on each tap instead of adding or subtracting one, so the
    // number on the button cannot drift from the marks.
    int count = 0;
    for (auto& s : mFiltItemList)
        for (auto& e : s->mSectionList) count += e->mFileStatus == 1 ? 1 : 0;
    mUploadBtn->setTitle(count > 0 ? "上传(" + std::to_string(count) + ")" : std::string("上传"), ui::Normal);
}

// Keeps the marked entries in mUploadArray, because upload needs them after the image files have
// been written. The cover view stays up in between and is taken down by onWriteFileFinish.
void NetBoxUploadViewController::uploadBtnTap() {
    mUploadArray.clear();
    std::vector<FileItemPtr> items;
    for (auto& s : mFiltItemList)
        for (auto& e : s->mSectionList)
            if (e->mFileStatus == 1) {
                mUploadArray.push_back(e);
                items.push_back(e->mFileItem);
            }
    // Leaves before the cover view is shown, since with nothing to write there would be no finish
    // call to remove it.
    if (items.empty()) return;
    showCoverView();
    LocalAlbumManager::instance()->getFileImageWithArray(items, true);
}

void NetBoxUploadViewController::onWriteFileFinish() {
    hideCoverView();
    upload();
}

void NetBoxUploadViewController::upload() {
    // Taken once before the loop, so that the uploads started by one tap share a batch id.
    const std::string batch = newBatchId();
    const std::string folder = mFolderPath.value_or("/");
    const std::string userId = CKSystem::getUserId().value_or("");
    std::vector<UploadInfoPtr> infos;
    for (auto& entry : mUploadArray) {
        auto info = UploadInfo::create();
        if (entry->mFileItem && !entry->mFileItem->mFileName.empty()) {
            info->mCloudPath = joinPath(folder, entry->mFileItem->mFileName);
            info->mLocalPath = entry->mFileItem->mLocalPath;
            info->mCid = entry->mFileItem->mCID;
            info->mFileSize = entry->mFileItem->mFileSize;
        } else {
            info->mCloudPath = joinPath(folder, "unknownfilename.jpg");
        }
        info->mUserID = userId;
        info->mBatchID = batch;
        // Unmarks the entry as its job is made. The button title and the table are reset below to
        // match, and a second tap does not queue the same pictures again.
        entry->mFileStatus = 0;
        infos.push_back(info);
    }
    if (!infos.empty()) UploadManager::defautManger()->uploadFileWithInfo(infos);
    mUploadBtn->setTitle("上传", ui::Normal);
    if (mTableView) mTableView->reloadData();
}

void NetBoxUploadViewController::takePhoto() {
    using media::ImagePickerController;
    auto types = ImagePickerController::availableMediaTypes(media::ImagePickerSourceType::Camera);
    // Having a camera is not enough: it must also offer still images, as a device may support
    // other media alone.
    if (!ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera) ||
        std::find(types.begin(), types.end(), "image") == types.end()) {
        KVAlertView::initWithTitle(std::nullopt, "该设备不能拍照", {}, "取消", std::nullopt)->show();
        return;
    }
    auto picker = ui::makeController<ImagePickerController>();
    picker->sourceType = media::ImagePickerSourceType::Camera;
    picker->mediaTypes = {"image"};
    picker->allowsEditing = false;
    picker->delegate = std::static_pointer_cast<NetBoxUploadViewController>(shared_from_this());
    presentImagePickerController(*this, picker, true);
}

void NetBoxUploadViewController::imagePickerDidFinishPicking(media::ImagePickerController& picker,
                                                             const core::Value& info, gfx::PicturePtr image) {
    // Closes the picker before any check, so it also goes away when the result is unusable and
    // nothing is uploaded.
    dismissImagePickerControllerAnimated(picker, true);
    if (info.value("mediaType", std::string()) != "image" || !image) return;
    const std::string folder = LwFileManager::manager()->getSpiderHomePathForType(2);
    // The name is taken by creating the empty file, so no other writer can have it.
    const std::string local = PhotoExport::claimNewFile(folder, "jpg");
    if (local.empty()) return;
    auto slash = local.rfind('/');
    auto upload = UploadInfo::create();
    upload->mUserID = CKSystem::getUserId().value_or("");
    // The cloud name is the claimed local file name. Should the path hold no slash, npos + 1 wraps
    // to 0 and the whole string is used.
    upload->mCloudPath = joinPath(mFolderPath.value_or("/"), local.substr(slash + 1));
    upload->mLocalPath = local;
    // The claimed file is still empty here; the picture itself is passed along as image, so no
    // size is known yet.
    upload->mFileSize = 0;
    upload->mBatchID = newBatchId();
    UploadManager::defautManger()->uploadFileWithImage(image, upload);
}

void NetBoxUploadViewController::imagePickerDidCancel(media::ImagePickerController& picker) {
    dismissImagePickerControllerAnimated(picker, true);
}

// Stops album callbacks before the page is popped. The notification observers are a separate
// registration, removed on unload or destruction.
void NetBoxUploadViewController::exit() {
    LocalAlbumManager::instance()->removeObserver(this);
    KQUIManager::popToBottom(0.4);
}
