// The net-box page against the reference cloud service: paging by 16 with the load-more row, the
// hidden relay folder, folders and the way back, web favourites, the make-folder page, edit mode
// with delete and send, the space-and-traffic view and an expired session.
#include "CloudScreenFixture.h"

#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"
#include "app/cloud/NetBoxFileListTableViewBackCell.h"
#include "app/cloud/NetBoxFileListTableViewFileCell.h"
#include "app/cloud/NetBoxFileListTableViewFolderCell.h"
#include "app/cloud/NetBoxLoginViewController.h"
#include "app/cloud/NetBoxMakeDirViewController.h"
#include "app/cloud/NetBoxShowListViewController.h"
#include "app/cloud/NetBoxUploadViewController.h"
#include "app/cloud/UploadTaskView.h"
#include "app/model/DownloadView.h"
#include "app/root/KVViewController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "cloud/protocol/CkFileManager.h"
#include "lan/processor/LwShakeFile.h"
#include "platform/ui/Button.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewInternal.h"

namespace {

using kvtest::CloudScreenFixture;

// Opens the page with a session set directly on the client, so no login screen takes part. Tests
// put their files on the service first and call open() afterwards, because the page lists what is
// there when it comes up. The helpers work with table rows, which differ from list positions once
// a back row is shown.
struct Browser : CloudScreenFixture {
    std::shared_ptr<NetBoxShowListViewController> page;

    void SetUp() override {
        CloudScreenFixture::SetUp();
        launch();
        app->setCurNetStatus(1);
        logIn();
    }
    void TearDown() override {
        // The page goes before the base fixture takes down the application and stops the service.
        page.reset();
        CloudScreenFixture::TearDown();
    }
    void open() {
        page = ui::makeController<NetBoxShowListViewController>();
        push(page);
        waitIdle();
    }
    // Idle needs both: no request outstanding and the page not busy. Returns false if that is not
    // reached within pump's ten seconds.
    bool waitIdle() {
        return pump([&] { return page->mRequestId == 0 && !page->isBusy(); });
    }
    // The entries of the list now shown, in its order, without the back and load-more rows.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& f : page->mCurFileList->mFileList) out.push_back(f->mFileName);
        return out;
    }
    // Below the root the back row takes row 0 and shifts the entries by one: the first entry is
    // row 0 at the root and row 1 in a folder. A name that is not listed gives -1, which is no
    // row.
    int rowOf(const std::string& name) const {
        auto n = names();
        auto it = std::find(n.begin(), n.end(), name);
        return it == n.end() ? -1 : static_cast<int>(it - n.begin()) + (page->depth() > 0 ? 1 : 0);
    }
    // Taps the row and waits out the highlight and the answer.
    void tapRow(int row) {
        auto& tv = *page->mTableView;
        // The row is scrolled in without animation and laid out first, so that its cell exists
        // when the selection is reported.
        tv.scrollToRow(ui::IndexPath{0, row}, ui::ScrollPosition::Middle, false);
        tv.layoutSubviews();
        page->didSelectRow(tv, ui::IndexPath{0, row});
        // The row opens only after its highlight, which runs on the manual clock; the answer of
        // the service then comes in real time. Both waits are needed, in this order.
        advance(0.2);
        waitIdle();
    }
    // Brings the row on screen before asking, since a table view holds cells for visible rows.
    // Showing the load-more row this way can start a request for the next page.
    std::shared_ptr<ui::TableViewCell> cellAt(int row) {
        auto& tv = *page->mTableView;
        tv.scrollToRow(ui::IndexPath{0, row}, ui::ScrollPosition::Middle, false);
        tv.layoutSubviews();
        return tv.cellForRow(ui::IndexPath{0, row});
    }
    std::string moreText() { return page->mMoreInfoCell ? page->mMoreInfoCell->mLabel->text() : std::string(); }
    // Looks among the page's direct subviews; null means that no download panel is up.
    std::shared_ptr<DownloadView> showingPanel() {
        for (auto& v : page->view()->subviews())
            if (auto panel = std::dynamic_pointer_cast<DownloadView>(v)) return panel;
        return nullptr;
    }
    // A placeholder for no alert at all, distinct from an alert whose message is empty.
    std::string lastAlert() {
        auto a = KVAlertView::visibleAlerts();
        return a.empty() ? std::string("<none>") : a.back()->mMsg.value_or("");
    }
};

TEST_F(Browser, TheRootHidesTheRelayFolderAndMarksThePhoneAlbum) {
    putFolder("/.transport");
    putFolder("/手机相册");
    putFolder("/A");
    putFolder("/A/.transport");
    putFile("/a.txt", "hello");
    open();
    auto n = names();
    EXPECT_EQ(std::count(n.begin(), n.end(), ".transport"), 0);
    // Four entries were put at the root and the relay folder is left out. The one inside /A does
    // not count here.
    EXPECT_EQ(n.size(), 3u);
    EXPECT_FALSE(page->mCurFileList->isRemain);
    // Three entries and the load-more row, no back row at the root.
    EXPECT_EQ(page->numberOfRows(*page->mTableView, 0), 4);
    auto album = std::dynamic_pointer_cast<NetBoxFileListTableViewFolderCell>(cellAt(rowOf("手机相册")));
    ASSERT_TRUE(album);
    EXPECT_EQ(album->mImageView->image(), gfx::Picture::named("icon_folder_c.png"));
    auto file = std::dynamic_pointer_cast<NetBoxFileListTableViewFileCell>(cellAt(rowOf("a.txt")));
    ASSERT_TRUE(file);
    // The five bytes of hello.
    EXPECT_EQ(file->mFilesizeLabel->text(), "5B");
    EXPECT_EQ(moreText(), "没有更多可加载了");
    EXPECT_GT(snapshot("netbox_browser_root"), 8);
    auto title = viewWithText("网盘");
    ASSERT_TRUE(title);
    EXPECT_TRUE(host::isShowing(*title));
    EXPECT_DOUBLE_EQ(page->titleLayerView->frame().size.width, 320);

    // Below the root the relay folder is an ordinary folder.
    tapRow(rowOf("A"));
    EXPECT_EQ(page->getFilePath(), "/A");
    EXPECT_EQ(names(), std::vector<std::string>{".transport"});
    EXPECT_TRUE(std::dynamic_pointer_cast<NetBoxFileListTableViewBackCell>(cellAt(0)) != nullptr);
}

TEST_F(Browser, ThePathAndTheListNeverDisagree) {
    putFolder("/A");
    putFolder("/B");
    putFolder("/A/C");
    putFile("/A/C/c.txt", "c");
    putFile("/B/b.txt", "b");
    open();
    // One list is kept for the root and one for each folder on the path: in /A/C the path has 2
    // parts and the set 3 lists. The current list must be the very object at the back of the set,
    // not an equal copy.
    auto agree = [&] {
        return page->mAllFileSet.size() == page->mCurFilePath.size() + 1 && page->mCurFileList == page->mAllFileSet.back();
    };
    auto& tv = *page->mTableView;
    // Two quick taps: the second row opens while the first folder's page loads.
    const int a = rowOf("A"), b = rowOf("B");
    // Called for its scrolling only; the cell is not used.
    cellAt(a);
    page->didSelectRow(tv, ui::IndexPath{0, a});
    cellAt(b);
    page->didSelectRow(tv, ui::IndexPath{0, b});
    // Both delayed openings come due in this one step. The first enters A and starts loading, so
    // the second must be dropped: otherwise the path could name one folder and the list show
    // another.
    advance(0.2);
    waitIdle();
    EXPECT_TRUE(agree());
    EXPECT_EQ(page->depth(), 1);
    EXPECT_EQ(page->getFilePath(), "/A");
    EXPECT_EQ(names(), std::vector<std::string>{"C"});

    // A tap, then a pull to refresh before the row opens: the folder is not entered. The
    // service answers the refresh late, so the row's time comes while the page still loads.
    const int c = rowOf("C");
    cellAt(c);
    page->didSelectRow(tv, ui::IndexPath{0, c});
    // The delay is in real time and far longer than the step below, so the page is certain to be
    // busy when the row's turn comes on the manual clock.
    service->addFault({.match = "list_req", .delayMs = 1500, .times = 1});
    page->refreshCurList();
    // Makes sure the situation under test exists before the clock moves.
    ASSERT_TRUE(page->isBusy());
    advance(0.2);
    waitIdle();
    EXPECT_TRUE(agree());
    EXPECT_EQ(page->depth(), 1);
    EXPECT_EQ(page->getFilePath(), "/A");
    EXPECT_EQ(names(), std::vector<std::string>{"C"});

    // Once the page is idle, the folder opens and the way back returns to where it was.
    tapRow(rowOf("C"));
    EXPECT_TRUE(agree());
    EXPECT_EQ(page->getFilePath(), "/A/C");
    EXPECT_EQ(names(), std::vector<std::string>{"c.txt"});
    // Row 0 is the back row in any folder below the root; two taps on it lead from /A/C through /A
    // to the root.
    tapRow(0);
    EXPECT_TRUE(agree());
    EXPECT_EQ(page->getFilePath(), "/A");
    tapRow(0);
    EXPECT_TRUE(agree());
    EXPECT_EQ(page->depth(), 0);
    EXPECT_EQ(page->getFilePath(), "/");
}

TEST_F(Browser, AnEmptyRootSaysSoWithoutALoadMoreRow) {
    open();
    EXPECT_TRUE(names().empty());
    // An empty list has no rows at all, while a list with entries ends in a load-more row even
    // when nothing remains.
    EXPECT_EQ(page->numberOfRows(*page->mTableView, 0), 0);
    ASSERT_TRUE(page->mErrMessageLabel);
    EXPECT_EQ(page->mErrMessageLabel->text(), "文件列表为空");
}

TEST_F(Browser, SeventeenEntriesAskForPageTwoOnlyWhenTheLoadMoreRowShows) {
    putFolder("/A");
    putFolder("/B");
    // The numbers are padded to two digits so that order by name is also order by number. 17 is
    // one more than a page holds; the 16 in /B fill a page exactly.
    for (int i = 0; i < 17; ++i) putFile("/A/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt", "x");
    for (int i = 0; i < 16; ++i) putFile("/B/g" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt", "x");
    open();
    tapRow(rowOf("A"));
    ASSERT_EQ(names().size(), 16u);
    EXPECT_TRUE(page->mCurFileList->isRemain);
    const size_t before = countRequests("list_req", 2);
    EXPECT_EQ(before, 2u);  // the root and page 1 of /A
    // Gives a premature request for page 2 the chance to start; the count must stay at 2.
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(countRequests("list_req", 0), 2u);
    // Scrolled to the end: the load-more row shows and page 2 is asked for.
    cellAt(17);
    core::RunLoop::main().runUntilIdle();
    waitIdle();
    EXPECT_EQ(names().size(), 17u);
    // Page 2 brought the one entry left over and was added to the 16 already there.
    EXPECT_EQ(page->mCurFileList->mCurPageNumber, 2);
    EXPECT_FALSE(page->mCurFileList->isRemain);
    EXPECT_EQ(countRequests("list_req", 3), 3u);

    // Back at the root at once, without a request; a folder of exactly 16 has one page.
    tapRow(0);
    EXPECT_EQ(page->depth(), 0);
    // The list of the root was kept when A was opened, so going back needs no answer from the
    // service.
    EXPECT_EQ(countRequests("list_req", 0), 3u);
    tapRow(rowOf("B"));
    EXPECT_EQ(names().size(), 16u);
    // A full page alone does not mean that more follows.
    EXPECT_FALSE(page->mCurFileList->isRemain);
    // The load-more row again: row 0 leads back and rows 1 to 16 hold the entries.
    cellAt(17);
    EXPECT_EQ(moreText(), "没有更多可加载了");
}

TEST_F(Browser, AFailedPageKeepsTheEntriesAndTheNetworkAlertStopsARefresh) {
    putFile("/a.txt", "a");
    open();
    // Fails a single list request with status 500; the refresh after it is answered normally.
    service->addFault({.match = "list_req", .httpStatus = 500, .times = 1});
    page->refreshCurList();
    waitIdle();
    ASSERT_TRUE(page->mErrMessageLabel);
    EXPECT_EQ(page->mErrMessageLabel->text(), "获取数据失败");
    // A refresh counts its pages from the start, and a page that failed is not counted.
    EXPECT_EQ(page->mCurFileList->mCurPageNumber, 0);
    page->refreshCurList();
    waitIdle();
    EXPECT_EQ(names(), std::vector<std::string>{"a.txt"});

    app->setCurNetStatus(0);
    page->refreshCurList();
    EXPECT_EQ(lastAlert(), "网络错误,请检查网络");
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->tag(), 3);
    // Without a network the refresh ends at the alert: the page must not be left busy, or it would
    // refuse later taps.
    EXPECT_FALSE(page->isBusy());
    EXPECT_TRUE(names().empty());
}

TEST_F(Browser, AnExpiredSessionWhileBrowsingOpensTheReloginScreen) {
    int expired = 0, relogged = 0;
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.addObserver("app_session_expire", [&](const core::Notification&) { ++expired; });
    nc.addObserver(kSessionExpireReloginSucceedMessage, [&](const core::Notification&) { ++relogged; });
    putFolder("/A");
    putFile("/A/x.txt", "x");
    open();
    // Only the service knows of this; the client finds out when the request for the tapped folder
    // is refused.
    service->accounts().expireSessionsOf(userId);
    tapRow(rowOf("A"));
    // One refused request must give one notification, hence one alert.
    EXPECT_EQ(expired, 1);
    // The rows of the user who is gone are cleared.
    EXPECT_FALSE(CKSystem::isLoged());
    EXPECT_TRUE(names().empty());
    auto root = std::dynamic_pointer_cast<KVViewController>(KQUIManager::rootController());
    ASSERT_TRUE(root);
    ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
    auto alert = KVAlertView::visibleAlerts().back();
    EXPECT_EQ(alert->tag(), KVViewController::kExpiryAlertTag);
    // Stands in for the tap on the confirm button: the root controller handles it, and the alert
    // is then taken down by hand.
    root->kvAlertViewClickedButtonAtIndex(*alert, KVAlertView::kConfirmIndex);
    alert->hidden();
    auto login = std::dynamic_pointer_cast<NetBoxLoginViewController>(nav()->topViewController());
    ASSERT_TRUE(login);
    // The tag makes the login screen post the relogin message, which is the one counted at the
    // end.
    EXPECT_EQ(login->view()->tag(), NetBoxLoginViewController::kReloginTag);
    login->mNameTextField->setText(kName);
    login->mPasswordTextField->setText(kPassword);
    login->login();
    ASSERT_TRUE(pump([&] { return nav()->topViewController() != login; }));
    // Passes the half-second delay between the pop and the message.
    advance(0.6);
    EXPECT_EQ(relogged, 1);
    EXPECT_TRUE(CKSystem::isLoged());
}

TEST_F(Browser, ItsPagesComeInFromTheTopAndLeaveTowardsTheBottom) {
    using T = ui::View::TransitionType;
    using S = ui::View::TransitionSubtype;
    // Reads the transition on the navigation view, or nothing when none is running. The tuple lets
    // type, direction and duration be compared in one go.
    auto transition = [&]() -> std::optional<std::tuple<T, S, double>> {
        auto& t = nav()->view()->transitionForToolkit();
        if (!t) return std::nullopt;
        return std::make_tuple(t->type, t->subtype, t->duration);
    };
    open();
    // One way into a page and out again. leave is given the top controller because each page has
    // its own class and its own method for going back.
    struct Road {
        std::function<void()> enter;
        std::function<void(const std::shared_ptr<ui::ViewController>&)> leave;
    };
    const std::vector<Road> roads = {
        {[&] { page->makeDirTap(); },
         [](const auto& top) { std::dynamic_pointer_cast<NetBoxMakeDirViewController>(top)->exit(); }},
        {[&] { page->uploadTap(); },
         [](const auto& top) { std::dynamic_pointer_cast<NetBoxUploadViewController>(top)->exit(); }},
        {[&] { page->uploadListTap(); },
         [](const auto& top) { std::dynamic_pointer_cast<UploadTaskView>(top)->btnGoBack(); }},
    };
    for (size_t i = 0; i < roads.size(); ++i) {
        roads[i].enter();
        auto top = nav()->topViewController();
        // Stops here if no page was pushed, since leave casts the controller and uses the result
        // without a check.
        ASSERT_NE(top, page) << i;
        EXPECT_EQ(transition(), std::make_tuple(T::Push, S::FromTop, 0.4)) << i;
        // Longer than the 0.4 s of the transition, so the next one read is that of the way back
        // and not a leftover.
        advance(0.5);
        roads[i].leave(top);
        EXPECT_EQ(nav()->topViewController(), page) << i;
        EXPECT_EQ(transition(), std::make_tuple(T::Push, S::FromBottom, 0.4)) << i;
        advance(0.5);
        EXPECT_FALSE(transition()) << i;
    }
}

TEST_F(Browser, MakeFolderInASubfolderListsItAndAFailureKeepsThePage) {
    putFolder("/A");
    open();
    tapRow(rowOf("A"));
    page->makeDirTap();
    auto mk = std::dynamic_pointer_cast<NetBoxMakeDirViewController>(nav()->topViewController());
    ASSERT_TRUE(mk);
    // The new folder goes where the browser stands, not to the root.
    EXPECT_EQ(mk->mFilePath, "/A");
    EXPECT_FALSE(mk->mCommitBtn->isEnabled());
    // Spaces alone are no name. The change handler is called by hand after each setText, and it is
    // what sets the button's state.
    mk->mFolderNameField->setText("   ");
    mk->folderNameDidChange();
    EXPECT_FALSE(mk->mCommitBtn->isEnabled());
    mk->mFolderNameField->setText("新的");
    mk->folderNameDidChange();
    EXPECT_TRUE(mk->mCommitBtn->isEnabled());
    mk->commit();
    ASSERT_TRUE(pump([&] { return nav()->topViewController() == page; }));
    waitIdle();
    EXPECT_EQ(names(), std::vector<std::string>{"新的"});
    // Asked of the service as well, so the row can't come merely from the client's own list.
    EXPECT_TRUE(disk().stat(userId, "/A/新的").has_value());

    // The same name again: the service refuses, the page stays with the name.
    page->makeDirTap();
    mk = std::dynamic_pointer_cast<NetBoxMakeDirViewController>(nav()->topViewController());
    mk->mFolderNameField->setText("新的");
    mk->folderNameDidChange();
    mk->commit();
    // Waits for the alert and not for a pop: the page must stay so that the name can be corrected.
    ASSERT_TRUE(pump([&] { return !KVAlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(lastAlert(), "新建文件夹失败");
    EXPECT_EQ(nav()->topViewController(), mk);
    EXPECT_EQ(mk->mFolderNameField->text(), "新的");
    EXPECT_TRUE(mk->mCommitBtn->isEnabled());

    // Sixty-one characters warn once while growing.
    KVAlertView::hideAll();
    // One more than the limit of 60.
    mk->mFolderNameField->setText(std::string(61, 'x'));
    mk->folderNameDidChange();
    EXPECT_EQ(lastAlert(), "文件名字数超过60");
    KVAlertView::hideAll();
    // The length has not grown since the last call, so the warning is not repeated.
    mk->folderNameDidChange();
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
}

TEST_F(Browser, DeletingThreeWithOneFailingGivesThePartialTextAndLeavesEditMode) {
    putFile("/a.txt", "a");
    putFile("/b.txt", "b");
    putFolder("/C");
    putFile("/d.txt", "d");
    open();
    // The button passed in chooses the mode: this one leads to deleting, the transfer button to
    // sending. Only the button of the chosen mode is shown.
    page->changeTableViewState(*page->mEditWorkBtn);
    EXPECT_TRUE(page->isEditting);
    EXPECT_TRUE(page->mEditWorkBtn->isHidden());
    EXPECT_FALSE(page->mEditDeleteBtn->isHidden());
    EXPECT_TRUE(page->mEditSendBtn->isHidden());
    // Nothing is selected yet.
    EXPECT_FALSE(page->mEditDeleteBtn->isEnabled());
    for (const char* name : {"a.txt", "b.txt", "C"}) {
        auto cell = std::dynamic_pointer_cast<NetBoxFileListTableViewCell>(cellAt(rowOf(name)));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->isEditingLayout());
        cell->stateChange();
    }
    // The folder counts like a file when deleting. The trailing spaces are part of the title.
    EXPECT_EQ(page->mEditDeleteBtn->titleForState(ui::Normal), "3      ");
    // One of them goes before the delete reaches the service.
    ASSERT_EQ(disk().remove(userId, "/b.txt", false), 0);
    page->editDelete();
    EXPECT_EQ(lastAlert(), "确定要删除这3项吗？");
    page->kvAlertViewClickedButtonAtIndex(*KVAlertView::visibleAlerts().back(), KVAlertView::kConfirmIndex);
    // Takes the question down so that the wait below ends on the alert with the result, not on
    // this one.
    KVAlertView::visibleAlerts().back()->hidden();
    ASSERT_TRUE(pump([&] { return !KVAlertView::visibleAlerts().empty(); }));
    // Of the three, a.txt and C are deleted; b.txt is already gone, so its delete fails.
    EXPECT_EQ(lastAlert(), "成功删除2个文件,1个文件删除失败");
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->mTitle.value_or(""), "删除提示");
    EXPECT_FALSE(page->isEditting);
    waitIdle();
    // The list is fetched again after a partial failure too, so b.txt disappears although its
    // delete failed.
    EXPECT_EQ(names(), std::vector<std::string>{"d.txt"});
}

TEST_F(Browser, SendModeSelectsFilesOnlyAndHandsTheirOffersToThePicker) {
    putFile("/a.txt", "aa");
    putFolder("/C");
    putFile("/d.txt", "dddd");
    open();
    page->changeTableViewState(*page->mTransferBtn);
    EXPECT_FALSE(page->mEditSendBtn->isHidden());
    EXPECT_TRUE(page->mEditDeleteBtn->isHidden());
    page->selectBtnTap(*page->mEditSelectBtn);
    // a.txt and d.txt; select-all passes over the folder C in send mode.
    EXPECT_EQ(page->mEdittingAllSelectedList.size(), 2u);
    EXPECT_EQ(page->mEditSendBtn->titleForState(ui::Normal), "2     ");
    // The same button clears the selection when everything is selected.
    page->selectBtnTap(*page->mEditSelectBtn);
    EXPECT_TRUE(page->mEdittingAllSelectedList.empty());
    // An empty selection shows no number at all, not a 0.
    EXPECT_EQ(page->mEditSendBtn->titleForState(ui::Normal), "");
    EXPECT_FALSE(page->mEditSendBtn->isEnabled());

    // A folder selected by hand counts in the total only: send asks first.
    std::dynamic_pointer_cast<NetBoxFileListTableViewCell>(cellAt(rowOf("C")))->stateChange();
    EXPECT_FALSE(page->mEditSendBtn->isEnabled());
    // With a file selected next to the folder there is something to send, but the folder will be
    // left out, so a question comes first.
    std::dynamic_pointer_cast<NetBoxFileListTableViewCell>(cellAt(rowOf("d.txt")))->stateChange();
    page->editSend();
    EXPECT_EQ(lastAlert(), "文件夹将不计入发送目录内");
    page->kvAlertViewClickedButtonAtIndex(*KVAlertView::visibleAlerts().back(), KVAlertView::kConfirmIndex);
    // The transfer screens' picker comes, holding the request: no local files, the cloud offers.
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(nav()->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->mfilesDict);
    // 1 goes with a request that already holds its files; the device panel opened without a
    // selection has 0.
    EXPECT_EQ(picker->toSendFileList.mFileType, 1);
    EXPECT_TRUE(picker->mfilesDict->localFileList.empty());
    // One file of the two selected entries: the folder was dropped after the confirmation.
    EXPECT_EQ(picker->calcFilesCount(), 1);
    const auto& sent = picker->mfilesDict->boxFileList;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->mCategoryName, "d.txt");
    EXPECT_EQ(sent[0]->mFilePath, "/d.txt");
    EXPECT_EQ(sent[0]->mFileSize, 4u);
    EXPECT_FALSE(sent[0]->mUrl.empty());
    // Sending does not end edit mode, so the selection page is still as it was when the picker is
    // closed.
    EXPECT_TRUE(page->isEditting);
    nav()->popViewControllerAnimated(false);
    advance(0.5);
    ASSERT_EQ(nav()->topViewController(), page);
    // The exit button leaves edit mode and empties the selection.
    page->changeTableViewState(*page->mTransferBtn);
    // The button that entered send mode also leaves it.
    EXPECT_FALSE(page->isEditting);
    EXPECT_TRUE(page->mEdittingAllSelectedList.empty());
    EXPECT_FALSE(page->mEditWorkBtn->isHidden());
}

TEST_F(Browser, TheTitleViewShowsTheAccountFiguresAndFollowsTheirChanges) {
    // 2048 bytes, so the used space reads 2.0KB.
    putFile("/a.txt", std::string(2048, 'a'));
    open();
    page->titleTap();
    ASSERT_TRUE(page->mTitleView);
    EXPECT_FALSE(page->mTitleView->isHidden());
    EXPECT_EQ(page->mTitleView->mTitleLabel->text(), userId + "的网盘");
    // Asked of the shared box, not of the page: the title view has to take up the new figures by
    // itself.
    cloud::CkFeedBox::instance().getAccountInfo(userId, {}, nullptr);
    ASSERT_TRUE(pump([&] { return !page->mTitleView->mSpaceLabel->text().empty(); }));
    // Checks the used part only; the total after the slash is left open.
    EXPECT_NE(page->mTitleView->mSpaceLabel->text().find("网盘空间 2.0KB / "), std::string::npos);
    EXPECT_EQ(page->mTitleView->mFlowLabel->text().rfind("网盘流量 ", 0), 0u);
    EXPECT_GT(snapshot("netbox_title_view"), 8);
    page->mTitleView->clickTap();
    EXPECT_TRUE(page->mTitleView->isHidden());
}

TEST_F(Browser, WebFavouritesOpenOnlyWebAddresses) {
    putFolder("/收藏夹");
    putFile("/收藏夹/site.url", "[InternetShortcut]\r\nURL=https://example.com/page\r\n");
    putFile("/收藏夹/site.png", "not really a picture");
    putFile("/收藏夹/bad.url", "URL=javascript:alert(1)\n");
    open();
    tapRow(rowOf("收藏夹"));
    // Three files are in the folder but the picture is not listed: it shares its stem with
    // site.url and serves as that entry's thumbnail.
    EXPECT_EQ(names(), (std::vector<std::string>{"bad.url", "site.url"}));
    // The picture of the favourite is its namesake's.
    auto site = page->mCurFileList->mFileList[1];
    EXPECT_FALSE(site->mThumbUrl.empty());
    auto files = cloud::CkFileManager::manager();
    // Both address files are fetched into the local mirror without a tap. Waiting for both means
    // that the refusal of bad.url below can't come from a missing copy.
    ASSERT_TRUE(pump([&] {
        return files->isUserFilePathExist(userId, "/收藏夹/site.url") && files->isUserFilePathExist(userId, "/收藏夹/bad.url");
    }));
    tapRow(rowOf("site.url"));
    // Tapped twice on purpose: each tap opens the address again, hence the count of 2.
    tapRow(rowOf("site.url"));
    // Bound by reference, so the last count also sees what the tap on bad.url might have added.
    auto& opened = ui::Application::shared().openedURLs();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "https://example.com/page"), 2);
    tapRow(rowOf("bad.url"));
    EXPECT_EQ(lastAlert(), "获取网址信息失败,请稍后再试");
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "javascript:alert(1)"), 0);
}

TEST_F(Browser, AFileNoViewerTakesIsDownloadedInThePanelThenOffered) {
    // The requests are kept statically, so those of earlier tests are cleared before the counts
    // below.
    ui::DocumentInteractionController::resetForTesting();
    putFile("/notes.txt", "some notes");
    putFile("/gone.txt", "soon gone");
    open();
    tapRow(rowOf("notes.txt"));
    // The panel downloads into the mirror and the file is offered to other applications.
    auto files = cloud::CkFileManager::manager();
    ASSERT_TRUE(pump([&] { return !ui::DocumentInteractionController::requests().empty(); }));
    // What is offered is the mirror's copy, not a temporary file.
    EXPECT_EQ(ui::DocumentInteractionController::requests().back().path,
              files->getUserFilePath(userId, "/notes.txt").value_or("?"));
    EXPECT_TRUE(showingPanel() == nullptr);
    // A second tap finds the mirror copy: no panel.
    tapRow(rowOf("notes.txt"));
    EXPECT_EQ(ui::DocumentInteractionController::requests().size(), 2u);
    EXPECT_TRUE(showingPanel() == nullptr);

    // A download that fails: the panel's alert, then the page's.
    ASSERT_EQ(disk().remove(userId, "/gone.txt", false), 0);
    // The page has not been refreshed, so the row is still there while the file is gone from the
    // service.
    tapRow(rowOf("gone.txt"));
    ASSERT_TRUE(showingPanel());
    EXPECT_GT(snapshot("netbox_download_panel"), 8);
    // The timers of the transfer run on the manual clock, so a plain pump would not move them on
    // to the failure.
    ASSERT_TRUE(pumpWithClock([&] { return lastAlert() == "下载失败"; }));
    auto alert = KVAlertView::visibleAlerts().back();
    // Confirms through the alert's own delegate, which is held weakly. Closing the panel's alert
    // is what brings up the page's alert, checked next.
    alert->mDelegate.lock()->kvAlertViewClickedButtonAtIndex(*alert, KVAlertView::kConfirmIndex);
    alert->hidden();
    EXPECT_EQ(lastAlert(), "下载失败,请重试");
    EXPECT_TRUE(showingPanel() == nullptr);
    // Still the two requests for notes.txt: a file that failed to download is not offered.
    EXPECT_EQ(ui::DocumentInteractionController::requests().size(), 2u);
}

TEST_F(Browser, TheDevicePanelSlidesInFromTheRightHalf) {
    open();
    page->transferTap();
    auto panel = page->mTransferSendDevListViewPlugController;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->view()->superview(), page->view());
    // The page's view is 640 wide, and the panel fills its right half, starting where the visible
    // 320 end.
    EXPECT_EQ(panel->view()->frame(), ui::Rect(320, 0, 320, 460));
    EXPECT_EQ(panel->toSendFileList.mFileType, 0);
    // The view moves left by 273, which puts the panel at 320 - 273 = 47 and leaves 47 points of
    // the list in sight. The frame holds its final value at once; the clock step below lets the
    // slide run.
    EXPECT_EQ(page->view()->frame(), ui::Rect(-273, 0, 640, 460));
    advance(0.3);
    EXPECT_GT(snapshot("netbox_device_panel"), 8);
    page->transferTap();
    EXPECT_EQ(page->view()->frame(), ui::Rect(0, 0, 640, 460));
    // Closing moves the view back but keeps the panel object.
    EXPECT_EQ(page->mTransferSendDevListViewPlugController, panel);
    advance(0.3);
}

}  // namespace
