/*
 * Builds the picker's screen in code and turns taps into delegate calls. loadView lays out a grid
 * of tiles over mediaPaths or, for the camera, a single shoot button; both routes end in report(),
 * which builds the info and loads the picture. sourceType and mediaPaths have to be set before the
 * view loads, because the layout reads them only then.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {
namespace {

// Judged by the extension alone, in any case: "CLIP.MOV" is a movie, and whatever is not listed
// counts as an image.
bool isMovie(const std::string& path) {
    std::string ext = core::files::pathExtension(path);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "mov" || ext == "mp4" || ext == "m4v" || ext == "3gp" || ext == "avi";
}

}  // namespace

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    if (type != ImagePickerSourceType::Camera) return true;
    // Looked up on every call, so setting the picture or deleting its file changes the answer at
    // once.
    auto pic = core::Settings::instance().find("ui.camera_picture");
    return pic && core::files::isRegularFile(*pic);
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
    title->setText(sourceType == ImagePickerSourceType::Camera ? "拍照" : "照片");
    bar->addSubview(title);
    // The buttons belong to the view this controller holds; a strong reference in their actions
    // would form a cycle and keep the picker alive for good.
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    auto cancelButton = Button::buttonWithType(ButtonType::RoundedRect);
    cancelButton->setFrame(Rect(255, 7, 60, 30));
    cancelButton->setTitle("取消", Normal);
    cancelButton->addAction([weak](Control&) { if (auto s = weak.lock()) s->cancel(); }, TouchUpInside);
    bar->addSubview(cancelButton);
    if (sourceType == ImagePickerSourceType::Camera) {
        auto shoot = Button::buttonWithType(ButtonType::RoundedRect);
        shoot->setFrame(Rect(110, 380, 100, 44));
        shoot->setTitle("拍照", Normal);
        shoot->addAction([weak](Control&) { if (auto s = weak.lock()) s->takePicture(); }, TouchUpInside);
        v->addSubview(shoot);
        setView(v);
        // The camera screen ends here and never shows mediaPaths.
        return;
    }
    auto grid = ScrollView::create(Rect(0, 44, kScreenWidth, v->bounds().height() - 44));
    grid->setBackgroundColor(Color::whiteColor());
    v->addSubview(grid);
    // Four tiles and five gaps fill the width exactly: 4 * 75 + 5 * 4 = 320.
    const double side = 75, gap = 4;
    for (size_t i = 0; i < mediaPaths.size(); ++i) {
        // Index 5 is column 1 of row 1, so both x and y are 4 + 79 = 83.
        const double x = gap + (i % 4) * (side + gap), y = gap + (i / 4) * (side + gap);
        auto tile = Button::create(Rect(x, y, side, side));
        tile->setBackgroundColor(Color::rgb255(220, 220, 220));
        if (!isMovie(mediaPaths[i])) {
            // A picture that cannot be loaded leaves a plain grey tile, which can still be picked.
            if (auto pic = Picture::fromFile(mediaPaths[i])) tile->setBackgroundImage(pic, Normal);
        } else {
            tile->setTitle("视频", Normal);
            tile->setTitleColor(Color::black(), Normal);
        }
        tile->setTag(int(i) + 1);
        // Captures the index, not the path, so the tap reports whatever mediaPaths holds at that
        // place by then.
        tile->addAction([weak, i](Control&) { if (auto s = weak.lock()) s->pick(i); }, TouchUpInside);
        grid->addSubview(tile);
    }
    // Rows are rounded up: 5 files give (5 + 3) / 4 = 2 rows and a height of 4 + 2 * 79 = 162. An
    // empty list leaves just the gap.
    grid->setContentSize({kScreenWidth, gap + ((mediaPaths.size() + 3) / 4) * (side + gap)});
    setView(v);
}

void ImagePickerController::report(const std::string& path) {
    // The delegate may release the picker from inside its callback, so a reference is held until
    // the call returns.
    auto keep = shared_from_this();
    core::Value info = core::Value::object();
    const bool movie = isMovie(path);
    info["mediaType"] = movie ? "movie" : "image";
    info["path"] = path;
    PicturePtr pic = movie ? nullptr : Picture::fromFile(path);
    if (auto d = delegate.lock()) d->imagePickerDidFinishPicking(*this, info, pic);
}

void ImagePickerController::pick(size_t index) {
    // The list may have become shorter since the tiles were built; an index past its end does
    // nothing.
    if (index < mediaPaths.size()) report(mediaPaths[index]);
}

void ImagePickerController::takePicture() {
    // Without the setting nothing is reported, neither a pick nor a cancel.
    if (auto pic = core::Settings::instance().find("ui.camera_picture")) report(*pic);
}

void ImagePickerController::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate.lock()) d->imagePickerDidCancel(*this);
}

}  // namespace ui
