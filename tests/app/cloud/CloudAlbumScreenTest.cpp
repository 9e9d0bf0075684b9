// The cloud album page in the root container against the reference cloud service: the grid of
// "/手机相册/" (pictures only, GIF skipped) with the take-photo tile and the load-more row, paging,
// edit mode with one delete request for the selection and the send picker, the auto-backup banner
// and prompt, the camera tile, and a logout that empties the grid.
#include "CloudScreenFixture.h"

#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"
#include "app/cloud/CloudAblumCell.h"
#include "app/cloud/CloudAlbumController.h"
#include "app/root/KVViewController.h"
#include "app/root/SettingViewController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace {

using kvtest::CloudScreenFixture;

std::string jpegBytes(uint8_t shade) {
    core::Bytes rgba(96 * 96 * 4, shade);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 1] = uint8_t(255 - shade);
        rgba[i + 3] = 255;
    }
    gfx::Image image(96, 96, rgba);
    auto jpeg = image.encodeJpeg(0.9);
    return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

struct CloudAlbum : CloudScreenFixture {
    std::shared_ptr<CloudAlbumController> album;

    void SetUp() override {
        CloudScreenFixture::SetUp();
        // The camera makes the album load at once (without a picture source it waits).
        core::Settings::instance().set("camera.picture", KV_BINARY_DIR "/resources/pictures/takepic_tosend.png");
    }
    void TearDown() override {
        album.reset();
        CloudScreenFixture::TearDown();
    }
    void putPhotos(int count, const std::string& ext = "jpg") {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "p%02d.%s", i, ext.c_str());
            putFile(std::string("/手机相册/") + name, jpegBytes(uint8_t(20 + 11 * i)));
        }
    }
    std::shared_ptr<KVViewController> root() { return KVViewController::shared(); }
    // Logs in, launches and shows the album page of the root container.
    void open(bool backupOn = false) {
        if (backupOn) core::UserDefaults::standard().setString(KVViewController::kAutoSyncKey, "OPEN");
        logIn();
        launch();
        root()->setViewControllerIndex(2, false);
        album = std::dynamic_pointer_cast<CloudAlbumController>(root()->mViewControllers[2]);
        ASSERT_TRUE(album);
        ASSERT_TRUE(album->isViewLoaded());
        ASSERT_TRUE(waitIdle());
    }
    bool waitIdle() {
        return pump([&] {
            album->mTableView->layoutSubviews();
            return album->nTaskID < 0 && !album->isLoading;
        });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& item : album->mCloudAlbumImageArray) out.push_back(item->mFile->mFileName);
        return out;
    }
    std::shared_ptr<ui::TableViewCell> rowAt(int row) {
        auto& tv = *album->mTableView;
        tv.scrollToRow(ui::IndexPath{0, row}, ui::ScrollPosition::Middle, false);
        tv.layoutSubviews();
        return tv.cellForRow(ui::IndexPath{0, row});
    }
    std::string countLabel() {
        auto label = std::dynamic_pointer_cast<ui::Label>(album->mDeleteBtn->viewWithTag(CloudAlbumController::kCountLabelTag));
        return label ? label->text() : "<none>";
    }
    std::string lastAlert() {
        auto a = KVAlertView::visibleAlerts();
        return a.empty() ? std::string("<none>") : a.back()->mMsg.value_or("");
    }
    void answerAlert(int32_t index) {
        auto alerts = KVAlertView::visibleAlerts();
        ASSERT_FALSE(alerts.empty());
        auto alert = alerts.back();
        if (auto d = alert->mDelegate.lock()) d->kvAlertViewClickedButtonAtIndex(*alert, index);
        alert->hidden();
    }
};

TEST_F(CloudAlbum, TheGridSkipsAGifAndShowsThreePicturesInTwoRows) {
    putPhotos(2);
    putFile("/手机相册/moving.gif", "GIF89a");
    putFile("/手机相册/notes.txt", "text");
    putFolder("/手机相册/sub");
    putFile("/手机相册/z.png", jpegBytes(200));
    open(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"p00.jpg", "p01.jpg", "z.png"}));
    EXPECT_EQ(album->mCloudAlbumImageArrayOrig.size(), 3u);
    EXPECT_EQ(album->mPage, 1);
    EXPECT_TRUE(album->mDataEnd);
    // The take-photo tile and three photos fill row 0; row 1 is the load-more row.
    ASSERT_EQ(album->mTableView->numberOfRows(0), 2);
    auto first = std::dynamic_pointer_cast<CloudAblumCell>(rowAt(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tiles()[0]->mImageView->tag(), UIImageAdditionCloud::kTakePhotoTag);
    EXPECT_EQ(first->tiles()[0]->mImageView->pictureForDump(), "takepic_tosend.png");
    EXPECT_FALSE(first->tiles()[0]->mCloudInfo);
    EXPECT_EQ(first->tiles()[3]->mCloudInfo, album->mCloudAlbumImageArray[2]);
    ASSERT_TRUE(first->contentView()->viewWithTag(CloudAlbumController::kShadowTag));
    auto more = std::dynamic_pointer_cast<NetBoxFileListTableViewMoreInfoCell>(rowAt(1));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->mLabel->text(), "没有更多可加载了");
    // Backup open: no banner, the grid fills the content layer.
    EXPECT_FALSE(album->bannerShown());
    EXPECT_EQ(album->mTableView->frame(), ui::Rect(0, 0, 320, 416));
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
    // Thumbnails arrive from the service.
    pump([&] {
        auto c = std::dynamic_pointer_cast<CloudAblumCell>(rowAt(0));
        return c && c->tiles()[1]->mImageView->pictureForDump() != "upload_default_pic.png";
    }, 5);
    EXPECT_GT(snapshot("cloud_album"), 8);

    // A fourth picture opens a row of its own after a pull to refresh.
    putFile("/手机相册/y.jpg", jpegBytes(90));
    album->refreshViewDidCallBack();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(names().size(), 4u);
    EXPECT_EQ(album->mTableView->numberOfRows(0), 3);
}

TEST_F(CloudAlbum, PagesAreAskedForWhileTheLoadMoreRowShows) {
    putPhotos(39);
    putFile("/手机相册/a.gif", "GIF89a");
    open(true);
    // The first page's 15 pictures leave the load-more row in sight, so the second page follows
    // at once; after it the row is out of sight and nothing more is asked.
    EXPECT_EQ(names().size(), 31u);
    EXPECT_EQ(album->mPage, 2);
    EXPECT_FALSE(album->mDataEnd);
    EXPECT_EQ(countRequests("list_req", 2), 2u);
    // 32 tiles: rows 0..7, the load-more row is row 8.
    ASSERT_EQ(album->mTableView->numberOfRows(0), 9);
    EXPECT_EQ(countRequests("list_req", 0), 2u);
    rowAt(8);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(countRequests("list_req", 3), 3u);
    EXPECT_EQ(names().size(), 39u);
    EXPECT_EQ(album->mPage, 3);
    EXPECT_TRUE(album->mDataEnd);
    rowAt(album->mTableView->numberOfRows(0) - 1);
    EXPECT_EQ(album->mMoreInfoCell->mLabel->text(), "没有更多可加载了");
    EXPECT_EQ(countRequests("list_req", 0), 3u);
}

TEST_F(CloudAlbum, DeleteModeSendsOneRequestForTheSelectionAndStaysInEditMode) {
    putPhotos(4);
    open(true);
    ASSERT_EQ(names().size(), 4u);
    album->mEnterEditBtn->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_TRUE(album->mIsEdit);
    EXPECT_FALSE(album->mIsSendBtn);
    EXPECT_EQ(album->mExitBtn->superview(), album->titleLayerView);
    EXPECT_EQ(album->mEnterEditBtn->superview(), nullptr);
    EXPECT_EQ(album->mContainerImage->frame(), ui::Rect(0, 369, 320, 47));
    EXPECT_EQ(countLabel(), "4");
    // Everything is selected, so the toggle offers unselect-all.
    EXPECT_TRUE(album->mUnSelectBtn && album->mUnSelectBtn->superview());

    // A tap on the first photo's tile deselects it.
    auto row = std::dynamic_pointer_cast<CloudAblumCell>(rowAt(0));
    ASSERT_TRUE(row);
    window()->tap(host::windowRect(*row->tiles()[1]).center());
    EXPECT_EQ(album->mCloudAlbumImageArray[0]->mFileStatus, 0);
    EXPECT_EQ(countLabel(), "3");
    EXPECT_TRUE(album->mUnSelectBtn->superview());

    const size_t commitsBefore = countRequests("commit_req", 0);
    album->mDeleteBtn->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(lastAlert(), "确定要删除这3项吗？");
    answerAlert(KVAlertView::kConfirmIndex);
    ASSERT_TRUE(pump([&] { return lastAlert() == "删除成功"; }));
    EXPECT_EQ(countRequests("commit_req", commitsBefore + 1), commitsBefore + 1);
    EXPECT_EQ(names(), std::vector<std::string>{"p00.jpg"});
    EXPECT_TRUE(album->mIsEdit);
    EXPECT_EQ(countLabel(), "0");
    EXPECT_TRUE(album->mTmpArray.empty());
    EXPECT_TRUE(album->mSelectBtn->superview());
    EXPECT_TRUE(disk().stat(userId, "/手机相册/p00.jpg").has_value());
    EXPECT_FALSE(disk().stat(userId, "/手机相册/p01.jpg").has_value());
    answerAlert(KVAlertView::kCancelIndex);

    // Nothing selected: the delete asks for a selection first.
    album->mDeleteBtn->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(lastAlert(), "请先选择您要删除的对象");
    answerAlert(KVAlertView::kCancelIndex);
    // Leaving edit mode puts the title buttons back.
    album->mExitBtn->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_FALSE(album->mIsEdit);
    EXPECT_EQ(album->mEnterEditBtn->superview(), album->titleLayerView);
    EXPECT_EQ(album->mContainerImage->superview(), nullptr);
}

TEST_F(CloudAlbum, SendModeOffersTheSelectedPhotosToThePicker) {
    putPhotos(2);
    open(true);
    album->mEnterTransferBtn->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_TRUE(album->mIsSendBtn);
    EXPECT_EQ(album->mDeleteBtn->imageForState(ui::Normal), ui::Picture::named("local_transfer_normal.png"));
    // Select none: sending asks for a selection and pushes nothing.
    album->mUnSelectBtn->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(countLabel(), "0");
    EXPECT_EQ(album->mSelectBtn->superview(), album->mContainerImage);
    const auto depth = nav()->viewControllers().size();
    album->mDeleteBtn->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(lastAlert(), "请先选择需要发送的文件");
    EXPECT_EQ(nav()->viewControllers().size(), depth);
    answerAlert(KVAlertView::kCancelIndex);
    // Select all again: both go to the picker as cloud offers.
    album->mSelectBtn->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(countLabel(), "2");
    album->mDeleteBtn->sendActionsForControlEvents(ui::TouchUpInside);
    auto picker = std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(nav()->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->toSendFileList.mFileType, 1);
    EXPECT_EQ(picker->calcFilesCount(), 2);
}

TEST_F(CloudAlbum, TheBackupBannerAndPromptFollowTheSetting) {
    putPhotos(1);
    open(false);
    // Closed: the banner above a shorter grid, and the prompt.
    EXPECT_TRUE(album->bannerShown());
    EXPECT_EQ(album->mTableView->frame(), ui::Rect(0, 66, 320, 350));
    ASSERT_EQ(KVAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(KVAlertView::visibleAlerts()[0]->mTitle.value_or(""), "是否开启相册自动同步");
    EXPECT_EQ(KVAlertView::visibleAlerts()[0]->tag(), CloudAlbumController::kAutoSyncPromptTag);
    EXPECT_GT(snapshot("cloud_album_banner_prompt"), 8);
    // Declined: the setting is closed and the banner stays.
    answerAlert(KVAlertView::kCancelIndex);
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(KVViewController::kAutoSyncKey), "CLOSE");
    EXPECT_TRUE(album->bannerShown());

    // The switch on: the setting opens, the backup starts, the banner goes and the grid grows.
    auto sw = std::dynamic_pointer_cast<ui::Switch>(album->mSyCloudAblumControlImage->viewWithTag(20));
    ASSERT_TRUE(sw);
    EXPECT_FALSE(sw->isOn());
    sw->setOn(true);
    sw->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(KVViewController::kAutoSyncKey), "OPEN");
    EXPECT_TRUE(root()->mCloudAlbumAutoSyncController);
    EXPECT_FALSE(album->bannerShown());
    EXPECT_EQ(album->mTableView->frame(), ui::Rect(0, 0, 320, 416));

    // Switched off on the settings page: the banner comes back here.
    root()->CloudAlbumAutoSyncClose();
    core::NotificationCenter::defaultCenter().post(kCloudAlbumSyncIsAutoNotification, {}, core::Value{{"Mode", "OFF"}});
    advance(0.6);
    EXPECT_TRUE(album->bannerShown());
    EXPECT_FALSE(sw->isOn());
    EXPECT_DOUBLE_EQ(album->mSyCloudAblumControlImage->alpha(), 1.0);
    EXPECT_EQ(album->mTableView->frame(), ui::Rect(0, 66, 320, 350));
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(KVViewController::kAutoSyncKey), "CLOSE");
}

TEST_F(CloudAlbum, TheCameraTileQueuesAPictureForTheAlbumOnlyFromTheFrontScreen) {
    open(true);
    app->setCurNetStatus(2);  // cellular: the queue holds the entry for the test to read
    auto row = std::dynamic_pointer_cast<CloudAblumCell>(rowAt(0));
    ASSERT_TRUE(row);
    window()->tap(host::windowRect(*row->tiles()[0]).center());
    auto picker = std::dynamic_pointer_cast<media::ImagePickerController>(album->modalViewController());
    if (!picker) GTEST_SKIP() << "no camera on this host";
    picker->takePicture();
    auto queue = app->getGlobalUploadManager();
    ASSERT_TRUE(pump([&] {
        return queue->getUPloadList().size() == 1 && queue->getUPloadList()[0]->mUploadStatus != UploadInfo::kPreparing;
    }));
    EXPECT_EQ(queue->getUPloadList()[0]->mCloudPath.rfind("/手机相册/", 0), 0u);
    EXPECT_GT(core::files::fileSize(queue->getUPloadList()[0]->mLocalPath), 0);
    // Another screen in front: a take-photo tap elsewhere does not open the album's camera.
    album->mImagePicker.reset();
    push(ui::makeController<TwoLayerViewController>());
    core::NotificationCenter::defaultCenter().post(UIImageAdditionCloud::kMessageUIImageViewTapedTakephoto);
    EXPECT_FALSE(album->mImagePicker);
}

TEST_F(CloudAlbum, ALogoutEmptiesTheGridAndALoginListsItAgain) {
    putPhotos(3);
    open(true);
    ASSERT_EQ(names().size(), 3u);
    core::NotificationCenter::defaultCenter().post(kUserLogoutNotification);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(album->mPage, 0);
    logIn();
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(names().size(), 3u);
    EXPECT_EQ(album->mPage, 1);
}

TEST_F(CloudAlbum, AFailedPageShowsTheFailureFaceAndKeepsThePhotos) {
    putPhotos(40);
    open(true);
    // Two pages: after the second the load-more row is out of sight.
    ASSERT_EQ(names().size(), 32u);
    service->addFault({.match = "list_req", .httpStatus = 500, .times = 1});
    rowAt(album->mTableView->numberOfRows(0) - 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(album->mMoreInfoCell->mLabel->text(), "加载失败，请稍后再试");
    EXPECT_EQ(names().size(), 32u);
    EXPECT_EQ(album->mPage, 2);
    EXPECT_FALSE(album->mDataEnd);
    // Pulling down lists again from the first page (the second follows while the row shows).
    album->mTableView->setContentOffset(ui::Point{0, 0});
    album->refreshViewDidCallBack();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(names().size(), 32u);
    EXPECT_EQ(album->mPage, 2);
    EXPECT_EQ(names().front(), "p00.jpg");
}

}  // namespace
