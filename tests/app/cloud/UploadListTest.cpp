// The upload list: rows follow the queue's reports (remaining time, finished and failed states
// with the service's space and traffic refusals), edit mode selects everything and deletes from
// the queue.
#include "CloudScreenFixture.h"

#include "app/cloud/UploadListCell.h"
#include "app/cloud/UploadTaskView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

namespace {

using kvtest::CloudScreenFixture;

// Each test starts with a launched app and a logged-in account. The list page is created only by
// the tests that show it, so list is null until then.
struct UploadList : CloudScreenFixture {
    std::shared_ptr<UploadTaskView> list;
    void SetUp() override {
        CloudScreenFixture::SetUp();
        launch();
        // Status 1 lets the queue send at once; the last test switches to 2 to hold an entry back.
        app->setCurNetStatus(1);
        logIn();
    }
    // Writes size filler bytes followed by the name, so files of one size still differ in content,
    // and describes the file without queueing it. The recorded size counts both parts: fits.jpg
    // with 2000 comes to 2008 bytes.
    UploadInfoPtr entry(const std::string& name, size_t size) {
        auto info = UploadInfo::create();
        info->mLocalPath = home.path() + "/" + name;
        std::string body(size, 'k');
        body += name;
        EXPECT_TRUE(core::files::writeFile(info->mLocalPath, body.data(), body.size()));
        info->mCloudPath = "/手机相册/" + name;
        info->mUserID = userId;
        info->mBatchID = "ABCDEF012345000V20261217080000";
        info->mFileSize = body.size();
        return info;
    }
    // Lays the table out first so that its cells match the current data. The cast gives null when
    // there is no upload cell at i, and callers dereference the result, so i must be an existing
    // row.
    std::shared_ptr<UploadListCell> row(int i) {
        list->tableView->layoutSubviews();
        return std::dynamic_pointer_cast<UploadListCell>(list->tableView->cellForRow(ui::IndexPath{0, i}));
    }
};

TEST_F(UploadList, RemainingTimeAndStatesOfARow) {
    auto cell = UploadListCell::initWithStyle(ui::TableViewCellStyle::Default, "x", {});
    cell->mUploadInfo = entry("a.jpg", 1000);
    const struct {
        float p;
        int32_t speed;
        uint64_t size;
        int32_t status;
        const char* time;
    } cases[] = {
        {50, 0, 1000, UploadInfo::kUploading, "剩余 00:10"},
        {0, 8, 1000, UploadInfo::kUploading, "剩余 02:05"},          // 125 s
        {0, 1, 3725, UploadInfo::kUploading, "剩余 02:05"},          // 3725 s: hours dropped
        {10, -1, 1000, UploadInfo::kUploading, "正在上传"},
        {100, 5, 1000, UploadInfo::kUploading, "即将完成"},
        {30, 5, 1000, UploadInfo::kFinished, "上传成功"},
    };
    // One cell serves all cases, so each must overwrite what the last one left. 1000 bytes at 8 a
    // second take 125 s, shown as 02:05; 3725 s are 1 h 2 min 5 s and show the same. The finished
    // case must stay last, because the checks after the loop read its result.
    for (auto& c : cases) {
        SCOPED_TRACE(c.time);
        cell->uploadProgressWithProgress(c.p, c.speed, c.size, c.status);
        EXPECT_EQ(cell->mTimeLabel->text(), c.time);
        EXPECT_FALSE(cell->mStatusView->isHidden());
        EXPECT_TRUE(cell->mWaitView->isHidden());
    }
    // A finished entry shows its whole size on both sides and a full bar.
    EXPECT_EQ(cell->mSizeLabel->text(), "1000B/1000B");
    EXPECT_DOUBLE_EQ(cell->mProgressView->progress(), 1.0);
    cell->uploadProgressWithProgress(0, -1, 1000, UploadInfo::kWaiting);
    EXPECT_EQ(cell->mWaitView->text(), "准备上传");
    EXPECT_TRUE(cell->mStatusView->isHidden());
    cell->uploadProgressWithProgress(40, 10, 2048, UploadInfo::kPreparing);
    EXPECT_EQ(cell->mWaitView->text(), "准备上传");
}

TEST_F(UploadList, RefusalsOfSpaceAndTrafficShowOnTheirRows) {
    // Room for the first file only, then no traffic for the third.
    service->accounts().setTotalSpace(userId, 3000);
    // fits.jpg takes 2008 of the 3000 bytes and leaves 992, too few for the 2007 of big.jpg. Each
    // upload is run to its end before the next, so the order of the refusals is fixed.
    auto fits = entry("fits.jpg", 2000);
    auto big = entry("big.jpg", 2000);
    app->getGlobalUploadManager()->uploadFileWithInfo({fits});
    ASSERT_TRUE(pumpWithClock([&] { return fits->mUploadStatus == UploadInfo::kFinished; }));
    app->getGlobalUploadManager()->uploadFileWithInfo({big});
    ASSERT_TRUE(pumpWithClock([&] { return big->mUploadStatus == UploadInfo::kFailed; }));
    // Space is raised again so that it cannot be the reason for the third refusal.
    service->accounts().setTotalSpace(userId, 1ull << 30);
    service->accounts().setBandwidth(userId, 1000, 0);
    auto noTraffic = entry("traffic.jpg", 2000);
    app->getGlobalUploadManager()->uploadFileWithInfo({noTraffic});
    ASSERT_TRUE(pumpWithClock([&] { return noTraffic->mUploadStatus == UploadInfo::kFailed; }));

    list = UploadTaskView::init();
    list->startPresentation();
    push(list);
    // The page opens after all three uploads have ended, so the rows must take their texts from
    // the stored entries, not from live reports.
    ASSERT_EQ(list->numberOfRows(*list->tableView, 0), 3);
    EXPECT_EQ(row(0)->mTimeLabel->text(), "上传成功");
    EXPECT_EQ(row(1)->mTimeLabel->text(), "空间不足");
    EXPECT_EQ(row(2)->mTimeLabel->text(), "流量不足");
    EXPECT_EQ(row(1)->mFileNameLabel->text(), "big.jpg");
    EXPECT_TRUE(list->mNoTaskTipLabel->isHidden());
    EXPECT_GT(snapshot("upload_list"), 8);

    // Edit mode starts with everything selected; confirming the delete empties the queue.
    list->onRightUpButtonClick();
    EXPECT_EQ(list->mRightUpBtn->tag(), 1);
    EXPECT_FALSE(list->mBottomView->isHidden());
    EXPECT_EQ(list->mDelBtn->titleForState(ui::Normal), "3      ");
    EXPECT_DOUBLE_EQ(row(0)->mNameView->frame().origin.x, 46);
    // A tap in edit mode toggles the row: the count drops from 3 to 2, and the second tap selects
    // it again so that the delete covers all three.
    row(1)->clickTap();
    EXPECT_EQ(list->mDelBtn->titleForState(ui::Normal), "2      ");
    row(1)->clickTap();
    // This only raises the question. The entries go when the answer reaches the list, which the
    // test delivers by calling the alert callback itself.
    list->btnDelete();
    ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->mMsg.value_or(""), "确定要删除这3项吗？");
    list->kvAlertViewClickedButtonAtIndex(*KVAlertView::visibleAlerts().back(), KVAlertView::kConfirmIndex);
    EXPECT_EQ(list->numberOfRows(*list->tableView, 0), 0);
    EXPECT_FALSE(list->mNoTaskTipLabel->isHidden());
    EXPECT_FALSE(list->mDelBtn->isEnabled());
}

TEST_F(UploadList, AnEntryBeingWrittenWaitsAndTheListFollowsTheCameraNotice) {
    list = UploadTaskView::init();
    list->startPresentation();
    push(list);
    EXPECT_FALSE(list->mNoTaskTipLabel->isHidden());
    auto info = entry("cam.jpg", 500);
    info->mUploadStatus = UploadInfo::kPreparing;
    // Held back by the network policy so it stays put while the row is read.
    app->setCurNetStatus(2);
    app->getGlobalUploadManager()->uploadFileWithInfo({info});
    // No run loop turn lies between this post and the checks, so the list has to update within the
    // call.
    core::NotificationCenter::defaultCenter().post(kUploadTaskViewUpdateNotification);
    ASSERT_EQ(list->numberOfRows(*list->tableView, 0), 1);
    EXPECT_TRUE(list->mNoTaskTipLabel->isHidden());
    EXPECT_EQ(row(0)->mWaitView->text(), "准备上传");
    EXPECT_FALSE(row(0)->mWaitView->isHidden());
}

}  // namespace
