// The upload page: a fixture photo library, three photos selected, copied with the cover and
// queued for the page's folder under one batch id; a camera picture goes to the same folder.
#include "CloudScreenFixture.h"

#include <set>

#include "app/cloud/NetBoxUploadViewController.h"
#include "app/model/LocalAlbumManager.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileTable.h"
#include "platform/graphics/Image.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace {

using kvtest::CloudScreenFixture;

// Writes a flat grey, opaque JPEG: every byte is set to the shade, then each fourth one, the
// alpha, to 255. A failed assertion leaves only this helper, not the caller.
void writePhoto(const std::string& path, uint8_t shade) {
    core::Bytes rgba(64 * 48 * 4, shade);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    gfx::Image image(64, 48, rgba);
    auto jpeg = image.encodeJpeg(0.9);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(core::files::writeFile(path, jpeg->data(), jpeg->size()));
}

struct UploadPage : CloudScreenFixture {
    std::string library;
    std::shared_ptr<NetBoxUploadViewController> page;
    void SetUp() override {
        CloudScreenFixture::SetUp();
        library = home.path() + "/library";
        core::files::createDirectory(library, true);
        // The shades are 40, 100 and 160, so the three files differ in content.
        for (int i = 0; i < 3; ++i) writePhoto(library + "/p" + std::to_string(i) + ".jpg", uint8_t(40 + 60 * i));
        core::Settings::instance().set("media.photo_library_dir", library);
        // The album manager outlives a single test. It is reset once the library folder is set and
        // before the app launches, and again in TearDown, so no test sees another's photos.
        LocalAlbumManager::resetForTesting();
        launch();
        app->setCurNetStatus(2);  // cellular: the queue holds the entries for the test to read
        logIn();
    }
    void TearDown() override {
        page.reset();
        LocalAlbumManager::resetForTesting();
        CloudScreenFixture::TearDown();
    }
    // The folder is set before the page is shown. The photos arrive asynchronously, so the helper
    // pumps until all three are listed; tests can then index the list.
    void open(const std::string& folder) {
        page = ui::makeController<NetBoxUploadViewController>();
        page->setMFolderPath(folder);
        push(page);
        ASSERT_TRUE(pump([&] { return page->filtItemListCount() == 3; }));
    }
};

TEST_F(UploadPage, ThreeSelectedPhotosAreCopiedAndQueuedAsOneBatch) {
    open("/A");
    EXPECT_EQ(page->mProgressLabel->superview(), nullptr);
    // Taken by reference so that the loop at the end checks the status of the very entries tapped
    // here.
    auto& section = page->mFiltItemList[0]->mSectionList;
    for (auto& entry : section) page->tileTapped(entry);
    EXPECT_EQ(page->mUploadBtn->titleForState(ui::Normal), "上传(3)");
    EXPECT_GT(snapshot("upload_page_selected"), 8);
    page->uploadBtnTap();
    ASSERT_TRUE(page->mAlbumBackupCoverView);
    auto queue = app->getGlobalUploadManager();
    // The copying runs after the tap returns: the cover is up at once and must be gone when the
    // third entry is queued.
    ASSERT_TRUE(pump([&] { return queue->getUPloadList().size() == 3; }));
    EXPECT_FALSE(page->mAlbumBackupCoverView);
    std::set<std::string> batches;
    for (auto& info : queue->getUPloadList()) {
        batches.insert(info->mBatchID);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(info->mCloudPath.rfind("/A/", 0), 0u) << info->mCloudPath;
        EXPECT_TRUE(core::files::exists(info->mLocalPath));
        EXPECT_EQ(info->mCid.size(), 40u);
        EXPECT_GT(info->mFileSize, 0u);
        EXPECT_EQ(info->mUserID, userId);
    }
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches.begin()->rfind(cloud::Util::getPeerId(), 0), 0u);
    // Queueing clears the selection: the button loses its count and the entries return to status
    // 0.
    EXPECT_EQ(page->mUploadBtn->titleForState(ui::Normal), "上传");
    for (auto& entry : section) EXPECT_EQ(entry->mFileStatus, 0);
    // The copies are recorded for the backup.
    DBSupport support;
    auto db = support.createDB();
    auto rows = FileTable::getItems(db);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 3u);
}

TEST_F(UploadPage, ACameraPictureGoesToThePagesFolder) {
    core::Settings::instance().set("camera.picture", library + "/p1.jpg");
    open("/B");
    // A null entry stands for the camera tile.
    page->tileTapped(nullptr);
    auto picker = std::dynamic_pointer_cast<media::ImagePickerController>(page->modalViewController());
    if (!picker) GTEST_SKIP() << "no camera on this host";
    picker->takePicture();
    auto queue = app->getGlobalUploadManager();
    // The size is tested first, which guards the index. The entry joins the queue while its
    // picture is still being written, so the test waits until it has left kPreparing before it
    // reads the file.
    ASSERT_TRUE(pump([&] { return queue->getUPloadList().size() == 1 && queue->getUPloadList()[0]->mUploadStatus != UploadInfo::kPreparing; }));
    auto info = queue->getUPloadList()[0];
    EXPECT_EQ(info->mCloudPath.rfind("/B/", 0), 0u) << info->mCloudPath;
    EXPECT_TRUE(core::files::fileSize(info->mLocalPath) > 0);
}

TEST_F(UploadPage, NoCameraSaysSo) {
    core::Settings::instance().set("camera.picture", "");
    open("/");
    // Called directly rather than through a tile. Where a camera exists the test is skipped, since
    // no alert is due there.
    page->takePhoto();
    if (media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) GTEST_SKIP();
    ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->mMsg.value_or(""), "该设备不能拍照");
}

}  // namespace
