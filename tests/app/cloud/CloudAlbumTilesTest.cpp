// The cloud album's rows and tiles on a bare window: tap routing and the notifications it posts,
// edit mode and select-all, the marks of each mode, and thumbnails (a late answer for another
// photo is not shown; a cached file that does not decode leaves the placeholder).
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/cloud/CloudAblumCell.h"
#include "cloud/protocol/CkFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressView.h"

namespace {

using Tile = UIImageAdditionCloud;

// Builds an item with its own file record in the album folder. Only the thumbnail test passes an
// address, and mStatus and mFileStatus keep their initial values, so a test that needs a mark sets
// them itself before updateCellInfo.
std::shared_ptr<CloudFileItem> itemFor(const std::string& name, const std::string& thumb = {}) {
    auto item = std::make_shared<CloudFileItem>();
    item->mFile = std::make_shared<cloud::CkFile>();
    item->mFile->mPath = "/手机相册/";
    item->mFile->mFileName = name;
    item->mFile->mThumbUrl = thumb;
    return item;
}

// Puts one row on a real window and records what its tiles post. Slots and tiles run in parallel:
// index i of slots() and index i of tiles() stand for the same photo, and the helpers address both
// by that number.
class CloudAlbumTiles : public kvtest::AppFixture {
protected:
    std::shared_ptr<ui::Window> win;
    std::shared_ptr<CloudAblumCell> cell;
    struct Posted {
        std::string name;
        std::any object;
        core::Value info;
    };
    // In order of arrival and not emptied between steps, so a test checks the size after each tap
    // and reads the newest entry from the back.
    std::vector<Posted> posted;

    void SetUp() override {
        AppFixture::SetUp();
        win = ui::Window::create();
        win->makeKeyAndVisible();
        cell = CloudAblumCell::initWithStyle(ui::TableViewCellStyle::Default, "cloud", 1);
        cell->setFrame(ui::Rect(0, 100, 320, 77));
        win->addSubview(cell);
        // The three observers share this as their owner, which lets TearDown drop them with a
        // single call.
        for (const char* n : {Tile::kMessageImageCusumer, Tile::kMessageUIImageViewTapedCloud,
                              Tile::kMessageUIImageViewTapedTakephoto})
            core::NotificationCenter::defaultCenter().addObserver(n, [this](const core::Notification& note) {
                posted.push_back({note.name, note.object, note.userInfo});
            }, this);
    }
    void TearDown() override {
        // The observers write into posted through this, so they go before the fixture does; the
        // row and its window are released before the base fixture shuts down.
        core::NotificationCenter::defaultCenter().removeObserver(this);
        cell.reset();
        win.reset();
        AppFixture::TearDown();
    }
    // The row's slot and the tile receive the same item object, so a status changed by a tap is
    // visible through the test's own pointer.
    void fill(int slot, const std::shared_ptr<CloudFileItem>& item) {
        *cell->slots()[slot] = item;
        cell->tiles()[slot]->mCloudInfo = item;
    }
    // Goes through the window at the tile's centre, so the touch has to find its way to the tile
    // and is not handed to it.
    void tap(int slot) { win->tap(host::windowRect(*cell->tiles()[slot]).center()); }
    // Both the selection view and its icon must be visible; a tile that has no selection view
    // counts as not selected.
    static bool selectionShown(const std::shared_ptr<Tile>& t) {
        return t->mSelestedImageView && !t->mSelestedImageView->isHidden() && !t->mSelestedIconImageView->isHidden();
    }
    // The state travels as text in the notification, not as a bool, and no tile is addressed.
    static void editMode(const char* value) {
        core::NotificationCenter::defaultCenter().post(Tile::kMessageEditModeChange, {}, core::Value{{"isEdit", value}});
    }
};

}  // namespace

TEST_F(CloudAlbumTiles, TapsOpenOutsideEditModeAndToggleInIt) {
    auto a = itemFor("a.jpg");
    fill(0, a);
    cell->updateCellInfo();
    // The item refers back to its tile weakly; updateCellInfo sets that link.
    EXPECT_EQ(a->delegate.lock(), cell->tiles()[0]);

    tap(0);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "k_Message_Image_Cusumer");
    // Outside edit mode the object is the file record, in edit mode the whole item. any_cast
    // throws on another type, so these lines check the type as well as the pointer.
    EXPECT_EQ(std::any_cast<std::shared_ptr<cloud::CkFile>>(posted[0].object), a->mFile);

    editMode("YES");
    tap(0);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].name, "k_Message_UIImage_View_Taped_Cloud");
    EXPECT_EQ(posted[1].info["k_Selected"], 1);
    EXPECT_EQ(posted[1].info["k_Model"], 1);
    EXPECT_EQ(std::any_cast<std::shared_ptr<CloudFileItem>>(posted[1].object), a);
    EXPECT_EQ(a->mFileStatus, 1);
    EXPECT_TRUE(selectionShown(cell->tiles()[0]));
    EXPECT_GT(snapshot("cloud_album_row_selected"), 3);
    tap(0);
    EXPECT_EQ(posted.back().info["k_Selected"], 0);
    EXPECT_EQ(a->mFileStatus, 0);
    EXPECT_FALSE(selectionShown(cell->tiles()[0]));

    // An empty slot does nothing; the take-photo tile posts its notification even in edit mode.
    const size_t before = posted.size();
    // Slot 3 was not filled, so there is nothing to open or select.
    tap(3);
    EXPECT_EQ(posted.size(), before);
    // The tag sits on the tile's image view, not on the tile; with it the same empty slot answers
    // a tap.
    cell->tiles()[3]->mImageView->setTag(Tile::kTakePhotoTag);
    tap(3);
    ASSERT_EQ(posted.size(), before + 1);
    EXPECT_EQ(posted.back().name, "k_Message_UIImage_View_Taped_Takephoto");

    // Leaving edit mode hides the selection but keeps it.
    tap(0);
    editMode("NO");
    EXPECT_FALSE(selectionShown(cell->tiles()[0]));
    EXPECT_EQ(a->mFileStatus, 1);
    // A value that is neither YES nor NO must not switch edit mode on.
    editMode("maybe");
    EXPECT_FALSE(cell->tiles()[0]->isEdit);
}

TEST_F(CloudAlbumTiles, SelectAllAndNoneFollowTheScreen) {
    auto a = itemFor("a.jpg"), b = itemFor("b.jpg");
    fill(0, a);
    fill(1, b);
    // One photo starts selected and one does not, so select-all must leave the first alone and not
    // toggle it.
    b->mFileStatus = 1;
    cell->updateCellInfo();
    EXPECT_TRUE(selectionShown(cell->tiles()[1]));
    core::NotificationCenter::defaultCenter().post(Tile::kMessageImageAllSelect);
    EXPECT_EQ(a->mFileStatus, 1);
    EXPECT_TRUE(selectionShown(cell->tiles()[0]));
    core::NotificationCenter::defaultCenter().post(Tile::kMessageImageAllUnSelect);
    EXPECT_EQ(a->mFileStatus, 0);
    EXPECT_EQ(b->mFileStatus, 0);
    EXPECT_FALSE(selectionShown(cell->tiles()[0]));
    EXPECT_FALSE(selectionShown(cell->tiles()[1]));
}

TEST_F(CloudAlbumTiles, UploadMarksOfTheGridMode) {
    // Made with 0 as the last argument where the fixture's row has 1. It is not on a window: the
    // test reads the tiles directly and taps nothing.
    auto row = CloudAblumCell::initWithStyle(ui::TableViewCellStyle::Default, "grid", 0);
    struct Case {
        int32_t status, fileStatus;
        bool progress, synced, selection, failed;
    };
    // Each case takes the slot of its index, so the list can't be longer than the row has slots.
    const std::vector<Case> cases = {
        {CloudFileItem::kStatusUploading, 0, true, false, false, false},
        {CloudFileItem::kStatusSynced, 0, false, true, false, false},
        {CloudFileItem::kStatusWaiting, 0, false, false, true, false},
        {CloudFileItem::kStatusFailed, 0, false, false, false, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto item = itemFor("x.jpg");
        item->mStatus = cases[i].status;
        item->mFileStatus = cases[i].fileStatus;
        *row->slots()[i] = item;
        row->tiles()[i]->mCloudInfo = item;
    }
    row->updateCellInfo();
    for (size_t i = 0; i < cases.size(); ++i) {
        auto t = row->tiles()[i];
        const bool mark = t->mIndicateImageView && !t->mIndicateImageView->isHidden();
        EXPECT_EQ(t->mProgressView != nullptr, cases[i].progress) << i;
        // The waiting case shows the selection although its mFileStatus is 0: here the mark comes
        // from mStatus.
        EXPECT_EQ(selectionShown(t), cases[i].selection) << i;
        // Synced and failed share one indicator view and differ only in its picture, hence the
        // second check below.
        EXPECT_EQ(mark, cases[i].synced || cases[i].failed) << i;
        if (mark) {
            EXPECT_EQ(t->mIndicateImageView->image(), ui::Picture::named(cases[i].synced ? "syn_finished.png" : "syn_failed.png"));
        }
    }
    // An uploading item follows its progress; a deleted upload clears it.
    row->tiles()[0]->uploadProgressWithProgress(50, 1);
    // 50 out of 100 becomes 0.5 on the bar.
    EXPECT_DOUBLE_EQ(row->tiles()[0]->mProgressView->progress(), 0.5);
    (*row->slots()[0])->mStatus = 0;
    row->tiles()[0]->uploadProgressWithProgress(0, 5);
    // The bar is dropped, not merely hidden.
    EXPECT_EQ(row->tiles()[0]->mProgressView, nullptr);
}

TEST_F(CloudAlbumTiles, ThumbnailsOnlyForTheCurrentPhoto) {
    // Serves as a key: it names the cache file and tells which answers belong to this photo. The
    // answers below are handed to the tile by the test.
    const std::string url = "http://127.0.0.1:9/thumb?id=1";
    auto a = itemFor("a.jpg", url);
    fill(0, a);
    auto tile = cell->tiles()[0];
    // A cached file that does not decode leaves the placeholder.
    auto path = cloud::CkFileManager::manager()->getThumbFilePath(url, Tile::kSquareThumb);
    ASSERT_TRUE(path);
    core::files::createDirectory(core::files::deletingLastPathComponent(*path));
    ASSERT_TRUE(core::files::writeFile(*path, "not a picture", 13));
    tile->getThumail();
    EXPECT_EQ(tile->mImageView->image(), ui::Picture::named("upload_default_pic.png"));

    // A good picture for another photo's address is not shown; for this one it is.
    const std::string png = std::string(KV_BINARY_DIR) + "/resources/pictures/syn_finished.png";
    // The picture file itself decodes, so the differing address is the only reason to turn it
    // down.
    auto stale = std::make_shared<cloud::CkToken>(1, url, "http://127.0.0.1:9/thumb?id=2", png, 100, std::any(), nullptr);
    tile->onThumbCompleted(stale, 0);
    EXPECT_EQ(tile->mImageView->image(), ui::Picture::named("upload_default_pic.png"));
    // Both addresses match the photo, so the result code alone decides: 2001 keeps the
    // placeholder, and 0 with the same token shows the picture.
    auto failed = std::make_shared<cloud::CkToken>(2, url, url, png, 100, std::any(), nullptr);
    tile->onThumbCompleted(failed, 2001);
    EXPECT_EQ(tile->mImageView->image(), ui::Picture::named("upload_default_pic.png"));
    tile->onThumbCompleted(failed, 0);
    // Checked first because a null image would also differ from the placeholder.
    ASSERT_TRUE(tile->mImageView->image());
    EXPECT_NE(tile->mImageView->image(), ui::Picture::named("upload_default_pic.png"));
}
