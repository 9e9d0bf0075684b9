// The camera page (a photo into "/手机相册/", a movie into "/电影/", each its own batch, refused
// without a login) and the one-time upload hint kept per user.
#include "CloudScreenFixture.h"

#include "app/cloud/TakePhotoUpload.h"
#include "app/cloud/UploadHintView.h"
#include "app/cloud/UploadTaskView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace {

using kvtest::CloudScreenFixture;

// Sets up a camera that delivers a fixed picture and a small movie file, and counts the
// notifications that announce a change to the upload list. Login is left to each test, since one
// of them needs the user to be absent.
struct CameraPage : CloudScreenFixture {
    std::string movie;
    int listUpdates = 0;
    void SetUp() override {
        CloudScreenFixture::SetUp();
        core::Settings::instance().set("camera.picture", KV_BINARY_DIR "/resources/pictures/takepic_tosend.png");
        movie = home.path() + "/clip.mov";
        // The 11 bytes written here are the file size the movie test expects on its queue entry.
        ASSERT_TRUE(core::files::writeFile(movie, "MOVIE-BYTES", 11));
        core::Settings::instance().set("camera.movie", movie);
        launch();
        app->setCurNetStatus(2);  // cellular: the queue holds the entries for the test to read
        core::NotificationCenter::defaultCenter().addObserver(
            kUploadTaskViewUpdateNotification, [this](const core::Notification&) { ++listUpdates; }, this);
    }
    void TearDown() override {
        // The observer's callback captures this fixture, so it has to be removed before the
        // fixture is destroyed.
        core::NotificationCenter::defaultCenter().removeObserver(this);
        CloudScreenFixture::TearDown();
    }
    // Pushes a fresh page and moves the clock on half a second, after which the tests expect
    // mImgPicker to exist.
    std::shared_ptr<TakePhotoUpload> open() {
        auto page = TakePhotoUpload::create();
        push(page);
        advance(0.5);
        return page;
    }
    std::shared_ptr<UploadManager> queue() { return app->getGlobalUploadManager(); }
};

// Runs both kinds of capture through one queue: the photo becomes entry 0 and the movie entry 1,
// each from a page of its own because the page leaves the screen after a capture.
TEST_F(CameraPage, APhotoGoesToThePhoneAlbumAndAMovieToTheMovies) {
    if (!media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera))
        GTEST_SKIP() << "no camera on this host";
    logIn();
    auto page = open();
    ASSERT_TRUE(page->mImgPicker);
    EXPECT_EQ(page->mImgPicker->mediaTypes, (std::vector<std::string>{"image", "movie"}));
    EXPECT_EQ(page->modalViewController(), page->mImgPicker);
    page->mImgPicker->takePicture();
    advance(0.5);
    // An entry can be in the list while still kPreparing, so the wait also covers that state
    // before the path and file size are read.
    ASSERT_TRUE(pump([&] {
        return queue()->getUPloadList().size() == 1 && queue()->getUPloadList()[0]->mUploadStatus != UploadInfo::kPreparing;
    }));
    auto photo = queue()->getUPloadList()[0];
    // The cloud name is taken from the local copy's file name, so the test needs no knowledge of
    // how that name is generated.
    EXPECT_EQ(photo->mCloudPath, "/手机相册/" + core::files::lastPathComponent(photo->mLocalPath));
    EXPECT_EQ(core::files::pathExtension(photo->mLocalPath), "jpg");
    EXPECT_GT(core::files::fileSize(photo->mLocalPath), 0);
    EXPECT_EQ(photo->mUserID, userId);
    EXPECT_EQ(listUpdates, 1);
    EXPECT_NE(nav()->topViewController(), page);

    auto second = open();
    ASSERT_TRUE(second->mImgPicker);
    second->mImgPicker->startVideoCapture();
    advance(0.5);
    ASSERT_EQ(queue()->getUPloadList().size(), 2u);
    auto clip = queue()->getUPloadList()[1];
    EXPECT_EQ(clip->mCloudPath, "/电影/" + core::files::lastPathComponent(clip->mLocalPath));
    EXPECT_EQ(core::files::pathExtension(clip->mLocalPath), "MOV");
    EXPECT_EQ(clip->mFileSize, 11u);
    // The content id is computed from the source movie while the entry names its own local path.
    // The "?" makes the comparison fail if no id can be computed, instead of matching an empty
    // one.
    EXPECT_EQ(clip->mCid, kv_common::getCidWithFilePath(movie).value_or("?"));
    EXPECT_NE(clip->mBatchID.substr(0, 16), "");
    EXPECT_EQ(listUpdates, 2);
}

// A refused picture must leave everything in place: an alert appears, nothing is queued, and the
// picker stays open over the same page. Cancelling then closes the page without any list
// notification.
TEST_F(CameraPage, WithoutALoginThePictureIsRefusedAndTheCameraStays) {
    if (!media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera))
        GTEST_SKIP() << "no camera on this host";
    auto page = open();
    ASSERT_TRUE(page->mImgPicker);
    page->mImgPicker->takePicture();
    advance(0.5);
    ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->mMsg.value_or(""), "您还没有登录，不能上传照片");
    EXPECT_TRUE(queue()->getUPloadList().empty());
    EXPECT_EQ(page->modalViewController(), page->mImgPicker);
    EXPECT_EQ(nav()->topViewController(), page);
    // Cancel leaves the page too.
    KVAlertView::hideAll();
    page->mImgPicker->cancel();
    advance(0.5);
    EXPECT_NE(nav()->topViewController(), page);
    EXPECT_EQ(listUpdates, 0);
}

struct UploadHint : CloudScreenFixture {
    void SetUp() override {
        CloudScreenFixture::SetUp();
        launch();
        logIn();
    }
    // Builds a new view on each call, so whether the hint appears again depends on what was stored
    // and not on an earlier view. A superview afterwards means that it was shown.
    std::shared_ptr<UploadHintView> showOnce() {
        auto hint = UploadHintView::init();
        hint->judgeWhetherToShowDlg();
        advance(0.8);
        return hint;
    }
};

// Follows the stored flag through its states: absent before the first showing, true while the hint
// may return, and false once it is closed with the box ticked. The flag has the opposite sense to
// the tick box.
TEST_F(UploadHint, ClosedTickedItStaysAwayForThatUserUntickedItComesBack) {
    const std::string key = "k_" + userId + "_upload_should_hint";
    EXPECT_FALSE(core::UserDefaults::standard().stringForKey(key));
    auto hint = showOnce();
    // Showing the hint already writes true, before the user has closed it.
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey(key));
    ASSERT_TRUE(hint->superview());
    EXPECT_EQ(hint->mHintImgView->frame(), ui::Rect(0, 0, 320, 222));
    EXPECT_EQ(hint->mBtnNoHint->frame(), ui::Rect(7.5, 181.5, 22, 22));
    EXPECT_GT(snapshot("upload_hint"), 8);

    // Closed unticked: shown again next time.
    hint->cancel();
    EXPECT_FALSE(hint->superview());
    EXPECT_TRUE(core::UserDefaults::standard().boolForKey(key));
    hint = showOnce();
    ASSERT_TRUE(hint->superview());

    // Ticked and closed: not again for this user.
    window()->tap(host::windowRect(*hint->mBtnNoHint).center());
    EXPECT_TRUE(hint->mBtnNoHint->isSelected());
    // The choice is checked after closing: the same cancel() that left the flag true for an
    // unticked box now stores false.
    hint->cancel();
    EXPECT_FALSE(core::UserDefaults::standard().boolForKey(key));
    hint = showOnce();
    EXPECT_FALSE(hint->superview());

    // Another user has a key of their own.
    auto other = service->accounts().createAccount("bob", 3, "Bob", cloud::Util::md5(cloud::Util::md5("bob-pw")));
    ASSERT_TRUE(other);
    // Switching the current user needs only the id here, because the flag's key is built from it.
    // The first user's false flag therefore has no effect on this one.
    auto user = std::make_shared<cloud::User>();
    user->mUserId = other->userId;
    CKSystem::setUser(user);
    hint = showOnce();
    EXPECT_TRUE(hint->superview());
}

}  // namespace
