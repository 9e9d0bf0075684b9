// The per-device conversation over the real transfer database and LAN engine of the test
// process: sections and rows of a device's tasks in every row state, the refresh every 2.0 s
// and at once on a task's end, edit mode with select-all and delete, retry of a failed send,
// opening files (viewer factory, open-in, the sheet when nothing takes the file), the sending
// entry points. Snapshots of the conversation in its row states and in edit mode.
#include <gtest/gtest.h>

#include <httplib.h>

#include "TransferFixture.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "common/kv_common.h"
#include "lan/LwSpider.h"
#include "lan/util/LwFileManager.h"
#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"
#include "platform/host/ViewQuery.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace {

using kvtest::FileSeed;

// Holds one conversation on the navigation stack. The tests write tasks straight into the
// database, so a task seeded before open() is in the first load, while one seeded later shows up
// after the screen reloads its table.
struct Conversation : kvtest::TransferFixture {
    const std::string peerId = "aabbccddeeff";
    std::shared_ptr<TransferDevInteractionViewController> screen;

    // Pushing the screen makes it load, so tasks and device events a test wants in the first load
    // have to be in place before this call.
    void open() {
        screen = TransferDevInteractionViewController::initWithDevice(peer(peerId, "Bob's phone"));
        push(screen);
    }
    // Adds up the rows of the sections as the table now holds them. It does not read the database,
    // so it tells whether the screen has reloaded, not what is stored.
    int rows() {
        int n = 0;
        for (int s = 0; s < screen->tableView->numberOfSections(); ++s) n += screen->tableView->numberOfRows(s);
        return n;
    }
    // Seeds four tasks with six files. A seed gives the file's name, its size, its state and the
    // bytes done, then optionally a fifth value that picks the failure text and the local path.
    void seedEveryState() {
        using namespace std::chrono;
        // One base time serves all four tasks, so their order is fixed by the offsets. With the
        // newest first, empty.txt is section 0, late.zip section 1, refused.txt section 2 and the
        // three-file task section 3.
        const auto now = system_clock::now();
        seedTask(peerId, 1, {{"waiting.txt", 2048, 8, 0}, {"moving.jpg", 4096, 4, 1024}, {"done.pdf", 5000, 1, 5000}},
                 now - seconds(10));
        seedTask(peerId, 2, {{"refused.txt", 100, 2, 0, 1}}, now - seconds(8));
        seedTask(peerId, 1, {{"late.zip", 100, 2, 0, 2, "/tmp/late.zip"}}, now - seconds(6));
        seedTask(peerId, 1, {{"empty.txt", 0, 8, 0}}, now - seconds(4));
    }
};

TEST_F(Conversation, ShowsEveryTaskOfTheDeviceAsABubbleInEachRowState) {
    seedEveryState();
    // A task of another device must stay out of this conversation. If it leaked in, there would be
    // five sections and seven rows instead of four and six.
    seedTask("001122334455", 1, {{"other.txt", 1, 1, 1}});
    open();
    EXPECT_EQ(screen->tableView->numberOfSections(), 4);
    EXPECT_EQ(rows(), 6);
    EXPECT_EQ(screen->titleLayerTitleLabel->text(), "Bob's phone");
    // The finished file has 5000 bytes. 5000 / 1024 is 4.88, and the row reads 4.8K, so the size
    // is cut to one decimal and not rounded. The two files in state 2 differ in their fifth seed
    // value, 1 and 2, and yield the two failure texts. The empty file reads 0/0.
    for (const char* t : {"4.8K", "(拒绝接收)", "(连接超时)", "0/0"}) {
        EXPECT_GE(countShown(t), 1u) << t;
    }
    // The oldest task lies below the fold.
    screen->tableView->scrollToRow({3, 2}, ui::ScrollPosition::Bottom, false);
    // Unfinished rows show the bytes done over the size: 0 of 2048 bytes gives 0/2.0K, and 1024 of
    // 4096 gives 1.0K/4.0K. They can be looked for only now, because the section was scrolled into
    // view just above.
    for (const char* t : {"0/2.0K", "1.0K/4.0K"}) EXPECT_GE(countShown(t), 1u) << t;
    EXPECT_GE(countText("发送文件"), 1u);
    // Section captions: today's tasks read "今天 HH:mm:ss".
    EXPECT_GE(host::findViews(window(), core::Value{{"textContains", "今天 "}}).size(), 1u);
    EXPECT_GT(snapshot("conversation_rows"), 8);
}

TEST_F(Conversation, RowPositionsFollowTheFilesOfATask) {
    // Dates a second apart: two tasks stored within the same second have no order between them.
    const auto now = std::chrono::system_clock::now();
    seedTask(peerId, 1, {{"a.txt", 1, 1, 1}, {"b.txt", 1, 1, 1}, {"c.txt", 1, 1, 1}}, now - std::chrono::seconds(2));
    seedTask(peerId, 2, {{"d.txt", 1, 1, 1}}, now - std::chrono::seconds(1));
    open();
    // Yields null when the table has no cell there or the cell is of another class, so the
    // positions are asserted below before their bubbles are read.
    auto cellAt = [&](int s, int r) {
        return std::dynamic_pointer_cast<TransferInteractionCell>(screen->tableView->cellForRow({s, r}));
    };
    // Newest first: the one-file receive, then the three-file send.
    ASSERT_EQ(screen->tableView->numberOfSections(), 2);
    ASSERT_EQ(screen->tableView->numberOfRows(1), 3);
    for (auto [s, r] : {std::pair{0, 0}, {1, 0}, {1, 1}, {1, 2}}) ASSERT_TRUE(cellAt(s, r)) << s << "," << r;
    // The single row of the receive is both first and last of its task, so it carries the top
    // piece and a bottom corner. In the three-file task the first row has the separator below it,
    // the middle row has no top picture and the last row has the bottom corner.
    EXPECT_EQ(cellAt(0, 0)->topbubble->pictureForDump(), "talk_top.png");
    EXPECT_EQ(cellAt(0, 0)->rightbubble->pictureForDump(), "talk_right_bottom.png");
    EXPECT_EQ(cellAt(1, 0)->bootombubble->pictureForDump(), "talk_seporate.png");
    EXPECT_EQ(cellAt(1, 1)->topbubble->image(), nullptr);
    EXPECT_EQ(cellAt(1, 2)->leftbubble->pictureForDump(), "talk_left_bottom.png");
}

TEST_F(Conversation, RefreshesEveryTwoSecondsAndAtOnceWhenATaskEnds) {
    seedTask(peerId, 1, {{"a.txt", 1, 1, 1}});
    open();
    EXPECT_EQ(rows(), 1);
    // Written to the database without any notification, so the timer alone can bring it to the
    // screen.
    seedTask(peerId, 2, {{"b.txt", 1, 1, 1}});
    // The two steps stand on either side of the 2.0 s tick: at 1.8 s the old row count still
    // holds, and at 2.1 s the table has been reloaded.
    advance(1.8);
    EXPECT_EQ(rows(), 1);
    advance(0.3);
    EXPECT_EQ(rows(), 2);
    // A task's end (posted on another thread) reloads without waiting for the timer.
    seedTask(peerId, 2, {{"c.txt", 1, 1, 1}});
    // The posted task is an empty one that names neither device nor file. The row of c.txt must
    // therefore come from a fresh read of the database and not from the notification's payload.
    auto ended = std::make_shared<LwTaskInfo>();
    // Joining the thread makes sure the post has happened before the main loop runs. The loop then
    // works off what was queued for the main thread, with no advance of the clock that could let
    // the next tick do the job.
    std::thread([ended] {
        core::NotificationCenter::defaultCenter().post(kTransferFinishUpdateUiNotification, LwTaskInfoPtr(ended));
    }).join();
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rows(), 3);
    // Leaving stops the refresh.
    nav()->popViewControllerAnimated(false);
    advance(0.1);
    EXPECT_FALSE(screen->isRefreshing());
}

TEST_F(Conversation, EditModeSelectsAllAndDeletesTheCheckedFiles) {
    seedEveryState();
    open();
    // Entering edit mode checks all six rows at once, so the count starts at 6 and the button
    // already offers to clear the choice. The timed refresh stops and the send button gives way
    // while editing lasts.
    tapView(screen->editBtn);
    ASSERT_TRUE(screen->isEditing);
    EXPECT_FALSE(screen->isRefreshing());
    EXPECT_TRUE(screen->sendBtn->isHidden());
    EXPECT_EQ(screen->delNumLabel->text(), "6");
    EXPECT_EQ(screen->editSelectAllBtn->currentTitle(), "取消全选");
    advance(0.3);
    EXPECT_GT(snapshot("conversation_edit"), 8);

    // With all rows checked the button clears them. An empty choice shows as an empty label, not
    // as "0", and the delete button then raises no question.
    tapView(screen->editSelectAllBtn);
    EXPECT_EQ(screen->editSelectAllBtn->currentTitle(), "全选");
    EXPECT_EQ(screen->delNumLabel->text(), "");
    tapView(screen->editDelBtn);  // nothing chosen: no question
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());

    // Check the two rows of the newest task (the empty file and the late zip) by their buttons.
    auto cell0 = std::dynamic_pointer_cast<TransferInteractionCell>(screen->tableView->cellForRow({0, 0}));
    auto cell1 = std::dynamic_pointer_cast<TransferInteractionCell>(screen->tableView->cellForRow({1, 0}));
    tapView(cell0->selectBtn);
    tapView(cell1->selectBtn);
    // Two of six rows are checked, which is fewer than all, so the button goes on offering to
    // select everything.
    EXPECT_EQ(screen->delNumLabel->text(), "2");
    EXPECT_EQ(screen->editSelectAllBtn->currentTitle(), "全选");
    tapView(screen->editDelBtn);
    // The question carries the number of checked rows. It is asserted, since the tap on its
    // confirm button below makes sense only while the alert is up.
    ASSERT_EQ(countText("确定要删除这2项吗？"), 1u);
    tapText("确定");
    advance(1.0);
    // Six rows less the two deleted leave four, and the list is reloaded although the timed
    // refresh is off. Edit mode stays on and the choice starts again from empty.
    EXPECT_EQ(rows(), 4);
    EXPECT_TRUE(screen->isEditing);
    EXPECT_EQ(screen->delNumLabel->text(), "");
    // Both deleted files were the sole file of their task, so their tasks are gone with them: four
    // tasks less two leave two. The device is looked up by its id, so the empty name does not
    // matter.
    auto stored = LwSpider::defaultSpider().getTaskListForDevice(peer(peerId, ""));
    EXPECT_EQ(stored.size(), 2u);

    // Everything deleted: an empty list whose select-all reads "取消全选" (0 is not below 0).
    tapView(screen->editSelectAllBtn);
    tapView(screen->editDelBtn);
    tapText("确定");
    advance(1.0);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(screen->editSelectAllBtn->currentTitle(), "取消全选");
    // Leaving edit mode undoes what entering it did, even with an empty list: the timed refresh
    // runs again and the send button comes back.
    tapView(screen->editBtn);
    EXPECT_FALSE(screen->isEditing);
    EXPECT_TRUE(screen->isRefreshing());
    EXPECT_FALSE(screen->sendBtn->isHidden());
}

TEST_F(Conversation, RetryOfAFailedSendIsANewOneFileSend) {
    // The failed row names a file that really lies on disk with the size the row states, and the
    // new task is checked to carry the same path.
    const std::string file = home.path() + "/late.zip";
    core::files::writeFile(file, "zip", 3);
    seedTask(peerId, 1, {{"late.zip", 3, 2, 0, 2, file}});
    // Starts from "1" so that the switch to "0" made by the retry can be seen. The observer counts
    // the notifications, and one retry must announce the switch exactly once.
    kv_common::setTransferType("1");
    int switched = 0;
    core::NotificationCenter::defaultCenter().addObserver(kTransferSwitchChangeNotification,
                                                          [&](const core::Notification&) { ++switched; });
    open();
    auto cell = std::dynamic_pointer_cast<TransferInteractionCell>(screen->tableView->cellForRow({0, 0}));
    ASSERT_TRUE(cell && cell->retryBtn);
    tapView(cell->retryBtn);
    advance(0.1);
    EXPECT_EQ(kv_common::getTransferType().value_or(""), "0");
    EXPECT_EQ(switched, 1);
    auto tasks = LwSpider::defaultSpider().getTaskListForDevice(peer(peerId, ""));
    // The failed task is kept and the retry is added beside it. The list has the newest first, so
    // index 0 is the new send.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->mType, 1);
    ASSERT_EQ(tasks[0]->mFileInfoList.size(), 1u);
    EXPECT_EQ(tasks[0]->mFileInfoList[0]->mLocalPath, file);
    EXPECT_EQ(rows(), 2);  // the failed row stays
}

TEST_F(Conversation, OpeningAFileUsesAViewerElseOpenInElseTheSheet) {
    const std::string pdf = home.path() + "/doc.pdf", jpg = home.path() + "/p.jpg";
    core::files::writeFile(pdf, "%PDF", 4);
    core::files::writeFile(jpg, "x", 1);
    seedTask(peerId, 2, {{"doc.pdf", 4, 1, 4, 0, pdf}});
    seedTask(peerId, 2, {{"p.jpg", 1, 1, 1, 0, jpg}});
    // No file is written for this row and its state is 2, so a tap on it must open neither a
    // viewer nor the open-in menu.
    seedTask(peerId, 2, {{"gone.txt", 1, 2, 0, 0, home.path() + "/gone.txt"}});
    std::vector<std::string> opened;
    // Stands in for the photo viewer. It records the tapped path and checks that the list handed
    // over holds just that one picture, and the plain controller it returns is what the screen
    // pushes.
    FileConsumer::viewerMakers().photoWithPathList = [&](const std::vector<std::string>& list, const std::string& p) {
        opened.push_back(p);
        EXPECT_EQ(list, std::vector<std::string>{p});
        return std::make_shared<FileConsumer>();
    };
    open();
    // Newest first: the failed receive (not openable), the picture, the document.
    tapView(screen->tableView->cellForRow({0, 0}));
    advance(0.5);
    EXPECT_TRUE(ui::DocumentInteractionController::requests().empty());
    tapView(screen->tableView->cellForRow({1, 0}));
    advance(0.5);
    // Comparing the whole list shows that the factory ran once, for the picture, and was not
    // called for the failed row tapped before it.
    ASSERT_EQ(opened, std::vector<std::string>{jpg});
    EXPECT_EQ(screen->selectedFilePath, jpg);
    EXPECT_EQ(nav()->topViewController()->className(), "FileConsumer");
    nav()->popViewControllerAnimated(false);
    advance(0.5);
    // The document is not passed to the photo factory, so it takes the next road and yields one
    // open-in request with its path.
    tapView(screen->tableView->cellForRow({2, 0}));
    advance(0.5);
    ASSERT_EQ(ui::DocumentInteractionController::requests().size(), 1u);
    EXPECT_EQ(ui::DocumentInteractionController::requests()[0].path, pdf);
    // With no application for it, the sheet says so.
    core::Settings::instance().set("ui.open_in_available", "0");
    tapView(screen->tableView->cellForRow({2, 0}));
    advance(0.5);
    EXPECT_GE(countShown(FileConsumer::kNoApplicationTitle), 1u);
    // Its one button "确定" is the sheet's cancel button.
    auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(host::findView(window(), core::Value{{"class", "ActionSheet"}}));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->numberOfButtons(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "确定");
    // The settings object is shared by the whole process, so the value is put back for the tests
    // that follow.
    core::Settings::instance().set("ui.open_in_available", "1");
}

TEST_F(Conversation, ARelayedTaskOpensByPathEvenWithoutAFile) {
    // The file is not created on disk. The row of a type 6 task in state 1 still takes the tap and
    // records its path, and the sheet appears although open-in was not switched off here.
    seedTask(peerId, 6, {{"far.doc", 1, 1, 1, 0, home.path() + "/far.doc"}});
    open();
    tapView(screen->tableView->cellForRow({0, 0}));
    advance(0.5);
    EXPECT_EQ(screen->selectedFilePath, home.path() + "/far.doc");
    EXPECT_GE(countShown(FileConsumer::kNoApplicationTitle), 1u);
}

TEST_F(Conversation, AMissingSharedFileFromAnotherHostIsNotFetched) {
    auto f = FileSeed{"shared.txt", 4, 2, 0, 0, home.path() + "/shared.txt"};
    // The type decides what a tap does: this row is in state 2 like the failed receive in the test
    // above, but as a share of type 4 it leads to an attempt to fetch the file.
    const std::string id = seedTask(peerId, 4, {f});
    // The seed sets no URL, so the stored row is read back, given one and written again under its
    // file name and task id.
    if (auto rows = FileInfoTable::selectItemWhereTaskId(id); rows && !rows->empty()) {
        auto r = (*rows)[0];
        r->mUrl = "http://203.0.113.9/shared.txt";
        FileInfoTable::updateItemWhereNameAndTaskID(r->mName, id, *r);
    }
    open();
    tapView(screen->tableView->cellForRow({0, 0}));
    advance(0.2);
    // No download view appears and the failure text is there after 0.2 s, so the fetch is turned
    // down at once instead of waiting for a connection to fail.
    EXPECT_TRUE(showing("DownloadView").empty());
    EXPECT_EQ(countText("下载失败,请重试"), 1u);
}

TEST_F(Conversation, ADeviceThatLeftKeepsItsConversation) {
    seedTask(peerId, 1, {{"a.txt", 1, 1, 1}});
    LwSpider::defaultSpider().onMeetDevice(peer(peerId, "Bob's phone"));
    advance(0.1);
    open();
    // While the peer is on the LAN, the lookup returns the engine's own object for that id, which
    // is a different object from the one the screen was opened with.
    EXPECT_EQ(screen->getRealDeviceWithPeerId(screen->mTargetDevice)->getPeerId(), peerId);
    EXPECT_NE(screen->getRealDeviceWithPeerId(screen->mTargetDevice), screen->mTargetDevice);
    LwSpider::defaultSpider().onMissDevice(peer(peerId, ""));
    // Long enough for one timed refresh after the peer left. The lookup then falls back to the
    // screen's own device, and the stored row is still listed.
    advance(2.1);
    EXPECT_EQ(screen->getRealDeviceWithPeerId(screen->mTargetDevice), screen->mTargetDevice);
    EXPECT_EQ(rows(), 1);
}

TEST_F(Conversation, SendingADictionaryActsOnEachList) {
    const std::string a = home.path() + "/a.txt", b = home.path() + "/b.txt";
    core::files::writeFile(a, "a", 1);
    core::files::writeFile(b, "b", 1);
    open();
    // Each of the three lists takes its own road and is stored under its own type: local files as
    // 1, box files as 3 and local box files as 5.
    auto request = std::make_shared<SendFilesDictionary>();
    request->localFileList = {a, b};
    request->boxFileList = {LwShakeFile::initWithFileName("c.jpg", 10, "http://127.0.0.1:1/c.jpg")};
    request->localBoxList = {a};
    screen->sendFileWithDictionary(request);
    advance(0.1);
    auto tasks = LwSpider::defaultSpider().getTaskListForDevice(peer(peerId, ""));
    // Sums the files by task type. A type without any task reads as 0 through the map, so a list
    // that was ignored fails its check below.
    std::map<int, size_t> filesByType;
    for (const auto& t : tasks) filesByType[t->mType] += t->mFileInfoList.size();
    EXPECT_EQ(filesByType[1], 2u);  // one offer of two files
    EXPECT_EQ(filesByType[3], 1u);
    EXPECT_EQ(filesByType[5], 1u);  // recorded as sent through the relay
    EXPECT_TRUE(screen->isRefreshing());
}

TEST_F(Conversation, BackReturnsToTheSendPickerWhenOneIsOnTheStack) {
    auto picker = TransferSendListDevViewPlugController::init();
    // The stack is picker, another screen, conversation. Going back by one step would end on the
    // screen in between, so the check tells a return to the picker from a plain pop.
    push(picker);
    push(std::make_shared<TwoLayerViewController>());
    open();
    tapView(screen->backBtn);
    advance(0.5);
    EXPECT_EQ(nav()->topViewController(), picker);
}

}  // namespace

namespace {

// Records the share reports (u5 2, u6 0; the task-end reports carry u6 4) among the GETs it gets (a statistics host on loopback).
struct Recorder {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // The handler runs on the server's threads while the test reads from its own, so each access
    // to the targets takes this lock.
    std::mutex mutex;
    std::vector<std::string> targets;
    Recorder() {
        server.Get(".*", [this](const httplib::Request& r, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            targets.push_back(r.target);
            res.set_content("ok", "text/plain");
        });
        // Binding comes before the thread starts, so the port is known as soon as the constructor
        // returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~Recorder() {
        // The listening call returns after the stop, which lets the join finish. The thread must
        // be joined before its member is destroyed, or the process would be terminated.
        server.stop();
        thread.join();
    }
    // Returns copies made under the lock, so the caller can go on reading while more requests
    // arrive.
    std::vector<std::string> fileReports() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const auto& t : targets)
            if (t.find("u=vexmor_base_action_25_v") != std::string::npos && t.find("&u5=2&u6=0&") != std::string::npos) out.push_back(t);
        return out;
    }
};

TEST_F(Conversation, SharedFilesAreReportedOncePerItemWithAPathOnWifiOnly) {
    Recorder stats;
    core::Settings::instance().set("stats.host", "http://127.0.0.1:" + std::to_string(stats.port));
    open();
    // Builds a shared file whose name is the last part of its path. An empty path makes the item
    // that must not be reported.
    auto item = [](const std::string& path) {
        auto f = LwShakeFile::initWithFileName(core::files::lastPathComponent(path), 42, "http://127.0.0.1:1/f");
        f->mFilePath = path;
        return f;
    };
    // With net status 2 the send goes ahead without a report. The loop is run for a while before
    // the check, so that an unwanted report would have time to arrive.
    app->setCurNetStatus(2);
    screen->sendFileWithBoxFileList({item("/box/a.jpg")});
    core::RunLoop::main().runFor(core::seconds(0.3));
    EXPECT_TRUE(stats.fileReports().empty());
    app->setCurNetStatus(1);
    screen->sendFileWithBoxFileList({item("/box/a.jpg"), item(""), item("/box/b.mp4")});
    // Waits for the two expected reports, at most 10 s, and then a little longer so that a third
    // one, for the item without a path, would be caught by the count.
    core::RunLoop::main().runUntil([&] { return stats.fileReports().size() >= 2; }, core::seconds(10));
    core::RunLoop::main().runFor(core::seconds(0.2));
    const auto reports = stats.fileReports();
    ASSERT_EQ(reports.size(), 2u);
    // The reports may arrive in either order, so the two file extensions are looked for in the
    // joined text. The parts common to both are checked on the first alone, among them the peer's
    // id at the start of u10.
    std::string both = reports[0] + reports[1];
    EXPECT_NE(both.find("u7=jpg"), std::string::npos) << both;
    EXPECT_NE(both.find("u7=mp4"), std::string::npos) << both;
    EXPECT_NE(reports[0].find("u5=2"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("u11=3"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("u10=aabbccddeeff_"), std::string::npos) << reports[0];
    core::Settings::instance().set("stats.host", "");
}

// The web server of the peer that shared files with this phone: it serves each name it is asked
// for with a text of its own.
struct PeerShare {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    PeerShare() {
        // The reply contains the requested name taken from the path, so the saved text shows which
        // file was really served.
        server.Get("/(.+)", [](const httplib::Request& r, httplib::Response& res) {
            res.set_content("shared by the peer: " + std::string(r.matches[1]), "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~PeerShare() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
};

// A missing shared file comes down into its row's own place among the received files, with
// nobody logged in: a peer's share (type 4) from that peer's own address, a cloud file this
// phone shared (type 3) from the configured cloud host. A cloud file named at any other host is
// not fetched.
TEST_F(Conversation, AMissingSharedFileComesDownIntoItsPlaceWithoutALogin) {
    PeerShare peerServer;
    cloudsvc::CloudService::Options options;
    options.dataDir = home.path() + "/service";
    options.port = 0;
    cloudsvc::CloudService svc(options);
    ASSERT_TRUE(svc.start());
    // Makes the local service the configured cloud host. This can be set only after the start,
    // when the service's base URL is known.
    core::Settings::instance().set("cloud.portal_host", svc.baseUrl());
    auto account = svc.accounts().createAccount("carol", 3, "Carol", "00000000000000000000000000000000");
    ASSERT_TRUE(account);
    auto disk = svc.component<cloudsvc::DiskStore>(
        "disk", [&] { return std::make_shared<cloudsvc::DiskStore>(svc.dataDir() + "/disk"); });
    const std::string report = "the report, kept in the cloud";
    // The upload takes two steps: the file is announced with its content id and size, and the
    // grant returned names the transaction and node under which the body is then received.
    auto grant = disk->addFile(account->userId, "/docs/report.txt", kv_common::getCidByNSData(core::Bytes(report.begin(), report.end())),
                               "", report.size(), true);
    ASSERT_EQ(grant.status, 0);
    ASSERT_EQ(disk->receiveBody(account->userId, grant.transactionId, grant.nodeId, report.size(),
                                [&](const std::function<bool(const char*, size_t)>& sink) {
                                    return sink(report.data(), report.size());
                                }),
              200);
    const std::string cloudUrl = svc.baseUrl() + "/disk/file/" + disk->stat(account->userId, "/docs/report.txt")->nodeId;

    LwFileManager files;
    const std::string peersFile = files.getSpiderFilePath("note.txt", LwFileManager::categoryOfFile("note.txt"));
    const std::string ourFile = files.getSpiderFilePath("docs/report.txt", LwFileManager::categoryOfFile("report.txt"));
    const std::string strayFile = files.getSpiderFilePath("stray.txt", LwFileManager::categoryOfFile("stray.txt"));
    // Seeds a row that counts as finished, 30 of 30 bytes, while its file is missing. The size
    // matches neither text, 28 bytes from the peer and 29 from the cloud, and the downloads must
    // complete all the same.
    auto seedShare = [&](int32_t type, const std::string& name, const std::string& path, const std::string& url) {
        const std::string id = seedTask(peerId, type, {FileSeed{name, 30, 1, 30, 0, path}});
        auto rows = FileInfoTable::selectItemWhereTaskId(id);
        // A failed assertion in here leaves the lambda, not the test, so the later steps would
        // still run.
        ASSERT_TRUE(rows && !rows->empty());
        auto r = (*rows)[0];
        r->mUrl = url;
        FileInfoTable::updateItemWhereNameAndTaskID(r->mName, id, *r);
    };
    seedShare(4, "note.txt", peersFile, peerServer.url("note.txt"));
    seedShare(3, "report.txt", ourFile, cloudUrl);
    // The address is that of the running peer server, which would answer for this name. The
    // refusal therefore comes from the host check for type 3 and not from a server that cannot be
    // reached.
    seedShare(3, "stray.txt", strayFile, peerServer.url("stray.txt"));
    ASSERT_FALSE(CKSystem::isLoged());
    open();
    // Finds the row by file name, so the test does not depend on the order of the three tasks, and
    // selects it through the table's delegate call.
    auto tapFile = [&](const std::string& name) {
        settle();
        for (int sct = 0; sct < screen->tableView->numberOfSections(); ++sct) {
            for (int row = 0; row < screen->tableView->numberOfRows(sct); ++row) {
                auto cell = std::dynamic_pointer_cast<TransferInteractionCell>(screen->tableView->cellForRow({sct, row}));
                if (cell && cell->mFile && cell->mFile->file && cell->mFile->file->mName == name) {
                    screen->didSelectRow(*screen->tableView, {sct, row});
                    return;
                }
            }
        }
        ADD_FAILURE() << "no row for " << name;
    };

    tapFile("note.txt");
    EXPECT_FALSE(showing("DownloadView").empty());
    // The download runs over a real connection, so its end is awaited by the file's appearance,
    // for at most 10 s, rather than by advancing the clock.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return core::files::exists(peersFile); }, core::seconds(10)));
    EXPECT_EQ(core::files::readText(peersFile), std::optional<std::string>("shared by the peer: note.txt"));
    advance(0.5);
    EXPECT_TRUE(showing("DownloadView").empty());

    tapFile("report.txt");
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return core::files::exists(ourFile); }, core::seconds(10)));
    EXPECT_EQ(core::files::readText(ourFile), std::optional<std::string>(report));
    advance(0.5);

    // Named at a host that is not a configured cloud host: not fetched, the user is told.
    tapFile("stray.txt");
    advance(0.2);
    EXPECT_TRUE(showing("DownloadView").empty());
    EXPECT_FALSE(core::files::exists(strayFile));
    EXPECT_GE(countText("下载失败,请重试"), 1u);
    svc.stop();
}

}  // namespace
