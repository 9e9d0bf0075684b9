#pragma once
// media::ImagePickerController: the platform's picture picker, presented modally.
//
// Library sources show the photo library (media::PhotoLibrary) as a grid of tiles: every group
// for PhotoLibrary, the saved photos alone for SavedPhotosAlbum, only the assets whose kind is
// in mediaTypes. The grid fills when the library answers (on the main run loop); a library that
// fails shows its description. mediaPaths, when set before the view loads, replaces the library
// with those files. The camera source (media::Camera) shows a shutter button ("拍照") and, when
// "movie" is among mediaTypes and the camera records, a record button ("录像").
// "取消" cancels. As on the phone, the delegate dismisses the picker. The delegate is weak.
//
// The info given to didFinishPicking holds "mediaType" ("image" or "movie"), "path" (the file:
// the library's own file, or the camera's fresh copy), "mediaURL" ("file://" + path) for a movie
// and "referenceURL" (the asset URL) for a library pick; the picture itself (upright, within the
// large-picture budget; nullptr for a movie) is passed beside it.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/Camera.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ScrollView;
class View;
class Label;
}

namespace media {

class ImagePickerController;

class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerDidFinishPicking(ImagePickerController& picker, const core::Value& info, gfx::PicturePtr image) {}
    virtual void imagePickerDidCancel(ImagePickerController& picker) {}
};

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

class ImagePickerController : public ui::ViewController {
public:
    std::string className() const override { return "ImagePickerController"; }
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    static std::vector<std::string> availableMediaTypes(ImagePickerSourceType type);
    static bool isCameraDeviceAvailable(CameraDevice device) { return Camera::isDeviceAvailable(device); }

    ImagePickerSourceType sourceType = ImagePickerSourceType::PhotoLibrary;
    CameraDevice cameraDevice = CameraDevice::Rear;
    std::vector<std::string> mediaTypes{"image"};
    bool allowsEditing = false;
    // Files offered instead of the library (library sources).
    std::vector<std::string> mediaPaths;
    std::weak_ptr<ImagePickerDelegate> delegate;

    void loadView() override;
    // Reports the item at index of the grid as picked.
    void pick(size_t index);
    // The camera: a still picture, or a movie.
    void takePicture();
    void startVideoCapture();
    void cancel();
    size_t itemCount() const { return mItems.size(); }

private:
    struct Item {
        std::string path;
        std::string url;
        bool movie = false;
    };
    void report(const Item& item);
    void loadLibrary();
    void showItems();
    std::vector<Item> mItems;
    std::shared_ptr<ui::ScrollView> mGrid;
    std::shared_ptr<ui::View> mTiles;
    std::shared_ptr<ui::Label> mMessage;
};

}  // namespace media
