// The photo-library reader, the photo grid with its tiles and section headers, the preparing
// cover and the pull-to-refresh header, in the application on the test fixture: a fixture
// library folder (the saved photos and two albums), the manual clock for the delayed alerts, real
// threads for the copies.
#include <set>

#include "AppFixture.h"
#include "app/base/DottedLine.h"
#include "app/base/KQUIManager.h"
#include "app/base/RefreshView.h"
#include "app/model/AlbumBackupCoverView.h"
#include "app/model/LocalAlbumManager.h"
#include "app/model/LocalBackupCell.h"
#include "app/model/ResourceShowBaseController.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileTable.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"

namespace {

using kvtest::AppFixture;

// Writes an opaque 64 by 48 JPEG of one colour. The shade fills red and blue, and green gets the
// rest: shade 30 gives 30, 225, 30. Different shades make photos with different content, and the
// batch test later checks the width of 64 on the copies.
void writePhoto(const std::string& path, uint8_t shade) {
    core::Bytes rgba(64 * 48 * 4, shade);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 1] = uint8_t(255 - shade);
        rgba[i + 3] = 255;
    }
    auto jpeg = gfx::Image(64, 48, rgba).encodeJpeg(0.9);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(core::files::writeFile(path, jpeg->data(), jpeg->size()));
}

// Keeps each kind of report in its own list in order of arrival. The groups are held by shared
// pointer, so a test can check that two lists carry the very same photo objects.
struct Recorder : LocalAlbumDelegate {
    std::vector<std::vector<ImageGroupItemPtr>> lists;
    std::vector<std::pair<int32_t, int32_t>> reports;
    std::vector<int32_t> states;
    void arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) override { lists.push_back(groups); }
    void currentFileIndex(int32_t index, int32_t total) override { reports.emplace_back(index, total); }
    void currentStateOfLocalAlbumManager(int32_t state) override { states.push_back(state); }
};

// A grid in a given mode that asks the reader for its list, as the derived screens do.
struct Grid : ResourceShowBaseController {
    int finished = 0;
    std::vector<std::string> coverTexts;
    // The base class builds its views first, and then the grid registers itself as an observer.
    // shared_from_this needs an owning shared pointer, so a Grid has to be made through
    // ui::makeController and not on the stack.
    void viewDidLoad() override {
        ResourceShowBaseController::viewDidLoad();
        LocalAlbumManager::instance()->getDataWithObserver(
            std::static_pointer_cast<Grid>(shared_from_this()));
    }
    // Reads the cover's label instead of the arguments, to record what is really shown. The cover
    // has its own currentFileIndex and updates the label itself, so the text noted here may still
    // be that of an earlier report.
    void currentFileIndex(int32_t, int32_t) override {
        if (mAlbumBackupCoverView && mAlbumBackupCoverView->superview())
            coverTexts.push_back(mAlbumBackupCoverView->mLabel->text());
    }
    // Counts the endings and takes the cover down. hideCoverView clears the grid's pointer, so a
    // test that wants to look at the cover afterwards must hold its own.
    void onWriteFileFinish() override {
        ++finished;
        hideCoverView();
    }
};

// Builds a library of five saved photos, an album of two photos and an album with one video, then
// starts the application on it. Tests either talk to the reader through a Recorder or push a Grid
// with open() and work on its rows with row() and tap().
struct PhotoGrid : AppFixture {
    std::string library;
    std::shared_ptr<Grid> grid;

    void SetUp() override {
        AppFixture::SetUp();
        library = home.path() + "/library";
        core::files::createDirectory(library + "/Alpha", true);
        core::files::createDirectory(library + "/Beta", true);
        // The shades run 30, 70, 110, 150, 190, so the five photos all differ.
        for (int i = 0; i < 5; ++i) writePhoto(library + "/p" + std::to_string(i) + ".jpg", uint8_t(30 + 40 * i));
        writePhoto(library + "/Alpha/a0.jpg", 200);
        writePhoto(library + "/Alpha/a1.jpg", 220);
        // The content is plain text, yet the reader counts it as one item of its group, so
        // counting does not depend on a playable movie.
        core::files::writeFile(library + "/Beta/clip.mov", "not a movie", 11);
        core::Settings::instance().set("media.photo_library_dir", library);
        // The injected error and the reader are static and outlive a test, so both are reset here
        // and again in TearDown. The library folder is set before this, so that a reader made
        // afresh finds it.
        media::PhotoLibrary::setInjectedError(std::nullopt);
        LocalAlbumManager::resetForTesting();
        launch();
    }
    void TearDown() override {
        // The grid observes the reader and belongs to the running application, so the test's
        // reference to it is dropped before either of them is reset.
        grid.reset();
        media::PhotoLibrary::setInjectedError(std::nullopt);
        LocalAlbumManager::resetForTesting();
        AppFixture::TearDown();
    }
    // Runs the loop (copies are written on threads) until pred holds.
    bool pump(const std::function<bool()>& pred, double seconds = 10) {
        // Gives false if pred has not held by the time limit, so callers assert on the result;
        // without that a test would read data that has not arrived.
        return core::RunLoop::main().runUntil(pred, core::seconds(seconds));
    }
    void open(int32_t mode) {
        grid = ui::makeController<Grid>();
        // The mode is set before the push, because pushing loads the view and the grid's content
        // depends on the mode.
        grid->mMode = mode;
        KQUIManager::mainNavigationController()->pushViewController(grid, false);
        advance(0.5);
        // The three groups are the saved photos, Alpha and Beta. If they never arrive, the ASSERT
        // leaves this helper alone and the test goes on with an unfilled grid.
        ASSERT_TRUE(pump([&] { return grid->mFiltItemList.size() == 3; }));
        settle();
    }
    // Finishes the queued work and then draws one frame, so that rows and section headers have
    // been laid out before a test looks them up.
    void settle() {
        core::RunLoop::main().runUntilIdle();
        ui::Renderer::renderScreen(1);
    }
    // The result is null when the table has no cell at that place or the cell is of another type.
    std::shared_ptr<LocalBackupCell> row(int section, int r) {
        settle();
        return std::dynamic_pointer_cast<LocalBackupCell>(grid->mTableView->cellForRow({section, r}));
    }
    // The tap goes through the window, so it needs window coordinates. The view is scrolled into
    // sight and the centre of its visible part is used, because the centre of a partly clipped
    // view may lie outside what can be hit.
    void tap(const ui::ViewPtr& v) {
        ASSERT_TRUE(v);
        host::scrollIntoSight(*v);
        const ui::Rect r = host::visibleWindowRect(*v);
        window()->tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        core::RunLoop::main().runUntilIdle();
    }
    std::vector<std::string> cachedFiles() {
        return core::files::listDirectory(LocalAlbumManager::instance()->cachePath());
    }
};

// ---- the reader ---------------------------------------------------------------------------------

TEST_F(PhotoGrid, TheReaderPutsTheGroupListedLastFirstAndCountsVideosWithoutListingThem) {
    auto first = std::make_shared<Recorder>();
    auto reader = LocalAlbumManager::instance();
    reader->getDataWithObserver(first);
    ASSERT_TRUE(pump([&] { return !first->lists.empty(); }));
    ASSERT_EQ(first->lists[0].size(), 3u);
    EXPECT_EQ(first->lists[0][0]->mGroupName, media::PhotoLibrary::savedPhotosName());
    EXPECT_EQ(first->lists[0][1]->mGroupName, "Alpha");
    EXPECT_EQ(first->lists[0][2]->mGroupName, "Beta");
    EXPECT_EQ(first->lists[0][0]->mIamgeList.size(), 5u);
    // The video is in the group's number but not in its image list, so the two must not be taken
    // for the same count.
    EXPECT_EQ(first->lists[0][2]->mGroupNumber, 1);
    EXPECT_TRUE(first->lists[0][2]->mIamgeList.empty());
    EXPECT_EQ(first->states, std::vector<int32_t>{3});
    for (auto& item : first->lists[0][0]->mIamgeList) {
        EXPECT_FALSE(item->mUrl.empty());
        // Reading the library gives a photo its URL and no local path; the path is filled in once
        // a batch has copied the photo.
        EXPECT_TRUE(item->mLocalPath.empty());
    }
    // A second screen gets the list read then, with the same photo objects.
    auto second = std::make_shared<Recorder>();
    reader->getDataWithObserver(second);
    ASSERT_TRUE(pump([&] { return !second->lists.empty(); }));
    // Compares pointers: the second screen shares the photo objects, so a change made to one
    // through either screen is seen in both.
    EXPECT_EQ(second->lists[0][0]->mIamgeList[0], first->lists[0][0]->mIamgeList[0]);
    EXPECT_EQ(first->lists.size(), 2u);  // the replay goes to every observer
    // Only reLaunch reads the folder again.
    writePhoto(library + "/p9.jpg", 90);
    reader->getDataWithObserver(second);
    ASSERT_TRUE(pump([&] { return second->lists.size() == 2; }));
    // The folder holds six photos by now, but asking again replays the stored list with five.
    // After reLaunch the new p9.jpg is there and the count is six.
    EXPECT_EQ(second->lists[1][0]->mIamgeList.size(), 5u);
    reader->reLaunch();
    ASSERT_TRUE(pump([&] { return second->lists.size() == 3; }));
    EXPECT_EQ(second->lists[2][0]->mIamgeList.size(), 6u);
    // An observer that was removed hears nothing more.
    reader->removeObserver(first.get());
    // The wait below is on the second observer, which proves that another read was delivered; the
    // first one's count has to stay where it was.
    const size_t heard = first->lists.size();
    reader->reLaunch();
    ASSERT_TRUE(pump([&] { return second->lists.size() == 4; }));
    EXPECT_EQ(first->lists.size(), heard);
}

TEST_F(PhotoGrid, ALibraryOfEmptyGroupsSendsNoListUntilAskedAgain) {
    const std::string empty = home.path() + "/empty";
    core::files::createDirectory(empty + "/Nothing", true);
    core::Settings::instance().set("media.photo_library_dir", empty);
    auto r = std::make_shared<Recorder>();
    LocalAlbumManager::instance()->getDataWithObserver(r);
    // There is no event to wait for when no list is sent, so the test lets a fixed time pass. The
    // read still counts as done, and the next request is therefore answered with the stored, empty
    // list.
    advance(0.5);
    EXPECT_TRUE(r->lists.empty());
    EXPECT_TRUE(LocalAlbumManager::instance()->hasLaunched());
    LocalAlbumManager::instance()->getDataWithObserver(r);
    ASSERT_TRUE(pump([&] { return !r->lists.empty(); }));
    EXPECT_TRUE(r->lists[0].empty());
}

TEST_F(PhotoGrid, ARefusingLibraryShowsItsAlertAfterOneSecondAndIsReadAgainNextTime) {
    // A null message means that no alert is expected. The delay is how long after the refusal the
    // alert must appear.
    struct Case {
        std::optional<media::LibraryError> error;
        const char* message;
        double delay;
    };
    // Code -3310 stands here twice: made with withCode it gives the unavailable message after 1 s,
    // and with an empty text it gives the denied message at once. So the code alone does not
    // decide, and the text counts too: "Global denied access" is enough with code -1.
    const std::vector<Case> cases = {
        {media::LibraryError::withCode(-3311), LocalAlbumManager::kDeniedMessage, 1.0},
        {media::LibraryError::withCode(-3310), LocalAlbumManager::kUnavailableMessage, 1.0},
        {media::LibraryError{-3310, ""}, LocalAlbumManager::kDeniedMessage, 0.0},
        {media::LibraryError{-1, "Global denied access"}, LocalAlbumManager::kDeniedMessage, 0.0},
        {media::LibraryError{-1, "other"}, nullptr, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error->code);
        // Alerts are shared by the process, so one left by the previous case would be counted in
        // this one.
        KVAlertView::hideAll();
        LocalAlbumManager::resetForTesting();
        media::PhotoLibrary::setInjectedError(c.error);
        auto r = std::make_shared<Recorder>();
        LocalAlbumManager::instance()->getDataWithObserver(r);
        core::RunLoop::main().runUntilIdle();
        // With a delay of 1.0 s nothing may show at 0.9 s, and the further 0.2 s reaches 1.1 s,
        // when the alert must be there. Cases without a delay just get the 0.2 s.
        if (c.delay > 0) {
            advance(0.9);
            EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
        }
        advance(0.2);
        if (c.message) {
            ASSERT_EQ(KVAlertView::visibleAlerts().size(), 1u);
            EXPECT_EQ(KVAlertView::visibleAlerts()[0]->mMsg.value_or(""), c.message);
            EXPECT_EQ(KVAlertView::visibleAlerts()[0]->mTitle, std::nullopt);
        } else {
            advance(2);
            EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
        }
        EXPECT_TRUE(r->lists.empty());
        // A refused read does not count as launched, so the next request reads the library again
        // instead of replaying an empty list. With the error gone, all three groups arrive.
        EXPECT_FALSE(LocalAlbumManager::instance()->hasLaunched());
        media::PhotoLibrary::setInjectedError(std::nullopt);
        LocalAlbumManager::instance()->getDataWithObserver(r);
        ASSERT_TRUE(pump([&] { return !r->lists.empty(); }));
        EXPECT_EQ(r->lists[0].size(), 3u);
    }
}

TEST_F(PhotoGrid, ABatchIsCopiedAsJpegsRecordedAndReusedTheSecondTime) {
    auto r = std::make_shared<Recorder>();
    auto reader = LocalAlbumManager::instance();
    reader->getDataWithObserver(r);
    ASSERT_TRUE(pump([&] { return !r->lists.empty(); }));
    std::vector<FileItemPtr> batch(r->lists[0][0]->mIamgeList.begin(), r->lists[0][0]->mIamgeList.begin() + 3);
    reader->getFileImageWithArray(batch, true);
    // The batch is over when the index equals the total. Photo indexes start at 0, so (3, 3)
    // cannot be the report of a photo.
    ASSERT_TRUE(pump([&] { return !r->reports.empty() && r->reports.back() == std::make_pair(3, 3); }));
    // Every photo is reported before the end.
    std::set<int32_t> seen;
    for (auto& [index, total] : r->reports) {
        EXPECT_EQ(total, 3);
        seen.insert(index);
    }
    // A set is used because the copies are written on threads and this test fixes no order for the
    // photo reports. The closing index 3 is in the set as well and is not asked for here.
    EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(2)) << r->reports.size();
    std::set<std::string> paths;
    for (auto& item : batch) {
        ASSERT_FALSE(item->mLocalPath.empty());
        // Searching backwards from position 0 can match at the start alone, so this checks that
        // the path begins with the cache folder.
        EXPECT_EQ(item->mLocalPath.rfind(reader->cachePath(), 0), 0u);
        EXPECT_EQ(item->mFileName, core::files::lastPathComponent(item->mLocalPath));
        EXPECT_EQ(item->mCID.size(), 40u);
        EXPECT_EQ(item->mFileSize, uint64_t(core::files::fileSize(item->mLocalPath)));
        auto picture = gfx::Picture::fromFile(item->mLocalPath);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->size().width, 64);
        paths.insert(item->mLocalPath);
    }
    // Had two copies been given the same file name, the set would hold fewer than three paths.
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(cachedFiles().size(), 3u);
    DBSupport support;
    auto db = support.createDB();
    for (auto& item : batch) {
        auto rows = FileTable::getItemsURL(db, item->mUrl);
        // Exactly one row per URL; the second batch below has to keep it that way even for the
        // copy it writes anew.
        ASSERT_TRUE(rows && rows->size() == 1u);
        EXPECT_EQ(rows->front()->mCID.value_or(""), item->mCID);
        EXPECT_EQ(rows->front()->mLocalPath.value_or(""), item->mLocalPath);
    }

    // A second batch of the same photos (fresh items, as after a new read) reuses the copies: no
    // new file, no second row; a copy that was deleted is written again and its row rewritten.
    std::vector<FileItemPtr> again;
    // The fresh items carry nothing but the URL, so a path or CID found on them later must have
    // come from the recorded rows or from a new copy.
    for (auto& item : batch) {
        auto fresh = FileItem::init();
        fresh->mUrl = item->mUrl;
        again.push_back(fresh);
    }
    core::files::removeItem(batch[2]->mLocalPath);
    // Without this the last report of the first batch would satisfy the wait at once, before the
    // second batch has done anything.
    r->reports.clear();
    reader->getFileImageWithArray(again, true);
    ASSERT_TRUE(pump([&] { return !r->reports.empty() && r->reports.back() == std::make_pair(3, 3); }));
    EXPECT_EQ(again[0]->mLocalPath, batch[0]->mLocalPath);
    EXPECT_EQ(again[1]->mLocalPath, batch[1]->mLocalPath);
    EXPECT_EQ(again[0]->mCID, batch[0]->mCID);
    ASSERT_FALSE(again[2]->mLocalPath.empty());
    // The deleted copy is written under a new name, while its row keeps the URL and takes the new
    // path. Two reused files and one new file make three again, and the table stays at three rows.
    EXPECT_NE(again[2]->mLocalPath, batch[2]->mLocalPath);
    EXPECT_EQ(cachedFiles().size(), 3u);
    auto rewritten = FileTable::getItemsURL(db, again[2]->mUrl);
    ASSERT_TRUE(rewritten && rewritten->size() == 1u);
    EXPECT_EQ(rewritten->front()->mLocalPath.value_or(""), again[2]->mLocalPath);
    EXPECT_EQ(FileTable::getItems(db)->size(), 3u);
}

TEST_F(PhotoGrid, APhotoGoneFromTheLibraryIsSkippedAndTheBatchStillEnds) {
    auto r = std::make_shared<Recorder>();
    auto reader = LocalAlbumManager::instance();
    reader->getDataWithObserver(r);
    ASSERT_TRUE(pump([&] { return !r->lists.empty(); }));
    auto& photos = r->lists[0][0]->mIamgeList;
    std::vector<FileItemPtr> batch = {photos[0], photos[1]};
    // Removed after the list was read, so the reader learns of the loss while copying. The photo
    // stays without a local path, yet it still counts towards the total, so the batch ends at (2,
    // 2).
    core::files::removeItem(library + "/p0.jpg");
    reader->getFileImageWithArray(batch, false);
    ASSERT_TRUE(pump([&] { return !r->reports.empty() && r->reports.back() == std::make_pair(2, 2); }));
    EXPECT_TRUE(batch[0]->mLocalPath.empty());
    EXPECT_FALSE(batch[1]->mLocalPath.empty());
    // Not recorded when not asked to.
    DBSupport support;
    EXPECT_TRUE(FileTable::getItems(support.createDB())->empty());
    // An empty batch asks nothing and reports nothing.
    r->reports.clear();
    // With an empty batch there is not even a closing report, so a caller that waits for index
    // equal to total would wait for ever.
    reader->getFileImageWithArray({}, true);
    advance(0.5);
    EXPECT_TRUE(r->reports.empty());
}

// ---- the grid -----------------------------------------------------------------------------------

TEST_F(PhotoGrid, ModeOneLeadsTheFirstSectionWithTheTakePhotoTile) {
    open(1);
    // One camera tile and five photos make six tiles, which at four to a row need two rows.
    EXPECT_EQ(grid->mTableView->numberOfRows(0), 2);  // the take-photo tile and 5 photos
    EXPECT_EQ(grid->mTableView->numberOfRows(1), 1);
    EXPECT_EQ(grid->mTableView->numberOfRows(2), 0);  // videos only: no row, header kept
    auto first = row(0, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mTiles[0]->mImageView->tag(), ResourceShowBaseController::kCameraTileTag);
    EXPECT_FALSE(first->mFileInfos[0]);
    auto& section = grid->mFiltItemList[0]->mSectionList;
    // The camera tile shifts the photos of this section by one place: slots 1 to 3 of the first
    // row hold photos 0 to 2. The second row starts with photo 3 and leaves its last two slots
    // empty.
    EXPECT_EQ(first->mFileInfos[1], section[0]);
    EXPECT_EQ(first->mFileInfos[3], section[2]);
    auto second = row(0, 1);
    EXPECT_EQ(second->mFileInfos[0], section[3]);
    EXPECT_EQ(second->mFileInfos[1], section[4]);
    EXPECT_FALSE(second->mFileInfos[2]);
    EXPECT_FALSE(second->mFileInfos[3]);
    EXPECT_EQ(second->mTiles[0]->mImageView->tag(), 0);
    // The thumbnails arrive from the library.
    ASSERT_TRUE(pump([&] { return first->mTiles[1]->mImageView->image() != nullptr; }));
    auto header = grid->mFiltItemList[2]->mSectionHeaderView;
    ASSERT_TRUE(header);
    // The title counts photos, so a group whose one item is a video shows 0.
    EXPECT_EQ(header->mLabel->text(), "Beta (0)");
    // 5 + 2 + 0 photos; the camera tile is not counted.
    EXPECT_EQ(grid->filtItemListCount(), 7);
    EXPECT_GT(snapshot("photo_grid_mode1"), 8);
}

TEST_F(PhotoGrid, ModeZeroFillsRowsOfFourWithoutTheTakePhotoTile) {
    open(0);
    EXPECT_EQ(grid->mTableView->numberOfRows(0), 2);
    auto second = row(0, 1);
    ASSERT_TRUE(second);
    // Without the camera tile the first row takes photos 0 to 3, so photo 4 opens the second row.
    EXPECT_EQ(second->mFileInfos[0], grid->mFiltItemList[0]->mSectionList[4]);
    EXPECT_FALSE(second->mFileInfos[1]);
    EXPECT_NE(row(0, 0)->mTiles[0]->mImageView->tag(), ResourceShowBaseController::kCameraTileTag);
    // Upload badges count in mode 0 only; a row shows no badge for a photo of status 0.
    auto& photo = grid->mFiltItemList[0]->mSectionList[4]->mFileItem;
    photo->mStatus = FileItem::kUploaded;
    // Setting the status does not redraw a row by itself; the badge changes when the table fills
    // its rows again.
    grid->mTableView->reloadData();
    auto badged = row(0, 1);
    ASSERT_TRUE(badged->mTiles[0]->mIndicateImageView);
    EXPECT_FALSE(badged->mTiles[0]->mIndicateImageView->isHidden());
    photo->mStatus = FileItem::kNormal;
    grid->mTableView->reloadData();
    EXPECT_TRUE(row(0, 1)->mTiles[0]->mIndicateImageView->isHidden());
}

TEST_F(PhotoGrid, TileTapsPostTheSelectionAndTheTakePhotoTilePostsItsOwn) {
    open(1);
    std::vector<core::Notification> taps;
    int takePhoto = 0;
    auto& nc = core::NotificationCenter::defaultCenter();
    // The fixture's address serves as the observer key for both registrations, so the one
    // removeObserver(this) at the end drops both. The callbacks hold references to local variables
    // and must not be called after the test returns.
    nc.addObserver(kImageViewTapedNotification, [&](const core::Notification& n) { taps.push_back(n); }, this);
    nc.addObserver(kImageViewTapedTakephotoNotification, [&](const core::Notification&) { ++takePhoto; }, this);
    auto first = row(0, 0);
    tap(first->mTiles[1]);
    ASSERT_EQ(taps.size(), 1u);
    auto entry = grid->mFiltItemList[0]->mSectionList[0];
    EXPECT_EQ(taps[0].userInfo["k_Selected"], 1);
    EXPECT_EQ(taps[0].userInfo["k_Model"], 1);
    // The pointer form of the cast checks the type without throwing; the value form on the next
    // line would throw on a mismatch.
    ASSERT_TRUE(std::any_cast<EdeitFileItemPtr>(&taps[0].object));
    EXPECT_EQ(std::any_cast<EdeitFileItemPtr>(taps[0].object), entry);
    EXPECT_EQ(entry->mFileStatus, 1);
    EXPECT_TRUE(first->mTiles[1]->selectionShown());
    EXPECT_GT(snapshot("photo_grid_selected"), 8);
    tap(first->mTiles[1]);
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[1].userInfo["k_Selected"], 0);
    EXPECT_EQ(entry->mFileStatus, 0);
    EXPECT_FALSE(first->mTiles[1]->selectionShown());
    tap(first->mTiles[0]);
    // The counts of taps and camera taps are checked separately, so the camera tile must not post
    // a photo selection as well.
    EXPECT_EQ(takePhoto, 1);
    // An empty tile does nothing.
    tap(row(0, 1)->mTiles[3]);
    EXPECT_EQ(taps.size(), 2u);
    EXPECT_EQ(takePhoto, 1);
    nc.removeObserver(this);
}

TEST_F(PhotoGrid, ModeTwoMarksWithoutTheOverlayUntilTheRowIsFilledAgain) {
    open(2);
    auto first = row(0, 0);
    // The tap marks the entry in the model but leaves the tile as it was. The overlay appears when
    // reloadData fills the row from the model again, so the two may differ for a while in this
    // mode.
    tap(first->mTiles[0]);
    EXPECT_EQ(grid->mFiltItemList[0]->mSectionList[0]->mFileStatus, 1);
    EXPECT_FALSE(first->mTiles[0]->selectionShown());
    grid->mTableView->reloadData();
    EXPECT_TRUE(row(0, 0)->mTiles[0]->selectionShown());
    // Taking the photo is mode 1's: the first tile here is a photo.
    EXPECT_NE(row(0, 0)->mTiles[0]->mImageView->tag(), ResourceShowBaseController::kCameraTileTag);
}

TEST_F(PhotoGrid, AHeaderTapFoldsItsSectionAndANewListOpensEverySection) {
    open(1);
    // Settles first and then asks the section for its header again, because the view is there once
    // the table has been laid out.
    auto header = [&](int s) {
        settle();
        return grid->mFiltItemList[size_t(s)]->mSectionHeaderView;
    };
    auto first = header(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mLabel->text(), std::string(media::PhotoLibrary::savedPhotosName()) + " (5)");
    EXPECT_TRUE(first->mSeparateLine->isHidden());
    // Marked by hand so that the end of the test can show that a new list drops the marks along
    // with the folding.
    grid->mFiltItemList[0]->mSectionList[1]->mFileStatus = 1;
    tap(first);
    // mSectionNumber is the number of photos the section shows now: 0 when folded and 5 when open.
    // The title keeps its (5) in both states.
    EXPECT_EQ(grid->mFiltItemList[0]->mSectionNumber, 0);
    EXPECT_EQ(grid->mTableView->numberOfRows(0), 0);
    EXPECT_TRUE(first->isTableViewNeedRetractSection);
    EXPECT_FALSE(first->mSeparateLine->isHidden());
    // For a rotation the matrix entry b is the sine of the angle, so this checks the turn of the
    // arrow without comparing the whole transform.
    EXPECT_NEAR(first->mImageView->transform().b, std::sin(TabelViewSectionHeaderView::kFoldedAngle), 1e-9);
    EXPECT_EQ(header(0)->mLabel->text(), std::string(media::PhotoLibrary::savedPhotosName()) + " (5)");
    // The five photos of the folded section no longer count, which leaves Alpha's two.
    EXPECT_EQ(grid->filtItemListCount(), 2);
    EXPECT_GT(snapshot("photo_grid_folded"), 8);
    // The last section keeps its line hidden when folded.
    auto last = header(2);
    tap(last);
    EXPECT_EQ(grid->mFiltItemList[2]->mSectionNumber, 0);
    EXPECT_TRUE(last->mSeparateLine->isHidden());
    // Opening again.
    tap(header(0));
    EXPECT_EQ(grid->mTableView->numberOfRows(0), 2);
    EXPECT_TRUE(first->mSeparateLine->isHidden());
    // Folded once more, so that the wait for 5 after reLaunch can be met by the new list alone.
    tap(header(0));
    EXPECT_EQ(grid->mTableView->numberOfRows(0), 0);
    // A new list from the reader opens every section and forgets the marks.
    LocalAlbumManager::instance()->reLaunch();
    ASSERT_TRUE(pump([&] { return grid->mFiltItemList[0]->mSectionNumber == 5; }));
    EXPECT_EQ(grid->mFiltItemList[0]->mSectionList[1]->mFileStatus, 0);
    // A header without its grid changes nothing when tapped.
    auto orphan = TabelViewSectionHeaderView::init();
    orphan->makeUI();
    orphan->HeaderViewInSectionClickTap();
    EXPECT_FALSE(orphan->isTableViewNeedRetractSection);
    EXPECT_EQ(orphan->mImageView->transform().b, 0);
}

TEST_F(PhotoGrid, TheCoverCountsTheBatchAndLeavesOnceAtTheEnd) {
    open(1);
    std::vector<FileItemPtr> batch;
    for (int i = 0; i < 3; ++i) batch.push_back(grid->mFiltItemList[0]->mSectionList[size_t(i)]->mFileItem);
    grid->showCoverView();
    // Holds the cover alive after the grid has let go of it, so that its state can be checked once
    // the batch has ended.
    auto cover = grid->mAlbumBackupCoverView;
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->frame(), ui::Rect(0, 0, 320, 460));
    EXPECT_EQ(cover->superview(), grid->view());
    EXPECT_TRUE(cover->mActivityIndicatorView->isAnimating());
    // The index counts from 0 and the label from 1, so (0, 3) reads "1/3".
    cover->currentFileIndex(0, 3);
    EXPECT_EQ(cover->mLabel->text(), "1/3");
    EXPECT_GT(snapshot("photo_grid_cover"), 8);
    LocalAlbumManager::instance()->getFileImageWithArray(batch, true);
    ASSERT_TRUE(pump([&] { return grid->finished > 0; }));
    EXPECT_FALSE(grid->mAlbumBackupCoverView);
    EXPECT_EQ(cover->superview(), nullptr);
    EXPECT_FALSE(cover->mActivityIndicatorView->isAnimating());
    ASSERT_FALSE(grid->coverTexts.empty());
    // The closing report (3, 3) must not turn into "4/3"; the label stays within the total.
    for (auto& t : grid->coverTexts) EXPECT_TRUE(t == "1/3" || t == "2/3" || t == "3/3") << t;
    advance(0.5);
    EXPECT_EQ(grid->finished, 1);
    // A late report that shows the end again does not finish twice.
    cover->currentFileIndex(3, 3);
    EXPECT_EQ(grid->finished, 1);
    for (auto& item : batch) EXPECT_FALSE(item->mLocalPath.empty());
}

// ---- the pull-to-refresh header ------------------------------------------------------------------

struct Refresher : RefreshViewDelegate {
    int calls = 0;
    void refreshViewDidCallBack() override { ++calls; }
};

TEST_F(PhotoGrid, ThePullHeaderAsksPastFiftyPointsAndShowsTheLastDragTime) {
    auto table = ui::TableView::create(ui::Rect(0, 0, 320, 416), ui::TableViewStyle::Plain);
    auto header = RefreshView::init();
    auto delegate = std::make_shared<Refresher>();
    header->setupWithOwner(table, delegate);
    // The header lies just above the table's content, from -50 to 0, and comes into view as the
    // table is pulled down.
    EXPECT_EQ(header->frame(), ui::Rect(0, -50, 320, 50));
    EXPECT_EQ(header->superview(), table);
    // Released at exactly 50 points: no refresh; at 51: one.
    for (double pull : {50.0, 51.0}) {
        // One whole drag as the table would report it: start, scroll, release. The offset is set
        // before the scroll call because the header gets the table and has to read the pull from
        // it.
        header->scrollViewWillBeginDragging(*table);
        table->setContentOffset({0, -pull});
        header->scrollViewDidScroll(*table);
        header->scrollViewDidEndDragging(*table, false);
    }
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(header->refreshStatusImageView->image(), gfx::Picture::named("pulldown_refresh_release.png"));
    header->startLoading();
    EXPECT_TRUE(header->isLoading());
    EXPECT_TRUE(header->refreshArrowImageView->isHidden());
    EXPECT_EQ(header->refreshStatusImageView->image(), gfx::Picture::named("pulldown_refreshing.png"));
    // Starting to load leaves the table scrolled to -50, so the 50-point header stays in view
    // while loading.
    EXPECT_EQ(table->contentOffset().y, -50);
    // A drag while loading keeps the time of the last drag start; a second start changes nothing.
    const auto dragged = header->lastUpdateDate;
    // The clock is moved so that a date taken anew at this drag would differ from the stored one.
    clock->advanceSeconds(5);
    header->scrollViewWillBeginDragging(*table);
    EXPECT_EQ(header->lastUpdateDate, dragged);
    header->startLoading();
    header->stopLoading();
    EXPECT_FALSE(header->isLoading());
    // The date is optional and is dereferenced next, so the test stops here if no drag has set it.
    ASSERT_TRUE(dragged);
    EXPECT_EQ(header->refreshLastUpdatedTimeLabel->text(), "上次更新时间：" + RefreshView::updateTimeText(*dragged));
    EXPECT_EQ(RefreshView::updateTimeText(*dragged).size(), 20u);
    EXPECT_FALSE(header->refreshArrowImageView->isHidden());
    header->stopLoading();  // idle: nothing
    // Before any drag the label stays empty.
    auto fresh = RefreshView::init();
    // A second header on the same table has seen no drag, so its loading ends without a time to
    // show.
    fresh->setupWithOwner(table, delegate);
    fresh->startLoading();
    fresh->stopLoading();
    EXPECT_EQ(fresh->refreshLastUpdatedTimeLabel->text(), "");
}

}  // namespace
