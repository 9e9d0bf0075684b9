#pragma once
// ui::ImagePickerController: the platform's picture picker, presented modally. It shows the
// pictures and videos listed in mediaPaths as a grid of tiles (the photo library gives the
// list); a tap on a tile reports it, "取消" cancels. The camera source is available only when
// the setting "ui.camera_picture" names a picture file: "taking" a photo reports that file.
// As on the phone, the delegate dismisses the picker. The delegate is held weakly.
//
// The info given to didFinishPicking holds "mediaType" ("image" or "movie") and "path" (the
// file); the picture itself (nullptr for a movie) is passed beside it.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace ui {

class ImagePickerController;

class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerDidFinishPicking(ImagePickerController& picker, const core::Value& info, PicturePtr image) {}
    virtual void imagePickerDidCancel(ImagePickerController& picker) {}
};

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

class ImagePickerController : public ViewController {
public:
    std::string className() const override { return "ImagePickerController"; }
    static bool isSourceTypeAvailable(ImagePickerSourceType type);

    ImagePickerSourceType sourceType = ImagePickerSourceType::PhotoLibrary;
    std::vector<std::string> mediaTypes{"image"};
    bool allowsEditing = false;
    // Files the picker offers (library sources).
    std::vector<std::string> mediaPaths;
    std::weak_ptr<ImagePickerDelegate> delegate;

    void loadView() override;
    // Reports the file at index of mediaPaths (or the camera's picture) as picked.
    void pick(size_t index);
    void takePicture();
    void cancel();

private:
    void report(const std::string& path);
};

}  // namespace ui
