// The batch photo viewers: a cloud batch listed page by page as the pager reaches its pictures,
// the all-pictures grid with its tile window, grid lines, selection, send and delete, and a LAN
// task's pictures from their local paths.
#include "../cloud/CloudScreenFixture.h"

#include "app/base/DottedLine.h"
#include "app/model/UploadInfo.h"
#include "app/timeline/TimeLinePages.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "app/viewers/PhotoFileViewer.h"
#include "app/viewers/PhotoViewer.h"
#include "app/viewers/SmallPhotoCell.h"
#include "app/viewers/SmallPhotoViewer.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "lan/util/LwFileManager.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Picture.h"
#include "platform/host/ViewQuery.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using kvtest::CloudScreenFixture;

struct BatchPhotoViewers : CloudScreenFixture {
    int refreshes = 0;

    void SetUp() override {
        CloudScreenFixture::SetUp();
        launch();
        app->setCurNetStatus(1);
        core::NotificationCenter::defaultCenter().addObserver(kTimelineRefreshNotification,
                                                              [this](const core::Notification&) { ++refreshes; }, this);
    }
    void TearDown() override {
        core::NotificationCenter::defaultCenter().removeObserver(this);
        CloudScreenFixture::TearDown();
    }

    static std::string jpeg(int w, int h) {
        auto bytes = *gfx::Image(w, h).encodeJpeg(0.8);
        return std::string(bytes.begin(), bytes.end());
    }
    // A net-disk batch of n pictures committed on the service, and its timeline record.
    std::shared_ptr<cloud::NetdiskBatchRecord> pictureBatch(const std::string& id, int n) {
        struct Done : cloud::TimeLineListener {
            int calls = 0;
            void commitRecordRet(const cloud::BatchRecordList&, int32_t, const std::any&, int32_t) override { ++calls; }
        };
        const std::string body = jpeg(40, 30);
        for (int i = 0; i < n; ++i) {
            const std::string path = "/手机相册/" + id + "_" + std::to_string(i) + ".jpg";
            putFile(path, body + std::to_string(i));  // a distinct body per picture
            auto done = std::make_shared<Done>();
            cloud::CkFeedBox::instance().commitAddFileRecord(path, id, {}, done);
            EXPECT_TRUE(pump([&] { return done->calls > 0; }));
        }
        auto record = std::make_shared<cloud::NetdiskBatchRecord>();
        record->mBatchId = id;
        record->mNumFile = std::to_string(n);
        return record;
    }
    // A batch viewer of n pictures on screen, listed and with its first picture come down
    // (null when any of that does not happen).
    std::shared_ptr<PhotoFileViewer> showBatch(const std::string& id, int n) {
        auto viewer = std::dynamic_pointer_cast<PhotoFileViewer>(PhotoViewer::photoViewerWithBatchRecord(pictureBatch(id, n)));
        if (!viewer) return nullptr;
        push(viewer);
        if (!pump([&] { return viewer->mConsumerFileInfo && viewer->mConsumerFileInfo->totalCount() == static_cast<size_t>(n); })) return nullptr;
        const auto first = viewer->mConsumerFileInfo->getLocalPathAtIndex(0);
        if (!first || !pumpWithClock([&] { return core::files::exists(*first); })) return nullptr;
        settle();
        return viewer;
    }
    // n JPEG pictures among the received files.
    static std::vector<std::string> lanPictures(int n) {
        const std::string folder = LwFileManager::manager()->getSpiderHomePathForType(2);
        core::files::createDirectory(folder);
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            paths.push_back(folder + "pic" + std::to_string(i) + ".jpg");
            auto bytes = *gfx::Image(64 + i, 48).encodeJpeg(0.8);
            EXPECT_TRUE(core::files::writeFile(paths.back(), bytes.data(), bytes.size()));
        }
        return paths;
    }
    std::string title(const std::shared_ptr<PhotoViewer>& v) { return v->m_titleLabel ? v->m_titleLabel->text() : ""; }
    void tapView(const ui::ViewPtr& v) {
        window()->tap(host::windowRect(*v).center());
        core::RunLoop::main().runUntilIdle();
    }
    void settle() { advance(0.6); }
    std::shared_ptr<SmallPhotoViewer> openGrid(const std::shared_ptr<PhotoViewer>& viewer) {
        EXPECT_TRUE(viewer->_smallPhotoBtn);
        if (!viewer->_smallPhotoBtn) return nullptr;
        tapView(viewer->_smallPhotoBtn);
        settle();
        return std::dynamic_pointer_cast<SmallPhotoViewer>(nav()->topViewController());
    }
    static std::shared_ptr<SmallPhotoCell> tile(const std::shared_ptr<SmallPhotoViewer>& grid, int index) {
        for (auto& c : grid->_visibleArray)
            if (c->getIndex() == index) return c;
        return nullptr;
    }
    static std::string tilePicture(const std::shared_ptr<SmallPhotoCell>& c) {
        return c && c->_imgView && c->_imgView->image() ? c->_imgView->image()->name() : "";
    }
};

TEST_F(BatchPhotoViewers, ACloudBatchOfThirtyOpensOneOfThirtyAndItsGridOfPlaceholders) {
    logIn();
    auto record = pictureBatch("P30", 30);
    auto viewer = std::dynamic_pointer_cast<PhotoFileViewer>(TimeLinePages::photoViewerWithBatchRecord(record));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->imageCount, 30);  // known from the batch before any page
    push(viewer);
    ASSERT_TRUE(pump([&] { return viewer->mConsumerFileInfo && viewer->mConsumerFileInfo->totalCount() == 30; }));
    EXPECT_EQ(title(viewer), "1/30");
    EXPECT_EQ(viewer->pageRequestsForTesting(), 1);
    ASSERT_TRUE(viewer->_smallPhotoBtn);
    EXPECT_EQ(viewer->_smallPhotoBtn->frame(), ui::Rect(270, 3, 38, 38));
    // The viewer fetches the picture it shows.
    const auto first = viewer->mConsumerFileInfo->getLocalPathAtIndex(0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(pumpWithClock([&] { return core::files::exists(*first); }));
    settle();
    snapshot("batch_photo_viewer_cloud");

    auto grid = openGrid(viewer);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->titleLayerTitleLabel->text(), "图片列表");
    ASSERT_EQ(grid->getListCount(), 30);
    EXPECT_EQ(grid->getLocalPathAtIndex(0), *first);
    EXPECT_EQ(grid->getLocalPathAtIndex(1), "download_later");
    EXPECT_EQ(grid->_visibleArray.size(), 30u);
    EXPECT_EQ(tilePicture(tile(grid, 1)), "icon_unknow.png");
    snapshot("batch_photo_grid_cloud");

    // In a selection mode a tile of a picture not fetched cannot be picked.
    tapView(grid->_tranModeBtn);
    tapView(tile(grid, 5));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"文件不存在本地"});
    EXPECT_FALSE(grid->isSelectedAtIndex(5));
    KVAlertView::hideAll();
    tapView(grid->_exitBtn);
    EXPECT_FALSE(grid->isEditMode());

    // In normal mode a tap shows that picture in the viewer, bars hidden, and fetches it.
    tapView(tile(grid, 7));
    settle();
    ASSERT_EQ(nav()->topViewController(), viewer);
    EXPECT_EQ(title(viewer), "8/30");
    EXPECT_TRUE(viewer->m_titleView->isHidden());
    EXPECT_TRUE(viewer->mBottomView->isHidden());
    const auto eighth = viewer->mConsumerFileInfo->getLocalPathAtIndex(7);
    ASSERT_TRUE(pumpWithClock([&] { return core::files::exists(*eighth); }));
}

TEST_F(BatchPhotoViewers, LaterPagesAreAskedOnlyWhenThePagerReachesThem) {
    logIn();
    auto record = pictureBatch("P60", 60);
    auto viewer = std::dynamic_pointer_cast<PhotoFileViewer>(PhotoViewer::photoViewerWithBatchRecord(record));
    push(viewer);
    ASSERT_TRUE(pump([&] { return viewer->mConsumerFileInfo && viewer->mConsumerFileInfo->totalCount() == 50; }));
    EXPECT_EQ(viewer->pageRequestsForTesting(), 1);
    EXPECT_TRUE(viewer->imageLocalPathAtIndex(49).has_value());
    EXPECT_EQ(viewer->pageRequestsForTesting(), 1);
    // A picture of the batch not listed yet asks the next page once.
    EXPECT_FALSE(viewer->imageLocalPathAtIndex(55).has_value());
    EXPECT_FALSE(viewer->imageLocalPathAtIndex(56).has_value());
    EXPECT_EQ(viewer->pageRequestsForTesting(), 2);
    ASSERT_TRUE(pump([&] { return viewer->mConsumerFileInfo->totalCount() == 60; }));
    EXPECT_TRUE(viewer->imageLocalPathAtIndex(55).has_value());
    EXPECT_FALSE(viewer->imageLocalPathAtIndex(60).has_value());  // beyond the batch: nothing asked
    EXPECT_EQ(viewer->pageRequestsForTesting(), 2);
    EXPECT_EQ(countRequests("stat_netdisk_batch_req", 2), 2u);

    // Leaving cancels nothing more and tells nobody: no page was out.
    viewer->onExitBtnClicked();
    settle();
    EXPECT_NE(nav()->topViewController(), viewer);
}

// The batch's stated file count is the service's word, not a size to build lists by: the pager
// and the grid hold places only for the pictures listed and one page beyond, growing as pages
// come, and end at what was listed once a page comes back empty.
TEST_F(BatchPhotoViewers, AStatedCountFarBeyondTheListIsNotTrusted) {
    logIn();
    auto record = pictureBatch("PH", 3);
    record->mNumFile = "2147483647";
    auto viewer = std::dynamic_pointer_cast<PhotoFileViewer>(PhotoViewer::photoViewerWithBatchRecord(record));
    ASSERT_TRUE(viewer);
    ASSERT_LE(viewer->imageCount, 50);  // checked before anything is sized by it
    push(viewer);
    ASSERT_TRUE(pump([&] { return viewer->mConsumerFileInfo && viewer->mConsumerFileInfo->totalCount() == 3; }));
    EXPECT_LE(viewer->imageCount, 3 + 50);
    EXPECT_LE(viewer->getLocalPathList().size(), 53u);
    // The pager reaches the place after the last listed picture: the next page is empty, and the
    // viewer holds the three pictures there are.
    EXPECT_FALSE(viewer->imageLocalPathAtIndex(3).has_value());
    ASSERT_TRUE(pump([&] { return !viewer->_hasMoreData; }));
    settle();
    EXPECT_EQ(viewer->imageCount, 3);
    EXPECT_EQ(viewer->mImageAlbum->contentSize().width, 340 * 3);
    EXPECT_EQ(title(viewer), "1/3");
    auto grid = openGrid(viewer);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->getListCount(), 3);
}

TEST_F(BatchPhotoViewers, PicturesListedBeyondTheStatedCountAreShown) {
    logIn();
    auto record = pictureBatch("PL", 4);
    record->mNumFile = "2";
    auto viewer = std::dynamic_pointer_cast<PhotoFileViewer>(PhotoViewer::photoViewerWithBatchRecord(record));
    ASSERT_TRUE(viewer);
    push(viewer);
    ASSERT_TRUE(pump([&] { return viewer->mConsumerFileInfo && viewer->mConsumerFileInfo->totalCount() == 4; }));
    settle();
    EXPECT_EQ(viewer->imageCount, 4);
    EXPECT_EQ(viewer->mImageAlbum->contentSize().width, 340 * 4);
    EXPECT_EQ(title(viewer), "1/4");
}

TEST_F(BatchPhotoViewers, AFailedPageSaysSoOnceAndIsNotAskedAgain) {
    logIn();
    auto record = pictureBatch("PF", 3);
    service->addFault({"stat_netdisk_batch_req", 500, 0, 0, false, 1});
    auto viewer = std::dynamic_pointer_cast<PhotoFileViewer>(PhotoViewer::photoViewerWithBatchRecord(record));
    push(viewer);
    ASSERT_TRUE(pump([&] { return !alertMessages().empty(); }));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"获取文件列表失败"});
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->tag(), 102);
    EXPECT_TRUE(viewer->_activity->isAnimating());
    auto alert = KVAlertView::visibleAlerts().back();
    tapView(host::findView(alert->backgroudView, core::Value{{"text", "知道了"}}));
    EXPECT_FALSE(viewer->_activity->isAnimating());
    EXPECT_FALSE(viewer->imageLocalPathAtIndex(2).has_value());
    EXPECT_EQ(viewer->pageRequestsForTesting(), 1);
    EXPECT_EQ(viewer->imageCount, 3);
}

TEST_F(BatchPhotoViewers, APageOnItsWayAtALogoutShowsNothingAndNoMoreIsAsked) {
    logIn();
    auto record = pictureBatch("PL", 3);
    service->addFault({"stat_netdisk_batch_req", 0, 0, 400, false, 1});  // the first answer is slow
    auto viewer = std::dynamic_pointer_cast<PhotoFileViewer>(PhotoViewer::photoViewerWithBatchRecord(record));
    push(viewer);
    ASSERT_EQ(viewer->pageRequestsForTesting(), 1);
    CKSystem::logout();
    core::NotificationCenter::defaultCenter().post(kUserLogoutNotification);
    logIn();  // logged in again before the held answer would have come back
    pump([] { return false; }, 0.8);
    EXPECT_FALSE(viewer->mConsumerFileInfo && !viewer->mConsumerFileInfo->dataList.empty());
    EXPECT_FALSE(viewer->imageLocalPathAtIndex(0).has_value());
    EXPECT_FALSE(viewer->_hasMoreData);
    viewer->getFileRecordList();
    EXPECT_EQ(viewer->pageRequestsForTesting(), 1);
}

// The pictures a batch viewer already shows belong to the user who listed them: a logout takes
// them off the pager (the one on screen too), as the batch lists clear their cloud rows.
TEST_F(BatchPhotoViewers, ALogoutTakesThePicturesAlreadyShownOffThePager) {
    logIn();
    auto viewer = showBatch("PO", 3);
    ASSERT_TRUE(viewer);
    ASSERT_EQ(title(viewer), "1/3");
    auto shown = viewer->mImageAlbum->imageCellAtIndex(0);
    ASSERT_TRUE(shown && shown->imageView && shown->imageView->imageToShow());

    CKSystem::logout();
    core::NotificationCenter::defaultCenter().post(kUserLogoutNotification);
    settle();
    EXPECT_EQ(viewer->imageCount, 0);
    EXPECT_TRUE(!viewer->mConsumerFileInfo || viewer->mConsumerFileInfo->dataList.empty());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(viewer->imageLocalPathAtIndex(i).has_value()) << i;
    EXPECT_EQ(viewer->mImageAlbum->contentSize().width, 0);
    EXPECT_TRUE(viewer->mImageAlbum->visiblePages.empty());
    EXPECT_EQ(title(viewer), "");
    EXPECT_TRUE(!viewer->_smallPhotoBtn || viewer->_smallPhotoBtn->isHidden());
    EXPECT_LE(viewer->_downTaskId, 0);
    EXPECT_FALSE(viewer->_activity->isAnimating());
    EXPECT_TRUE(viewer->getLocalPathList().empty());
    snapshot("batch_photo_viewer_after_logout");
    // Logged in again, the viewer asks nothing and shows nothing of anyone.
    logIn();
    settle();
    EXPECT_EQ(viewer->pageRequestsForTesting(), 1);
    EXPECT_EQ(viewer->imageCount, 0);
}

// The grid opened over the viewer shows the same pictures: a logout empties it too.
TEST_F(BatchPhotoViewers, ALogoutEmptiesTheGridOpenOverTheViewer) {
    logIn();
    auto viewer = showBatch("PG", 6);
    ASSERT_TRUE(viewer);
    auto grid = openGrid(viewer);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->getListCount(), 6);
    tapView(grid->_tranModeBtn);
    ASSERT_TRUE(grid->isEditMode());

    CKSystem::logout();
    core::NotificationCenter::defaultCenter().post(kUserLogoutNotification);
    settle();
    ASSERT_EQ(nav()->topViewController(), grid);
    EXPECT_EQ(grid->getListCount(), 0);
    EXPECT_TRUE(grid->_visibleArray.empty());
    EXPECT_FALSE(grid->isEditMode());
    for (auto& v : grid->_scrollView->subviews()) {
        EXPECT_FALSE(std::dynamic_pointer_cast<SmallPhotoCell>(v) && !v->isHidden());
        EXPECT_FALSE(std::dynamic_pointer_cast<DottedLine>(v));
    }
    snapshot("batch_photo_grid_after_logout");
    // Back in the viewer, nothing is shown either.
    tapView(grid->_switchBtn);
    settle();
    ASSERT_EQ(nav()->topViewController(), viewer);
    EXPECT_EQ(viewer->imageCount, 0);
    EXPECT_TRUE(viewer->mImageAlbum->visiblePages.empty());
}

TEST_F(BatchPhotoViewers, ALanTaskWithOnePictureHasNoAllPicturesButton) {
    auto paths = lanPictures(1);
    auto viewer = PhotoViewer::photoViewerWithLocalPathList(paths, paths[0]);
    push(viewer);
    settle();
    EXPECT_EQ(viewer->imageCount, 1);
    EXPECT_FALSE(viewer->_smallPhotoBtn);
    EXPECT_EQ(title(viewer), "1/1");
}

TEST_F(BatchPhotoViewers, NinePicturesMakeThreeRowsWithTheirLines) {
    auto paths = lanPictures(9);
    auto viewer = PhotoViewer::photoViewerWithLocalPathList(paths, paths[4]);
    push(viewer);
    settle();
    EXPECT_EQ(title(viewer), "5/9");
    auto grid = openGrid(viewer);
    ASSERT_TRUE(grid);
    std::vector<int> horizontal;
    std::vector<double> verticalHeights;
    for (auto& v : grid->_scrollView->subviews()) {
        auto line = std::dynamic_pointer_cast<DottedLine>(v);
        if (!line) continue;
        if (line->tag() == SmallPhotoViewer::kVerticalLineTag) verticalHeights.push_back(line->frame().height());
        else horizontal.push_back(line->tag());
    }
    EXPECT_EQ(horizontal, (std::vector<int>{0, 1}));
    EXPECT_EQ(verticalHeights, (std::vector<double>{225, 225, 225}));
    const double viewHeight = grid->view()->bounds().height();
    ASSERT_GT(viewHeight, 228);
    EXPECT_DOUBLE_EQ(grid->_scrollView->contentSize().height, viewHeight + 1 + 9);
    EXPECT_EQ(grid->_shadowImageView->frame(), ui::Rect(0, 228, 306, 9));
    EXPECT_EQ(SmallPhotoCell::frameAtIndex(6), ui::Rect(152, 76, 76, 76));

    // Each tile asked the maker for its thumbnail at most four times in its 0.4 s of looking
    // (the clock moved on while the grid came up) and shows the picture icon meanwhile; once
    // the files are written, filling the tiles again takes them without asking again.
    for (auto& c : grid->_visibleArray) {
        EXPECT_GE(c->thumbRequestsForTesting, 1);
        EXPECT_LE(c->thumbRequestsForTesting, 4);
    }
    ASSERT_TRUE(pump([&] {
        for (auto& p : paths)
            if (!gfx::Picture::fromFile(*LwFileManager::manager()->getThumbPathForFullPath(p))) return false;
        return true;
    }));
    pump([] { return false; }, 0.5);  // a request still queued rewrites its file
    grid->reloadViewData();
    for (auto& c : grid->_visibleArray) {
        EXPECT_EQ(c->thumbRequestsForTesting, 0);
        EXPECT_TRUE(tilePicture(c).empty()) << c->getIndex();
        EXPECT_TRUE(c->_imgView->image()) << c->getIndex();
    }
    snapshot("batch_photo_grid_lan");
}

TEST_F(BatchPhotoViewers, DeletingTwoOfFiveThenTheRestClosesBothAndRefreshesTheTimeline) {
    auto paths = lanPictures(5);
    auto viewer = PhotoViewer::photoViewerWithLocalPathList(paths, paths[0]);
    push(viewer);
    auto grid = openGrid(viewer);
    ASSERT_TRUE(grid);
    tapView(grid->_delModeBtn);
    EXPECT_TRUE(grid->_deleteBtn->isHidden() == false);
    EXPECT_TRUE(grid->_tranferBtn->isHidden());
    EXPECT_TRUE(grid->_switchBtn->isHidden());
    // Nothing selected: nothing to delete.
    tapView(grid->_deleteBtn);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"您还没选择任何文件"});
    KVAlertView::hideAll();
    tapView(tile(grid, 1));
    tapView(tile(grid, 3));
    EXPECT_TRUE(tile(grid, 3)->isShowingSelection());
    EXPECT_EQ(grid->_deleteBtn->titleForState(ui::Normal), "2      ");
    EXPECT_EQ(grid->_tranferBtn->titleForState(ui::Normal), "2     ");
    snapshot("batch_photo_grid_delete_mode");
    tapView(grid->_deleteBtn);
    ASSERT_EQ(alertMessages(), std::vector<std::string>{"确定要删除这2项吗？"});
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->tag(), 201);
    tapView(host::findView(KVAlertView::visibleAlerts().back()->backgroudView, core::Value{{"text", "确定"}}));
    EXPECT_EQ(grid->getListCount(), 3);
    EXPECT_EQ(grid->_visibleArray.size(), 3u);
    EXPECT_EQ(viewer->imageCount, 3);
    EXPECT_EQ(viewer->mConsumerFileInfo->totalCount(), 3u);
    EXPECT_EQ(grid->_deleteBtn->titleForState(ui::Normal), "0      ");
    EXPECT_FALSE(core::files::exists(paths[1]));
    EXPECT_FALSE(core::files::exists(paths[3]));
    EXPECT_TRUE(core::files::exists(paths[2]));
    EXPECT_EQ(grid->getLocalPathAtIndex(1), paths[2]);
    EXPECT_TRUE(grid->isEditMode());  // deleting keeps the mode
    EXPECT_EQ(refreshes, 0);
    settle();

    tapView(grid->_selectAllBtn);
    EXPECT_EQ(grid->getSelectedCount(), 3);
    EXPECT_EQ(grid->_selectAllBtn->tag(), 1);
    tapView(grid->_deleteBtn);
    tapView(host::findView(KVAlertView::visibleAlerts().back()->backgroudView, core::Value{{"text", "确定"}}));
    settle();
    EXPECT_EQ(refreshes, 1);
    EXPECT_NE(nav()->topViewController(), grid);
    EXPECT_NE(nav()->topViewController(), viewer);
    EXPECT_FALSE(core::files::exists(paths[0]));
}

TEST_F(BatchPhotoViewers, LeavingTransferModeClearsTheSelectionAndSendingPushesThePicker) {
    auto paths = lanPictures(4);
    auto viewer = PhotoViewer::photoViewerWithLocalPathList(paths, paths[0]);
    push(viewer);
    auto grid = openGrid(viewer);
    ASSERT_TRUE(grid);
    tapView(grid->_tranModeBtn);
    tapView(grid->_selectAllBtn);
    EXPECT_EQ(grid->getSelectedCount(), 4);
    EXPECT_EQ(grid->_tranferBtn->titleForState(ui::Normal), "4     ");
    tapView(grid->_exitBtn);
    tapView(grid->_tranModeBtn);
    EXPECT_EQ(grid->_selectAllBtn->tag(), 0);
    EXPECT_EQ(grid->getSelectedCount(), 0);
    EXPECT_EQ(grid->_tranferBtn->titleForState(ui::Normal), "0      ");

    tapView(tile(grid, 2));
    tapView(tile(grid, 0));
    EXPECT_EQ(grid->getSelectedPathList(), (std::vector<std::string>{paths[0], paths[2]}));
    tapView(grid->_tranferBtn);
    settle();
    auto picker = std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(nav()->topViewController());
    ASSERT_TRUE(picker);
}

TEST_F(BatchPhotoViewers, TheGridComesUpInPortraitFromALandscapeViewer) {
    auto paths = lanPictures(3);
    auto viewer = PhotoViewer::photoViewerWithLocalPathList(paths, paths[0]);
    push(viewer);
    ui::Device::current().setOrientation(3);
    settle();
    ASSERT_EQ(window()->interfaceOrientation(), 3);
    EXPECT_EQ(viewer->_smallPhotoBtn->frame().width(), 27);
    EXPECT_EQ(viewer->_smallPhotoBtn->frame().x(), viewer->m_titleView->bounds().width() - 12 - 27);
    auto grid = openGrid(viewer);
    ASSERT_TRUE(grid);
    EXPECT_EQ(window()->interfaceOrientation(), 1);
    ui::Device::current().setOrientation(1);
}

TEST_F(BatchPhotoViewers, ATileScrolledFarAwayAndBackIsFilledFromItsThumbnailFile) {
    auto paths = lanPictures(1);
    std::vector<std::string> many(400, paths[0]);  // one picture, shown 400 times
    auto viewer = PhotoViewer::photoViewerWithLocalPathList(many, paths[0]);
    push(viewer);
    auto grid = openGrid(viewer);
    ASSERT_TRUE(grid);
    ASSERT_TRUE(pump([&] { return gfx::Picture::fromFile(*LwFileManager::manager()->getThumbPathForFullPath(paths[0])) != nullptr; }));
    pump([] { return false; }, 0.5);  // a request still queued rewrites its file
    grid->reloadViewData();
    ASSERT_TRUE(tilePicture(tile(grid, 0)).empty() && tile(grid, 0)->_imgView->image());
    const size_t attached = grid->_visibleArray.size();
    EXPECT_LT(attached, 400u);  // only the rows near the visible area
    grid->_scrollView->setContentOffset({0, 90 * 76});
    core::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(tile(grid, 0));
    EXPECT_TRUE(tile(grid, 360));
    EXPECT_FALSE(grid->_reuseArray.empty());
    grid->_scrollView->setContentOffset({0, 0});
    core::RunLoop::main().runUntilIdle();
    auto back = tile(grid, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->thumbRequestsForTesting, 0);
    EXPECT_TRUE(tilePicture(back).empty());
    EXPECT_TRUE(back->_imgView->image());
}

}  // namespace
