// The batch movie and file lists against the reference cloud service (a cloud batch paged 50 at
// a time, the end row asking the next page when it shows) and over a stored LAN task, with the
// rows opening their files.
#include "../cloud/CloudScreenFixture.h"

#include <future>

#include "MediaFixtures.h"
#include "app/base/GetVideoThumbnailOperation.h"
#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"
#include "app/model/DownloadView.h"
#include "app/timeline/FileListViewController.h"
#include "app/timeline/FileShowCell.h"
#include "app/timeline/MovieListViewController.h"
#include "app/timeline/MovieShowCell.h"
#include "app/timeline/SpiderUploadFileCell.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/BatchDetail.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/DeviceActivity.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Picture.h"
#include "platform/host/ViewQuery.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using kvtest::CloudScreenFixture;

// Builds batches on the test cloud service or as stored LAN tasks, puts a movie or file list on
// screen and checks its rows, requests, alerts and taps. A cloud test logs in, commits its files,
// makes the list and only then pushes it; the page answers arrive while the loop is pumped, so
// state is read either straight after the push or after a pump. Faults go in after the batch is
// built and before the push or tap that should meet them. LAN tests start from a record that
// already names its files and ask the service for no pages.
struct BatchLists : CloudScreenFixture {
    void SetUp() override {
        CloudScreenFixture::SetUp();
        launch();
        app->setCurNetStatus(1);
        // The activity log is shared by the whole process. Entries left by an earlier test would
        // upset the exact counts of kOpenIn offers checked below.
        core::DeviceActivity::shared().reset();
    }

    // A net-disk batch of the given files committed on the service, and its timeline record.
    std::shared_ptr<cloud::NetdiskBatchRecord> cloudBatch(const std::string& id, const std::vector<std::string>& paths,
                                                          const std::string& content = "body") {
        // Each commit is waited for before the next file is put, so the files join the batch in
        // the order of paths. The tests rely on this when they expect note0.txt in row 0.
        for (auto& p : paths) {
            // The path is part of the body, so no two files of a batch have the same content:
            // "pdf" with /papers/a.pdf gives "pdf/papers/a.pdf".
            putFile(p, content + p);
            commit(id, p);
        }
        auto record = std::make_shared<cloud::NetdiskBatchRecord>();
        record->mBatchId = id;
        record->mBatchType = "netdisk";
        // The count travels as text in the record. The list takes its title from it before any
        // page has arrived, so 30 paths give "30个文件" right after the push.
        record->mNumFile = std::to_string(paths.size());
        return record;
    }
    // Blocks until the service has called back, whatever result it reports. A failed ASSERT leaves
    // only this helper, not the test that called it, and it needs a void return type, which is why
    // cloudBatch does not do the waiting inline.
    void commit(const std::string& id, const std::string& path) {
        struct Done : cloud::TimeLineListener {
            int calls = 0;
            void commitRecordRet(const cloud::BatchRecordList&, int32_t, const std::any&, int32_t) override { ++calls; }
        };
        auto done = std::make_shared<Done>();
        cloud::CkFeedBox::instance().commitAddFileRecord(path, id, {}, done);
        ASSERT_TRUE(pump([&] { return done->calls > 0; }));
    }
    // A stored-task record of local files (made under the received folder).
    SpiderRecordPtr lanTask(const std::vector<std::string>& names) {
        auto task = std::make_shared<LwTaskInfo>();
        task->mType = 2;
        task->mDate = std::chrono::system_clock::now();
        const std::string folder = LwFileManager::manager()->getSpiderHomePathForType(4);
        core::files::createDirectory(folder);
        for (auto& n : names) {
            auto f = std::make_shared<LwFileInfo>();
            f->mName = n;
            // The name is appended without a separator, so this relies on the folder path ending
            // in one.
            f->mLocalPath = folder + n;
            task->mFileInfoList.push_back(f);
        }
        return SpiderRecord::withTask(task);
    }
    static void writeText(const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::string titleOf(const std::shared_ptr<BatchFileListViewController>& list) {
        // Before the title label exists this gives an empty string, so a comparison fails with a
        // readable message instead of a null dereference.
        return list->titleLayerTitleLabel ? list->titleLayerTitleLabel->text() : "";
    }
    size_t pageRequests(size_t expect) { return countRequests("stat_netdisk_batch_req", expect); }
    void scrollToEnd(const std::shared_ptr<BatchFileListViewController>& list) {
        // The count includes the end row, so with 30 files there are 31 rows and the target is row
        // 30. The table must have at least one row, or the index would be -1.
        const int rows = list->mTableView->numberOfRows(0);
        list->mTableView->scrollToRow({0, rows - 1}, ui::ScrollPosition::Bottom, false);
        // The scroll is not animated and the layout is forced, so the end row is in view before
        // the loop runs whatever that set off.
        list->mTableView->layoutIfNeeded();
        core::RunLoop::main().runUntilIdle();
    }
};

// A short page does not end the paging. 30 files fit in one page of 50, yet mDataOver stays false
// until page 2 comes back empty, so the list sends two requests in all.
TEST_F(BatchLists, ThirtyFilesAreOnePageAndTheEndRowAsksOnceMore) {
    logIn();
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) paths.push_back("/docs/note" + std::to_string(i) + ".txt");
    auto list = FileListViewController::initWithBatchRecord(cloudBatch("B30", paths));
    // Cleared after the batch is committed and before the push, so the counts below cover only
    // what the list itself sends.
    service->clearJournal();
    // No loop runs between this push and the pump below, so the next checks see the list while
    // page 1 is still out.
    nav()->pushViewController(list, false);
    EXPECT_EQ(titleOf(list), "30个文件");
    EXPECT_TRUE(list->isLoading);  // the first refresh shows the screen's own indicator
    EXPECT_TRUE(list->isPageLoading);
    ASSERT_TRUE(pump([&] { return list->mBatchDetail != nullptr; }));
    EXPECT_FALSE(list->isLoading);
    // 30 files and the end row.
    EXPECT_EQ(list->mTableView->numberOfRows(0), 31);
    EXPECT_FALSE(list->mDataOver);
    EXPECT_EQ(pageRequests(1), 1u);
    auto first = std::dynamic_pointer_cast<FileShowCell>(list->mTableView->cellForRow({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mLabel->text(), "note0.txt");
    EXPECT_DOUBLE_EQ(list->mTableView->rectForRow({0, 30}).height(), 75);

    // The end row comes into view: page 2 is asked, answers empty, and paging ends.
    scrollToEnd(list);
    // mCurrentPage counts answered pages, and an empty answer counts too. A failed one does not,
    // as the test of the failed page shows.
    ASSERT_TRUE(pump([&] { return list->mCurrentPage == 2; }));
    EXPECT_TRUE(list->mDataOver);
    EXPECT_EQ(list->mTableView->numberOfRows(0), 31);
    // Showing the end row again would send a third request if paging had not ended. The counts
    // below, from the service's journal and from the list's own counter, both stay at 2.
    scrollToEnd(list);
    EXPECT_EQ(list->mMoreInfoCell->mLabel->text(), NetBoxFileListTableViewMoreInfoCell::kNoMoreText);
    EXPECT_EQ(pageRequests(2), 2u);
    EXPECT_EQ(list->pageRequestsForTesting(), 2);
    snapshot("batch_file_list_cloud");
}

TEST_F(BatchLists, SixtyFilesArriveInTwoPagesMerged) {
    logIn();
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i) paths.push_back("/d/f" + std::to_string(i) + ".bin");
    auto list = FileListViewController::initWithBatchRecord(cloudBatch("B60", paths));
    push(list);
    ASSERT_TRUE(pump([&] { return list->mCurrentPage == 1; }));
    // A full page of 50 and the end row. After page 2 the 10 new files are added behind them,
    // which makes 61.
    EXPECT_EQ(list->mTableView->numberOfRows(0), 51);
    scrollToEnd(list);
    ASSERT_TRUE(pump([&] { return list->mCurrentPage == 2; }));
    EXPECT_EQ(list->mBatchDetail->mNumFile, 60);
    EXPECT_EQ(list->mTableView->numberOfRows(0), 61);
    // The second page held 10 files, so one more page is asked, which comes back empty.
    EXPECT_FALSE(list->mDataOver);
    scrollToEnd(list);
    ASSERT_TRUE(pump([&] { return list->mCurrentPage == 3; }));
    EXPECT_TRUE(list->mDataOver);
    EXPECT_EQ(list->mTableView->numberOfRows(0), 61);
    // Pages of 50, 10 and 0 files: three requests, and the empty one is what ends the paging.
    EXPECT_EQ(list->pageRequestsForTesting(), 3);
}

TEST_F(BatchLists, ABatchWithoutFilesShowsNoMovieRowAndALoneEndRowOfFiles) {
    logIn();
    // A memo batch has no files: its first page reports 0.
    struct Done : cloud::TimeLineListener {
        int calls = 0;
        void commitRecordRet(const cloud::BatchRecordList&, int32_t, const std::any&, int32_t) override { ++calls; }
    };
    auto done = std::make_shared<Done>();
    // cloudBatch with no paths would commit nothing and leave the service without this batch, so a
    // memo is committed to make it exist.
    cloud::CkFeedBox::instance().commitMemoRecord("x", "EMPTY", {}, done);
    ASSERT_TRUE(pump([&] { return done->calls > 0; }));
    auto record = std::make_shared<cloud::NetdiskBatchRecord>();
    record->mBatchId = "EMPTY";
    record->mNumFile = "0";

    auto movies = MovieListViewController::initWithBatchRecord(record);
    push(movies);
    ASSERT_TRUE(pump([&] { return movies->mBatchDetail != nullptr; }));
    EXPECT_EQ(titleOf(movies), "0个影片");
    // The two lists treat an empty batch differently: the movie list has no rows at all, while the
    // file list below keeps its end row and so reports 1.
    EXPECT_EQ(movies->mTableView->numberOfRows(0), 0);

    auto files = FileListViewController::initWithBatchRecord(record);
    push(files);
    ASSERT_TRUE(pump([&] { return files->mBatchDetail != nullptr; }));
    ASSERT_EQ(files->mTableView->numberOfRows(0), 1);
    // A table makes cells for its visible rows when it is laid out, so the end cell is looked for
    // only after this.
    files->mTableView->layoutIfNeeded();
    ASSERT_TRUE(files->mMoreInfoCell);
    EXPECT_EQ(files->mMoreInfoCell->mLabel->text(), NetBoxFileListTableViewMoreInfoCell::kNoMoreText);
}

TEST_F(BatchLists, APullWhileAPageIsOutstandingSendsNothingMore) {
    logIn();
    auto list = FileListViewController::initWithBatchRecord(cloudBatch("B2", {"/a.txt", "/b.txt"}));
    // The fault applies once. The pull made after the first answer is therefore not held up.
    service->addFault({"stat_netdisk_batch_req", 0, 0, 400, false, 1});  // the first answer is slow
    service->clearJournal();
    nav()->pushViewController(list, false);
    EXPECT_TRUE(list->isPageLoading);
    // While isPageLoading is set a pull is dropped, not queued: the request count is still 1 after
    // the answer has come.
    list->refreshViewDidCallBack();
    list->refreshViewDidCallBack();
    ASSERT_TRUE(pump([&] { return list->mBatchDetail != nullptr; }));
    EXPECT_EQ(list->pageRequestsForTesting(), 1);
    EXPECT_EQ(list->mCurrentPage, 1);
    // Once answered, a pull starts again from page 1 with the header's indicator.
    list->refreshViewDidCallBack();
    EXPECT_TRUE(list->mRefreshView->isLoading());
    // mBatchDetail is already set from the first answer and cannot show that the second has
    // arrived, so the wait is on isPageLoading.
    ASSERT_TRUE(pump([&] { return !list->isPageLoading; }));
    // Still 1 and not 2, because a pull starts the list over instead of asking for the page after
    // the last one.
    EXPECT_EQ(list->mCurrentPage, 1);
    EXPECT_FALSE(list->mRefreshView->isLoading());
    EXPECT_EQ(list->pageRequestsForTesting(), 2);
}

TEST_F(BatchLists, AFailedPageIsNotCountedAndIsAskedAgainWhenTheEndRowShows) {
    logIn();
    auto list = FileListViewController::initWithBatchRecord(cloudBatch("B12", {"/1.txt", "/2.txt"}));
    service->addFault({"stat_netdisk_batch_req", 500, 0, 0, false, 1});
    push(list);
    // A failed page leaves both mBatchDetail and mCurrentPage as they were, so the end of loading
    // is the only sign to wait for.
    ASSERT_TRUE(pump([&] { return !list->isPageLoading; }));
    EXPECT_EQ(list->mCurrentPage, 0);
    EXPECT_FALSE(list->mBatchDetail);
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
    // The failure has cleared isPageLoading, otherwise this pull would be dropped. The single
    // fault is used up, so page 1 is now answered and gives 2 files and the end row.
    list->refreshViewDidCallBack();
    ASSERT_TRUE(pump([&] { return list->mCurrentPage == 1; }));
    EXPECT_EQ(list->mTableView->numberOfRows(0), 3);
}

TEST_F(BatchLists, ALogoutDropsTheCloudRowsAndThePageStillOnItsWay) {
    logIn();
    auto shown = FileListViewController::initWithBatchRecord(cloudBatch("BL", {"/l1.txt", "/l2.txt"}));
    push(shown);
    ASSERT_TRUE(pump([&] { return shown->mCurrentPage == 1; }));
    ASSERT_EQ(shown->mTableView->numberOfRows(0), 3);
    // A second list whose first page is still on its way when the user logs out.
    auto pending = MovieListViewController::initWithBatchRecord(cloudBatch("BP", {"/p.mp4"}));
    // Added only once the first list has its page, so the one delayed answer is the one meant for
    // the pending list.
    service->addFault({"stat_netdisk_batch_req", 0, 0, 400, false, 1});
    push(pending);
    ASSERT_TRUE(pending->isPageLoading);

    CKSystem::logout();
    // The test posts the notification itself, after the logout, so the lists handle it with the
    // user already logged out.
    core::NotificationCenter::defaultCenter().post(kUserLogoutNotification);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(shown->mTableView->numberOfRows(0), 0);
    EXPECT_FALSE(shown->mBatchDetail);
    // Loading ends at the logout although the answer is still being held.
    EXPECT_FALSE(pending->isPageLoading);

    // A login again before the held answer would have come back: the page asked before the
    // logout lists nothing.
    logIn();
    // The condition is never met, so the loop runs the full 0.8 s, well past the 400 ms delay. The
    // result is false by design and is ignored.
    pump([] { return false; }, 0.8);
    // Checking only that somebody is logged in would let the late answer through here. The list
    // has to tell a page asked before the logout from one asked now.
    EXPECT_FALSE(pending->mBatchDetail);
    EXPECT_EQ(pending->mCurrentPage, 0);
}

TEST_F(BatchLists, LoggedOutTheCloudListAsksNothingAndSaysWhy) {
    auto record = std::make_shared<cloud::NetdiskBatchRecord>();
    record->mBatchId = "X";
    record->mNumFile = "4";
    auto list = MovieListViewController::initWithBatchRecord(record);
    push(list);
    // The title comes from the record alone, so it says 4 while the table has no rows.
    EXPECT_EQ(titleOf(list), "4个影片");
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"请登陆后再刷新"});
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->mTitle.value_or(""), "登陆提示");
    EXPECT_EQ(countRequests("stat_netdisk_batch_req", 0), 0u);
    EXPECT_EQ(list->mTableView->numberOfRows(0), 0);
}

TEST_F(BatchLists, ALanTaskListsItsFilesAtOnceAndAPullSendsNothing) {
    logIn();
    auto record = lanTask({"a.txt", "b.pdf", "c.zip"});
    // The task only names the files. They are written before the list is made, since a row is
    // later tapped to open one.
    for (auto& f : record->mTaskInfo->mFileInfoList) writeText(f->mLocalPath, "x");
    auto list = FileListViewController::initWithSpiderRecord(record);
    push(list);
    EXPECT_EQ(titleOf(list), "3个文件");
    // Set from the start, because the task already holds the complete file list. The end row
    // therefore has nothing to ask for when it shows.
    EXPECT_TRUE(list->mDataOver);
    EXPECT_EQ(list->mTableView->numberOfRows(0), 4);
    list->mTableView->layoutIfNeeded();
    auto row = std::dynamic_pointer_cast<FileShowCell>(list->mTableView->cellForRow({0, 1}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->mLabel->text(), "b.pdf");
    // A row of a LAN file is bound to the local file info and carries no cloud record.
    EXPECT_FALSE(row->mFileRecord);
    list->refreshViewDidCallBack();
    // No loop has run since the pull, so the header's indicator must be stopped within the call
    // itself.
    EXPECT_FALSE(list->mRefreshView->isLoading());
    scrollToEnd(list);
    EXPECT_EQ(list->mMoreInfoCell->mLabel->text(), NetBoxFileListTableViewMoreInfoCell::kNoMoreText);
    EXPECT_EQ(countRequests("stat_netdisk_batch_req", 0), 0u);

    // A document has no viewer here: it is offered to other applications.
    window()->tap(host::windowRect(*row->mBackgroudView).center());
    core::RunLoop::main().runUntilIdle();
    auto offers = core::DeviceActivity::shared().entries(core::DeviceActivity::kOpenIn);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["path"], record->mTaskInfo->mFileInfoList[1]->mLocalPath);
    snapshot("batch_file_list_lan");
}

TEST_F(BatchLists, ACloudFileNoViewerTakesIsDownloadedFirstThenOffered) {
    logIn();
    auto list = FileListViewController::initWithBatchRecord(cloudBatch("BD", {"/papers/a.pdf"}, "pdf"));
    push(list);
    ASSERT_TRUE(pump([&] { return list->mBatchDetail != nullptr; }));
    list->mTableView->layoutIfNeeded();
    auto row = std::dynamic_pointer_cast<FileShowCell>(list->mTableView->cellForRow({0, 0}));
    ASSERT_TRUE(row);
    // The body is held a moment, so the download panel is still up when it is looked for.
    cloudsvc::Fault slow;
    // Matches the request for the file's body and not the batch page, which has been answered by
    // now. Only the first download is slowed.
    slow.match = "/disk/file/";
    slow.delayMs = 300;
    slow.times = 1;
    service->addFault(slow);
    window()->tap(host::windowRect(*row->mBackgroudView).center());
    core::RunLoop::main().runUntilIdle();
    auto panels = host::findViews(window(), core::Value{{"class", "DownloadView"}});
    ASSERT_EQ(panels.size(), 1u);
    ASSERT_TRUE(pumpWithClock([] { return core::DeviceActivity::shared().count(core::DeviceActivity::kOpenIn) > 0; }));
    auto offers = core::DeviceActivity::shared().entries(core::DeviceActivity::kOpenIn);
    // The cache path depends on the user and the cloud path. The offer must name this local copy,
    // not the path on the service.
    const auto cached = cloud::CkFileManager::manager()->getUserFilePath(userId, "/papers/a.pdf");
    ASSERT_TRUE(cached);
    EXPECT_EQ(offers[0]["path"], *cached);

    // Cached now: a second tap offers it without a download.
    const size_t downloads = countRequests("/disk/file/");
    window()->tap(host::windowRect(*row->mBackgroudView).center());
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(core::DeviceActivity::shared().count(core::DeviceActivity::kOpenIn), 2u);
    EXPECT_EQ(countRequests("/disk/file/", downloads), downloads);
}

TEST_F(BatchLists, LanMovieRowsShowTheFirstFrameMadeOnce) {
    auto record = lanTask({"clip.mp4", "clip2.mp4"});
    // Real movies are needed here, because the row takes its picture from a frame of the file.
    for (auto& f : record->mTaskInfo->mFileInfoList) ASSERT_TRUE(kvtest::makeMovie(f->mLocalPath, kvtest::MovieClip{}));
    auto list = MovieListViewController::initWithSpiderRecord(record);
    push(list);
    EXPECT_EQ(titleOf(list), "2个影片");
    list->mTableView->layoutIfNeeded();
    auto row = std::dynamic_pointer_cast<MovieShowCell>(list->mTableView->cellForRow({0, 0}));
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(list->mTableView->rectForRow({0, 0}).height(), 243);
    // The frame is grabbed in the background, so the row has no picture until the loop has run for
    // a while.
    ASSERT_TRUE(pump([&] { return row->mFileImageView->image() != nullptr; }));
    const auto thumb = LwFileManager::manager()->vieoThumbnailPath(record->mTaskInfo->mFileInfoList[0]->mLocalPath, 0);
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(LwFileManager::isFileExist(*thumb));
    EXPECT_EQ(row->mFileImageView->image()->pixelWidth(), 160);  // the frame, not scaled
    EXPECT_TRUE(row->mPlayView != nullptr);
    snapshot("batch_movie_list_lan");

    // Bound again, the row takes the thumbnail from its file.
    row->resetUI();
    EXPECT_EQ(row->mFileImageView->image(), nullptr);
    row->launchWithFileInfo(record->mTaskInfo->mFileInfoList[0]);
    // No loop runs between binding and this check, so the picture must be set during the bind,
    // from the thumbnail file already on disk.
    EXPECT_NE(row->mFileImageView->image(), nullptr);
}

// A timeline row whose first-file thumbnail step a test can run.
struct LanTimelineRow : SpiderUploadFileCell {
    using SpiderUploadFileCell::SpiderUploadFileCell;
    using TimeLineViewCell::loadLanFirstFileThumbnail;
};

TEST_F(BatchLists, ATimelineRowThatGoesNeitherWaitsForNorKeepsItsFrameGrab) {
    // The rows' shared queue is held busy, so the row's frame grab is still waiting when it goes.
    struct Gate : core::Operation {
        std::promise<void> open;
        // Initialized from open, so it must stay declared after it: members are initialized in
        // declaration order.
        std::shared_future<void> opened = open.get_future().share();
        void main() override { opened.wait(); }
    };
    auto gate = std::make_shared<Gate>();
    auto& shared = GetVideoThumbnailOperation::sharedQueue();
    // The gate goes in first and blocks in main, which keeps the grab added later from starting
    // before set_value is called.
    shared.addOperation(gate);

    auto record = lanTask({"grab.mp4"});
    const std::string video = record->mTaskInfo->mFileInfoList[0]->mLocalPath;
    ASSERT_TRUE(kvtest::makeMovie(video, kvtest::MovieClip{}));
    const auto thumb = LwFileManager::manager()->vieoThumbnailPath(video, 0);
    ASSERT_TRUE(thumb);
    // Made by hand and not through a table, so nothing else keeps the row alive and the reset
    // below really destroys it.
    auto row = ui::make<LanTimelineRow>(ui::TableViewCellStyle::Default, "lanrow");
    row->mSpiderRecord = record;
    row->loadLanFirstFileThumbnail();
    ASSERT_EQ(shared.operations().size(), 2u);  // the gate, then the row's grab on the same queue
    // Holding the grab here lets its state be read after the row is gone.
    auto grab = std::dynamic_pointer_cast<GetVideoThumbnailOperation>(shared.operations()[1]);
    ASSERT_TRUE(grab);

    row.reset();  // returns at once: the busy queue would hold a row that waited for its worker
    EXPECT_TRUE(grab->isCancelled());
    // The delegate is a weak reference. Had the grab held the row strongly, the row would have
    // outlived the reset.
    EXPECT_TRUE(grab->mDelegate.expired());
    // The gate opens only after the checks above, so they describe a grab that has not yet had its
    // turn.
    gate->open.set_value();
    shared.waitUntilAllOperationsAreFinished();
    // The cancelled grab has left the queue without writing a thumbnail.
    EXPECT_FALSE(LwFileManager::isFileExist(*thumb));
}

TEST_F(BatchLists, AMovieRowReusedBeforeItsThumbnailArrivesShowsOnlyTheNewFile) {
    logIn();
    // The service makes thumbnails of pictures; a picture batch stands in for the cloud frames.
    auto putJpeg = [&](const std::string& path, int w, int h) {
        auto jpeg = *gfx::Image(w, h).encodeJpeg(0.8);
        putFile(path, std::string(jpeg.begin(), jpeg.end()));
        commit("BM", path);
    };
    // The two pictures differ in shape, 64 by 48 against 32 by 64, so a thumbnail of the wrong
    // file shows up in the size comparison at the end.
    putJpeg("/m/one.jpg", 64, 48);
    putJpeg("/m/two.jpg", 32, 64);
    auto record = std::make_shared<cloud::NetdiskBatchRecord>();
    record->mBatchId = "BM";
    record->mNumFile = "2";
    auto list = MovieListViewController::initWithBatchRecord(record);
    push(list);
    ASSERT_TRUE(pump([&] { return list->mBatchDetail != nullptr; }));
    auto files = list->mBatchDetail->mFileArray;
    ASSERT_EQ(files.size(), 2u);
    ASSERT_TRUE(files[0]->mHasThumbnail);

    // The list was needed only for its file records. This row belongs to no table, so the test
    // alone decides when it is bound and reused.
    auto row = MovieShowCell::initWithStyle(ui::TableViewCellStyle::Default, "MovieShowCell");
    row->resetUI();
    row->launchWithFileRecord(files[0]);
    // No loop runs between the two binds, so the answer for the first file cannot be handled until
    // the row already stands for the second.
    row->resetUI();
    row->launchWithFileRecord(files[1]);
    ASSERT_TRUE(pump([&] { return row->mFileImageView->image() != nullptr; }));
    // The first picture to appear is not proof enough. The extra 0.3 s gives a late answer for the
    // first file time to replace it before the sizes are compared.
    core::RunLoop::main().runUntil([] { return false; }, core::seconds(0.3));
    ASSERT_TRUE(cloud::CkFileManager::manager()->isThumbFileExist(files[1]->mThumbnailUrl, 104));
    const auto shown = row->mFileImageView->image();
    // The expected size is read from the second file's cached thumbnail, so the test does not
    // assume how the service scales pictures.
    const auto expected = gfx::Picture::fromFile(*cloud::CkFileManager::manager()->getThumbFilePath(files[1]->mThumbnailUrl, 104));
    ASSERT_TRUE(expected);
    EXPECT_EQ(shown->pixelWidth(), expected->pixelWidth());
    EXPECT_EQ(shown->pixelHeight(), expected->pixelHeight());
}

}  // namespace
