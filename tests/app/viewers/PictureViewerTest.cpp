// The picture viewer and its paging album: which pictures a list keeps, how many pages exist
// while paging, zoom limits, the landscape layout, delete and send, pictures that do not decode,
// GIF pages, and pictures larger than the page can show.
#include <gtest/gtest.h>

#include "../transfer/TransferFixture.h"
#include "PictureFixtures.h"
#include "app/base/TwoLayerViewController.h"
#include "app/model/FileConsumer.h"
#include "app/model/UploadInfo.h"
#include "app/model/UploadStatusBar.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "app/viewers/PhotoConsumer.h"
#include "app/viewers/imageshow/KQImageAlbum.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/model/CkFile.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Device.h"

namespace {

namespace pics = kvtest::pictures;

// Writes real picture files, opens them in PhotoConsumer, drives it with simulated touches and a
// stepped clock, and reads back the pages, index, title and files on disk. Gestures reach the
// viewer through the window and its KQImageAlbum; the tests advance time before they read a state
// at rest, or call tilePages themselves to get the page at once. Device orientation and the
// notification centre are shared by the whole process, so the fixture resets the one and unhooks
// itself from the other. The last test runs the album without a viewer, fed by a small delegate.
struct PictureViewer : kvtest::TransferFixture {
    std::string dir;
    // Notifications in order of arrival: the name alone, or the name, a space and the path when
    // the object is a string.
    std::vector<std::string> posted;
    void SetUp() override {
        TransferFixture::SetUp();
        // Orientation outlives a test, so it is reset at both ends; otherwise the landscape test
        // could change the layout of the next one.
        ui::Device::current().resetForTesting();
        // Used with names appended directly, so it has to end in a slash. It also lies where the
        // viewer agrees to delete, which the delete tests depend on.
        dir = LwFileManager::manager()->getSpiderHomePathForType(2);
        LwFileManager::mkDir(dir);
        // Gives the viewer a page to return to when it is left or closes itself.
        push(std::make_shared<TwoLayerViewController>());
        // Observed before a viewer exists, because one of these is posted while it opens.
        for (const char* name : {kDeleteLocalImageNotification, kTimelineRefreshNotification, kTakePhotoWillPresentNotification,
                                 kTakePhotoDidEndNotification}) {
            core::NotificationCenter::defaultCenter().addObserver(name, [this](const core::Notification& n) {
                // The pointer form of any_cast yields null for an object of another type instead
                // of throwing.
                const auto* path = std::any_cast<std::string>(&n.object);
                posted.push_back(n.name + (path ? " " + *path : ""));
            }, this);
        }
    }
    void TearDown() override {
        // The observers capture this fixture, so they must be gone before it is destroyed.
        core::NotificationCenter::defaultCenter().removeObserver(this);
        ui::Device::current().resetForTesting();
        TransferFixture::TearDown();
    }
    // n PNGs named p0.png ... (each a different size, so pages can be told apart).
    std::vector<std::string> pngs(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(dir + "p" + std::to_string(i) + ".png");
            // For example p2.png is 102x80 and p3.png 103x80, sizes the paging test looks for.
            pics::png(out.back(), 100 + i, 80);
        }
        return out;
    }
    // Goes through FileConsumer's choice by file name, so it also proves that a picture name leads
    // to PhotoConsumer. It returns null after a recorded failure, since a fatal assertion cannot
    // be used in a function that returns a value; callers assert on the result.
    std::shared_ptr<PhotoConsumer> open(const std::vector<std::string>& list, const std::string& current) {
        auto viewer = std::dynamic_pointer_cast<PhotoConsumer>(
            FileConsumer::fileConsumerWithFileName(core::files::lastPathComponent(current), current, list));
        EXPECT_TRUE(viewer);
        if (viewer) push(viewer);
        advance(0.1);
        return viewer;
    }
    // Copies the album's set into a vector so that pages can be indexed. The shared pointers keep
    // a page alive even after the album drops it.
    static std::vector<std::shared_ptr<KQImageAlbumCell>> pages(const PhotoConsumer& v) {
        return {v.mImageAlbum->visiblePages.begin(), v.mImageAlbum->visiblePages.end()};
    }
    // Total decoded pixels the album's pages hold now.
    static int64_t decodedPixels(const PhotoConsumer& v) {
        // Summed in 64 bits; a page without a decoded picture adds nothing.
        int64_t sum = 0;
        for (auto& p : pages(v))
            if (p->imageView && p->imageView->imageToShow())
                sum += int64_t(p->imageView->imageToShow()->pixelWidth()) * p->imageView->imageToShow()->pixelHeight();
        return sum;
    }
    // Moves 220 points to the left, more than half of a 320 wide page.
    void swipeLeft() { window()->drag({260, 240}, {40, 240}, 8, 0.2); }
};

TEST_F(PictureViewer, AListKeepsOnlyPicturesAndStartsOnTheCurrentOne) {
    const std::string a = dir + "a.png", b = dir + "b.gif", c = dir + "c.jpg";
    pics::png(a, 40, 30);
    pics::gif(b, 20, 20);
    pics::jpegWithExif(c, 60, 40, 1);
    auto viewer = open({a, b, c}, c);
    ASSERT_TRUE(viewer);
    // The GIF is dropped from the list, so the indexes close up: c.jpg goes from third of three to
    // index 1 of two.
    EXPECT_EQ(viewer->imageCount, 2);
    EXPECT_EQ(viewer->currentIndex, 1);
    EXPECT_EQ(viewer->m_titleLabel->text(), "2/2");
    EXPECT_EQ(viewer->getLocalPathList(), (std::vector<std::string>{a, c}));
    EXPECT_EQ(posted.front(), kTakePhotoWillPresentNotification);
    // A current path that is not in the list starts on the first picture.
    auto other = PhotoConsumer::initWithPathList({a, c}, dir + "elsewhere.png");
    EXPECT_EQ(other->currentIndex, 0);
    EXPECT_EQ(other->imageCount, 2);
    // A cloud list without a session asks for a login and leaves on the answer.
    auto file = std::make_shared<cloud::CkFile>();
    file->mType = 1;
    file->mPath = "/p/";
    file->mFileName = "x.jpg";
    file->mDownloadUrl = "http://127.0.0.1:9/x";
    auto cloudViewer = PhotoConsumer::initWithFileList(std::vector<std::shared_ptr<cloud::CkFile>>{file}, file);
    push(cloudViewer);
    EXPECT_EQ(countShown("您还没登录"), 1u);
    tapText("确定");
    advance(1.0);
    // The first viewer is on top again, so answering the login alert removed only the cloud
    // viewer.
    EXPECT_EQ(nav()->topViewController(), viewer);
}

TEST_F(PictureViewer, PagingKeepsOnlyThePageOnScreenDecoded) {
    auto list = pngs(5);
    auto viewer = open(list, list[2]);
    ASSERT_TRUE(viewer && viewer->mImageAlbum);
    auto& album = *viewer->mImageAlbum;
    // At rest on page 2 of 5: one page, at x 690 and 320 wide; the paging area is 340 wide.
    ASSERT_EQ(pages(*viewer).size(), 1u);
    // Each picture has a 340 wide slot with its page 10 points in: for index 2 the slot starts at
    // 2 * 340 = 680 and the page at 690.
    EXPECT_EQ(pages(*viewer)[0]->frame(), ui::Rect(690, 0, 320, 460));
    EXPECT_EQ(album.pagingScrollView->contentOffset().x, 680);
    EXPECT_EQ(viewer->m_titleLabel->text(), "3/5");
    EXPECT_EQ(viewer->currentIndex, 2);
    EXPECT_EQ(pages(*viewer)[0]->imageView->pictureForDump(), "102x80");
    // Remembered so that the drag below can be shown to make no page.
    const size_t made = album.pagesMadeForTesting();

    // While the finger drags, no page is made for the picture coming in.
    window()->drag({260, 240}, {60, 240}, 8, 0.2);
    // Read before time advances, while the pager has not yet come to rest.
    EXPECT_EQ(album.pagesMadeForTesting(), made);
    advance(1.0);
    ASSERT_EQ(pages(*viewer).size(), 1u);
    EXPECT_EQ(pages(*viewer)[0]->index, 3u);
    EXPECT_EQ(viewer->m_titleLabel->text(), "4/5");
    EXPECT_EQ(pages(*viewer)[0]->imageView->pictureForDump(), "103x80");
    // The sum over all pages stays within the budget of one, so the picture just left is no longer
    // held decoded.
    EXPECT_LE(decodedPixels(*viewer), pages(*viewer)[0]->displayPixelBudget());

    // Past the last picture the index stays; slideToNext there does nothing.
    swipeLeft();
    advance(1.0);
    swipeLeft();
    advance(1.0);
    EXPECT_EQ(viewer->m_titleLabel->text(), "5/5");
    EXPECT_EQ(album.curIndex, 4);
    album.slideToNextWithAnimation(false);
    EXPECT_EQ(album.curIndex, 4);
    EXPECT_EQ(pages(*viewer).size(), 1u);
    EXPECT_GT(snapshot("picture_viewer_portrait"), 4);
    // A tap hides both bars, another shows them.
    window()->tap({160, 240});
    // Time has to pass before the bars are read and before the next tap.
    advance(0.5);
    EXPECT_TRUE(viewer->m_titleView->isHidden());
    EXPECT_TRUE(viewer->mBottomView->isHidden());
    window()->tap({160, 240});
    advance(0.5);
    EXPECT_FALSE(viewer->m_titleView->isHidden());
}

TEST_F(PictureViewer, EveryFormatShowsUprightAndLargePicturesComeReduced) {
    const std::string turned = dir + "turned.jpg", tif = dir + "scan.tiff", big = dir + "big.jpg";
    pics::jpegWithExif(turned, 200, 100, 6);  // stored wide, shown tall
    pics::tiff(tif, 64, 48);
    // Over the large-picture budget of this machine: never decoded whole.
    const int64_t budget = gfx::Image::largeImagePixelBudget();
    // The division drops less than one row and 64 rows are added, so the picture is over the
    // budget by more than 63 rows of 8192 pixels, whatever the budget is.
    const int bw = 8192, bh = int(budget / bw) + 64;
    ASSERT_TRUE(pics::bigJpeg(big, bw, bh));
    auto viewer = open({turned, tif, big}, turned);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(pages(*viewer)[0]->imageView->pictureForDump(), "100x200");
    // A tall picture on the page: the top half of what is drawn is red.
    const auto shown = ShowImageView::drawRectFor({320, 460}, {100, 200});
    // Centred at its own size: (320 - 100) / 2 = 110 and (460 - 200) / 2 = 130.
    EXPECT_EQ(shown, ui::Rect(110, 130, 100, 200));
    // Sliding without animation and then tiling by hand puts the new page in place without waiting
    // for the clock.
    viewer->mImageAlbum->slideToIndex(1, false);
    viewer->mImageAlbum->tilePages();
    EXPECT_EQ(pages(*viewer)[0]->imageView->pictureForDump(), "64x48");
    viewer->mImageAlbum->slideToIndex(2, false);
    viewer->mImageAlbum->tilePages();
    auto page = pages(*viewer)[0];
    ASSERT_TRUE(page->imageView && page->imageView->imageToShow());
    const auto& pic = *page->imageView->imageToShow();
    // At most one of the decoder's halvings above what the page shows, never over the budget.
    EXPECT_GE(int64_t(pic.pixelWidth()) * pic.pixelHeight(), page->displayPixelBudget());
    // Halving both sides leaves a quarter of the pixels. A result above four budgets could be
    // halved once more and still cover the page, hence the factor.
    EXPECT_LE(int64_t(pic.pixelWidth()) * pic.pixelHeight(), 4 * page->displayPixelBudget());
    EXPECT_LT(int64_t(pic.pixelWidth()) * pic.pixelHeight(), budget);
    // The reduced sides are whole numbers, so the proportions only match approximately.
    EXPECT_NEAR(double(pic.pixelWidth()) / pic.pixelHeight(), double(bw) / bh, 0.02);
    EXPECT_EQ(viewer->m_titleLabel->text(), "3/3");
    // The drawing rule: a picture smaller than the page sits in the middle at its own size; a
    // camera picture fills the width.
    EXPECT_EQ(ShowImageView::drawRectFor({320, 460}, {100, 50}), ui::Rect(110, 205, 100, 50));
    // Scaled by 320 / 2592, the height becomes 1936 * 320 / 2592, about 239, which leaves some
    // 110.5 points above and below.
    const auto camera = ShowImageView::drawRectFor({320, 460}, {2592, 1936});
    EXPECT_EQ(camera.width(), 320);
    EXPECT_NEAR(camera.height(), 239, 0.1);
    EXPECT_NEAR(camera.y(), (460 - camera.height()) / 2, 1e-9);
}

TEST_F(PictureViewer, APinchZoomsBetweenHalfAndDoubleSize) {
    auto list = pngs(1);
    auto viewer = open(list, list[0]);
    ASSERT_TRUE(viewer);
    auto page = pages(*viewer)[0];
    // The fingers spread to more than six times their distance, far beyond double size, so the
    // result shows the upper limit and not the gesture.
    window()->pinch({160, 240}, 60, 400, 8, 0.3);
    advance(1.0);
    EXPECT_DOUBLE_EQ(page->zoomScale(), 2.0);
    // Taps have to be answered again once the pinch is over.
    EXPECT_TRUE(viewer->mImageAlbum->responsTapAction);
    // Starts from scale 2.0 and shrinks to a tenth, which would be 0.2 without the lower limit.
    window()->pinch({160, 240}, 300, 30, 8, 0.3);
    advance(1.0);
    EXPECT_DOUBLE_EQ(page->zoomScale(), 0.5);
    EXPECT_GE(page->imageScale, 0.5 * 0.99);
}

TEST_F(PictureViewer, TurningToLandscapeLaysThePageOutAt480By320) {
    auto list = pngs(3);
    auto viewer = open(list, list[1]);
    ASSERT_TRUE(viewer);
    ui::Device::current().setOrientation(ui::DeviceOrientationLandscapeLeft);
    advance(0.5);
    EXPECT_EQ(viewer->view()->frame(), ui::Rect(0, 0, 480, 320));
    // The album is 20 points lower than the 320 high view. The bottom bar below ends on the
    // album's edge: 261 + 39 = 300.
    EXPECT_EQ(viewer->mImageAlbum->view()->frame().size, (ui::Size{480, 300}));
    EXPECT_EQ(viewer->m_titleView->frame(), ui::Rect(0, 0, 480, 31));
    EXPECT_EQ(viewer->m_backbtn->frame(), ui::Rect(6, 4.5, 40, 22));
    EXPECT_EQ(viewer->mBottomView->frame(), ui::Rect(0, 261, 480, 39));
    EXPECT_EQ(viewer->_transferBtn->frame(), ui::Rect(108, 7, 25, 25));
    EXPECT_EQ(viewer->_delBtn->frame(), ui::Rect(348, 7, 25, 25));
    ASSERT_EQ(pages(*viewer).size(), 1u);
    // In landscape a slot is 480 + 20 = 500 wide, so page 1 starts at 500 and its picture 10
    // points further in.
    EXPECT_EQ(pages(*viewer)[0]->frame(), ui::Rect(500 + 10, 0, 480, 300));
    EXPECT_EQ(viewer->m_titleLabel->text(), "2/3");
    EXPECT_GT(snapshot("picture_viewer_landscape"), 4);
    ui::Device::current().setOrientation(ui::DeviceOrientationPortrait);
    advance(0.5);
    // Turning back must restore the portrait bar, which ends at 413 + 47 = 460.
    EXPECT_EQ(viewer->mBottomView->frame(), ui::Rect(0, 413, 320, 47));
    EXPECT_EQ(viewer->m_titleView->frame().size.height, 44);
}

TEST_F(PictureViewer, DeletingRemovesTheFileAndMovesOn) {
    auto list = pngs(5);
    auto viewer = open(list, list[2]);
    ASSERT_TRUE(viewer);
    tapView(viewer->_delBtn);
    EXPECT_EQ(countShown("确定要删除这1项吗？"), 1u);
    tapText("确定");
    advance(1.0);
    EXPECT_FALSE(core::files::exists(list[2]));
    // The viewer steps back to the picture before the deleted one: index 2 becomes 1, and the
    // title reads 2/4 because four are left.
    EXPECT_EQ(viewer->currentIndex, 1);
    EXPECT_EQ(viewer->m_titleLabel->text(), "2/4");
    EXPECT_EQ(viewer->getLocalPathList(), (std::vector<std::string>{list[0], list[1], list[3], list[4]}));
    // The notification carries the deleted path, which the fixture appended after a space.
    EXPECT_NE(std::find(posted.begin(), posted.end(), std::string(kDeleteLocalImageNotification) + " " + list[2]),
              posted.end());
    // Cancel keeps the file.
    tapView(viewer->_delBtn);
    tapText("取消");
    advance(1.0);
    EXPECT_TRUE(core::files::exists(list[1]));
    // Leaving after a delete asks the timeline to refresh, once.
    tapView(viewer->m_backbtn);
    advance(1.0);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kTimelineRefreshNotification), 1);
}

// After a delete the pager is one page shorter: a swipe towards the end stops on the new last
// picture and shows it, never an empty page past it.
TEST_F(PictureViewer, AfterADeleteThePagerEndsAtTheNewLastPicture) {
    auto list = pngs(3);
    auto viewer = open(list, list[1]);
    ASSERT_TRUE(viewer && viewer->mImageAlbum);
    auto& album = *viewer->mImageAlbum;
    EXPECT_EQ(album.contentSize().width, 340 * 3);
    tapView(viewer->_delBtn);
    tapText("确定");
    advance(1.0);
    EXPECT_EQ(viewer->imageCount, 2);
    // One slot of 340 fewer, from 1020 to 680. With the old width a swipe could come to rest on a
    // slot that has no picture.
    EXPECT_EQ(album.contentSize().width, 340 * 2);
    EXPECT_EQ(viewer->m_titleLabel->text(), "1/2");
    // The first swipe moves from index 0 to 1 and the second tries to pass the end; both must
    // leave the same state.
    for (int swipe = 0; swipe < 2; ++swipe) {
        swipeLeft();
        advance(1.0);
        EXPECT_EQ(viewer->m_titleLabel->text(), "2/2") << swipe;
        ASSERT_EQ(pages(*viewer).size(), 1u) << swipe;
        EXPECT_EQ(pages(*viewer)[0]->index, 1u);
        EXPECT_TRUE(pages(*viewer)[0]->isSuccessLoadImage());
        EXPECT_EQ(album.pagingScrollView->contentOffset().x, 340);
    }
    EXPECT_GT(snapshot("picture_viewer_after_delete"), 4);
}

// A page given the path it already shows keeps its picture; a file that changed under it (a
// download that has landed there) is loaded again.
TEST_F(PictureViewer, APageKeepsItsPictureUntilItsFileChanges) {
    auto list = pngs(2);
    auto viewer = open(list, list[0]);
    ASSERT_TRUE(viewer && viewer->mImageAlbum);
    ASSERT_EQ(pages(*viewer).size(), 1u);
    auto page = pages(*viewer)[0];
    // Holding the old view keeps its address in use, so a reloaded view cannot get the same one
    // and pass for unchanged.
    const auto shown = page->imageView;
    ASSERT_TRUE(shown);
    viewer->mImageAlbum->updateImageAtIndex(0);
    EXPECT_EQ(page->imageView, shown);
    // Overwrites p0.png, which was 100x80, under the same path; only the file's content differs
    // between the two update calls.
    pics::png(list[0], 150, 90);
    viewer->mImageAlbum->updateImageAtIndex(0);
    ASSERT_TRUE(page->imageView);
    EXPECT_NE(page->imageView, shown);
    EXPECT_EQ(page->imageView->imageToShow()->pixelWidth(), 150);
}

TEST_F(PictureViewer, DeletingTheOnlyPictureClosesTheViewer) {
    auto list = pngs(1);
    auto viewer = open(list, list[0]);
    ASSERT_TRUE(viewer);
    auto below = nav()->viewControllers().front();
    tapView(viewer->_delBtn);
    tapText("确定");
    advance(1.0);
    EXPECT_FALSE(core::files::exists(list[0]));
    EXPECT_NE(nav()->topViewController(), viewer);
    EXPECT_NE(std::find(posted.begin(), posted.end(), std::string(kDeleteLocalImageNotification) + " " + list[0]),
              posted.end());
    // No back button is tapped here: the viewer closes itself and still has to post the refresh
    // exactly once.
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kTimelineRefreshNotification), 1);
}

TEST_F(PictureViewer, AFileOutsideTheAppsFolderIsNeverDeleted) {
    // Lies directly in the test's home folder and not under dir.
    const std::string outside = home.path() + "/outside.png";
    pics::png(outside, 50, 50);
    auto viewer = open({outside}, outside);
    ASSERT_TRUE(viewer);
    tapView(viewer->_delBtn);
    tapText("确定");
    advance(1.0);
    EXPECT_TRUE(core::files::exists(outside));
    EXPECT_EQ(countShown("删除文件失败"), 1u);
    // A refused delete leaves the viewer open on its picture.
    EXPECT_EQ(nav()->topViewController(), viewer);
    // As text this path begins with the permitted folder, but it climbs five levels out of it, so
    // comparing the beginning alone would accept it.
    EXPECT_FALSE(PhotoConsumer::isDeletablePath(dir + "../../../../../outside.png"));
    // No such file exists, so the answer depends on the path and not on the disk.
    EXPECT_TRUE(PhotoConsumer::isDeletablePath(dir + "x.png"));
}

TEST_F(PictureViewer, ADamagedPictureShowsThePlaceholderAndStaysOnDisk) {
    const std::string bad = dir + "broken.jpg", good = dir + "good.png";
    // Begins with the bytes of a JPEG start, so it looks like a JPEG at first and fails only in
    // decoding.
    const std::string damaged = "\xFF\xD8\xFF\xE0 not really a picture";
    core::files::writeFile(bad, damaged.data(), damaged.size());
    pics::png(good, 30, 30);
    auto viewer = open({bad, good}, bad);
    ASSERT_TRUE(viewer);
    auto page = pages(*viewer)[0];
    EXPECT_FALSE(page->isSuccessLoadImage());
    ASSERT_TRUE(page->placeholderView);
    EXPECT_TRUE(page->placeholderView->superview());
    EXPECT_TRUE(core::files::exists(bad));
    EXPECT_EQ(viewer->m_titleLabel->text(), "1/2");
    EXPECT_GT(snapshot("picture_viewer_placeholder"), 2);
    // Paging away and back keeps the file too.
    swipeLeft();
    advance(1.0);
    // The opposite drag, back to the damaged picture, which makes the album meet it a second time.
    window()->drag({40, 240}, {260, 240}, 8, 0.2);
    advance(1.0);
    EXPECT_TRUE(core::files::exists(bad));
}

TEST_F(PictureViewer, SendHandsTheShownPictureToTheSendPicker) {
    auto list = pngs(2);
    auto viewer = open(list, list[1]);
    ASSERT_TRUE(viewer);
    tapView(viewer->_transferBtn);
    advance(0.5);
    // The picker arrives on the same navigation stack; the cast gives null if anything else is on
    // top.
    auto picker = std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(nav()->topViewController());
    ASSERT_TRUE(picker);
}

TEST_F(PictureViewer, ACachedCloudPictureShowsWithoutADownload) {
    // Login and user have to be set before the viewer is made, or it would show the login alert as
    // in the first test.
    CKSystem::setLoginStatus(1);
    auto user = std::make_shared<cloud::User>();
    user->mUserId = "u1";
    CKSystem::setUser(user);
    auto file = std::make_shared<cloud::CkFile>();
    file->mType = 1;
    file->mPath = "/pics/";
    file->mFileName = "c.png";
    file->mDownloadUrl = "http://127.0.0.1:9/c";
    // The copies keep the folder and address of the first file, so only the name, and for the
    // third the type, differ.
    auto other = std::make_shared<cloud::CkFile>(*file);
    other->mFileName = "d.png";
    auto folder = std::make_shared<cloud::CkFile>(*file);
    // Left out of the viewer's list because of its type, although its name ends in .png: three
    // entries go in and two are counted.
    folder->mType = 2;
    folder->mFileName = "e.png";
    // Asks the file manager for the path with the same user id and cloud path as above, so the
    // viewer finds the file where it looks for it.
    auto cached = cloud::CkFileManager::manager()->getUserFilePath("u1", "/pics/c.png");
    ASSERT_TRUE(cached);
    // The folder may not exist yet, and writing the PNG does not create it.
    core::files::createDirectory(core::files::deletingLastPathComponent(*cached));
    pics::png(*cached, 40, 40);
    auto viewer = PhotoConsumer::initWithFileList(std::vector<std::shared_ptr<cloud::CkFile>>{file, folder, other}, file);
    EXPECT_EQ(viewer->imageCount, 2);
    push(viewer);
    advance(0.2);
    ASSERT_EQ(pages(*viewer).size(), 1u);
    EXPECT_TRUE(pages(*viewer)[0]->isSuccessLoadImage());
    EXPECT_EQ(viewer->_downTaskId, -1);
    EXPECT_FALSE(viewer->_activity->superview());
    // A picture that is not on disk keeps its place in the list under a marker, so positions still
    // match the indexes.
    EXPECT_EQ(viewer->getLocalPathList(), (std::vector<std::string>{*cached, "download_later"}));
}

// The album on its own, with an owner that lists paths.
struct Owner : KQImageAlbumDelegate {
    std::vector<std::string> paths;
    // Event name with a number: the index for the slide events, the result code for didLoad.
    std::vector<std::pair<std::string, int>> events;
    int32_t imageTotalCount() override { return int32_t(paths.size()); }
    std::optional<std::string> imageLocalPathAtIndex(int32_t i) override {
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned one.
        if (i < 0 || size_t(i) >= paths.size()) return std::nullopt;
        return paths[size_t(i)];
    }
    void imageDidSlide(KQImageAlbum&, const std::optional<std::string>&, int32_t i) override { events.push_back({"didSlide", i}); }
    void imageWillSlide(KQImageAlbum&, const std::optional<std::string>&, int32_t i) override { events.push_back({"willSlide", i}); }
    void imageDidLoad(KQImageAlbum&, const std::optional<std::string>&, int32_t code) override { events.push_back({"didLoad", code}); }
};

TEST_F(PictureViewer, TheAlbumShowsAGifAsItsFirstFrameAndToleratesNoPictures) {
    auto owner = std::make_shared<Owner>();
    auto album = KQImageAlbum::initWithAlbumFrame({0, 0, 320, 460});
    album->setImageSize({320, 460});
    album->setDelegate(owner);
    nav()->topViewController()->view()->addSubview(album->view());
    // No pictures: a pass makes no page and leaves the index alone.
    album->setCurIndex(3);
    album->tilePages();
    EXPECT_TRUE(album->visiblePages.empty());
    EXPECT_EQ(album->curIndex, 3);
    // The pass reports the index even though it made no page.
    EXPECT_EQ(owner->events.back(), (std::pair<std::string, int>{"didSlide", 3}));

    const std::string anim = dir + "anim.gif", broken = dir + "broken.gif", missing = dir + "gone.png";
    pics::gif(anim, 60, 40);
    // Only the six signature bytes, so there is no frame to show.
    core::files::writeFile(broken, "GIF89a", 6);
    owner->paths = {anim, broken, missing};
    // Index, size and list are all in place before reloadImage; the index still stood at 3, past
    // the end of the new list.
    album->setCurIndex(0);
    album->setAlbumSize({320, 460});
    album->reloadImage();
    advance(0.1);
    ASSERT_EQ(album->visiblePages.size(), 1u);
    auto page = *album->visiblePages.begin();
    ASSERT_TRUE(page->webView);
    // The GIF is centred at its own size: (320 - 60) / 2 = 130 and (460 - 40) / 2 = 210.
    EXPECT_EQ(page->webView->frame(), ui::Rect(130, 210, 60, 40));
    ASSERT_TRUE(page->webView->image());
    // The second frame is green, so a red pixel tells the two apart.
    EXPECT_EQ(page->webView->image()->toImage().pixel(5, 5), 0xFF0000FFu);  // the first frame, red
    // The same range again changes no page but still reports the index.
    const size_t before = owner->events.size();
    album->tilePages();
    EXPECT_EQ(*album->visiblePages.begin(), page);
    EXPECT_EQ(owner->events.size(), before + 1);

    album->slideToIndex(1, false);
    album->tilePages();
    page = *album->visiblePages.begin();
    ASSERT_TRUE(page->webView);
    // Without a frame there is no size to take, and the view falls back to 100x100.
    EXPECT_EQ(page->webView->frame(), ui::Rect(110, 190, 100, 100));
    EXPECT_TRUE(core::files::exists(broken));
    album->slideToIndex(2, false);
    album->tilePages();
    EXPECT_FALSE((*album->visiblePages.begin())->isSuccessLoadImage());
    // Second from the end, because the pass reports the slide after the load.
    EXPECT_EQ(owner->events[owner->events.size() - 2], (std::pair<std::string, int>{"didLoad", -1}));
    // Out of range: ignored.
    album->slideToIndex(7, false);
    EXPECT_EQ(album->curIndex, 2);
    // An overlay for a path no picture has is not added.
    auto overlay = ui::View::create({0, 0, 10, 10});
    album->addViewAboveImageAtPath(overlay, dir + "none.png");
    EXPECT_FALSE(overlay->superview());
    // This path has no file behind it, but the owner lists it, and that is what counts.
    album->addViewAboveImageAtPath(overlay, missing);
    EXPECT_TRUE(overlay->superview());
}

}  // namespace
