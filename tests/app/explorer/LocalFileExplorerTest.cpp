// The explorer of the phone's own files over real received files, the real transfer database and
// a real local copy of the cloud: what each tab lists and in which order, the delete road (files
// and engine records go, a file that cannot go stays with an alert), the send road, the modes,
// the picture grid's geometry and thumbnails, taps that open files. Snapshots of every tab.
#include <gtest/gtest.h>

#include "app/base/CKSystem.h"
#include "app/base/DottedLine.h"
#include "app/transfer/TransferFixture.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "app/viewers/LocalFileNameOrder.h"
#include "app/viewers/LocalFileShadowCell.h"
#include "app/viewers/LocalFileTableViewCell.h"
#include "app/viewers/LocalFileTableViewController.h"
#include "app/viewers/LocalFileViewExplorer.h"
#include "app/viewers/LocalPictureCell.h"
#include "app/viewers/LocalPictureViewController.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/CkUserRecords.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/graphics/Image.h"
#include "platform/host/ViewQuery.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"

#include <filesystem>
#include <map>

namespace {

using Page = LocalFileBaseViewController;

// Received-file categories of the LAN engine's folders.
constexpr int32_t kMusic = 0, kVideo = 1, kPicture = 2, kDocument = 3, kOther = 4;

// Fills the pixels from their index alone, so two calls with one size start from the same picture.
// The casts wrap at 256: pixel 40 gets 280 - 256 = 24 in its first byte and 255 - 40 = 215 in its
// third. The fourth byte is full in each pixel, which leaves no transparency for the encoder to
// deal with.
core::Bytes jpegBytes(int w, int h) {
    gfx::Image image(w, h);
    for (int i = 0; i < w * h; ++i) {
        image.rgba()[size_t(i) * 4] = uint8_t(i * 7);
        image.rgba()[size_t(i) * 4 + 1] = 120;
        image.rgba()[size_t(i) * 4 + 2] = uint8_t(255 - i);
        image.rgba()[size_t(i) * 4 + 3] = 255;
    }
    return *image.encodeJpeg(0.9);
}

// Tests put their files and records in place first and then call open(), since a page shows what
// was on the disk when it last listed. A file added later needs another entry into a tab, or a
// notification, before it appears. The explorer pointer stays empty until open() has run.
struct Explorer : kvtest::TransferFixture {
    std::shared_ptr<LocalFileViewExplorer> explorer;

    // A file received from a peer: in its category's folder and, unless bare, with a database row.
    std::string received(int32_t category, const std::string& name, const core::Bytes& body, bool withRecord = true) {
        // The name is appended with no separator, so the category path has to end in a slash.
        const std::string path = LwFileManager().getSpiderHomePathForType(category) + name;
        core::files::createDirectory(core::files::deletingLastPathComponent(path));
        EXPECT_TRUE(core::files::writeFile(path, body.data(), body.size()));
        // A bare file exists on the disk alone. When a list shows it, the page must have found it
        // by reading the folder, as no database row names it.
        if (withRecord) record(name, path);
        return path;
    }
    // The default text is 10 bytes long, which is where the size label "10B" in the tab test comes
    // from. Passing core::Bytes{} chooses the other overload and makes an empty file.
    std::string received(int32_t category, const std::string& name, const std::string& text = "some bytes",
                         bool withRecord = true) {
        return received(category, name, core::Bytes(text.begin(), text.end()), withRecord);
    }
    // Writes the database row and leaves the disk alone, so the path may name a missing file or
    // one outside the received folders. Tests use it for both. All these rows belong to one fixed
    // peer.
    void record(const std::string& name, const std::string& path) {
        seedTask("aabbccddeeff", 2, {{name, 10, 1, 10, 0, path}});
    }
    // Matches the whole path, so a file of the same name in another folder is not counted. A null
    // result from the table counts as 0 rows.
    size_t rowsFor(const std::string& path) {
        auto rows = FileInfoTable::selectItem({"mLocalPath = ?", {path}});
        return rows ? rows->size() : 0;
    }
    // A file of the user's local copy of the cloud.
    std::string cloudCopy(const std::string& cloudPath, const core::Bytes& body) {
        // The user is made on the first call and reused by later ones. The id has to stay "u1",
        // because the path below is built for that id and the pages look up the cloud copy through
        // the current user.
        if (!CKSystem::getUser()) {
            auto user = std::make_shared<cloud::User>();
            user->mUserId = "u1";
            CKSystem::setUser(user);
        }
        const auto path = cloud::CkFileManager::manager()->getUserFilePath("u1", cloudPath);
        EXPECT_TRUE(path);
        core::files::createDirectory(core::files::deletingLastPathComponent(*path));
        EXPECT_TRUE(core::files::writeFile(*path, body.data(), body.size()));
        return *path;
    }

    // Builds the explorer through the hook and not by its class, so the test also covers the
    // hook's registration. The argument is the height kept free at the bottom: 0 here, as no tab
    // bar lies under the page. The wait comes after the push so that the caller meets a finished
    // first listing.
    void open() {
        auto made = TransferHooks::shared().makeLocalFileExplorer;
        ASSERT_TRUE(made);
        explorer = std::dynamic_pointer_cast<LocalFileViewExplorer>(made(0));
        ASSERT_TRUE(explorer);
        push(explorer);
        waitForListings();
    }
    // Listings run on a worker and hand their result to the main loop, so the loop has to turn
    // here; a plain sleep would not deliver anything. Pages not yet made are skipped. After 10
    // seconds the assertion fails, which leaves this helper but not the test that called it.
    void waitForListings() {
        ASSERT_TRUE(core::RunLoop::main().runUntil([&] {
            for (auto& p : explorer->pages()) {
                if (p && p->threadRunning) return false;
            }
            return true;
        }, core::seconds(10)));
        settle();
    }
    // A tap on another tab starts a new listing. Without the wait the arrays would still hold what
    // the page had before.
    void tab(const std::shared_ptr<ui::Button>& button) {
        tapView(button);
        waitForListings();
    }
    // Keeps the page's order and drops the folders, so expectations need not know the home path of
    // the run. Where the folder matters, tests compare localFileItemArray itself.
    static std::vector<std::string> names(const Page& page) {
        std::vector<std::string> out;
        for (const auto& p : page.localFileItemArray) out.push_back(core::files::lastPathComponent(p));
        return out;
    }
    // Settles first so that the table has laid its rows out. The cast gives null for a row of
    // another kind, such as the shadow row at the end.
    std::shared_ptr<LocalFileTableViewCell> row(const LocalFileTableViewController& page, int r) {
        settle();
        return std::dynamic_pointer_cast<LocalFileTableViewCell>(page.tableView->cellForRow({0, r}));
    }
    // Taps whichever button carries the text, so it also serves to cancel. The second that follows
    // lets the alert close and its answer take effect before the next check.
    void confirmAlert(const std::string& button) {
        tapText(button);
        advance(1.0);
    }
};

// An ideograph yields the lower-case first letter of its reading; other characters yield 0 and
// stand for themselves in the key. Keys compare by character value, so 'A' (65) comes before the
// 'a' (97) of 阿, and that before 'b' (98). This is why the first case ends as A, 阿, b.
TEST(LocalFileNameOrder, IdeographsSortByTheirPinyinInitial) {
    EXPECT_EQ(LocalFileNameOrder::pinyinInitial(U'阿'), 'a');
    EXPECT_EQ(LocalFileNameOrder::pinyinInitial(U'中'), 'z');
    EXPECT_EQ(LocalFileNameOrder::pinyinInitial(U'文'), 'w');
    EXPECT_EQ(LocalFileNameOrder::pinyinInitial(U'A'), 0);
    EXPECT_EQ(LocalFileNameOrder::pinyinInitial(U'\u3400'), 0);  // outside the table's range
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{"/x/b.txt", "/y/A.txt", "/z/阿.txt"}, {"/y/A.txt", "/z/阿.txt", "/x/b.txt"}},
        // The name alone counts, not the folder; a prefix sorts first; no locale folds case.
        {{"/a/zz", "/b/Zz", "/c/z"}, {"/b/Zz", "/c/z", "/a/zz"}},
        // 中文 reads as "zw": after "zu", before "zx".
        {{"/d/zx.doc", "/d/中文.doc", "/d/zu.doc"}, {"/d/zu.doc", "/d/中文.doc", "/d/zx.doc"}},
        // Same initials: a fixed order by path, whatever the input order.
        {{"/d/2/阿", "/d/1/啊"}, {"/d/1/啊", "/d/2/阿"}},
        {{"/d/1/啊", "/d/2/阿"}, {"/d/1/啊", "/d/2/阿"}},
        {{}, {}},
    };
    // The sort works in place, so it gets a copy. The two cases with 阿 and 啊 have equal keys apart
    // from the path and feed both input orders, which shows that the tie is broken by the path and
    // not by the order of arrival.
    for (auto& c : cases) {
        auto v = c.in;
        LocalFileNameOrder::sort(v);
        EXPECT_EQ(v, c.out);
    }
    // The folder goes, 阿 becomes a, b stays, 中 becomes z and the extension is kept as it is:
    // "abz.txt".
    EXPECT_EQ(LocalFileNameOrder::sortKey("/q/阿b中.txt"), U"abz.txt");
}

// The seeded files differ in the reason for which they are listed or left out: with a record,
// bare, without content, a record without a file, a GIF, and copies from the cloud. A change in
// the listing rules should show in at least one tab.
TEST_F(Explorer, EachTabListsItsKindOfFile) {
    const std::string jpeg = received(kPicture, "photo.jpg", jpegBytes(40, 30));
    received(kPicture, "anim.gif", "GIF89a not really");
    // This file has a folder entry and a database row, so its absence from the lists below can
    // come from its size of 0 alone.
    received(kOther, "empty.bin", core::Bytes{});
    received(kDocument, "b.txt");
    received(kDocument, "A.txt");
    received(kDocument, "阿.txt", "bare, no record", false);
    received(kMusic, "song.mp3");
    received(kVideo, "clip.mp4");
    // A row whose file was not written. The lists must check the disk and not trust the database.
    record("gone.txt", LwFileManager().getSpiderHomePathForType(kDocument) + "gone.txt");
    const std::string cloudPic = cloudCopy("/相册/cloud.png", jpegBytes(8, 8));
    cloudCopy("/docs/readme.pdf", core::Bytes{'%', 'P'});

    open();
    EXPECT_EQ(explorer->titleLayerTitleLabel->text(), LocalFileViewExplorer::kTitle);
    // Only the all-files tab lists when the explorer opens.
    EXPECT_FALSE(explorer->_pictureViewController->isViewLoaded());
    EXPECT_TRUE(explorer->_allFileViewBtn->isSelected());
    // The order follows the sort keys: 阿.txt reads as "a.txt" and precedes "anim.gif" because '.'
    // (46) is less than 'n' (110). Received and cloud files are mixed by name here, unlike on the
    // picture tab. empty.bin and gone.txt are missing.
    EXPECT_EQ(names(*explorer->_allFileViewController),
              (std::vector<std::string>{"A.txt", "阿.txt", "anim.gif", "b.txt", "clip.mp4", "cloud.png", "photo.jpg",
                                        "readme.pdf", "song.mp3"}));
    EXPECT_GT(snapshot("explorer_all_files"), 8);

    tab(explorer->_pictureViewBtn);
    EXPECT_TRUE(explorer->_pictureViewBtn->isSelected());
    EXPECT_FALSE(explorer->_allFileViewBtn->isSelected());
    // Changing tabs takes the old page's view out of the hierarchy; it is not merely hidden.
    EXPECT_FALSE(explorer->_allFileViewController->view()->superview());
    // Cloud pictures first, then the received ones; never a GIF.
    EXPECT_EQ(explorer->_pictureViewController->localFileItemArray, (std::vector<std::string>{cloudPic, jpeg}));
    EXPECT_GT(snapshot("explorer_pictures"), 8);

    tab(explorer->_videoViewBtn);
    EXPECT_EQ(names(*explorer->_videoViewController), (std::vector<std::string>{"clip.mp4"}));
    EXPECT_GT(snapshot("explorer_videos"), 8);

    tab(explorer->_otherFileViewBtn);
    // Documents, music, other kinds and received GIFs; nothing empty or gone.
    EXPECT_EQ(names(*explorer->_otherFileViewController),
              (std::vector<std::string>{"A.txt", "阿.txt", "anim.gif", "b.txt", "readme.pdf", "song.mp3"}));
    auto& others = *explorer->_otherFileViewController;
    ASSERT_EQ(others.tableView->numberOfRows(0), 7);  // six files and the shadow row
    EXPECT_TRUE(std::dynamic_pointer_cast<LocalFileShadowCell>(others.cellForRow(*others.tableView, {0, 6})));
    // The shadow row counts as a row of the table, so its index equals the number of files. Code
    // that turns a row into a file must exclude index 6 here, or it reads past the six entries.
    EXPECT_EQ(others.heightForRow(*others.tableView, {0, 6}), 9.5);
    EXPECT_EQ(others.heightForRow(*others.tableView, {0, 5}), 61);
    EXPECT_EQ(row(others, 0)->_nameLabel->text(), "A.txt");
    EXPECT_EQ(row(others, 0)->_sizeLabel->text(), "10B");
    EXPECT_EQ(row(others, 0)->_imgView->image()->name(), "icon_document.png");
    EXPECT_EQ(row(others, 2)->_imgView->image()->name(), "icon_picture.png");  // a GIF has no thumbnail
    // Row 4 is readme.pdf from the cloud copy, after A, 阿, anim and b. It gets the same icon as a
    // received document.
    EXPECT_EQ(row(others, 4)->_imgView->image()->name(), "icon_document.png");
    EXPECT_GT(snapshot("explorer_others"), 8);

    // Every entry into a tab lists again.
    received(kDocument, "c.txt");
    // The detour over another tab makes the second tap a real entry. The new c.txt then brings the
    // list from 6 to 7.
    tab(explorer->_allFileViewBtn);
    tab(explorer->_otherFileViewBtn);
    EXPECT_EQ(others.localFileItemArray.size(), 7u);
}

// The shadow row is added when there is at least one file, so an empty list has 0 rows and not 1.
TEST_F(Explorer, AnEmptyListHasNoRowsAndNoShadow) {
    open();
    tab(explorer->_videoViewBtn);
    EXPECT_EQ(explorer->_videoViewController->tableView->numberOfRows(0), 0);
    EXPECT_FALSE(explorer->_videoViewController->selectBtn->isEnabled());
    // Send mode on an empty page: nothing to choose.
    tapView(explorer->_tranBtn);
    EXPECT_FALSE(explorer->_videoViewController->selectBtn->isEnabled());
    // The trailing blanks belong to the title and are compared too: five on the send button, six
    // on the delete button.
    EXPECT_EQ(explorer->_videoViewController->sentBtn->currentTitle(), "0     ");
    tapView(explorer->_videoViewController->sentBtn);
    EXPECT_EQ(countShown(Page::kNothingSelected), 1u);
}

// Goes through the delete road in one sitting: untick, cancel, delete, press with nothing
// selected, then delete the rest. Each step starts from the selection the one before left, so the
// order of the blocks matters.
TEST_F(Explorer, DeletingRemovesTheFileAndItsRecords) {
    const std::string keep = received(kDocument, "keep.txt");
    const std::string doomed = received(kDocument, "doomed.txt");
    const std::string cloudDoc = cloudCopy("/docs/cloud.txt", core::Bytes{'x'});
    open();
    auto& all = *explorer->_allFileViewController;
    // The later steps address rows by index, and this order fixes them: 0 is the cloud copy, 1 the
    // doomed file, 2 the one to keep.
    ASSERT_EQ(names(all), (std::vector<std::string>{"cloud.txt", "doomed.txt", "keep.txt"}));
    ASSERT_EQ(rowsFor(doomed), 1u);

    tapView(explorer->_editBtn);
    EXPECT_TRUE(explorer->_editBtn->isHidden());
    EXPECT_FALSE(explorer->_exitBtn->isHidden());
    EXPECT_EQ(all.view()->frame(), explorer->_viewFrame);  // the action bar shows
    // Entering the mode selects everything, so the count starts at 3 and taps take entries away.
    EXPECT_EQ(all.delBtn->currentTitle(), "3      ");
    EXPECT_TRUE(row(all, 0)->_detailView->isAnimating());
    // The frame already holds the final position while the slide is still running.
    EXPECT_EQ(row(all, 0)->_detailView->frame().origin.x, LocalFileTableViewCell::kEditShift);
    // Lets the slide of the marks end, so that the tap meets a row at rest.
    advance(0.3);
    // Untick "keep.txt" by a tap on its row.
    tapView(row(all, 2));
    EXPECT_EQ(all.delBtn->currentTitle(), "2      ");
    // The selection comes back as full paths in list order, which is what the delete and send
    // roads work on.
    EXPECT_EQ(all.getSelectedList(), (std::vector<std::string>{cloudDoc, doomed}));

    // Cancelling deletes nothing.
    tapView(all.delBtn);
    EXPECT_EQ(countShown("确定要删除这2项吗？"), 1u);
    confirmAlert("取消");
    EXPECT_TRUE(core::files::exists(doomed));

    // The cancel left the selection alone: this second press deletes the same two files with no
    // new tick.
    tapView(all.delBtn);
    confirmAlert("确定");
    EXPECT_EQ(names(all), (std::vector<std::string>{"keep.txt"}));
    EXPECT_FALSE(core::files::exists(doomed));
    EXPECT_FALSE(core::files::exists(cloudDoc));
    EXPECT_TRUE(core::files::exists(keep));
    // The rows go by path, so the record of the kept file survives although both records belong to
    // the same peer.
    EXPECT_EQ(rowsFor(doomed), 0u);
    EXPECT_EQ(rowsFor(keep), 1u);
    EXPECT_EQ(countShown(Page::kDeleteFailed), 0u);
    // Deleting does not leave the mode. The count falls to 0 because the two selected entries are
    // gone and the remaining one had been unticked.
    EXPECT_TRUE(all.isEditMode);
    EXPECT_EQ(all.delBtn->currentTitle(), "0      ");

    // Nothing selected: the alert says so.
    tapView(all.delBtn);
    EXPECT_EQ(countShown(Page::kNothingSelected), 1u);
    confirmAlert("知道了");

    // Deleting the last entry leaves select-all disabled (the button still says all were selected).
    EXPECT_EQ(all.selectBtn->tag(), 1);
    // The button's tag is still 1, so the first tap deselects all and sets it to 0. The second tap
    // then selects the one entry left. A single tap would leave nothing to delete.
    tapView(all.selectBtn);
    tapView(all.selectBtn);
    tapView(all.delBtn);
    confirmAlert("确定");
    EXPECT_TRUE(all.localFileItemArray.empty());
    EXPECT_FALSE(all.selectBtn->isEnabled());
    EXPECT_EQ(all.tableView->numberOfRows(0), 0);
    // The engine no longer lists what was deleted.
    tab(explorer->_otherFileViewBtn);
    // This tab was not listed before the deletions, so it reads the folder, the database and the
    // cloud copy afresh. A leftover in one of them would show up here.
    EXPECT_TRUE(explorer->_otherFileViewController->localFileItemArray.empty());
}

TEST_F(Explorer, AFileThatCannotBeDeletedStaysWithAnAlert) {
    // A record naming a file outside the app's documents: listed, never deleted.
    const std::string outside = core::AppHome::tmp() + "/outside.txt";
    // The length 7 is that of "keep me" without its terminating zero.
    core::files::writeFile(outside, "keep me", 7);
    record("outside.txt", outside);
    const std::string inside = received(kDocument, "inside.txt");
    open();
    tab(explorer->_otherFileViewBtn);
    auto& others = *explorer->_otherFileViewController;
    ASSERT_EQ(names(others), (std::vector<std::string>{"inside.txt", "outside.txt"}));
    tapView(explorer->_editBtn);
    // Entering the mode selected both entries, so one press covers a file that can go and one that
    // cannot.
    tapView(others.delBtn);
    confirmAlert("确定");
    // One failure neither stops nor undoes the other deletion: inside.txt is gone, and a single
    // alert reports the rest.
    EXPECT_EQ(countShown(Page::kDeleteFailed), 1u);
    EXPECT_EQ(names(others), (std::vector<std::string>{"outside.txt"}));
    EXPECT_EQ(others.getSelectCount(), 1);  // still selected
    EXPECT_TRUE(core::files::exists(outside));
    // The row has to stay with the file. Were it removed, the next listing would lose a file that
    // still exists, since no received folder holds it.
    EXPECT_EQ(rowsFor(outside), 1u);
    EXPECT_FALSE(core::files::exists(inside));
    EXPECT_GT(snapshot("explorer_delete_failed"), 8);
}

// The check works on the path, and the files named in the cases are not created. It must hold for
// the resolved path: "Spider/../../secret.txt" climbs two levels and lands beside the Kalverno
// folder, not in it.
TEST_F(Explorer, DeletablePathsLieInTheAppDocuments) {
    const std::string docs = core::AppHome::documents() + "/Kalverno";
    core::files::createDirectory(docs + "/Spider");
    core::files::createDirectory(core::AppHome::tmp() + "/elsewhere");
    // With this link, docs/link/a.txt reads as lying inside the folder but resolves to
    // elsewhere/a.txt in the temporary directory. A comparison of plain text would accept it.
    std::filesystem::create_directory_symlink(core::AppHome::tmp() + "/elsewhere", docs + "/link");
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {docs + "/Spider/a.txt", true},
        {docs + "/a.txt", true},
        {docs + "/Spider/../../secret.txt", false},
        {docs + "/link/a.txt", false},  // a folder that leads out
        {docs, false},
        {core::AppHome::documents() + "/KalvernoX/a.txt", false},
        {"/etc/passwd", false},
        {"relative/a.txt", false},
        {"", false},
    };
    // The folder itself is refused, as a deletion there would take everything with it. "KalvernoX"
    // shares the leading text of the real folder, so the comparison has to end at a folder
    // boundary. The failing path is added to the message, because the loop hides which case it
    // was.
    for (const auto& c : cases) EXPECT_EQ(Page::isDeletablePath(c.path), c.ok) << c.path;
}

TEST_F(Explorer, SendingHandsThePickerTheSelectedPaths) {
    const std::string a = received(kDocument, "a.txt");
    received(kDocument, "b.txt");
    const std::string c = received(kDocument, "c.txt");
    open();
    auto& all = *explorer->_allFileViewController;
    // Send mode selects everything on entry, as delete mode does; the tap on row 1 below then
    // takes b.txt out.
    tapView(explorer->_tranBtn);
    EXPECT_TRUE(all.isTransMode);
    EXPECT_FALSE(all.sentBtn->isHidden());
    EXPECT_TRUE(all.delBtn->isHidden());
    EXPECT_EQ(all.sentBtn->currentTitle(), "3     ");
    tapView(row(all, 1));
    tapView(all.sentBtn);
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(nav()->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->mfilesDict);
    // The picker gets full paths in list order. The list for cloud entries stays empty, as files
    // on this page are sent from the disk.
    EXPECT_EQ(picker->mfilesDict->localFileList, (std::vector<std::string>{a, c}));
    EXPECT_TRUE(picker->mfilesDict->boxFileList.empty());
    // Handing over clears the selection but keeps the mode, so on return the user can choose again
    // at once. The select-all button keeps its tag of 1 meanwhile.
    EXPECT_EQ(all.getSelectCount(), 0);
    EXPECT_TRUE(all.isTransMode);
    EXPECT_EQ(all.selectBtn->tag(), 1);
}

TEST_F(Explorer, ModesReachEveryPageAndSelectAllToggles) {
    received(kDocument, "a.txt");
    received(kDocument, "b.txt");
    open();
    tapView(explorer->_editBtn);
    // The flag is set on pages whose views have not been loaded too. They have to remember it and
    // apply it when they are first shown.
    for (auto& page : explorer->pages()) EXPECT_TRUE(page->isEditMode);
    // A page built later shows the mode it was given.
    tab(explorer->_otherFileViewBtn);
    auto& others = *explorer->_otherFileViewController;
    EXPECT_FALSE(others.delBtn->isHidden());
    // In a mode the view takes the full height of _viewFrame. Out of it, the view is 47 points
    // shorter, as checked at the end of this test; that difference is what brings the action bar
    // in and out of sight.
    EXPECT_EQ(others.view()->frame().size.height, explorer->_viewFrame.size.height);
    EXPECT_EQ(others.getSelectCount(), 2);
    // Tag 1 means that the next tap deselects all, tag 0 that it selects all. The image follows
    // the tag, hence the "unselect" picture while both files are selected.
    EXPECT_EQ(others.selectBtn->tag(), 1);
    EXPECT_EQ(others.selectBtn->currentBackgroundImage()->name(), "local_all_unselect_normal.png");
    tapView(others.selectBtn);
    EXPECT_EQ(others.getSelectCount(), 0);
    EXPECT_EQ(others.selectBtn->tag(), 0);
    EXPECT_EQ(others.delBtn->currentTitle(), "0      ");
    tapView(others.selectBtn);
    EXPECT_EQ(others.getSelectCount(), 2);
    tapView(explorer->_exitBtn);
    for (auto& page : explorer->pages()) EXPECT_FALSE(page->isEditMode || page->isTransMode);
    EXPECT_EQ(others.getSelectCount(), 0);
    EXPECT_EQ(others.selectBtn->tag(), 0);
    EXPECT_EQ(others.view()->frame().size.height, explorer->_viewFrame.size.height - 47);
    EXPECT_FALSE(explorer->_editBtn->isHidden());
    EXPECT_TRUE(explorer->_exitBtn->isHidden());
}

TEST_F(Explorer, TheGridLaysOutRowsLinesAndThumbnails) {
    open();
    tab(explorer->_pictureViewBtn);
    auto& grid = *explorer->_pictureViewController;
    // Both kinds of line are DottedLine views and the vertical ones carry kDottedLineTag.
    // Comparing that test with the argument lets one lambda collect either kind.
    auto lines = [&](bool vertical) {
        std::vector<ui::ViewPtr> out;
        for (const auto& v : grid._scrollView->subviews()) {
            if (std::dynamic_pointer_cast<DottedLine>(v) && (v->tag() == LocalPictureViewController::kDottedLineTag) == vertical)
                out.push_back(v);
        }
        return out;
    };
    // No pictures: no shadow, no row lines, empty vertical lines.
    EXPECT_EQ(grid._scrollView->contentSize().height, 9.5);
    EXPECT_FALSE(grid._shadowImageView->superview());
    EXPECT_TRUE(lines(false).empty());
    for (auto& v : lines(true)) EXPECT_EQ(v->frame().size.height, 0);

    received(kPicture, "wide.jpg", jpegBytes(80, 60));
    received(kPicture, "square.jpg", jpegBytes(60, 60));
    received(kPicture, "tall.jpg", jpegBytes(60, 80));
    received(kPicture, "d.jpg", jpegBytes(8, 8));
    // Two bytes make the file non-empty, so it is listed, but they do not make a picture that can
    // be decoded.
    received(kPicture, "e.bmp", core::Bytes{'B', 'M'});
    // The pictures were added while the picture tab was shown, so the test leaves it and comes
    // back to get a new listing.
    tab(explorer->_allFileViewBtn);
    tab(explorer->_pictureViewBtn);
    ASSERT_EQ(grid.localFileItemArray.size(), 5u);
    // Two rows, stretched to the page's height so the grid can always be dragged.
    const double pageHeight = grid.view()->frame().size.height;
    // Two rows take 2 * 76 = 152 points, less than the page, so the page's height plus 1 is used
    // instead. The 9.5 for the shadow comes on top, as it does for the empty grid.
    EXPECT_EQ(grid._scrollView->contentSize().height, pageHeight + 1 + 9.5);
    EXPECT_TRUE(grid._shadowImageView->superview());
    ASSERT_EQ(lines(false).size(), 1u);
    // The line lies half a point above the second row, which starts at 76. The vertical lines are
    // 148 long, 4 less than the two rows together.
    EXPECT_EQ(lines(false)[0]->frame().origin.y, 75.5);
    for (auto& v : lines(true)) EXPECT_EQ(v->frame().size.height, 148);
    EXPECT_EQ(grid._visibleArray.size(), 5u);
    // Four tiles make a row, so index 4 is column 4 % 4 = 0 in row 4 / 4 = 1, with its corner at
    // (0, 76).
    EXPECT_EQ(grid._visibleArray[4]->frame(), (ui::Rect{0, 76, 76, 76}));

    // Thumbnails are made on the worker and show when the tiles are drawn again.
    LwFileManager files;
    // Waits for the thumbnail files and not for the tiles. The .bmp is left out, since it yields
    // no thumbnail and the wait would run into its limit.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] {
        for (const auto& p : grid.localFileItemArray) {
            if (p.ends_with(".jpg") && !core::files::exists(*files.getThumbPathForFullPath(p))) return false;
        }
        return true;
    }, core::seconds(10)));
    grid.reloadViewData();
    std::map<std::string, ui::Rect> frames;
    for (auto& cell : grid._visibleArray) frames[core::files::lastPathComponent(cell->getLocalPath())] = cell->_imgView->frame();
    // A picture is fitted into the 68-point square that a margin of 4 leaves in a 76-point tile.
    // For 80 by 60 the scale is 68 / 80 = 0.85, so the height is 51 and the top is 4 + (68 - 51) /
    // 2 = 12.5. The tall picture is the same with the axes exchanged.
    EXPECT_EQ(frames["wide.jpg"], (ui::Rect{4, 12.5, 68, 51}));
    EXPECT_EQ(frames["square.jpg"], (ui::Rect{4, 4, 68, 68}));
    EXPECT_EQ(frames["tall.jpg"], (ui::Rect{12.5, 4, 51, 68}));
    // An undecodable picture keeps its placeholder.
    for (auto& cell : grid._visibleArray) {
        if (cell->getLocalPath().ends_with("e.bmp")) {
            EXPECT_EQ(cell->_imgView->image()->name(), "icon_picture.png");
        }
    }
    EXPECT_GT(snapshot("explorer_pictures_grid"), 8);

    // Delete mode: a tap toggles the marks and the count.
    tapView(explorer->_editBtn);
    EXPECT_EQ(grid.delBtn->currentTitle(), "5      ");
    auto first = grid._visibleArray[0];
    EXPECT_FALSE(first->_tipView->isHidden());
    tapView(first);
    EXPECT_TRUE(first->_tipView->isHidden());
    EXPECT_EQ(grid.delBtn->currentTitle(), "4      ");
    EXPECT_GT(snapshot("explorer_pictures_delete_mode"), 8);
}

// The paths name no real files, because only the placing of tiles is under test. The list is put
// in directly, without a listing, so the test must do the steps that follow one.
TEST_F(Explorer, TheGridAttachesOnlyTilesNearTheVisibleArea) {
    open();
    tab(explorer->_pictureViewBtn);
    auto& grid = *explorer->_pictureViewController;
    std::vector<std::string> paths;
    for (int i = 0; i < 400; ++i) paths.push_back("/nowhere/p" + std::to_string(i) + ".jpg");
    grid.localFileItemArray = paths;
    // The marks run parallel to the paths, one for each index. The array has to be resized before
    // the reload, as the tiles read it by index.
    grid.selectedArray.assign(paths.size(), false);
    grid.reloadViewData();
    // 340 points of page and 20 rows either side: rows 0 to 24 (y up to 1860) are attached.
    const double h = grid._scrollView->frame().size.height;
    // With a height of 340 this gives (340 + 1520) / 76 = 24.47, cut to 24, plus 1 for the row
    // partly inside: 25 rows and 100 tiles.
    const size_t rows = size_t((h + 20 * 76) / 76) + 1;
    EXPECT_EQ(grid._visibleArray.size(), rows * 4);
    grid._scrollView->setContentOffset({0, 76 * 50});
    // The offset is 3800, and 20 rows above it lies 2280. Row 29 ends exactly there and touching
    // counts as inside, so the first tile is 29 * 4 = 116. A strict comparison would start at row
    // 30.
    EXPECT_EQ(grid._visibleArray.front()->getIndex(), (50 - 21) * 4);
    // The tiles that left were taken again for the rows that came: none was made anew.
    EXPECT_EQ(grid._visibleArray.size() + grid._reuseArray.size(), std::max(rows * 4, grid._visibleArray.size()));
    // Each tile sits at its index's place.
    for (auto& cell : grid._visibleArray) EXPECT_EQ(cell->frame(), LocalPictureCell::frameAtIndex(cell->getIndex()));
}

// The jumps are longer than the attached band, so old and new position share no tile. Filling that
// goes outward from tiles already attached would find none to start from and leave the grid blank.
TEST_F(Explorer, AJumpBackToTheTopFillsTheGridAtOnce) {
    open();
    tab(explorer->_pictureViewBtn);
    auto& grid = *explorer->_pictureViewController;
    std::vector<std::string> paths;
    for (int i = 0; i < 800; ++i) paths.push_back("/nowhere/p" + std::to_string(i) + ".jpg");
    grid.localFileItemArray = paths;
    grid.selectedArray.assign(paths.size(), false);
    grid.reloadViewData();
    const size_t attachedAtTop = grid._visibleArray.size();
    // Down to the end, then straight back up: no tile of the end is near the top.
    grid._scrollView->setContentOffset({0, 76 * 190});
    ASSERT_FALSE(grid._visibleArray.empty());
    // 800 pictures make 200 rows, and the offset is at row 190. The bound of 400 merely shows that
    // the tiles of the top have gone.
    EXPECT_GT(grid._visibleArray.front()->getIndex(), 100 * 4);
    grid._scrollView->setContentOffset({0, 0});
    ASSERT_EQ(grid._visibleArray.size(), attachedAtTop);
    EXPECT_EQ(grid._visibleArray.front()->getIndex(), 0);
    for (size_t i = 0; i < grid._visibleArray.size(); ++i) {
        EXPECT_EQ(grid._visibleArray[i]->getIndex(), int32_t(i));
        // Being in the array is not enough: a tile taken up again must also be back in the scroll
        // view, or it would be counted but not drawn.
        EXPECT_EQ(grid._visibleArray[i]->superview(), grid._scrollView);
    }
    // And a jump into the middle from the top.
    grid._scrollView->setContentOffset({0, 76 * 100});
    ASSERT_FALSE(grid._visibleArray.empty());
    EXPECT_EQ(grid._visibleArray.front()->getIndex(), (100 - 21) * 4);
    // Starts at 1 to compare each tile with the one before. Consecutive indexes mean that the jump
    // left neither gaps nor duplicates.
    for (size_t i = 1; i < grid._visibleArray.size(); ++i)
        EXPECT_EQ(grid._visibleArray[i]->getIndex(), grid._visibleArray[i - 1]->getIndex() + 1);
}

TEST_F(Explorer, TapsOpenTheViewerOrOtherApplications) {
    std::vector<std::string> photoList;
    std::string photoCurrent;
    // Records what the page hands over and returns a plain FileConsumer, so that the tap still
    // pushes something the test can recognise without a real viewer.
    FileConsumer::viewerMakers().photoWithPathList = [&](const std::vector<std::string>& list, const std::string& current) {
        photoList = list;
        photoCurrent = current;
        return std::make_shared<FileConsumer>();
    };
    const std::string b = received(kPicture, "b.jpg", jpegBytes(8, 8));
    const std::string a = received(kPicture, "a.png", jpegBytes(8, 8));
    const std::string doc = received(kDocument, "notes.txt");
    open();
    auto& all = *explorer->_allFileViewController;
    ASSERT_EQ(names(all), (std::vector<std::string>{"a.png", "b.jpg", "notes.txt"}));
    tapView(row(all, 1));
    advance(0.5);
    EXPECT_EQ(photoCurrent, b);
    EXPECT_EQ(photoList, (std::vector<std::string>{a, b}));  // the page's pictures only
    EXPECT_TRUE(std::dynamic_pointer_cast<FileConsumer>(nav()->topViewController()));
    nav()->popViewControllerAnimated(false);
    advance(0.5);
    // Coming back to the page may start a listing. If none runs, the wait ends at once.
    waitForListings();

    tapView(row(all, 2));
    advance(0.2);
    ASSERT_EQ(ui::DocumentInteractionController::requests().size(), 1u);
    EXPECT_EQ(ui::DocumentInteractionController::requests()[0].path, doc);
    // With this set to "0" no application can take the file, so the same tap leads to the sheet.
    // It is put back below, before the test goes on to the grid.
    core::Settings::instance().set("ui.open_in_available", "0");
    tapView(row(all, 2));
    advance(0.2);
    EXPECT_GE(countShown(FileConsumer::kNoApplicationTitle), 1u);
    // Its one button "确定" is the sheet's cancel button, and the page hears the answer.
    auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(host::findView(window(), core::Value{{"class", "ActionSheet"}}));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->numberOfButtons(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "确定");
    ASSERT_TRUE(sheet->delegate.lock());
    // The delegate is a base class of the page and may lie at another address inside the object.
    // The cast brings both sides to the same type before the pointers are compared.
    EXPECT_EQ(sheet->delegate.lock().get(), dynamic_cast<ui::ActionSheetDelegate*>(&all));
    EXPECT_GT(snapshot("explorer_no_application_sheet"), 4);
    core::Settings::instance().set("ui.open_in_available", "1");
    tapText("确定");
    advance(0.5);
    EXPECT_FALSE(sheet->isVisible());

    // The grid opens the viewer over its whole list.
    tab(explorer->_pictureViewBtn);
    auto& grid = *explorer->_pictureViewController;
    ASSERT_EQ(grid._visibleArray.size(), 2u);
    tapView(grid._visibleArray[0]);
    // The viewer gets the tapped path and the whole list, so it can page through the neighbours in
    // the order of the grid.
    EXPECT_EQ(photoCurrent, grid.localFileItemArray[0]);
    EXPECT_EQ(photoList, grid.localFileItemArray);
}

TEST_F(Explorer, ADeletedPictureMakesShownPagesListAgain) {
    received(kPicture, "a.jpg", jpegBytes(8, 8));
    const std::string b = received(kPicture, "b.jpg", jpegBytes(8, 8));
    open();
    tab(explorer->_pictureViewBtn);
    ASSERT_EQ(explorer->_pictureViewController->localFileItemArray.size(), 2u);
    // The file has to be gone before the notification is posted: the pages answer it by reading
    // the disk again and would otherwise find both pictures.
    ASSERT_TRUE(core::files::removeItem(b));
    core::NotificationCenter::defaultCenter().post(kDeleteLocalImageNotification, b);
    waitForListings();
    EXPECT_EQ(explorer->_pictureViewController->localFileItemArray.size(), 1u);
    // The all-files page is out of sight here but was loaded before, so it is brought up to date
    // too. The video page was not opened, and the notification must not load it.
    EXPECT_EQ(explorer->_allFileViewController->localFileItemArray.size(), 1u);
    EXPECT_FALSE(explorer->_videoViewController->isViewLoaded());
}

TEST_F(Explorer, CloseLeavesOnceAndTheExplorerIsGone) {
    open();
    std::weak_ptr<LocalFileViewExplorer> weak = explorer;
    std::weak_ptr<LocalFileBaseViewController> page = explorer->_allFileViewController;
    const size_t depth = nav()->viewControllers().size();
    // The button is found by its place as the first subview of the bottom bar.
    auto closeButton = explorer->_bottomView->subviews()[0];
    tapView(closeButton);
    // The second tap comes while the first pop is still under way. The stack may shrink by one,
    // not two, or the screen beneath would be lost as well.
    tapView(closeButton);
    advance(0.5);
    EXPECT_EQ(nav()->viewControllers().size(), depth - 1);
    // The fixture holds the last outside reference. Once it is dropped, a timer, observer or
    // callback that still keeps the explorer or its page alive shows as a pointer that has not
    // expired.
    explorer.reset();
    settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(page.expired());
}

// Calls the two listing functions directly on the test's thread, with no page involved. With the
// flag down they find 50 + 5 = 55 files and 5 pictures; with it up before the start they return
// empty lists.
TEST_F(Explorer, AListingWhosePageWentGivesUpBeforeItsDiskWork) {
    for (int i = 0; i < 50; ++i) received(kDocument, "f" + std::to_string(i) + ".txt");
    for (int i = 0; i < 5; ++i) received(kPicture, "p" + std::to_string(i) + ".jpg");
    std::atomic<bool> stop{false};
    EXPECT_EQ(LocalFileTableViewController::getFileListThread(LocalFileTableViewController::kAllFiles, "", stop).paths.size(), 55u);
    EXPECT_EQ(LocalPictureViewController::getFileListThread("", stop).paths.size(), 5u);
    stop = true;
    EXPECT_TRUE(LocalFileTableViewController::getFileListThread(LocalFileTableViewController::kAllFiles, "", stop).paths.empty());
    EXPECT_TRUE(LocalPictureViewController::getFileListThread("", stop).paths.empty());
}

TEST_F(Explorer, AListingInFlightDoesNotOutliveItsPage) {
    for (int i = 0; i < 50; ++i) received(kDocument, "f" + std::to_string(i) + ".txt");
    // The page is not pushed anywhere, so this pointer is its sole owner and the reset below
    // destroys it at a known moment.
    auto page = LocalFileTableViewController::initWithViewFrame({0, 29, 320, 387}, LocalFileTableViewController::kAllFiles);
    page->view();
    page->getFileList();
    EXPECT_TRUE(page->threadRunning);
    page->getFileList();  // ignored while one runs
    std::weak_ptr<LocalFileTableViewController> weak = page;
    page.reset();  // joins the listing; its result finds no page
    EXPECT_TRUE(weak.expired());
    // Runs what the listing queued for the main loop. The page has been destroyed by then, so the
    // queued result must cope with its absence.
    core::RunLoop::main().runUntilIdle();
}

}  // namespace
