/*
 * Opens the camera as soon as its view loads and turns the result into one queued upload. The
 * picker reports back through the delegate methods: a finished shot is checked for login, the
 * picker and this page are closed, and then the photo or movie gets a local file, an UploadInfo
 * and a batch id of its own. The photo is handed over as a picture in memory, while the movie is
 * first copied to its local file. Both paths end by posting the update notification after the
 * upload manager has the entry.
 */
#include "app/cloud/TakePhotoUpload.h"

#include <algorithm>
#include <filesystem>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/cloud/NetBoxUploadViewController.h"
#include "app/cloud/UploadTaskView.h"
#include "app/model/ImagePickerNotes.h"
#include "app/model/PhotoExport.h"
#include "app/model/UploadManager.h"
#include "cloud/protocol/CkFileManager.h"
#include "common/kv_common.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/ScreenDirectory.h"
#include "platform/ui/NavigationController.h"

std::shared_ptr<TakePhotoUpload> TakePhotoUpload::create() { return ui::makeController<TakePhotoUpload>(); }

void TakePhotoUpload::registerScreenOpener() {
    host::registerScreen("TakePhotoUpload", [] {
        auto nav = KQUIManager::mainNavigationController();
        if (!nav) return false;
        nav->pushViewController(create(), true);
        return true;
    });
}

TakePhotoUpload::~TakePhotoUpload() {
    // Cuts the picker's link to this page, since the picker can be held elsewhere and outlive it.
    if (mImgPicker) mImgPicker->delegate.reset();
}

void TakePhotoUpload::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    using media::ImagePickerController;
    auto picker = ui::makeController<ImagePickerController>();
    picker->delegate = std::static_pointer_cast<TakePhotoUpload>(shared_from_this());
    // mImgPicker is set only past this check, so without a camera it stays null and didTakePicture
    // does nothing.
    if (!ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) return;
    picker->sourceType = media::ImagePickerSourceType::Camera;
    picker->mediaTypes = ImagePickerController::availableMediaTypes(media::ImagePickerSourceType::Camera);
    mImgPicker = picker;
    presentImagePickerController(*this, picker, true);
}

void TakePhotoUpload::imagePickerDidFinishPicking(media::ImagePickerController& picker, const core::Value& info,
                                                  gfx::PicturePtr image) {
    // This test comes before the dismissal, which is what leaves the camera up after the alert.
    // Moving it below would close the page and lose the shot.
    if (!CKSystem::isLoged()) {
        KVAlertView::initWithTitle(std::nullopt, kNotLoggedInMessage, {}, "确定", std::nullopt)->show();
        return;
    }
    // A result from any picker other than the one this page presented is ignored.
    if (&picker != mImgPicker.get()) return;
    // disappearDlg pops this page, which may drop the last outside reference to it. The local
    // pointer keeps the object alive for the queueing that follows.
    auto keep = std::static_pointer_cast<TakePhotoUpload>(shared_from_this());
    dismissImagePickerControllerAnimated(picker, true);
    disappearDlg();
    // A missing media type reads as an empty string and matches neither branch, so nothing is
    // queued, though the page has already closed.
    const std::string type = info.value("mediaType", std::string());
    if (type == "image") {
        if (!image) return;
        queuePhoto(image);
    } else if (type == "movie") {
        queueMovie(info.value("path", std::string()));
    } else {
        return;
    }
}

void TakePhotoUpload::queuePhoto(const gfx::PicturePtr& image) {
    const std::string folder = LwFileManager::manager()->getSpiderHomePathForType(2);
    // The name is taken by creating the empty file, so no other writer can have it.
    const std::string local = PhotoExport::claimNewFile(folder, "jpg");
    if (local.empty()) {
        KV_LOG("camera picture: no file could be made in %s", folder.c_str());
        return;
    }
    auto upload = UploadInfo::create();
    upload->mUserID = CKSystem::getUserId().value_or("");
    upload->mCloudPath = NetBoxUploadViewController::joinPath(cloud::CkFileManager::getImageCloudPath(),
                                                              core::files::lastPathComponent(local));
    upload->mLocalPath = local;
    // The claimed file is still empty here, so there is no size to record yet; the picture itself
    // travels beside the entry in the next call.
    upload->mFileSize = 0;
    upload->mBatchID = NetBoxUploadViewController::newBatchId();
    UploadManager::defautManger()->uploadFileWithImage(image, upload);
    core::NotificationCenter::defaultCenter().post(kUploadTaskViewUpdateNotification);
}

void TakePhotoUpload::queueMovie(const std::string& moviePath) {
    const std::string folder = LwFileManager::manager()->getSpiderHomePathForType(1);
    // The movie folder may not exist yet, and the file claim below needs it.
    if (!core::files::isDirectory(folder)) core::files::createDirectory(folder);
    const std::string local = PhotoExport::claimNewFile(folder, "MOV");
    if (local.empty() || moviePath.empty()) {
        KV_LOG("camera movie: no copy made");
        // The name is claimed before the movie path is checked, so an empty path leaves an empty
        // file behind that has to be removed.
        if (!local.empty()) core::files::removeItem(local);
        return;
    }
    std::error_code ec;
    // The target already exists as the empty claimed file; without overwrite_existing the copy
    // would fail with a "file exists" error. Failures arrive in ec rather than as an exception.
    std::filesystem::copy_file(moviePath, local, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        KV_LOG("camera movie: copy failed: %s", ec.message().c_str());
        core::files::removeItem(local);
        return;
    }
    auto upload = UploadInfo::create();
    upload->mLocalPath = local;
    upload->mCloudPath = NetBoxUploadViewController::joinPath(cloud::CkFileManager::getVideoCloudPath(),
                                                              core::files::lastPathComponent(local));
    // A negative size is raised to 0 before the cast, because -1 would become 18446744073709551615
    // as an unsigned value. The size and the cid are both read from the finished copy, so they
    // must stay after it.
    upload->mFileSize = static_cast<uint64_t>(std::max<int64_t>(0, core::files::fileSize(local)));
    upload->mCid = kv_common::getCidWithFilePath(local).value_or("");
    upload->mUserID = CKSystem::getUserId().value_or("");
    upload->mBatchID = NetBoxUploadViewController::newBatchId();
    UploadManager::defautManger()->uploadFileWithInfo({upload});
    core::NotificationCenter::defaultCenter().post(kUploadTaskViewUpdateNotification);
}

void TakePhotoUpload::imagePickerDidCancel(media::ImagePickerController& picker) {
    // Holds the page through its own removal from the stack, as in the finish handler.
    auto keep = std::static_pointer_cast<TakePhotoUpload>(shared_from_this());
    dismissImagePickerControllerAnimated(picker, true);
    disappearDlg();
}

// Pops whatever page is on top of the main stack, so it relies on this page being the top one when
// called.
void TakePhotoUpload::disappearDlg() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void TakePhotoUpload::showDlg() {
    if (auto nav = KQUIManager::mainNavigationController())
        nav->pushViewController(std::static_pointer_cast<TakePhotoUpload>(shared_from_this()), true);
}

void TakePhotoUpload::didTakePicture() {
    if (mImgPicker) mImgPicker->takePicture();
}
