// The timeline's controls against the reference cloud service: edit mode, selection, deleting
// cloud batches and LAN tasks with one request (and what a failed request leaves), sending a
// selection to the send picker, the screen status with the side menu and the device panel, and
// the camera button's questions.
#include "TimelineFixture.h"

#include "app/cloud/TakePhotoUpload.h"
#include "app/timeline/AudioRecorderViewController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"

namespace {

using kvtest::TimelineFixture;

// These tests press the timeline's controls through the page's own handlers and read the result
// from three places: the rows on screen, the stored LAN tasks and the commands the service
// answered. Controls begins each test logged in, with a memo, three one-file batches and two LAN
// tasks. A test enters a mode, taps rows, answers the alert and calls waitIdle, which returns once
// no page load or delete request is out; checks made earlier would see a half-done state.
// LoggedOut and Opening use the bare fixture, so their tests must seed and start for themselves.
struct Controls : TimelineFixture {
    void SetUp() override {
        TimelineFixture::SetUp();
        seedBatches({batch("M", "memo", 9000, {{"memo_content", "memo"}}),
                     batch("B1", "netdisk", 8000, {}, {"/docs/one.txt"}),
                     batch("B2", "netdisk", 7000, {}, {"/docs/two.txt"}),
                     batch("B3", "netdisk", 6000, {}, {"/docs/three.txt"})});
        // The length of this content counts: "one" is three bytes, and the send test expects a
        // file size of 3 for it.
        putFile("/docs/one.txt", "one");
        putFile("/docs/two.txt", "two");
        putFile("/docs/three.txt", "three");
        start();
        // The times 5000 and 4000 lie below the oldest batch's 6000, so both LAN rows close the
        // list. They are stored before the login, whose load then shows them together with the
        // batches.
        lanA = seedTask("PEER1", 2, {{"a.txt", writeLocal("a.txt", "a")}}, 5000);
        lanB = seedTask("PEER1", 2, {{"b.txt", writeLocal("b.txt", "b")}}, 4000);
        logInAndLoad();
        // Every test here relies on this exact start. A fatal failure in SetUp keeps the test body
        // from running, so a bad seed is reported here and not as a puzzling failure later.
        ASSERT_EQ(shownIds(), (std::vector<std::string>{"M", "B1", "B2", "B3", "lan:a.txt", "lan:b.txt"}));
    }
    // Looks the task up by its transaction id in the spider's list, not among the rows, so a test
    // can tell a task that was really removed from one that only left the screen.
    bool lanTaskStored(const std::string& id) {
        for (const auto& t : LwSpider::defaultSpider().getTaskList())
            if (t->mToken.getInnerToken() == id) return true;
        return false;
    }
    // Transaction ids as seedTask answered them. The rows go by another name, "lan:" and the first
    // file, so the lookups in the task list need these.
    std::string lanA, lanB;
};

TEST_F(Controls, DeletingCloudBatchesAndLanTasksTakesOneRequestAfterAQuestion) {
    tl->onDeleteMenuBtnClick();
    settle();
    EXPECT_TRUE(tl->mIsEditMode);
    EXPECT_EQ(tl->titleLayerTitleLabel->text(), "请选择要删除的项目");
    EXPECT_TRUE(tl->mShowTabLayerBtn->isHidden());
    tapRow("M");  // memos cannot be selected
    tapRow("B1");
    tapRow("B3");
    tapRow("lan:a.txt");
    // Four taps but three entries: the memo's tap added nothing, and the count label agrees with
    // the array.
    EXPECT_EQ(tl->mSelectedArray.size(), 3u);
    EXPECT_EQ(tl->mDeleteNumLabel->text(), "3");
    // In edit mode a row has one of three looks: marked as selected, marked as not selected, or,
    // for a memo, no mark at all.
    EXPECT_EQ(rowCell("B1")->mSelectedTagView->image(), gfx::Picture::named("fp_selected.png"));
    EXPECT_EQ(rowCell("B2")->mSelectedTagView->image(), gfx::Picture::named("fp_not_selected.png"));
    EXPECT_TRUE(rowCell("M")->mSelectedTagView->isHidden());

    tl->onDeleteBtnClick();
    // The question counts both kinds of row together: two batches and one LAN task make 3.
    EXPECT_EQ(lastAlert(), "确定要删除这3项吗？");
    // Nothing goes before the answer.
    EXPECT_TRUE(lanTaskStored(lanA));
    answerAlert(KVAlertView::kConfirmIndex);
    waitIdle();
    // The count of 1 makes the read wait up to three seconds for the journal, which may be written
    // after the page already has its answer. One command must name both batches.
    const auto deletes = commands("commit_batch_req", 1);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].find("batch_id=\"B1\""), std::string::npos);
    EXPECT_NE(deletes[0].find("batch_id=\"B3\""), std::string::npos);
    EXPECT_FALSE(lanTaskStored(lanA));
    EXPECT_TRUE(lanTaskStored(lanB));
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"M", "B2", "lan:b.txt"}));
    EXPECT_FALSE(tl->mIsEditMode);
    // Leaving edit mode has to put back the title of the logged-in page in place of the prompt set
    // when the mode began.
    EXPECT_EQ(tl->titleLayerTitleLabel->text(), "QuorelKalverno");

    // The deleted batches stay gone at the next load, and so does the task.
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    waitIdle();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"M", "B2", "lan:b.txt"}));
}

TEST_F(Controls, AFailedDeleteKeepsTheCloudRowsSelectedAndSaysSo) {
    tl->onDeleteMenuBtnClick();
    tapRow("B2");
    tapRow("lan:b.txt");
    // The fault must be in place before the alert is answered, since the confirm button is what
    // sends the request. With times at 1 it is used up by that one command.
    cloudsvc::Fault refuse;
    refuse.match = "commit_batch_req";
    refuse.commandStatus = 500;
    refuse.times = 1;
    service->addFault(refuse);
    tl->onDeleteBtnClick();
    answerAlert(KVAlertView::kConfirmIndex);
    waitIdle();
    EXPECT_EQ(lastAlert(), "删除失败，请重试！");
    // The LAN task went once the cloud had answered; the batch stays, selected, in edit mode.
    EXPECT_FALSE(lanTaskStored(lanB));
    EXPECT_TRUE(tl->mIsEditMode);
    // Two rows were selected and the LAN one is gone, which leaves 1. The assertion also guards
    // the next line, because front() on an empty vector is undefined.
    ASSERT_EQ(tl->mSelectedArray.size(), 1u);
    EXPECT_EQ(tl->mSelectedArray.front().batch->mBatchId, "B2");
    EXPECT_EQ(tl->mDeleteNumLabel->text(), "1");
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"M", "B1", "B2", "B3", "lan:a.txt"}));
}

TEST_F(Controls, ADeleteTakesExactlyTheConfirmedRowsNotOnesChosenWhileItsRequestIsOut) {
    tl->onDeleteMenuBtnClick();
    tapRow("B1");
    tapRow("lan:a.txt");
    // The service holds its answer a moment: the user chooses another row meanwhile.
    cloudsvc::Fault slow;
    slow.match = "commit_batch_req";
    // The delay has to outlast the alert's fade and the two taps that follow, or the delete would
    // be over before the selection changes.
    slow.delayMs = 1500;
    slow.times = 1;
    service->addFault(slow);
    tl->onDeleteBtnClick();
    EXPECT_EQ(lastAlert(), "确定要删除这2项吗？");
    answerAlert(KVAlertView::kConfirmIndex);
    // Shows that the request is still out. Without this the later taps could come after the delete
    // and the test would prove nothing about its confirmed rows.
    ASSERT_NE(tl->mDeleteRequestId, 0);
    tapRow("lan:b.txt");
    tapRow("B2");
    waitIdle();
    EXPECT_EQ(commands("commit_batch_req", 1).size(), 1u);
    EXPECT_FALSE(lanTaskStored(lanA));
    EXPECT_TRUE(lanTaskStored(lanB));
    // Only B1 and a.txt, the two rows counted in the question, are gone. B2 and b.txt were tapped
    // after the confirmation and stay, and edit mode ends even so.
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"M", "B2", "B3", "lan:b.txt"}));
    EXPECT_FALSE(tl->mIsEditMode);
}

TEST_F(Controls, AFailedDeleteTakesOnlyTheConfirmedLanRows) {
    tl->onDeleteMenuBtnClick();
    tapRow("B2");
    tapRow("lan:a.txt");
    cloudsvc::Fault refuse;
    refuse.match = "commit_batch_req";
    refuse.commandStatus = 500;
    // Refusal and delay together: the tap on b.txt below falls between the confirmation and the
    // failure.
    refuse.delayMs = 1500;
    refuse.times = 1;
    service->addFault(refuse);
    tl->onDeleteBtnClick();
    answerAlert(KVAlertView::kConfirmIndex);
    tapRow("lan:b.txt");
    waitIdle();
    EXPECT_EQ(lastAlert(), "删除失败，请重试！");
    EXPECT_FALSE(lanTaskStored(lanA));
    EXPECT_TRUE(lanTaskStored(lanB));
    // Still in edit mode: the batch that was not deleted and the row chosen meanwhile.
    EXPECT_TRUE(tl->mIsEditMode);
    // The selection began with two rows, lost the deleted a.txt and gained b.txt, so it holds 2
    // again. The number alone would not show the exchange; the two checks of the task store do.
    EXPECT_EQ(tl->mSelectedArray.size(), 2u);
    EXPECT_EQ(tl->mDeleteNumLabel->text(), "2");
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"M", "B1", "B2", "B3", "lan:b.txt"}));
}

TEST_F(Controls, DeletingOnlyLanRowsAsksNothingOfTheCloud) {
    tl->onDeleteMenuBtnClick();
    // Nothing is selected yet, so the button answers with a notice in place of the question and
    // the page stays in edit mode for the taps below.
    tl->onDeleteBtnClick();
    EXPECT_EQ(lastAlert(), "您还没有选择任何文件！");
    // Clears the notice, so that answerAlert, which presses a button of the last visible alert,
    // meets only the question.
    KVAlertView::hideAll();
    tapRow("lan:a.txt");
    tl->onDeleteBtnClick();
    answerAlert(KVAlertView::kConfirmIndex);
    settle();
    // With no expected count the read first waits 0.2 seconds, which gives a command sent by
    // mistake time to reach the journal before the list is called empty.
    EXPECT_TRUE(commands("commit_batch_req").empty());
    EXPECT_FALSE(lanTaskStored(lanA));
    EXPECT_FALSE(tl->mIsEditMode);
    EXPECT_EQ(rowOf("lan:a.txt"), -1);
}

using LoggedOut = TimelineFixture;

TEST_F(LoggedOut, TheSelectionFollowsTheLanRowsThroughARefresh) {
    start();
    seedTask("PEER1", 2, {{"a.txt", writeLocal("a.txt", "a")}}, 5000);
    seedTask("PEER1", 2, {{"b.txt", writeLocal("b.txt", "b")}}, 4000);
    // The tasks were stored after start(), and it is this refresh that brings them into the list.
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    waitIdle();
    ASSERT_EQ(shownIds(), (std::vector<std::string>{"lan:a.txt", "lan:b.txt"}));
    tl->onSendMenuBtnClick();
    settle();
    tapRow("lan:a.txt");
    ASSERT_EQ(tl->mSendNumLabel->text(), "1");

    // Logged out, a refresh reads the tasks again as new records: the row stays selected.
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    waitIdle();
    EXPECT_EQ(rowCell("lan:a.txt")->mSelectedTagView->image(), gfx::Picture::named("fp_selected.png"));
    EXPECT_EQ(rowCell("lan:b.txt")->mSelectedTagView->image(), gfx::Picture::named("fp_not_selected.png"));
    EXPECT_EQ(tl->mSendNumLabel->text(), "1");
    // A tap lets it go, as it would have before the refresh.
    tapRow("lan:a.txt");
    // Had the selection lost track of the row when its record was replaced, this tap would have
    // added an entry where it should remove one, and the array would not be empty.
    EXPECT_TRUE(tl->mSelectedArray.empty());
    EXPECT_EQ(tl->mSendNumLabel->text(), "0");

    // Chosen again, refreshed again: the request holds its file once.
    tapRow("lan:a.txt");
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    waitIdle();
    tapRow("lan:b.txt");
    EXPECT_EQ(tl->mSendNumLabel->text(), "2");
    tl->onSendBtnClick();
    settle();
    auto picker = std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(nav()->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->mfilesDict);
    std::vector<std::string> names;
    // The request holds full paths, so they are cut to file names for the comparison. A selection
    // that kept both the old and the new record would list a.txt twice.
    for (const auto& p : picker->mfilesDict->localFileList) names.push_back(core::files::lastPathComponent(p));
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(LoggedOut, ADeletedTaskLeavesTheSelectionAtTheNextRefresh) {
    start();
    const std::string a = seedTask("PEER1", 2, {{"a.txt", writeLocal("a.txt", "a")}}, 5000);
    seedTask("PEER1", 2, {{"b.txt", writeLocal("b.txt", "b")}}, 4000);
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    waitIdle();
    tl->onDeleteMenuBtnClick();
    settle();
    tapRow("lan:a.txt");
    tapRow("lan:b.txt");
    ASSERT_EQ(tl->mDeleteNumLabel->text(), "2");
    // The task goes by another road (the history, say).
    for (const auto& t : LwSpider::defaultSpider().getTaskList())
        if (t->mToken.getInnerToken() == a) LwSpider::defaultSpider().removeByToken(t->mToken, nullptr);
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    waitIdle();
    EXPECT_EQ(shownIds(), std::vector<std::string>{"lan:b.txt"});
    ASSERT_EQ(tl->mSelectedArray.size(), 1u);
    // No row was tapped since the removal, so the refresh itself must prune the selection and
    // rewrite the label, from 2 to 1.
    EXPECT_EQ(tl->mDeleteNumLabel->text(), "1");
    tl->onDeleteBtnClick();
    // The question takes its number from the pruned selection; the vanished task is not counted.
    EXPECT_EQ(lastAlert(), "确定要删除这1项吗？");
}

TEST_F(Controls, SendingPutsCloudFilesAndLocalPathsIntoOneRequest) {
    tl->onSendMenuBtnClick();
    EXPECT_EQ(tl->titleLayerTitleLabel->text(), "请选择要发送的项目");
    tapRow("B1");
    tapRow("lan:a.txt");
    EXPECT_EQ(tl->mSendNumLabel->text(), "2");
    tl->onSendBtnClick();
    settle();
    // The cast gives null if any other page is on top, and the assertion then stops the test
    // before the picker's fields are read.
    auto picker = std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(nav()->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->mfilesDict);
    // The two selected rows part here: the LAN file goes in as a local path, the batch's file as a
    // cloud entry with name, size and URL.
    ASSERT_EQ(picker->mfilesDict->localFileList.size(), 1u);
    EXPECT_EQ(core::files::lastPathComponent(picker->mfilesDict->localFileList[0]), "a.txt");
    ASSERT_EQ(picker->mfilesDict->boxFileList.size(), 1u);
    EXPECT_EQ(picker->mfilesDict->boxFileList[0]->mCategoryName, "one.txt");
    EXPECT_EQ(picker->mfilesDict->boxFileList[0]->mFileSize, 3u);
    EXPECT_FALSE(picker->mfilesDict->boxFileList[0]->mUrl.empty());
    // The picker's own send list carries just the local paths; the cloud file stays in the box
    // list.
    EXPECT_EQ(picker->toSendFileList.mSendFileList, picker->mfilesDict->localFileList);
    EXPECT_FALSE(tl->mIsEditMode);
}

TEST_F(Controls, TheScreenStatusFollowsTheMenuThePanelAndTheSwipes) {
    auto root = KVViewController::shared();
    ASSERT_TRUE(root);
    // The status is 1 with the list alone, 0 with the side menu open and 2 with the device panel
    // in. The same button acts differently in each, so the steps below depend on their order.
    EXPECT_EQ(tl->mTimelineStatus, 1);
    tl->onMenuBtnClick();
    EXPECT_EQ(tl->mTimelineStatus, 0);
    EXPECT_TRUE(root->isTabbarShowing());
    // With the menu open the right button only wakes the panel.
    tl->onTransferBtnClick();
    EXPECT_EQ(tl->mTimelineStatus, 0);
    tl->onMenuBtnClick();
    EXPECT_EQ(tl->mTimelineStatus, 1);
    EXPECT_FALSE(root->isTabbarShowing());

    tl->onTransferBtnClick();
    advance(0.3);
    EXPECT_EQ(tl->mTimelineStatus, 2);
    // The whole page moves 270 to the left to make room for the panel. The clock is advanced first
    // because the frame is read after the slide.
    EXPECT_DOUBLE_EQ(tl->view()->frame().origin.x, -270);
    EXPECT_GT(snapshot("timeline_device_panel"), 8);
    tl->onMenuBtnClick();  // nothing in status 2
    EXPECT_EQ(tl->mTimelineStatus, 2);
    EXPECT_FALSE(root->isTabbarShowing());
    // Called straight on the page, this closes the panel and brings status and frame back to where
    // they began.
    tl->TransferSendDevListViewPlugPop();
    advance(0.3);
    EXPECT_EQ(tl->mTimelineStatus, 1);
    EXPECT_DOUBLE_EQ(tl->view()->frame().origin.x, 0);

    // A left swipe on a row slides the panel in, except in edit mode.
    ui::SwipeGestureRecognizer left;
    left.direction = ui::SwipeLeft;
    auto row = rowCell("B1");
    row->onSwip(left);
    advance(0.3);
    EXPECT_EQ(tl->mTimelineStatus, 2);
    tl->onTransferBtnClick();
    advance(0.3);
    EXPECT_EQ(tl->mTimelineStatus, 1);
    // Edit mode leaves the status at 1, so the status alone cannot tell whether a swipe may open
    // the panel; the swipe below must be refused because of the mode.
    tl->onSendMenuBtnClick();
    row->onSwip(left);
    EXPECT_EQ(tl->mTimelineStatus, 1);
    // The right button in edit mode leaves it.
    tl->onTransferBtnClick();
    EXPECT_FALSE(tl->mIsEditMode);
    EXPECT_EQ(tl->mTimelineStatus, 1);
    // A right swipe opens the side menu.
    ui::SwipeGestureRecognizer right;
    right.direction = ui::SwipeRight;
    row->onSwip(right);
    EXPECT_EQ(tl->mTimelineStatus, 0);
    EXPECT_TRUE(root->isTabbarShowing());
}

TEST_F(Controls, TheLogoPutsOutTheActionButtonsAndTheRecorderIsMadeOnce) {
    // The action buttons do not exist until the logo is pressed for the first time.
    EXPECT_FALSE(tl->mWriteMemoBtn);
    tl->onShowBtnClick();
    advance(0.3);
    ASSERT_TRUE(tl->mWriteMemoBtn);
    EXPECT_TRUE(tl->mIsTabLayerShow);
    // The outer buttons stand 77 to either side of 136.5: 136.5 - 77 = 59.5 for the memo and 136.5
    // + 77 = 213.5 for the camera. Closing brings the memo button back to 136.5.
    EXPECT_DOUBLE_EQ(tl->mWriteMemoBtn->frame().origin.x, 59.5);
    EXPECT_DOUBLE_EQ(tl->mAudioRecordBtn->frame().origin.y, 55);
    EXPECT_DOUBLE_EQ(tl->mTakePhotoBtn->frame().origin.x, 213.5);
    EXPECT_GT(snapshot("timeline_action_buttons"), 8);
    tl->onRecordBtnClick();
    settle();
    auto recorder = tl->mAudioRecorder;
    ASSERT_TRUE(recorder);
    // The recorder is cast to its base class so that both sides are pointers of one type.
    EXPECT_EQ(nav()->topViewController().get(), static_cast<ui::ViewController*>(recorder.get()));
    nav()->popViewControllerAnimated(false);
    // The page was popped but the timeline still holds it, so a second press has to show the same
    // recorder object.
    tl->onRecordBtnClick();
    EXPECT_EQ(tl->mAudioRecorder, recorder);
    tl->onShowBtnClick();
    advance(0.3);
    EXPECT_FALSE(tl->mIsTabLayerShow);
    EXPECT_DOUBLE_EQ(tl->mWriteMemoBtn->frame().origin.x, 136.5);
}

TEST_F(Controls, TheCameraButtonAsksForALoginFirst) {
    tl->onTakePhotoBtnClick();
    EXPECT_EQ(lastAlert(), "该设备不能拍照！");
    KVAlertView::hideAll();
    // A picture path in this setting stands for the camera. Before it was set the same button only
    // said that the device cannot take pictures.
    core::Settings::instance().set("camera.picture", writeLocal("shot.png", png(8, 8)));
    // Logged in, with a camera: the camera upload page comes up.
    tl->onTakePhotoBtnClick();
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<TakePhotoUpload>(nav()->topViewController()));
    nav()->popViewControllerAnimated(false);
    settle();
    core::NotificationCenter::defaultCenter().post("USER_LOGOUT_NOTIFICATION");
    CKSystem::setUser(nullptr);
    tl->onTakePhotoBtnClick();
    EXPECT_EQ(lastAlert(), "您还没有登录,是否登录");
    // The flag remembers, across the login, that the camera was wanted. A cancelled login must
    // clear it, or a later login could open the camera unasked.
    EXPECT_TRUE(tl->needOpenCamera);
    core::NotificationCenter::defaultCenter().post("LOGIN_CANCEL_MESSAGE");
    EXPECT_FALSE(tl->needOpenCamera);
    // Taken just before the answer, so the one extra page can only come from confirming the login
    // question.
    const size_t depth = nav()->viewControllers().size();
    answerAlert(KVAlertView::kConfirmIndex);
    settle();
    EXPECT_EQ(nav()->viewControllers().size(), depth + 1);
}

}  // namespace

namespace {

// A suite name of its own over the plain fixture, so the test below starts without the rows that
// Controls seeds.
struct Opening : kvtest::TimelineFixture {};

TEST_F(Opening, RowsOpenTheirBatchListsAndTheMemoButtonTheEditor) {
    putFile("/docs/a.txt", "a");
    putFile("/docs/b.txt", "b");
    putFile("/手机相册/p.png", png(10, 10));
    putFile("/docs/c.txt", "c");
    seedBatches({batch("FILES", "netdisk", 9000, {}, {"/docs/a.txt", "/docs/b.txt"}),
                 batch("MIXED", "netdisk", 8000, {}, {"/手机相册/p.png", "/docs/c.txt"})});
    start();
    const std::string v = writeLocal("v.mp4", "not really a movie");
    // The same file listed twice makes a task of two movies. The content is no real movie, yet the
    // movie list opens.
    seedTask("PEER1", 2, {{"v.mp4", v}, {"v.mp4", v}}, 7000);
    // A text file and a movie in one task: the mixed case for LAN rows, matching MIXED for the
    // cloud.
    seedTask("PEER1", 2, {{"x.txt", writeLocal("x.txt", "x")}, {"v.mp4", v}}, 6000);
    logInAndLoad();
    ASSERT_EQ(shownIds().size(), 4u);
    auto topClass = [&] { return nav()->topViewController()->className(); };
    // Returns to the timeline without animation and lays it out again, so the next tap finds its
    // row.
    auto back = [&] {
        nav()->popViewControllerAnimated(false);
        settle();
    };
    tapRow("FILES");
    EXPECT_EQ(topClass(), "FileListViewController");
    back();
    // A picture first, but a batch of mixed kinds: the file list, not the photo viewer.
    tapRow("MIXED");
    EXPECT_EQ(topClass(), "FileListViewController");
    back();
    tapRow("lan:v.mp4");
    EXPECT_EQ(topClass(), "MovieListViewController");
    back();
    // The times 9000, 8000, 7000 and 6000 put the mixed task in the fourth row, index 3. With
    // fewer entries the index becomes -1 and the assertion stops the test.
    const int mixed = tl->mSortedArray.size() > 3 ? 3 : -1;
    ASSERT_EQ(mixed, 3);
    auto cell = std::dynamic_pointer_cast<TimeLineViewCell>(cellAt(mixed));
    ASSERT_TRUE(cell);
    cell->onTap();
    settle();
    EXPECT_EQ(topClass(), "FileListViewController");
    back();

    tl->onNoteBtnClick();
    settle();
    EXPECT_EQ(topClass(), "NotesViewController");
}

}  // namespace
