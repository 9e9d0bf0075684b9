/*
 * Presents the image picker over a temporary photo folder or camera files and checks what it
 * reports to its delegate. The fixture presents a picker and drains the run loop so that its items
 * are there; a tap or a direct call then makes the choice. Picked records the outcome and
 * dismisses the picker, which lets one test present several in turn. The folder and camera files
 * are named in the process-wide settings, and the injected library error is shared in the same
 * way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"
#include "platform/media/ImagePickerController.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/UiFixture.h"

using namespace media;

namespace {

// Keeps each answer for the tests. The picker leaves dismissal to its delegate, so both callbacks
// do it, without animation.
struct Picked : ImagePickerDelegate {
    std::vector<core::Value> infos;
    std::vector<bool> pictures;
    int cancels = 0;
    void imagePickerDidFinishPicking(ImagePickerController& p, const core::Value& info, gfx::PicturePtr image) override {
        infos.push_back(info);
        // Records only whether a picture came along: images bring one, movies do not.
        pictures.push_back(image != nullptr);
        p.dismissModalViewControllerAnimated(false);
    }
    void imagePickerDidCancel(ImagePickerController& p) override {
        ++cancels;
        p.dismissModalViewControllerAnimated(false);
    }
};

struct Picker : kvtest::UiFixture {
    std::string root;
    std::shared_ptr<ui::ViewController> presenter = std::make_shared<ui::ViewController>();
    std::shared_ptr<Picked> picked = std::make_shared<Picked>();

    void SetUp() override {
        kvtest::UiFixture::SetUp();
        root = home.path() + "/Pictures";
        core::Settings::instance().set("media.photo_library_dir", root);
        // The injected error is static, so it is cleared before and after each test; otherwise a
        // denied library would carry over to the next one.
        PhotoLibrary::setInjectedError(std::nullopt);
        // The presenter's view must be in the window for taps at screen points to reach the
        // picker.
        window->addSubview(presenter->view());
    }
    void TearDown() override {
        PhotoLibrary::setInjectedError(std::nullopt);
        kvtest::UiFixture::TearDown();
    }
    // Creates the parent folders too, so a relative path such as "Trip/a.png" also makes the
    // album.
    void put(const std::string& relative, const core::Bytes& bytes) {
        const std::string path = root + "/" + relative;
        core::files::createDirectory(core::files::deletingLastPathComponent(path), true);
        core::files::writeFile(path, bytes.data(), bytes.size());
    }
    std::shared_ptr<ImagePickerController> present(ImagePickerSourceType source, std::vector<std::string> types = {"image"}) {
        auto picker = std::make_shared<ImagePickerController>();
        picker->sourceType = source;
        picker->mediaTypes = std::move(types);
        picker->delegate = picked;
        presenter->presentModalViewController(picker, false);
        // The library answers through the run loop, so before this the picker has no items to
        // count or tap.
        core::RunLoop::main().runUntilIdle();
        return picker;
    }
    static core::Bytes png() { return gfx::Picture::solid(4, 4, 0xff336699)->pngData(); }
};

}  // namespace

TEST_F(Picker, ShowsTheLibraryAndReportsTheTappedAssetWithItsUrl) {
    put("Trip/a.png", png());
    put("b.png", png());
    // One byte is no playable movie, but the file name is enough to have it listed as one.
    put("c.mov", core::Bytes{1});
    auto picker = present(ImagePickerSourceType::PhotoLibrary);
    ASSERT_EQ(2u, picker->itemCount());  // pictures only: the album's, then the saved photos'
    std::filesystem::create_directories(KV_BINARY_DIR "/snapshots");
    EXPECT_TRUE(ui::Renderer::writeScreenPng(KV_BINARY_DIR "/snapshots/image-picker-library.png", 1));
    // The sums give the point (120, 105). They follow the picker's layout and have to change with
    // it.
    window->tap({4 + 79 + 37, 20 + 44 + 4 + 37});  // the second tile
    ASSERT_EQ(1u, picked->infos.size());
    EXPECT_EQ("image", picked->infos[0]["mediaType"]);
    EXPECT_EQ(root + "/b.png", picked->infos[0]["path"]);
    // rfind() with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(0u, picked->infos[0].value("referenceURL", "").rfind("photo-library://asset/", 0));
    EXPECT_TRUE(picked->pictures[0]);

    auto movies = present(ImagePickerSourceType::SavedPhotosAlbum, {"image", "movie"});
    // This source leaves out the album "Trip", which leaves b.png at index 0 and c.mov at index 1.
    ASSERT_EQ(2u, movies->itemCount());
    movies->pick(1);
    EXPECT_EQ("movie", picked->infos.back()["mediaType"]);
    EXPECT_EQ("file://" + root + "/c.mov", picked->infos.back()["mediaURL"]);
    EXPECT_FALSE(picked->pictures.back());
}

TEST_F(Picker, ADeniedLibraryShowsWhyAndOffersNothing) {
    put("b.png", png());
    // Has to be set before the picker is presented, because presenting asks for the library's
    // contents.
    PhotoLibrary::setInjectedError(LibraryError::withCode(kPhotoLibraryAccessUserDeniedError));
    auto picker = present(ImagePickerSourceType::PhotoLibrary);
    EXPECT_EQ(0u, picker->itemCount());
    bool shown = false;
    // Searches the view tree for a label that is not hidden and bears the error's description. A
    // lambda that calls itself needs the std::function, captured by reference.
    std::function<void(const ui::ViewPtr&)> walk = [&](const ui::ViewPtr& v) {
        if (auto l = std::dynamic_pointer_cast<ui::Label>(v); l && !l->isHidden() && l->text() == "User denied access") shown = true;
        for (auto& s : v->subviews()) walk(s);
    };
    walk(picker->view());
    EXPECT_TRUE(shown);
    picker->cancel();
    EXPECT_EQ(1, picked->cancels);
}

TEST_F(Picker, TheCameraOffersWhatItHasAndReportsFreshShots) {
    // No camera file is set yet, so there is no camera, while the library is available without any
    // picture in it.
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
    const std::string still = home.path() + "/still.png", movie = home.path() + "/m.mov";
    auto bytes = png();
    core::files::writeFile(still, bytes.data(), bytes.size());
    core::files::writeFile(movie, "mov", 3);
    core::Settings::instance().set("camera.picture", still);
    core::Settings::instance().set("camera.movie", movie);
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    // The rear picture and movie say nothing about the front camera, which has a setting of its
    // own.
    EXPECT_FALSE(ImagePickerController::isCameraDeviceAvailable(CameraDevice::Front));
    auto camera = present(ImagePickerSourceType::Camera, {"image", "movie"});
    window->tap({50 + 50, 20 + 380 + 22});  // "拍照"
    ASSERT_EQ(1u, picked->infos.size());
    EXPECT_EQ("image", picked->infos[0]["mediaType"]);
    // The report names a copy, not the file that stands in for the camera's view.
    EXPECT_NE(still, picked->infos[0]["path"]);
    EXPECT_TRUE(picked->pictures[0]);
    auto recorder = present(ImagePickerSourceType::Camera, {"movie"});
    recorder->startVideoCapture();
    // Read without another run loop turn: the movie has been reported by the time
    // startVideoCapture() returns.
    EXPECT_EQ("movie", picked->infos.back()["mediaType"]);
    EXPECT_EQ("mov", *core::files::readText(picked->infos.back()["path"].get<std::string>()));
}
