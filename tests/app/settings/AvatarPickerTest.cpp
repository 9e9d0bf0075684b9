// The avatar photo picker inside the running application, over a fixture photo library: the
// card's avatar opens it, a tapped photo is copied (or its recorded copy reused) under the waiting
// panel and handed to the crop screen, whose save writes the avatar and returns to the card; one
// picture at a time, nothing after the back button, the camera's picture, and the empty library.
#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "app/model/KvFileManager.h"
#include "app/model/LocalAlbumManager.h"
#include "app/transfer/KvMoveAndMergePicViewController.h"
#include "app/transfer/KvTransferEditPhotoVIewController.h"
#include "app/transfer/LocalPhotoListSelectedViewController.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

// Returns void because the ASSERT macros need it. A failed one leaves this helper only, and the
// calling test runs on.
void writePhoto(const std::string& path, uint8_t shade, int w = 120, int h = 90) {
    core::Bytes rgba(size_t(w) * size_t(h) * 4, shade);
    // The fill gave all four channels the shade, so each fourth byte, the alpha, is set back to
    // opaque.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    auto jpeg = gfx::Image(w, h, rgba).encodeJpeg(0.9);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(core::files::writeFile(path, jpeg->data(), jpeg->size()));
}

class AvatarPicker : public kvtest::SettingsFixture {
protected:
    std::string library;
    std::shared_ptr<KvTransferEditPhotoVIewController> card;
    std::shared_ptr<LocalPhotoListSelectedViewController> picker;

    void SetUp() override {
        // The base class comes first because the library path is built from its home directory.
        SettingsFixture::SetUp();
        library = home.path() + "/library";
        core::files::createDirectory(library, true);
        // The album manager is shared by the whole process. It is reset before and after each test
        // so that no listing or recorded copy carries over.
        LocalAlbumManager::resetForTesting();
    }
    void TearDown() override {
        // The screens are let go before the base class takes down the application they belong to.
        picker.reset();
        card.reset();
        LocalAlbumManager::resetForTesting();
        SettingsFixture::TearDown();
    }
    void withPhotos(int n) {
        // Each photo gets its own grey: 40, 100, 160 for three. From the fifth photo on the value
        // wraps, since 40 + 240 does not fit in a byte.
        for (int i = 0; i < n; ++i) writePhoto(library + "/p" + std::to_string(i) + ".jpg", uint8_t(40 + 60 * i));
        core::Settings::instance().set("media.photo_library_dir", library);
    }
    // Runs the main loop and the manual clock until pred holds (copies are made on threads).
    bool pump(const std::function<bool()>& pred, int rounds = 400) {
        // Each round gives the worker threads up to 0.02 seconds of main loop and then moves the
        // manual clock by the same step. All 400 rounds make 8 seconds of manual time. A predicate
        // that stays false turns this into a fixed wait.
        for (int i = 0; i < rounds; ++i) {
            if (pred()) return true;
            core::RunLoop::main().runUntil(pred, core::seconds(0.02));
            advance(0.02);
        }
        // The last advance() may have made the condition true, so it is checked once more.
        return pred();
    }
    // Call it once per test, after the library setting is made, because it launches the
    // application. Wrap it in ASSERT_NO_FATAL_FAILURE, or a failure in here would leave picker
    // null for the lines that follow.
    void openPicker() {
        launch();
        auto root = KVViewController::shared();
        root->setViewControllerIndex(0, false);
        advance(0.5);
        card = std::dynamic_pointer_cast<KvTransferEditPhotoVIewController>(root->mViewControllers.at(0));
        ASSERT_TRUE(card);
        card->connectbtnPress();
        advance(0.5);
        picker = top<LocalPhotoListSelectedViewController>();
        ASSERT_TRUE(picker);
    }
    // Valid once the listing has arrived. Before that at() throws, so the tests wait for
    // filtItemListCount() first.
    EdeitFileItemPtr entry(size_t i) { return picker->mFiltItemList.at(0)->mSectionList.at(i); }
    // Null while another screen is on top, which is what the waits and the "nothing opened" checks
    // rely on.
    std::shared_ptr<KvMoveAndMergePicViewController> crop() { return top<KvMoveAndMergePicViewController>(); }
    size_t backupCopies() {
        size_t n = 0;
        // Other files in the backup directory are left out, so the count is that of the copied
        // photos.
        for (const auto& e : core::files::listDirectory(KvFileManager::getCloudAlbumBackupPath()))
            n += core::files::pathExtension(e) == "jpg" ? 1 : 0;
        return n;
    }
};

TEST_F(AvatarPicker, ATappedPhotoIsCopiedCroppedAndBecomesTheAvatar) {
    withPhotos(3);
    ASSERT_NO_FATAL_FAILURE(openPicker());
    // The picker holds the card's own image view, not a copy. This is how the saved avatar can
    // appear on the card at the end.
    EXPECT_EQ(picker->imgview, card->imgview);
    EXPECT_EQ(picker->titleLayerTitleText.value_or(""), "选择相片");
    ASSERT_TRUE(pump([&] { return picker->filtItemListCount() == 3; }));
    EXPECT_EQ(picker->mMode, 2);
    ASSERT_TRUE(picker->mProgressLabel);
    // The label exists, but with photos to show it is not in the view tree.
    EXPECT_FALSE(picker->mProgressLabel->superview());
    snapshot("avatar_picker_grid");  // the rows are made when drawn; their thumbnails come later
    // The predicate is false on purpose: ten rounds let the thumbnails arrive before the second
    // picture of the grid is taken.
    pump([] { return false; }, 10);
    EXPECT_GT(snapshot("avatar_picker_grid"), 8);

    picker->tileTapped(entry(1));
    EXPECT_EQ(entry(1)->mFileStatus, 0);  // the mark is taken back at once
    EXPECT_TRUE(LocalPhotoListSelectedViewController::isBusy());
    // A very short step: enough for the panel to come up, and the crop screen has not been waited
    // for yet.
    advance(0.005);
    ASSERT_TRUE(picker->mWaittingView);
    EXPECT_TRUE(picker->isLoading);
    EXPECT_EQ(picker->mWaittingView->frame().size, (ui::Size{160, 100}));
    EXPECT_EQ(countText("loading..."), 1u);
    EXPECT_GT(snapshot("avatar_picker_loading"), 4);

    ASSERT_TRUE(pump([&] { return crop() != nullptr; }));
    auto c = crop();
    const std::string copy = entry(1)->mFileItem->mLocalPath;
    // The crop screen gets the path of the copy in the backup directory, not that of the photo in
    // the library.
    EXPECT_EQ(c->imagefilePath.value_or(""), copy);
    EXPECT_EQ(copy.rfind(KvFileManager::getCloudAlbumBackupPath(), 0), 0u) << copy;
    EXPECT_FALSE(entry(1)->mFileItem->mCID.empty());
    EXPECT_EQ(entry(1)->mFileItem->mFileSize, uint64_t(core::files::fileSize(copy)));
    EXPECT_TRUE(LocalAlbumManager::instance()->isURLExisted(entry(1)->mFileItem->mUrl));  // recorded
    advance(0.5);
    ASSERT_TRUE(c->img);
    // The width writePhoto() gave the photo, so the copy was not scaled down on its way.
    EXPECT_EQ(c->img->pixelWidth(), 120);

    c->editPress();
    advance(0.6);
    auto written = gfx::Image::loadFromFile(KvMoveAndMergePicViewController::ownAvatarPath());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width(), 100);
    EXPECT_EQ(card->imgview->image()->pixelWidth(), 100);
    // Saving removed both the crop screen and the picker. Only the root controller is left.
    EXPECT_EQ(KQUIManager::mainNavigationController()->viewControllers().size(), 1u);
}

TEST_F(AvatarPicker, OnePictureAtATimeAndARecordedCopyIsReused) {
    withPhotos(3);
    ASSERT_NO_FATAL_FAILURE(openPicker());
    ASSERT_TRUE(pump([&] { return picker->filtItemListCount() == 3; }));
    // Two quick taps on two tiles open one crop screen.
    picker->tileTapped(entry(0));
    // Comes while the first tap is still being worked on, so it must be dropped, not queued.
    picker->tileTapped(entry(2));
    ASSERT_TRUE(pump([&] { return crop() != nullptr; }));
    // Time for a second crop screen to appear, if the second tap had started one.
    advance(1);
    // The root, the picker and one crop screen.
    EXPECT_EQ(KQUIManager::mainNavigationController()->viewControllers().size(), 3u);
    EXPECT_EQ(crop()->imagefilePath.value_or(""), entry(0)->mFileItem->mLocalPath);
    // The second photo was not even copied, which the count of one backup file confirms.
    EXPECT_TRUE(entry(2)->mFileItem->mLocalPath.empty());
    EXPECT_EQ(backupCopies(), 1u);

    // Back from the crop screen: the next tap works again, and the same photo reuses its copy.
    crop()->backbtnPress();
    advance(0.6);
    // Leaving the crop screen frees the flag that the first tap took. Otherwise the picker would
    // ignore taps from here on.
    EXPECT_FALSE(LocalPhotoListSelectedViewController::isBusy());
    ASSERT_EQ(top<LocalPhotoListSelectedViewController>(), picker);
    EXPECT_FALSE(picker->isLoading);  // the panel went when the picker showed again
    const std::string first = entry(0)->mFileItem->mLocalPath;
    // With the path gone, the record of earlier copies is the way left to find the file.
    entry(0)->mFileItem->mLocalPath.clear();  // as a new listing of the library would have it
    picker->tileTapped(entry(0));
    ASSERT_TRUE(pump([&] { return crop() != nullptr; }));
    EXPECT_EQ(crop()->imagefilePath.value_or(""), first);
    // An equal path alone would not rule out a second file, so the copies are counted again.
    EXPECT_EQ(backupCopies(), 1u);
}

TEST_F(AvatarPicker, BackWhileAPictureIsReadOpensNothingLater) {
    withPhotos(2);
    ASSERT_NO_FATAL_FAILURE(openPicker());
    ASSERT_TRUE(pump([&] { return picker->filtItemListCount() == 2; }));
    picker->tileTapped(entry(0));
    // No loop runs between the tap and this call, so the picker is left before any crop screen can
    // open.
    picker->OnBackClicked();
    EXPECT_TRUE(LocalPhotoListSelectedViewController::hasLeft());
    // The result is not checked, as the copy may or may not be finished after leaving. The wait
    // gives a late completion the chance to do harm.
    pump([&] { return !entry(0)->mFileItem->mLocalPath.empty(); });
    advance(1);
    EXPECT_FALSE(crop());
    // The picker is gone and nothing was pushed in its place.
    EXPECT_EQ(KQUIManager::mainNavigationController()->viewControllers().size(), 1u);
    // A new picker starts afresh.
    card->connectbtnPress();
    advance(0.5);
    // Both flags are static and outlive the picker that set them, so opening a new one has to
    // clear them.
    EXPECT_FALSE(LocalPhotoListSelectedViewController::hasLeft());
    EXPECT_FALSE(LocalPhotoListSelectedViewController::isBusy());
}

TEST_F(AvatarPicker, AnEmptyLibrarySaysSoAndTheCameraPictureGoesToTheCropScreen) {
    // SetUp() created this directory and no photo is written to it.
    core::Settings::instance().set("media.photo_library_dir", library);
    core::Settings::instance().set("camera.picture", "");
    core::Settings::instance().set("camera.front_picture", "");
    ASSERT_NO_FATAL_FAILURE(openPicker());
    // The first read of an empty library ends without a list; the next request replays an
    // empty one.
    pump([&] { return !LocalAlbumManager::instance()->hasLaunched(); }, 20);
    ASSERT_TRUE(picker->mProgressLabel);
    EXPECT_EQ(picker->mProgressLabel->text(), "系统相册初始化中...");
    // The vertical position works out to 208 - 48 - 15 = 145.
    EXPECT_EQ(picker->mProgressLabel->frame(), ui::Rect(60, 416 / 2 - 48 - 15, 200, 30));
    picker->OnBackClicked();
    advance(0.6);
    // Opened from the card directly, since openPicker() would launch the application again.
    card->connectbtnPress();
    advance(0.5);
    picker = top<LocalPhotoListSelectedViewController>();
    ASSERT_TRUE(picker);
    // The label is tested for null first because the new picker may not have made it yet.
    ASSERT_TRUE(pump([&] { return picker->mProgressLabel && picker->mProgressLabel->text() == "您的系统相册中没有照片"; }));
    EXPECT_EQ(countText("您的系统相册中没有照片"), 1u);
    EXPECT_GT(snapshot("avatar_picker_empty"), 4);

    picker->OnTakePicClicked();
    if (!media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) {
        ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
        EXPECT_EQ(KVAlertView::visibleAlerts().back()->mMsg.value_or(""), "该设备不能拍照");
        // The alert is taken down so that it does not cover the steps that follow.
        KVAlertView::hideAll();
    }
    const std::string shot = home.path() + "/front.jpg";
    // The two pictures differ in size, 80 x 60 and 64 x 64, so the width of the result tells which
    // camera was used.
    writePhoto(shot, 200, 80, 60);
    const std::string rear = home.path() + "/rear.jpg";
    writePhoto(rear, 30, 64, 64);
    core::Settings::instance().set("camera.picture", rear);
    core::Settings::instance().set("camera.front_picture", shot);  // the front camera is taken
    if (!media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera))
        GTEST_SKIP() << "no camera";
    picker->OnTakePicClicked();
    // The camera is shown as a modal screen over the picker and is not on the navigation stack.
    auto camera = std::dynamic_pointer_cast<media::ImagePickerController>(picker->modalViewController());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->cameraDevice, media::CameraDevice::Front);
    camera->takePicture();
    advance(0.6);
    auto c = crop();
    ASSERT_TRUE(c);
    const std::string path = c->imagefilePath.value_or("");
    EXPECT_EQ(core::files::lastPathComponent(path), "selectedImageName_0_0.jpg");
    auto picture = gfx::Image::loadFromFile(path);
    ASSERT_TRUE(picture);
    // 80 is the width of the front picture. The rear one would give 64.
    EXPECT_EQ(picture->width(), 80);
    // The picker stays busy while the crop screen is open, for a camera picture just as for a
    // tapped photo.
    EXPECT_TRUE(LocalPhotoListSelectedViewController::isBusy());
}

}  // namespace
