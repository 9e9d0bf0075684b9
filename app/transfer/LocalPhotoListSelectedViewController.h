#pragma once
// LocalPhotoListSelectedViewController: the avatar photo picker that the device card pushes. A
// photo grid over the phone's library (grid mode 2: a tap marks nothing) with a camera button.
// A tapped photo is copied to a JPEG file (a copy recorded earlier for the same photo is reused
// when its file still loads) on a short-lived thread of its own while a "loading..." panel shows,
// and handed to the crop screen, which writes the avatar and returns to the root container. A
// camera picture goes to the crop screen the same way.
//
// Two flags are shared by every picker: "busy" (a picture is on its way to the crop screen; more
// taps and camera pictures are ignored until the crop screen reports a back) and "left" (the back
// button was pressed: a picture that is ready later opens nothing). Both clear when a picker's
// view is loaded. Main thread only (the copy thread reports back to it).
#include <memory>
#include <string>

#include "app/model/ResourceShowBaseController.h"
#include "app/transfer/KvMoveAndMergePicViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/media/ImagePickerController.h"
#include "platform/media/PhotoLibrary.h"

namespace ui {
class ImageView;
class Label;
class ActivityIndicatorView;
}  // namespace ui

class LocalPhotoListSelectedViewController : public ResourceShowBaseController,
                                             public media::ImagePickerDelegate,
                                             public KvMoveAndMergePicViewControllerDelegate {
public:
    static constexpr int32_t kAvatarGridMode = 2;
    static constexpr double kReadDelay = 0.01;
    static constexpr const char* kCameraImageName = "selectedImageName_0_0.jpg";

    static std::shared_ptr<LocalPhotoListSelectedViewController> init() {
        return ui::makeController<LocalPhotoListSelectedViewController>();
    }
    ~LocalPhotoListSelectedViewController() override;
    std::string className() const override { return "LocalPhotoListSelectedViewController"; }

    void configTitleLayer() override;
    void OnTakePicClicked();
    void OnBackClicked();
    void configProgressView();
    void arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) override;
    void currentFileIndex(int32_t index, int32_t total) override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void writeFileItemToDb();
    bool isSelectedImageExisted();
    void readImageFromLibrary();
    void showActivity() override;
    void hideActivity() override;
    void getImage();
    void ONGetImage();
    void onImageCellTap(const core::Notification& notification);
    void OnKvMoveAndMergePicViewControllerPopBack() override;
    void imagePickerDidCancel(media::ImagePickerController& picker) override;
    void imagePickerDidFinishPicking(media::ImagePickerController& picker, const core::Value& info,
                                     gfx::PicturePtr image) override;

    // The class-wide flags (tests).
    static bool isBusy();
    static bool hasLeft();

    std::string imageLocalPath;
    std::shared_ptr<ui::Label> mProgressLabel;
    std::shared_ptr<ui::ImageView> imgview;
    EdeitFileItemPtr mFileInfo;
    ui::ViewPtr mWaittingView;

private:
    std::shared_ptr<LocalPhotoListSelectedViewController> selfPtr() {
        return std::static_pointer_cast<LocalPhotoListSelectedViewController>(shared_from_this());
    }
    std::shared_ptr<ui::ActivityIndicatorView> mWaitSpinner;
    std::shared_ptr<media::PhotoLibrary> mLibrary;
    std::shared_ptr<media::ImagePickerController> mImagePicker;
};
