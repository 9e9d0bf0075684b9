#pragma once
// The two extensions of the view controllers that announce an image picker: screens that open
// the camera or the photo library present and dismiss it through these, so that the upload
// strip steps aside while the picker is up. Main thread only.
#include <memory>

namespace ui {
class ViewController;
}

// "presentImagePickerController:animated:" of any view controller: posts
// "TAKEPHOTO_WILL_PRESENT_NOTIFICATION" first when the controller is an image picker, then
// presents it modally (also when it is none).
void presentImagePickerController(ui::ViewController& presenter, const std::shared_ptr<ui::ViewController>& controller,
                                  bool animated);
// "dismissImagePickerControllerAnimated:" of the image picker: dismisses its modal
// presentation, then posts "TAKEPHOTO_DID_END_NOTIFICATION".
void dismissImagePickerControllerAnimated(ui::ViewController& picker, bool animated);
