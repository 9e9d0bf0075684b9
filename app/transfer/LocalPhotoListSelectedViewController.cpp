/*
 * Lets the user choose one picture, from the album grid or the camera, and opens the crop screen
 * on its file. A tap in the grid runs through onImageCellTap, a short delay, getImage and, if
 * there is no local copy yet, readImageFromLibrary, and ends in ONGetImage. A camera picture is
 * written to a temporary file in imagePickerDidFinishPicking, which opens the crop screen itself.
 * gBusy holds back further choices while one is under way, and gLeft stops a late answer from
 * opening the crop screen after the user went back. Callbacks that may arrive late hold the picker
 * weakly.
 */
#include "app/transfer/LocalPhotoListSelectedViewController.h"

#include <algorithm>

#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/model/ImagePickerNotes.h"
#include "app/model/KvFileManager.h"
#include "app/model/LocalAlbumManager.h"
#include "app/model/PhotoExport.h"
#include "cloud/protocol/CkFileManager.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {
// Shared by every picker, as one picture at a time goes to the crop screen.
bool gLeft = false;
// Set when a picture is chosen; cleared when the crop screen goes back and when a new picker
// loads.
bool gBusy = false;

bool libraryOrCameraAvailable() {
    return media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera) ||
           media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::PhotoLibrary);
}
}  // namespace

bool LocalPhotoListSelectedViewController::isBusy() { return gBusy; }
bool LocalPhotoListSelectedViewController::hasLeft() { return gLeft; }

// Both registrations were made with this object as their key: the tap observer and the delayed
// read. Removing them here keeps the notification centre and the run loop from holding entries for
// a dead picker.
LocalPhotoListSelectedViewController::~LocalPhotoListSelectedViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(this);
}

void LocalPhotoListSelectedViewController::configTitleLayer() {
    auto self = selfPtr();
    setTitleLayerTitle("选择相片");
    // Centres each button in the title layer: at a height of 44 the 37-point back button starts at
    // 3.5.
    const double h = titleLayerViewSize.height;
    auto back = ui::Button::create(ui::Rect(6, (h - 37) / 2, 50, 37));
    back->setImageNamed("setting_back_normal.png", ui::Normal);
    back->setImageNamed("setting_back_hover.png", ui::Highlighted);
    back->addTarget(self, &LocalPhotoListSelectedViewController::OnBackClicked, ui::TouchUpInside);
    titleLayerView->addSubview(back);
    auto camera = ui::Button::create(ui::Rect(252, (h - 40) / 2, 56, 40));
    camera->setImageNamed("local_camera_normal.png", ui::Normal);
    camera->setImageNamed("local_camera__hover.png", ui::Highlighted);
    camera->setImageNamed("local_camera__disable.png", ui::Disabled);
    camera->setTitle("拍照", ui::Normal);
    camera->titleLabel()->setFont(ui::Font::system(14));
    camera->addTarget(self, &LocalPhotoListSelectedViewController::OnTakePicClicked, ui::TouchUpInside);
    titleLayerView->addSubview(camera);
}

void LocalPhotoListSelectedViewController::OnTakePicClicked() {
    using media::ImagePickerController;
    const auto types = ImagePickerController::availableMediaTypes(media::ImagePickerSourceType::Camera);
    // Having a camera is not enough, it must also offer still images; otherwise the user gets a
    // message and no picker is opened.
    if (!ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera) ||
        std::find(types.begin(), types.end(), "image") == types.end()) {
        KVAlertView::initWithTitle(std::nullopt, "该设备不能拍照", {}, "取消", std::nullopt)->show();
        return;
    }
    auto picker = ui::makeController<ImagePickerController>();
    picker->sourceType = media::ImagePickerSourceType::Camera;
    // Without a front camera the picker keeps its own default.
    if (ImagePickerController::isCameraDeviceAvailable(media::CameraDevice::Front))
        picker->cameraDevice = media::CameraDevice::Front;
    picker->mediaTypes = {"image"};
    picker->allowsEditing = false;
    picker->delegate = selfPtr();
    // Held until the picker finishes or is cancelled; both callbacks reset it.
    mImagePicker = picker;
    presentImagePickerController(*this, picker, true);
}

void LocalPhotoListSelectedViewController::OnBackClicked() {
    // Set before the pop because a library read may still be running. Its answer then ends in
    // ONGetImage, which returns at once.
    gLeft = true;
    LocalAlbumManager::instance()->removeObserver(this);
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void LocalPhotoListSelectedViewController::configProgressView() {
    // With neither source there is no label, so mProgressLabel stays null and its users have to
    // test for that.
    if (!libraryOrCameraAvailable()) return;
    mProgressLabel = ui::Label::create(ui::Rect(0, 0, 200, 30));
    mProgressLabel->setFont(ui::Font::system(12));
    mProgressLabel->setTextColor(ui::Color::rgb255(87, 88, 88));
    mProgressLabel->setTextAlignment(ui::TextAlignment::Center);
    mProgressLabel->setBackgroundColor(ui::Color::clear());
    mProgressLabel->setText("系统相册初始化中...");
    const ui::Rect b = contentLayerView->bounds();
    mProgressLabel->setCenter({b.midX(), b.midY() - 48});
    contentLayerView->addSubview(mProgressLabel);
}

void LocalPhotoListSelectedViewController::arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) {
    bool any = false;
    // Groups can be present and still be empty, so the number of groups alone does not show
    // whether there is a photo.
    for (const auto& g : groups) any = any || !g->mIamgeList.empty();
    if (mProgressLabel) {
        if (!mFiltItemList.empty() || any) mProgressLabel->removeFromSuperview();
        else mProgressLabel->setText("您的系统相册中没有照片");
    }
    // The base class receives the groups last, which is why the label test looks at them as well
    // as at mFiltItemList.
    ResourceShowBaseController::arrayOfAllFile(groups);
}

void LocalPhotoListSelectedViewController::currentFileIndex(int32_t index, int32_t total) {
    if (!mProgressLabel) return;
    // The last step takes the label away: 3 of 120 shows "3/120", 120 of 120 removes it, and so
    // does 0 of 0.
    if (index == total) {
        mProgressLabel->removeFromSuperview();
        return;
    }
    // Added again at each step because arrayOfAllFile may have removed the label before.
    contentLayerView->addSubview(mProgressLabel);
    mProgressLabel->setText(std::to_string(index) + "/" + std::to_string(total));
}

void LocalPhotoListSelectedViewController::viewDidLoad() {
    ResourceShowBaseController::viewDidLoad();
    // The layers exist only now (the base makes them when the view has loaded).
    configProgressView();
    // The heights belong together: 44 for the title layer and 416 for the content make 460. The
    // table and the background follow the content layer's bounds, so they are set after it.
    view()->setFrame(ui::Rect(0, 0, 320, 460));
    contentLayerView->setFrame(ui::Rect(0, 44, 320, 416));
    if (mTableView) mTableView->setFrame(contentLayerView->bounds());
    if (contentLayerViewBkg) contentLayerViewBkg->setFrame(contentLayerView->bounds());

    // onImageCellTap compares this mode with the one in the notification and ignores taps that
    // carry another.
    mMode = kAvatarGridMode;
    // Both marks outlive a picker. After a saved avatar the crop screen returns to the root
    // without calling the delegate, so gBusy would still be set here and block every tap.
    gLeft = false;
    gBusy = false;
    std::weak_ptr<LocalPhotoListSelectedViewController> weak = selfPtr();
    // The weak pointer keeps the notification centre from holding the picker alive; the last
    // argument is the key by which the observer is removed.
    core::NotificationCenter::defaultCenter().addObserver(kImageViewTapedNotification, [weak](const core::Notification& n) {
        if (auto self = weak.lock()) self->onImageCellTap(n);
    }, this);
    // Comes last so that the label is in place when progress and results arrive.
    LocalAlbumManager::instance()->getDataWithObserver(selfPtr());
}

void LocalPhotoListSelectedViewController::viewDidUnload() {
    ResourceShowBaseController::viewDidUnload();
    core::NotificationCenter::defaultCenter().removeObserver(this);
    imageLocalPath.clear();
    mFileInfo.reset();
    mProgressLabel.reset();
    imgview.reset();
}

void LocalPhotoListSelectedViewController::viewWillAppear(bool animated) {
    // ONGetImage leaves the waiting box up when it opens the crop screen. Coming back removes it
    // here and clears isLoading, without which further taps would be ignored.
    hideActivity();
    ResourceShowBaseController::viewWillAppear(animated);
}

void LocalPhotoListSelectedViewController::writeFileItemToDb() {
    if (!mFileInfo || !mFileInfo->mFileItem) return;
    LocalAlbumManager::instance()->writeToDbWithFileItem(*mFileInfo->mFileItem);
}

// When the album manager knows a copy, its path is also taken over into imageLocalPath, so a true
// result has a side effect.
bool LocalPhotoListSelectedViewController::isSelectedImageExisted() {
    if (!mFileInfo || !mFileInfo->mFileItem) return false;
    auto& item = *mFileInfo->mFileItem;
    if (!LocalAlbumManager::instance()->isImageExistedWith(item)) return false;
    imageLocalPath = item.mLocalPath;
    return true;
}

// Every outcome, with or without a picture, ends in ONGetImage on the main thread, so the flow
// does not stop at the waiting box.
void LocalPhotoListSelectedViewController::readImageFromLibrary() {
    if (!mFileInfo || !mFileInfo->mFileItem) {
        ONGetImage();
        return;
    }
    auto item = mFileInfo->mFileItem;
    std::weak_ptr<LocalPhotoListSelectedViewController> weak = selfPtr();
    // Kept as a member because the answer comes after this method has returned.
    if (!mLibrary) mLibrary = media::PhotoLibrary::create();
    // The library answers on the main loop; the picture is decoded, encoded and written on a
    // short-lived thread, and its facts are filled in back on the main thread.
    mLibrary->assetForURL(
        item->mUrl,
        [weak, item](media::AssetPtr asset) {
            if (!asset) {
                KV_LOG("no asset for %s", item->mUrl.c_str());
                if (auto self = weak.lock()) self->ONGetImage();
                return;
            }
            const std::string folder = KvFileManager::getCloudAlbumBackupPath();
            cloud::CkFileManager::mkDir(folder);
            // The thread gets the asset, the folder and the shared item, and hands back a finished
            // copy; the item's fields are written on the main loop, where the rest of the screen
            // reads them.
            core::Thread::detach("avatar-photo", [weak, item, asset, folder] {
                const PhotoExport::Copy copy = PhotoExport::writeCopy(asset, folder, 1.0, 1.0);
                core::RunLoop::main().post([weak, item, copy] {
                    // The picker may be gone by now. The item and its database record are still
                    // updated, since the file exists, and only the steps that concern the screen
                    // depend on self.
                    auto self = weak.lock();
                    if (copy.written) {
                        item->mLocalPath = copy.path;
                        item->mFileSize = copy.size;
                        item->mCID = copy.cid;
                        item->mFileName = copy.name;
                        // Stores the copy's facts with the manager that isSelectedImageExisted
                        // asks on a later tap.
                        LocalAlbumManager::instance()->writeToDbWithFileItem(*item);
                        if (self) self->imageLocalPath = copy.path;
                    } else {
                        KV_LOG("Failed to create the image");
                        // The item's own mLocalPath is left as it was, and that is the path
                        // ONGetImage passes on.
                        if (self) self->imageLocalPath.clear();
                    }
                    if (self) self->ONGetImage();
                });
            });
        },
        [weak](const media::LibraryError& error) {
            KV_LOG("photo library: %d", error.code);
            if (auto self = weak.lock()) self->ONGetImage();
        });
}

void LocalPhotoListSelectedViewController::showActivity() {
    // The box is built on first use and dropped again by hideActivity. The spinner's x of 68
    // centres its 24 points in the width of 160.
    if (!mWaitSpinner || !mWaittingView) {
        mWaittingView = ui::View::create(ui::Rect(0, 0, 160, 100));
        mWaittingView->setBackgroundColor(ui::Color::black());
        mWaittingView->setCornerRadius(8);
        mWaitSpinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::White);
        mWaitSpinner->setFrame(ui::Rect(68, 23, 24, 24));
        mWaittingView->addSubview(mWaitSpinner);
        auto label = ui::Label::create(ui::Rect(0, 60, 160, 20));
        label->setText("loading...");
        label->setTextColor(ui::Color::whiteColor());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setBackgroundColor(ui::Color::clear());
        mWaittingView->addSubview(label);
        const ui::Rect b = view()->bounds();
        mWaittingView->setCenter({b.midX(), b.midY()});
    }
    // Blocks grid taps for as long as the box is up.
    isLoading = true;
    view()->addSubview(mWaittingView);
    mWaitSpinner->startAnimating();
}

void LocalPhotoListSelectedViewController::hideActivity() {
    // Makes the call in viewWillAppear do nothing at the first showing, when no box exists.
    if (!mWaitSpinner || !mWaitSpinner->isAnimating()) return;
    mWaitSpinner->stopAnimating();
    if (mWaittingView) mWaittingView->removeFromSuperview();
    mWaitSpinner.reset();
    mWaittingView.reset();
    isLoading = false;
}

void LocalPhotoListSelectedViewController::getImage() {
    if (isSelectedImageExisted()) {
        std::weak_ptr<LocalPhotoListSelectedViewController> weak = selfPtr();
        // Even with the copy at hand the crop screen opens on a later turn of the loop, so
        // ONGetImage comes after this call in the same way as with a library read.
        core::RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->ONGetImage();
        });
        return;
    }
    readImageFromLibrary();
}

void LocalPhotoListSelectedViewController::ONGetImage() {
    if (gLeft) return;
    auto crop = KvMoveAndMergePicViewController::init();
    crop->delegate = selfPtr();
    // A grid choice takes the path from its item; without one, imageLocalPath is used. The
    // optional is filled in either case, so the crop screen tries to load the file even if the
    // path is empty.
    crop->imagefilePath =
        mFileInfo && mFileInfo->mFileItem ? mFileInfo->mFileItem->mLocalPath : imageLocalPath;
    // The card's avatar view is passed on unchanged, for the crop screen to update after saving.
    crop->imgview = imgview;
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(crop, true);
}

void LocalPhotoListSelectedViewController::onImageCellTap(const core::Notification& n) {
    if (gBusy || isLoading) return;
    EdeitFileItemPtr entry;
    // The pointer form of any_cast gives null for an object of another type, so such a
    // notification is ignored instead of throwing.
    if (const auto* e = std::any_cast<EdeitFileItemPtr>(&n.object)) entry = *e;
    if (!entry) return;
    mFileInfo = entry;
    // Missing keys fall back to -1 and 0, so a notification without k_Selected is refused.
    // mFileInfo has already been replaced at this point, even when the tap goes no further.
    if (!n.userInfo.is_object() || n.userInfo.value("k_Model", -1) != mMode || n.userInfo.value("k_Selected", 0) != 1)
        return;
    // Set at once, because isLoading turns true only when the posted showActivity runs, and a
    // second tap could come in between.
    gBusy = true;
    entry->mFileStatus = 0;
    std::weak_ptr<LocalPhotoListSelectedViewController> weak = selfPtr();
    core::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->showActivity();
    });
    // The delay lets the waiting box be drawn before reading starts. The key lets the destructor
    // cancel a read that has not begun.
    core::RunLoop::main().postDelayed(kReadDelay, this, [weak] {
        if (auto self = weak.lock()) self->getImage();
    });
}

// Cropping was given up, so another picture may be chosen.
void LocalPhotoListSelectedViewController::OnKvMoveAndMergePicViewControllerPopBack() { gBusy = false; }

void LocalPhotoListSelectedViewController::imagePickerDidCancel(media::ImagePickerController& picker) {
    // gBusy needs no reset here, as the camera path sets it only once a picture has arrived.
    dismissImagePickerControllerAnimated(picker, true);
    mImagePicker.reset();
}

void LocalPhotoListSelectedViewController::imagePickerDidFinishPicking(media::ImagePickerController& picker,
                                                                       const core::Value& info, gfx::PicturePtr image) {
    // Media other than an image counts as no picture.
    gfx::PicturePtr picture = info.value("mediaType", std::string()) == "image" ? image : nullptr;
    dismissImagePickerControllerAnimated(picker, true);
    mImagePicker.reset();
    // The camera is dismissed first, so it closes even when its picture is dropped because another
    // choice is under way.
    if (gBusy) return;
    gBusy = true;

    auto files = LwFileManager::manager();
    // The file name is fixed, so a new camera picture takes the place of the previous one.
    imageLocalPath = core::files::appendingPathComponent(files ? files->getAvatarTempPath() : std::string(), kCameraImageName);
    cloud::CkFileManager::createFile(imageLocalPath);
    auto jpeg = picture ? picture->toImage().encodeJpeg(1.0) : std::nullopt;
    // A failed write is logged and the crop screen opens all the same with this path.
    if (jpeg && core::files::writeAtomically(imageLocalPath, *jpeg)) {
        KV_LOG("the camera picture is written");
    } else {
        KV_LOG("the camera picture could not be written");
    }
    // Forgets an earlier grid choice, whose item would otherwise take precedence over
    // imageLocalPath in ONGetImage.
    mFileInfo.reset();
    auto crop = KvMoveAndMergePicViewController::init();
    crop->imgview = imgview;
    crop->delegate = selfPtr();
    crop->imagefilePath = imageLocalPath;
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(crop, true);
}
