/*
 * Puts notifications around the modal presentation of a picker: the one for the start goes out
 * before the screen changes, the one for the end after the dismissal has been requested.
 */
#include "app/model/ImagePickerNotes.h"

#include "app/model/UploadStatusBar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/ImagePickerController.h"

void presentImagePickerController(ui::ViewController& presenter, const std::shared_ptr<ui::ViewController>& controller,
                                  bool animated) {
    // A null controller fails this cast too, so nothing is posted for it.
    if (std::dynamic_pointer_cast<media::ImagePickerController>(controller))
        core::NotificationCenter::defaultCenter().post(kTakePhotoWillPresentNotification);
    presenter.presentModalViewController(controller, animated);
}

void dismissImagePickerControllerAnimated(ui::ViewController& picker, bool animated) {
    // Whoever presented the picker dismisses it; without a presenter the call goes to the picker
    // itself.
    if (auto presenting = picker.presentingViewController()) presenting->dismissModalViewControllerAnimated(animated);
    else picker.dismissModalViewControllerAnimated(animated);
    core::NotificationCenter::defaultCenter().post(kTakePhotoDidEndNotification);
}
