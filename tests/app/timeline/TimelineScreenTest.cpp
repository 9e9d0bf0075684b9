// The home timeline against the reference cloud service and the real transfer database: one
// order of cloud batches and LAN tasks, logging out, paging by 50, picture sizes, row heights at
// the tall-picture threshold, the plain card of a batch without its first file, and PNG
// snapshots of every row kind.
#include "TimelineFixture.h"

#include <algorithm>

#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"
#include "app/timeline/MemoCell.h"
#include "app/timeline/RecordCell.h"
#include "app/timeline/RegularFileCell.h"
#include "app/timeline/SingleImageCell.h"
#include "app/timeline/SpiderRegularFileCell.h"
#include "app/timeline/SpiderSingleImageCell.h"
#include "app/timeline/SpiderUploadFileCell.h"
#include "app/timeline/UploadFileCell.h"
#include "app/timeline/WebFavoCell.h"

namespace {

using kvtest::TimelineFixture;
using Timeline = TimelineFixture;

// These tests load the timeline from seeded batches and stored LAN tasks and check what the table
// makes of them: order, row count, cell class, height and the layout inside a card. Each seeds its
// data with chosen times, starts the page, lets it load by a login or a refresh, and waits before
// reading, because rows exist only after a layout pass. The table holds one row more than the
// entries, and showing that last row is what asks for the next page. Delays set on the service let
// a test act while a page is still on its way.
TEST_F(Timeline, CloudBatchesAndLanTasksShowInOneOrderNewestFirst) {
    seedBatches({batch("M5", "memo", 5000, {{"memo_content", "five"}}),
                 batch("A3", "audio", 3000, {{"path", "/录音/Record_3.aac"}}),
                 batch("W1", "webfavo", 1000, {{"title", "t"}, {"url", "example.org/page"}})});
    start();
    seedTask("PEER1", 2, {{"four.txt", ""}}, 4000);
    seedTask("PEER1", 1, {{"three.txt", ""}}, 3000);
    seedTask("PEER1", 2, {{"two.txt", ""}}, 2000);
    logInAndLoad();
    // Batch times and task seconds are compared as they are; at one time the batch comes first.
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"M5", "lan:four.txt", "A3", "lan:three.txt", "lan:two.txt", "W1"}));
    // Six entries and the closing load-more row make 7.
    EXPECT_EQ(tl->numberOfRows(*tl->mTableView, 0), 7);
    EXPECT_EQ(tl->titleLayerTitleLabel->text(), "QuorelKalverno");
    EXPECT_TRUE(std::dynamic_pointer_cast<MemoCell>(rowCell("M5")));
    EXPECT_TRUE(std::dynamic_pointer_cast<SpiderRegularFileCell>(rowCell("lan:four.txt")));
    EXPECT_TRUE(std::dynamic_pointer_cast<RecordCell>(rowCell("A3")));
    EXPECT_TRUE(std::dynamic_pointer_cast<WebFavoCell>(rowCell("W1")));
    // The height follows the kind of row; the audio row and the plain LAN file both come to 82.
    EXPECT_DOUBLE_EQ(rowHeight("M5"), 158);
    EXPECT_DOUBLE_EQ(rowHeight("A3"), 82);
    EXPECT_DOUBLE_EQ(rowHeight("W1"), 280);
    EXPECT_DOUBLE_EQ(rowHeight("lan:two.txt"), 82);

    // A refresh reads a task stored since, and it takes its place.
    seedTask("PEER1", 2, {{"six.txt", ""}}, 6000);
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    waitIdle();
    EXPECT_EQ(shownIds().front(), "lan:six.txt");
    EXPECT_EQ(shownIds().size(), 7u);
}

TEST_F(Timeline, LoggingOutKeepsTheLanRowsAndDropsTheCloudRows) {
    seedBatches({batch("M1", "memo", 1000, {{"memo_content", "hello"}}), batch("M2", "memo", 3000)});
    start();
    seedTask("PEER1", 2, {{"a.txt", ""}}, 2000);
    logInAndLoad();
    ASSERT_EQ(shownIds(), (std::vector<std::string>{"M2", "lan:a.txt", "M1"}));

    core::NotificationCenter::defaultCenter().post("USER_LOGOUT_NOTIFICATION");
    settle();
    EXPECT_EQ(shownIds(), std::vector<std::string>{"lan:a.txt"});
    EXPECT_EQ(tl->titleLayerTitleLabel->text(), "未登录");
    // The one LAN row that is left and the closing row behind it, which is fetched next at index
    // 1.
    EXPECT_EQ(tl->numberOfRows(*tl->mTableView, 0), 2);
    auto more = std::dynamic_pointer_cast<NetBoxFileListTableViewMoreInfoCell>(cellAt(1));
    ASSERT_TRUE(more);
    // Logged out, no further page can come, so the closing row says that there is no more.
    EXPECT_EQ(more->mLabel->text(), NetBoxFileListTableViewMoreInfoCell::kNoMoreText);
}

TEST_F(Timeline, TheReloginAfterAnExpiredSessionShowsTheLoginAgain) {
    seedBatches({batch("M1", "memo", 1000, {{"memo_content", "hello"}})});
    start();
    logInAndLoad();
    ASSERT_EQ(shownIds(), std::vector<std::string>{"M1"});
    // The service refused the session: the root container ends it and asks for a login.
    core::NotificationCenter::defaultCenter().post("app_session_expire");
    settle();
    EXPECT_EQ(tl->titleLayerTitleLabel->text(), "未登录");
    // No LAN task was stored here, so without the cloud rows the list has nothing left.
    EXPECT_TRUE(shownIds().empty());
    // Removes the alerts left by the expired session, so that none stays over the page during the
    // new login.
    KVAlertView::hideAll();
    // The login it asked for ends with the re-login message, not the plain one.
    logIn();
    core::NotificationCenter::defaultCenter().post(kSessionExpireReloginSucceedMessage);
    waitIdle();
    EXPECT_EQ(tl->titleLayerTitleLabel->text(), "QuorelKalverno");
    // The rows were dropped with the session, so the re-login message has to start a fresh load
    // for M1 to come back.
    EXPECT_EQ(shownIds(), std::vector<std::string>{"M1"});
}

TEST_F(Timeline, APageThatArrivesAfterTheLogoutIsDropped) {
    seedBatches({batch("M1", "memo", 1000)});
    start();
    // Only the login itself: logInAndLoad would wait for the page, and this test must log out
    // while that page is still on its way.
    logIn();
    cloudsvc::Fault slow;
    slow.match = "list_batch_req";
    slow.delayMs = 300;
    slow.times = 1;
    service->addFault(slow);
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    // Makes sure that the request is out; otherwise the logout below would have no page to drop.
    ASSERT_TRUE(tl->isGettingData());
    CKSystem::setUser(nullptr);
    core::NotificationCenter::defaultCenter().post("USER_LOGOUT_NOTIFICATION");
    // The loading state ends with the logout at once, not when the late answer arrives.
    EXPECT_FALSE(tl->isGettingData());
    // Runs for 0.6 seconds, twice the delay of 0.3, so the held answer arrives within it. waitIdle
    // would not do, as the page no longer counts as loading and it would return at once.
    core::RunLoop::main().runFor(core::seconds(0.6));
    settle();
    EXPECT_TRUE(shownIds().empty());
    // Logged out with no task: the three guide rows.
    EXPECT_EQ(tl->numberOfRows(*tl->mTableView, 0), 3);
    // Index 2 is the last of the three guide rows.
    EXPECT_DOUBLE_EQ(tl->heightForRow(*tl->mTableView, ui::IndexPath{0, 2}), 243);
}

TEST_F(Timeline, PagesOfFiftyEndAtTheFirstEmptyPage) {
    std::vector<nlohmann::json> batches;
    // Falling times keep M0 newest, so the pages follow the order of the numbers.
    for (int i = 0; i < 120; ++i) batches.push_back(batch("M" + std::to_string(i), "memo", 10000 - i));
    seedBatches(batches);
    start();
    logInAndLoad();
    EXPECT_EQ(tl->mSortedArray.size(), 50u);
    EXPECT_EQ(commands("list_batch_req", 1).size(), 1u);
    // Each time the load-more row shows, the next page is asked, until a page has no batch.
    for (int i = 0; i < 6 && !tl->mDataOver; ++i) {
        // The index equals the number of entries, so it names the row behind the last one.
        // Scrolling there shows the load-more row, and that asks for the page.
        cellAt(int(tl->mSortedArray.size()));
        waitIdle();
    }
    EXPECT_TRUE(tl->mDataOver);
    EXPECT_EQ(tl->mSortedArray.size(), 120u);
    const auto pages = commands("list_batch_req", 4);
    // The short page of 20 does not end the paging; the fourth request, at offset 150, finds the
    // empty page that does.
    ASSERT_EQ(pages.size(), 4u);
    // The service notes a request once its answer is out, from the thread that answered it, so
    // two answers close together can be noted in either order: each page is asked once.
    for (const char* offset : {"offset=\"0\"", "offset=\"50\"", "offset=\"100\"", "offset=\"150\""}) {
        EXPECT_EQ(std::count_if(pages.begin(), pages.end(),
                                [&](const std::string& p) { return p.find(offset) != std::string::npos; }),
                  1)
            << offset;
    }
    for (const auto& p : pages) EXPECT_NE(p.find("max=\"50\""), std::string::npos);
    EXPECT_EQ(tl->mMoreInfoCell->mLabel->text(), NetBoxFileListTableViewMoreInfoCell::kNoMoreText);
    // Shows the closing row once more after the end. The number of requests must stay at 4, as the
    // finished state stops further pages.
    cellAt(int(tl->mSortedArray.size()));
    waitIdle();
    EXPECT_EQ(commands("list_batch_req").size(), 4u);
}

TEST_F(Timeline, PictureSizesAreAskedOnlyForPageWithPictures) {
    putFile("/docs/a.txt", "text");
    seedBatches({batch("N1", "netdisk", 2000, {}, {"/docs/a.txt"}), batch("M1", "memo", 1000)});
    start();
    logInAndLoad();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"N1", "M1"}));
    // A text file and a memo have no picture to measure, so the load must do without this command.
    EXPECT_TRUE(commands("image_info_req").empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<RegularFileCell>(rowCell("N1")));
    EXPECT_DOUBLE_EQ(rowHeight("N1"), 75);

    putFile("/手机相册/p.png", png(300, 200));
    seedBatches({batch("N2", "netdisk", 3000, {}, {"/手机相册/p.png"})});
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    waitIdle();
    const auto asked = commands("image_info_req", 1);
    // The refreshed page holds one picture and causes one request, which names the kind of file by
    // its suffix.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("name_suffix=\"png\""), std::string::npos);
    // 300 x 200 fitted to 274: 182.67, the tall layout.
    EXPECT_NEAR(rowHeight("N2"), 200.0 * 274 / 300 + 56, 1e-3);
}

TEST_F(Timeline, SinglePictureRowsTurnTallAt181) {
    // At a width of 274 the picture is not scaled, so the file's own height decides: 180 is just
    // below the threshold and 181 is on it.
    putFile("/手机相册/h180.png", png(274, 180));
    putFile("/手机相册/h181.png", png(274, 181));
    // The cards for several files are given pictures 276 wide; the first one, 181 high, is the one
    // the card shows.
    putFile("/手机相册/m1.png", png(276, 181));
    putFile("/手机相册/m2.png", png(276, 10));
    seedBatches({batch("S180", "netdisk", 4000, {}, {"/手机相册/h180.png"}),
                 batch("S181", "netdisk", 3000, {}, {"/手机相册/h181.png"}),
                 batch("MULTI", "netdisk", 2000, {}, {"/手机相册/m1.png", "/手机相册/m2.png"})});
    start();
    const std::string local = writeLocal("l181.png", png(548, 362));  // 181 at width 274
    seedTask("PEER1", 2, {{"l181.png", local}}, 1000);
    const std::string multiA = writeLocal("la.png", png(276, 181));
    // One file listed twice is enough to make a task of two files, which takes the multi-file card
    // and not the single picture.
    seedTask("PEER1", 2, {{"la.png", multiA}, {"la.png", multiA}}, 500);
    logInAndLoad();
    ASSERT_EQ(shownIds().size(), 5u);

    // Crossing the threshold makes the row lower, not higher: 252 at 180, but 181 + 56 = 237 at
    // 181.
    EXPECT_DOUBLE_EQ(rowHeight("S180"), 252);
    EXPECT_DOUBLE_EQ(rowHeight("S181"), 237);
    EXPECT_DOUBLE_EQ(rowHeight("lan:l181.png"), 237);
    EXPECT_DOUBLE_EQ(rowHeight("MULTI"), 258);
    EXPECT_DOUBLE_EQ(rowHeight("lan:la.png"), 258);

    auto low = std::dynamic_pointer_cast<SingleImageCell>(rowCell("S180"));
    ASSERT_TRUE(low);
    // The card is 17 higher than its picture in both layouts: 187 + 17 = 204 here and 181 + 17 =
    // 198 in the tall one. The label begins where the picture ends, at 187 and at 181.
    EXPECT_DOUBLE_EQ(low->mBackgroudView->frame().size.height, 204);
    EXPECT_DOUBLE_EQ(low->mFileImageView->frame().size.height, 187);
    EXPECT_DOUBLE_EQ(low->mTypeLabel->frame().origin.y, 187);
    EXPECT_EQ(low->mTypeLabel->text(), "h180.png");
    auto tall = std::dynamic_pointer_cast<SingleImageCell>(rowCell("S181"));
    ASSERT_TRUE(tall);
    EXPECT_DOUBLE_EQ(tall->mBackgroudView->frame().size.height, 198);
    EXPECT_DOUBLE_EQ(tall->mFileImageView->frame().size.height, 181);
    EXPECT_DOUBLE_EQ(tall->mTypeLabel->frame().origin.y, 181);
    auto lan = std::dynamic_pointer_cast<SpiderSingleImageCell>(rowCell("lan:l181.png"));
    ASSERT_TRUE(lan);
    // A LAN picture of 548 x 362, halved to 274 x 181, gets the same card height as the cloud
    // picture of 181.
    EXPECT_DOUBLE_EQ(lan->mBackgroudView->frame().size.height, 198);
    EXPECT_EQ(lan->mTypeLabel->text(), "l181.png");

    // Multi-file cards at 181: 7.5 (cloud) and 4.5 (LAN) between the caps, the picture at -91.5.
    auto multi = std::dynamic_pointer_cast<UploadFileCell>(rowCell("MULTI"));
    ASSERT_TRUE(multi);
    // Compared as floats, so a difference beyond single precision does not fail the check.
    EXPECT_FLOAT_EQ(float(multi->mBackgroudView->frame().size.height), 7.5f);
    EXPECT_DOUBLE_EQ(multi->mFileImageView->frame().origin.y, -91.5);
    EXPECT_DOUBLE_EQ(multi->mFileImageView->frame().size.height, 181);
    EXPECT_EQ(multi->mTypeLabel->text(), "2个文件");
    auto lanMulti = std::dynamic_pointer_cast<SpiderUploadFileCell>(rowCell("lan:la.png"));
    ASSERT_TRUE(lanMulti);
    EXPECT_FLOAT_EQ(float(lanMulti->mBackgroudView->frame().size.height), 4.5f);
    EXPECT_EQ(lanMulti->mTypeLabel->text(), "2个文件");
    // The video mark keeps its place; the selection mark is centred on the picture again.
    EXPECT_DOUBLE_EQ(lanMulti->mPlayTagView->frame().origin.y, 155);
    // The first file is a picture, so the video mark stays hidden although it has its position.
    EXPECT_TRUE(lanMulti->mPlayTagView->isHidden());
}

TEST_F(Timeline, ABatchWithoutItsFirstFileShowsAPlainCardThatOpensNothing) {
    seedBatches({batch("EMPTY", "netdisk", 1000)});
    start();
    logInAndLoad();
    auto cell = std::dynamic_pointer_cast<UploadFileCell>(rowCell("EMPTY"));
    ASSERT_TRUE(cell);
    // With no file to show, the batch still gets the multi-file card and counts 0 files.
    EXPECT_EQ(cell->mTypeLabel->text(), "0个文件");
    EXPECT_TRUE(cell->mPlayTagView->isHidden());
    EXPECT_DOUBLE_EQ(rowHeight("EMPTY"), 261.5);
    const size_t depth = nav()->viewControllers().size();
    int taps = 0;
    // The observer changes a local variable by reference, so it has to be removed before the test
    // ends; a later notification would write to a variable that is gone.
    auto id = core::NotificationCenter::defaultCenter().addObserver(kTimelineCellTapNotification,
                                                                     [&](const core::Notification&) { ++taps; });
    cell->onTap();
    core::NotificationCenter::defaultCenter().removeObserver(id);
    // The tap is still announced once, but the number of pages stays the same: a row without files
    // has nothing to open.
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(nav()->viewControllers().size(), depth);
}

TEST_F(Timeline, LanRowsShowTheDirectionBadgeOfTheOtherDevice) {
    // Even types give a "from" badge and odd ones a "to" badge. Types 5 and 6 show the netbox here
    // with products 24 and -1, while for types 1 to 4 the product picks the device. Products -1
    // and 27 have no badge there, and the name is empty.
    const struct {
        int32_t type;
        int32_t product;
        const char* badge;
    } cases[] = {
        {6, -1, "transfer_from_netbox.png"}, {5, 24, "transfer_to_netbox.png"}, {2, 24, "transfer_from_pc.png"},
        {1, 24, "transfer_to_pc.png"},       {2, 25, "transfer_from_iphone.png"}, {4, 26, "transfer_from_android.png"},
        {3, 26, "transfer_to_android.png"},  {1, 28, "transfer_to_netbox.png"}, {2, -1, ""}, {1, 27, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeLineViewCell::badgeImageFor(c.type, c.product), c.badge) << c.type << " " << c.product;

    start();
    // Only PCPEER is stored as a known device, with product 24; with type 2 that leads to the
    // badge for receiving from a PC. NOBODY has no record, so its row ends up without a badge
    // image.
    storePeer("PCPEER", 24);
    seedTask("PCPEER", 2, {{"from-pc.txt", ""}}, 2000);
    seedTask("NOBODY", 2, {{"unknown.txt", ""}}, 1000);
    core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
    settle();
    auto pc = rowCell("lan:from-pc.txt");
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->mTransferTagView->image(), gfx::Picture::named("transfer_from_pc.png"));
    EXPECT_EQ(pc->mPhotoView->image(), gfx::Picture::named("default_user_patrait.png"));
    auto unknown = rowCell("lan:unknown.txt");
    ASSERT_TRUE(unknown);
    // The row of an unknown device is still shown; only the badge is left out.
    EXPECT_EQ(unknown->mTransferTagView->image(), nullptr);
}

TEST_F(Timeline, SnapshotsOfEveryRowKind) {
    putFile("/手机相册/one.png", png(600, 400));
    putFile("/docs/report.pdf", "pdf");
    putFile("/手机相册/x.png", png(100, 100));
    putFile("/手机相册/y.png", png(100, 100));
    seedBatches({batch("M", "memo", 9000, {{"memo_content", "今天的备忘：买牛奶，给小王回电话。"}}),
                 batch("A", "audio", 8000, {{"path", "/录音/Record_20130405101112.aac"}}),
                 batch("W", "webfavo", 7000, {{"title", "一个网页"}, {"url", "https://example.org/a"}}),
                 batch("S", "netdisk", 6000, {}, {"/手机相册/one.png"}),
                 batch("R", "netdisk", 5000, {}, {"/docs/report.pdf"}),
                 batch("MULTI", "netdisk", 4000, {}, {"/手机相册/x.png", "/手机相册/y.png"})});
    start();
    const std::string pic = writeLocal("lan.png", png(400, 300));
    storePeer("PHONE", 25);
    seedTask("PHONE", 2, {{"lan.png", pic}}, 3000);
    seedTask("PHONE", 1, {{"notes.txt", ""}}, 2000);
    seedTask("PHONE", 2, {{"lan.png", pic}, {"b.txt", ""}, {"c.txt", ""}}, 1000);
    // The tasks are stored, but no refresh or login has followed, so this picture shows the page
    // as start() left it.
    EXPECT_GT(snapshot("timeline_guide_rows"), 8);
    logInAndLoad();
    // Six batches and three LAN tasks.
    ASSERT_EQ(shownIds().size(), 9u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SingleImageCell>(rowCell("S")));
    EXPECT_TRUE(std::dynamic_pointer_cast<RegularFileCell>(rowCell("R")));
    EXPECT_TRUE(std::dynamic_pointer_cast<UploadFileCell>(rowCell("MULTI")));
    // Two tasks begin with lan.png and so share this id. rowOf takes the first match, which is the
    // newer one with time 3000 and a single picture.
    EXPECT_TRUE(std::dynamic_pointer_cast<SpiderSingleImageCell>(rowCell("lan:lan.png")));
    // Walk down the list, a snapshot per screen.
    auto& tv = *tl->mTableView;
    int shot = 0;
    // Moves down in steps of 380 and reads the content height anew in each pass. Every stop is
    // laid out before its snapshot, since the table makes its rows only then.
    for (double y = 0; y < tv.contentSize().height; y += 380) {
        tv.setContentOffset(ui::Point{0, y});
        settle();
        EXPECT_GT(snapshot("timeline_rows_" + std::to_string(shot++)), 8);
    }
    // Back to the top first, so that the edit-mode picture shows the newest rows and not the end
    // of the list.
    tv.setContentOffset(ui::Point{0, 0});
    tl->onDeleteMenuBtnClick();
    settle();
    EXPECT_GT(snapshot("timeline_edit_mode"), 8);
}

}  // namespace
