#pragma once
// TakePhotoUpload: the camera page. Pushed by the timeline's camera button, it opens the camera at
// once; a photo is queued for the phone-album folder "/手机相册/" and a movie for "/电影/", each as
// a timeline batch of its own, and the upload list is told to list again. Without a logged-in user
// the result is refused with an alert and the camera stays open. The page leaves the stack with
// the result or the cancel. Main thread only.
#include <memory>

#include "platform/media/ImagePickerController.h"
#include "platform/ui/ViewController.h"

class TakePhotoUpload : public ui::ViewController, public media::ImagePickerDelegate {
public:
    static constexpr const char* kNotLoggedInMessage = "您还没有登录，不能上传照片";

    static std::shared_ptr<TakePhotoUpload> create();
    // Lets the headless host open the page by name.
    static void registerScreenOpener();
    ~TakePhotoUpload() override;
    std::string className() const override { return "TakePhotoUpload"; }

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    void imagePickerDidFinishPicking(media::ImagePickerController& picker, const core::Value& info,
                                     gfx::PicturePtr image) override;
    void imagePickerDidCancel(media::ImagePickerController& picker) override;
    void disappearDlg();
    void showDlg();
    void didTakePicture();
    void cancelTakePicture() {}

    std::shared_ptr<media::ImagePickerController> mImgPicker;

private:
    void queuePhoto(const gfx::PicturePtr& image);
    void queueMovie(const std::string& moviePath);
};
