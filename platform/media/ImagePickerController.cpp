/*
 * Builds the picker's view and turns taps into delegate calls. loadView() makes either the
 * camera's buttons or an empty grid, which showItems() fills from mItems. Those items come from
 * mediaPaths or, later, from the library's answer. A tapped tile goes through pick(), a camera
 * button through takePicture() or startVideoCapture(), and all of them end in report(), which
 * builds the info and tells the delegate.
 */
#include "platform/media/ImagePickerController.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace media {
namespace {

using namespace ui;

// Judges by the extension alone, in any letter case; the file is not opened. A path without one of
// these extensions counts as an image.
bool isMovie(const std::string& path) {
    std::string ext = core::files::pathExtension(path);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "mov" || ext == "mp4" || ext == "m4v" || ext == "3gp" || ext == "avi";
}

bool wants(const std::vector<std::string>& types, const char* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    return type == ImagePickerSourceType::Camera ? Camera::isSourceAvailable() : true;
}

std::vector<std::string> ImagePickerController::availableMediaTypes(ImagePickerSourceType type) {
    // The rear camera answers for the source as a whole, whatever cameraDevice a picker later
    // uses.
    if (type == ImagePickerSourceType::Camera) return Camera::availableMediaTypes(CameraDevice::Rear);
    return {"image", "movie"};
}

void ImagePickerController::loadView() {
    auto v = View::create(Rect(0, 0, kScreenWidth, kScreenHeight - kStatusBarHeight));
    v->setBackgroundColor(Color::whiteColor());
    auto bar = View::create(Rect(0, 0, kScreenWidth, 44));
    bar->setBackgroundColor(Color::rgb255(110, 132, 162));
    v->addSubview(bar);
    auto title = Label::create(Rect(80, 0, 160, 44));
    title->setBackgroundColor(Color::clear());
    title->setTextColor(Color::whiteColor());
    title->setFont(Font::boldSystem(18));
    title->setTextAlignment(TextAlignment::Center);
    const bool camera = sourceType == ImagePickerSourceType::Camera;
    title->setText(camera ? "拍照" : "照片");
    bar->addSubview(title);
    // The buttons live in the view this controller owns, so a strong pointer in their actions
    // would form a cycle and keep the picker alive.
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    auto cancelButton = Button::buttonWithType(ButtonType::RoundedRect);
    cancelButton->setFrame(Rect(255, 7, 60, 30));
    cancelButton->setTitle("取消", Normal);
    cancelButton->addAction([weak](Control&) { if (auto s = weak.lock()) s->cancel(); }, TouchUpInside);
    bar->addSubview(cancelButton);
    if (camera) {
        const auto offered = Camera::availableMediaTypes(cameraDevice);
        // A button appears when the caller asked for the kind and the chosen device offers it.
        // This is settled once, when the view loads, while a press reads cameraDevice again.
        const bool stills = wants(mediaTypes, "image") && wants(offered, "image");
        const bool movies = wants(mediaTypes, "movie") && wants(offered, "movie");
        if (stills) {
            auto shoot = Button::buttonWithType(ButtonType::RoundedRect);
            // Two buttons of width 100 stand at 50 and 170; a lone one moves to the middle at 110.
            shoot->setFrame(Rect(movies ? 50 : 110, 380, 100, 44));
            shoot->setTitle("拍照", Normal);
            shoot->addAction([weak](Control&) { if (auto s = weak.lock()) s->takePicture(); }, TouchUpInside);
            v->addSubview(shoot);
        }
        if (movies) {
            auto record = Button::buttonWithType(ButtonType::RoundedRect);
            record->setFrame(Rect(stills ? 170 : 110, 380, 100, 44));
            record->setTitle("录像", Normal);
            record->addAction([weak](Control&) { if (auto s = weak.lock()) s->startVideoCapture(); }, TouchUpInside);
            v->addSubview(record);
        }
        setView(v);
        return;
    }
    mGrid = ScrollView::create(Rect(0, 44, kScreenWidth, v->bounds().height() - 44));
    mGrid->setBackgroundColor(Color::whiteColor());
    v->addSubview(mGrid);
    mTiles = View::create(Rect(0, 0, kScreenWidth, 0));
    mGrid->addSubview(mTiles);
    // The grid, the tile holder and this label must exist before items arrive, because showItems()
    // writes to all three and the library's error handler writes to the label.
    mMessage = Label::create(Rect(20, 180, kScreenWidth - 40, 30));
    mMessage->setBackgroundColor(Color::clear());
    mMessage->setTextAlignment(TextAlignment::Center);
    mMessage->setHidden(true);
    v->addSubview(mMessage);
    setView(v);
    if (!mediaPaths.empty()) {
        // These files are shown as given, without the mediaTypes filter, and have no asset URL.
        for (const auto& p : mediaPaths) mItems.push_back({p, "", isMovie(p)});
        showItems();
    } else {
        loadLibrary();
    }
}

void ImagePickerController::loadLibrary() {
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    const unsigned types = sourceType == ImagePickerSourceType::SavedPhotosAlbum ? GroupSavedPhotos : GroupAll;
    const bool images = wants(mediaTypes, "image"), movies = wants(mediaTypes, "movie");
    // Shared because the callback runs once per group and can outlive this call; the groups gather
    // their items here.
    auto items = std::make_shared<std::vector<Item>>();
    PhotoLibrary::create()->enumerateGroups(
        types,
        [weak, items, images, movies](AssetsGroupPtr group, bool&) {
            auto self = weak.lock();
            if (!self) return;
            // A null group ends the enumeration. The grid is filled at that point, in one go,
            // rather than group by group.
            if (!group) {
                self->mItems = std::move(*items);
                self->showItems();
                return;
            }
            for (const auto& a : group->assets()) {
                const bool movie = a->type() == AssetType::Video;
                // Anything that is not a video is treated as an image and follows the images flag.
                if (movie ? movies : images) items->push_back({a->defaultRepresentation().path(), a->url(), movie});
            }
        },
        [weak](const LibraryError& e) {
            if (auto self = weak.lock()) {
                self->mMessage->setText(e.description);
                self->mMessage->setHidden(false);
            }
        });
}

void ImagePickerController::showItems() {
    // The camera source makes no grid, so there is nothing to fill.
    if (!mGrid) return;
    // Walks a copy of the list, so that removing tiles cannot disturb the iteration.
    for (auto& sub : std::vector<ViewPtr>(mTiles->subviews())) sub->removeFromSuperview();
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    const double side = 75, gap = 4;
    for (size_t i = 0; i < mItems.size(); ++i) {
        // Four tiles to a row, 79 apart: item 5 is in column 1 of row 1, so x and y are both 4 +
        // 79 = 83.
        const double x = gap + double(i % 4) * (side + gap), y = gap + double(i / 4) * (side + gap);
        auto tile = Button::create(Rect(x, y, side, side));
        tile->setBackgroundColor(Color::rgb255(220, 220, 220));
        if (!mItems[i].movie) {
            // Tiles decode with a budget of 90000, while report() uses the large-picture budget
            // for the chosen file. An image that cannot be decoded leaves its tile grey.
            auto img = gfx::Image::loadFromFile(mItems[i].path, gfx::Image::DecodeOptions{true, 150 * 150 * 4});
            if (img) tile->setBackgroundImage(Picture::fromImage(*img), Normal);
        } else {
            tile->setTitle("视频", Normal);
            tile->setTitleColor(Color::black(), Normal);
        }
        tile->setTag(int(i) + 1);
        // The tile keeps an index, not an item, so pick() checks it against the list as it is at
        // the time of the tap.
        tile->addAction([weak, i](Control&) { if (auto s = weak.lock()) s->pick(i); }, TouchUpInside);
        mTiles->addSubview(tile);
    }
    // Adding 3 rounds the row count up: 5 items need 2 rows and a height of 4 + 2 x 79 = 162.
    const double height = gap + double((mItems.size() + 3) / 4) * (side + gap);
    mTiles->setFrame(Rect(0, 0, kScreenWidth, height));
    mGrid->setContentSize({kScreenWidth, height});
    mMessage->setText(mItems.empty() ? "没有照片或视频" : "");
    mMessage->setHidden(!mItems.empty());
}

void ImagePickerController::report(const Item& item) {
    // The delegate may let go of the picker during the call; this reference keeps it alive until
    // the method returns. The item may lie in mItems, so everything needed from it is read before
    // the delegate is called.
    auto keep = shared_from_this();
    core::Value info = core::Value::object();
    info["mediaType"] = item.movie ? "movie" : "image";
    info["path"] = item.path;
    if (item.movie) info["mediaURL"] = "file://" + item.path;
    // Camera shots and mediaPaths files carry an empty url and so get no "referenceURL".
    if (!item.url.empty()) info["referenceURL"] = item.url;
    PicturePtr pic;
    if (!item.movie) {
        pic = Picture::fromFile(item.path, gfx::Image::DecodeOptions{true, gfx::Image::largeImagePixelBudget()});
    }
    if (auto d = delegate.lock()) d->imagePickerDidFinishPicking(*this, info, pic);
}

void ImagePickerController::pick(size_t index) {
    if (index < mItems.size()) report(mItems[index]);
}

void ImagePickerController::takePicture() {
    // Without a source file or a finished copy, the delegate is not called and the picker stays as
    // it is.
    if (auto path = Camera::takePicture(cameraDevice)) report({*path, "", false});
}

void ImagePickerController::startVideoCapture() {
    if (auto path = Camera::recordMovie(cameraDevice)) report({*path, "", true});
}

void ImagePickerController::cancel() {
    // Holds the picker through the delegate's call, as in report().
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->imagePickerDidCancel(*this);
}

}  // namespace media
