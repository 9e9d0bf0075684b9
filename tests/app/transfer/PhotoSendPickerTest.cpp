// The photo picker for sending, in the application on the test fixture: a fixture library of
// three photos, two received videos (and an empty one), a LAN peer or an own cloud device as the
// target. Copies are written on real threads; the letter and the cover's delays run on the
// manual clock.
#include "TransferFixture.h"

#include "app/model/AlbumBackupCoverView.h"
#include "app/model/LocalAlbumManager.h"
#include "app/model/LocalBackupCell.h"
#include "app/transfer/AlbumBackupCoverViewLiar.h"
#include "app/transfer/SelectPhotoToSendController.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "common/KVFileUtility.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileTable.h"
#include "lan/util/LwFileManager.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Picture.h"
#include "platform/media/ImagePickerController.h"

namespace {

// Fills a 48 by 48 image with one grey shade and stores it as a JPEG. The assertions return only
// from this helper, so a failed write is recorded while the calling test goes on.
void writePhoto(const std::string& path, uint8_t shade) {
    core::Bytes rgba(48 * 48 * 4, shade);
    // Byte 3 of each four-byte pixel is alpha; it is set to 255 so the picture is opaque whatever
    // the shade.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    auto jpeg = gfx::Image(48, 48, rgba).encodeJpeg(0.9);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(core::files::writeFile(path, jpeg->data(), jpeg->size()));
}

// Reads the cover's counter after each report (it is registered after the cover).
struct CounterWatch : LocalAlbumDelegate {
    // Weak, so that watching does not prolong the cover's life; a report that comes after the
    // cover has left its superview is not recorded.
    std::weak_ptr<AlbumBackupCoverView> cover;
    std::vector<std::string> texts;
    void currentFileIndex(int32_t, int32_t) override {
        if (auto c = cover.lock(); c && c->superview()) texts.push_back(c->mLabel->text());
    }
};

struct PhotoSendPicker : kvtest::TransferFixture {
    std::string library, videos;
    std::shared_ptr<SelectPhotoToSendController> picker;
    std::shared_ptr<LwPeer> target = peer("a1b2c3d4e5f6", "Droid", 26);

    // The photos and the settings that point at them are in place before the base fixture starts.
    // The received videos follow it, since their folder is asked from LwFileManager.
    void SetUp() override {
        library = home.path() + "/library";
        core::files::createDirectory(library, true);
        // The shades are 60, 120 and 180, so the three photos differ and each value fits a byte.
        for (int i = 0; i < 3; ++i) writePhoto(library + "/p" + std::to_string(i) + ".jpg", uint8_t(60 + 60 * i));
        core::Settings::instance().set("media.photo_library_dir", library);
        core::Settings::instance().set("camera.picture", "");
        core::Settings::instance().set("camera.movie", "");
        LocalAlbumManager::resetForTesting();
        TransferFixture::SetUp();
        videos = LwFileManager::manager()->getSpiderHomePathForType(1);
        core::files::createDirectory(videos, true);
        // The name is appended without a slash, so the folder path has to end in one. The 7 is the
        // byte length of the text.
        core::files::writeFile(videos + "a.mp4", "movie-a", 7);
        core::files::writeFile(videos + "b.mov", "movie-b", 7);
        core::files::writeFile(videos + "empty.mov", "", 0);
    }
    // The picker is let go before the album manager is reset and the base fixture is taken down.
    void TearDown() override {
        picker.reset();
        LocalAlbumManager::resetForTesting();
        TransferFixture::TearDown();
    }
    // Runs the main loop in real time until the predicate holds or the seconds are over, which is
    // how results from the worker threads arrive. It does not move the manual clock; advance does
    // that.
    bool pump(const std::function<bool()>& pred, double seconds = 10) {
        return core::RunLoop::main().runUntil(pred, core::seconds(seconds));
    }
    // By default this opens the LAN form, page type 1, for the fixture's target; the relay test
    // passes 2 and its own peer. It returns with the picker pushed and its list filled.
    void open(int32_t pageType = 1, std::shared_ptr<LwDevice> device = nullptr,
              std::shared_ptr<cloud::CkSupLiveUserPeer> cloudPeer = nullptr) {
        // Opened the way the transfer screens open it.
        auto made = TransferHooks::shared().makeSelectPhotoToSend(device ? device : target, pageType, cloudPeer);
        picker = std::dynamic_pointer_cast<SelectPhotoToSendController>(made);
        ASSERT_TRUE(picker);
        push(picker);
        // The list is taken 0.1 s after the reader's answer.
        for (int i = 0; i < 50 && picker->mFiltItemList.empty(); ++i) {
            // The predicate is never true, so each round spends its full 0.02 s on the reader's
            // threads before the clock moves 0.1 s. Fifty rounds allow about 1 s of real time and
            // 5 s of clock time.
            pump([] { return false; }, 0.02);
            advance(0.1);
        }
        ASSERT_FALSE(picker->mFiltItemList.empty());
        settle();
    }
    // Settles first so the cell reflects the latest state. Null when there is no such row or it is
    // another kind of cell.
    std::shared_ptr<LocalBackupCell> row(int r) {
        settle();
        return std::dynamic_pointer_cast<LocalBackupCell>(picker->mTableView->cellForRow({0, r}));
    }
    // Valid only once open has filled the list. The take-photo tile is not an entry, so entry 0 is
    // tile 1 of row 0; entries 0 to 2 are the photos, 3 and 4 the videos.
    std::vector<EdeitFileItemPtr>& entries() { return picker->mFiltItemList[0]->mSectionList; }
    // A tap toggles, so choosing the same entries twice clears them again.
    void choose(const std::vector<int>& which) {
        for (int i : which) picker->tileTapped(entries()[size_t(i)]);
    }
    std::string lastAlert() {
        auto alerts = KVAlertView::visibleAlerts();
        return alerts.empty() ? std::string() : alerts.back()->mMsg.value_or("");
    }
};

TEST_F(PhotoSendPicker, OneSectionOfThePhotosAndTheReceivedVideosAfterTheTakePhotoTile) {
    open();
    ASSERT_EQ(picker->mFiltItemList.size(), 1u);
    ASSERT_EQ(entries().size(), 5u);  // the empty video is not listed
    EXPECT_EQ(picker->_imageGroupItem->mGroupNumber, 5);
    // Five entries and the take-photo tile make six tiles: four fill row 0 and the two videos
    // begin row 1.
    EXPECT_EQ(picker->mTableView->numberOfRows(0), 2);
    EXPECT_EQ(picker->mTableView->frame(), ui::Rect(0, 0, 320, 369));
    EXPECT_EQ(picker->heightForHeader(*picker->mTableView, 0), 0);
    EXPECT_EQ(picker->mProgressLabel->superview(), nullptr);
    auto first = row(0);
    EXPECT_EQ(first->mTiles[0]->mImageView->tag(), ResourceShowBaseController::kCameraTileTag);
    EXPECT_EQ(first->mTiles[1]->mImageView->tag(), 0);
    // The videos: no library thumbnail; their kind's icon until a thumbnail was made.
    auto second = row(1);
    ASSERT_TRUE(second->mFileInfos[0] && second->mFileInfos[1]);
    EXPECT_TRUE(KVFileUtility::isVedioFile(second->mFileInfos[0]->mFileItem->mLocalPath));
    EXPECT_EQ(second->mTiles[0]->mImageView->image(), gfx::Picture::named("icon_video.png"));
    EXPECT_EQ(countShown("选择文件"), 1u);
    EXPECT_EQ(picker->_sentBtn->titleForState(ui::Normal), " ");
    // The thumbnail is made in the background, so the row is fetched anew on each poll until its
    // image is there.
    ASSERT_TRUE(pump([&] { return row(0)->mTiles[1]->mImageView->image() != nullptr; }));
    EXPECT_GT(snapshot("photo_send_picker"), 8);
}

TEST_F(PhotoSendPicker, SelectAllMarksEveryEntryAndTheButtonCountsThem) {
    open();
    choose({0, 2, 4});
    EXPECT_EQ(picker->_sentBtn->titleForState(ui::Normal), "3      ");
    choose({0, 2, 4});
    EXPECT_EQ(picker->_sentBtn->titleForState(ui::Normal), " ");
    picker->selectButtonClick();
    // The tag names what the next press will do: once everything is checked, the button offers to
    // deselect.
    EXPECT_EQ(picker->_selectBtn->tag(), SelectPhotoToSendController::kDeselectAllTag);
    for (auto& e : entries()) EXPECT_EQ(e->mFileStatus, 1);
    EXPECT_EQ(picker->_sentBtn->titleForState(ui::Normal), "5      ");
    auto first = row(0);
    EXPECT_FALSE(first->mTiles[0]->selectionShown());  // the take-photo tile
    EXPECT_TRUE(first->mTiles[1]->selectionShown());
    EXPECT_GT(snapshot("photo_send_picker_all"), 8);
    picker->selectButtonClick();
    EXPECT_EQ(picker->_selectBtn->tag(), SelectPhotoToSendController::kSelectAllTag);
    EXPECT_EQ(picker->_selectBtn->backgroundImageForState(ui::Normal), gfx::Picture::named("local_all_select_normal.png"));
    for (auto& e : entries()) EXPECT_EQ(e->mFileStatus, 0);
    EXPECT_FALSE(row(0)->mTiles[1]->selectionShown());
    EXPECT_EQ(picker->_sentBtn->titleForState(ui::Normal), " ");
    // Sending nothing says so.
    picker->sendBtnTap();
    EXPECT_EQ(lastAlert(), SelectPhotoToSendController::kNothingChosen);
    EXPECT_FALSE(picker->mAlbumBackupCoverView);
}

TEST_F(PhotoSendPicker, VideosCountFirstThenThePhotosAreCopiedAndTheConversationGetsFiveFiles) {
    open();
    picker->selectButtonClick();
    picker->sendBtnTap();
    auto cover = std::dynamic_pointer_cast<AlbumBackupCoverViewLiar>(picker->mAlbumBackupCoverView);
    ASSERT_TRUE(cover);
    // The two videos need no copying and are counted as done from the start, so the first photo
    // copied reads 2 + 1 = 3 of 5.
    EXPECT_EQ(cover->liarNumber, 2);
    auto watch = std::make_shared<CounterWatch>();
    watch->cover = cover;
    // Joined before the loop is pumped for the copies, so that the first photo's report is not
    // missed.
    LocalAlbumManager::instance()->addObserver(watch);
    EXPECT_GT(snapshot("photo_send_picker_cover"), 8);
    ASSERT_TRUE(pump([&] { return !picker->mAlbumBackupCoverView; }));
    ASSERT_FALSE(watch->texts.empty());
    // Only the first and last texts are pinned; between them a number may repeat or be passed
    // over.
    for (auto& t : watch->texts) EXPECT_TRUE(t == "3/5" || t == "4/5" || t == "5/5") << t;
    EXPECT_EQ(watch->texts.front(), "3/5");
    EXPECT_EQ(watch->texts.back(), "5/5");
    ASSERT_EQ(picker->localPathArray.size(), 5u);
    for (auto& p : picker->localPathArray) EXPECT_GT(core::files::fileSize(p), 0) << p;
    DBSupport support;
    // Three records for five files, matching the three photos.
    EXPECT_EQ(FileTable::getItems(support.createDB())->size(), 3u);
    // The letter flies; the back action waits for it.
    ASSERT_EQ(picker->mAnimationRuning, 1);
    ASSERT_TRUE(picker->mletter);
    EXPECT_EQ(picker->mletter->mFileCount, 5);
    EXPECT_EQ(picker->mletter->mDeviceType.value_or(""), "Android");
    // A back tap while the letter is in flight has no effect, so the picker stays on top.
    picker->backBtnTap();
    EXPECT_EQ(nav()->topViewController(), picker);
    advance(3.0);
    EXPECT_EQ(picker->mAnimationRuning, 0);
    auto conversation = std::dynamic_pointer_cast<TransferDevInteractionViewController>(nav()->topViewController());
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->mTargetDevice->getPeerId(), target->getPeerId());
}

TEST_F(PhotoSendPicker, OnlyVideosShowTheirCountAndLeaveAfterAFifthOfASecond) {
    open();
    // Entries 3 and 4 are the videos; with nothing to copy the counter stands at its end at once.
    choose({3, 4});
    picker->sendBtnTap();
    auto cover = picker->mAlbumBackupCoverView;
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->mLabel->text(), "2/2");
    advance(0.1);
    EXPECT_TRUE(picker->mAlbumBackupCoverView);
    // The clock is now at 0.1 + 0.15 = 0.25 s, past the 0.2 s the cover stays.
    advance(0.15);
    EXPECT_FALSE(picker->mAlbumBackupCoverView);
    EXPECT_EQ(picker->localPathArray.size(), 2u);
    // The videos are sent from where they lie; no copy is put in the cache folder.
    EXPECT_TRUE(core::files::listDirectory(LocalAlbumManager::instance()->cachePath()).empty());
}

TEST_F(PhotoSendPicker, TheLanRoadGoesBackToTheConversationWithThatDevice) {
    // A conversation with another device lies deeper in the stack, so the return has to match the
    // target and not just find any conversation.
    auto other = peer("ffffffffffff", "Other", 25);
    auto withOther = TransferDevInteractionViewController::initWithDevice(other);
    push(withOther);
    auto withTarget = TransferDevInteractionViewController::initWithDevice(target);
    push(withTarget);
    open();
    choose({0});
    picker->sendBtnTap();
    // The letter starts only after the copy is done on a real thread; advancing the clock earlier
    // would not carry it through its flight.
    ASSERT_TRUE(pump([&] { return picker->mAnimationRuning == 1; }));
    advance(3.0);
    EXPECT_EQ(nav()->topViewController(), withTarget);
    // The picker is gone and the existing conversation was reused; a newly pushed one would have
    // made the count larger.
    EXPECT_EQ(nav()->viewControllers().size(), 3u);  // root, the other conversation, this one
}

TEST_F(PhotoSendPicker, TheRelayRoadNeedsALoggedInUser) {
    auto relayPeer = LwPeer::create();
    relayPeer->mPeerId = "FFFFFFFFFFFF000V";
    relayPeer->mDeviceName = "far";
    relayPeer->mOsVersion = "MYPC";
    relayPeer->mProductType = 28;
    // No cloud peer is passed and no user is logged in. The photo is still copied and the cover
    // leaves, but no letter starts.
    open(2, relayPeer);
    choose({0});
    picker->sendBtnTap();
    ASSERT_TRUE(pump([&] { return !picker->mAlbumBackupCoverView; }));
    // The same 3 s that complete a flight in the LAN tests, so a missing letter is not merely a
    // late one.
    advance(3.0);
    EXPECT_EQ(picker->mAnimationRuning, 0);
    EXPECT_FALSE(picker->mletter);
    EXPECT_EQ(nav()->topViewController(), picker);
}

TEST_F(PhotoSendPicker, ACameraPhotoIsKeptAndSentAtOnceAndNoCameraSaysSo) {
    open();
    // SetUp left both camera settings empty, which counts as having no camera.
    picker->takePhoto();
    EXPECT_EQ(lastAlert(), SelectPhotoToSendController::kNoCamera);
    KVAlertView::hideAll();
    writePhoto(home.path() + "/seen.jpg", 99);
    // The setting is read when the photo is taken, so the picker already open now finds a camera.
    core::Settings::instance().set("camera.picture", home.path() + "/seen.jpg");
    picker->takePhoto();
    auto camera = std::dynamic_pointer_cast<media::ImagePickerController>(picker->modalViewController());
    ASSERT_TRUE(camera);
    camera->takePicture();
    // No entry is chosen and the send button is not tapped: taking the picture alone leads to the
    // conversation.
    ASSERT_TRUE(pump([&] { return std::dynamic_pointer_cast<TransferDevInteractionViewController>(nav()->topViewController()) != nullptr; }));
    advance(1.0);
    const auto copies = core::files::listDirectory(LocalAlbumManager::instance()->cachePath());
    // Only the camera's picture was copied; the library's three photos were not chosen.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(core::files::pathExtension(copies[0]), "jpg");
    // The picture is also saved into the album.
    ASSERT_TRUE(pump([&] { return core::files::listDirectory(library).size() == 4u; }));
}

}  // namespace
