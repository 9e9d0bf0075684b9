// The transfer row and its bar: what a file record shows in each state (texts, colours, retry,
// bar), the bar's caps and fill, the bubble pieces by position, and the video thumbnail made on
// the row's own queue.
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "TransferFixture.h"
#include "app/transfer/TransferInteractionCell.h"
#include "app/transfer/TranserProgressView.h"
#include "lan/util/LwFileManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using kvtest::TransferFixture;

// The table pins the edges: within 0.0005 of zero nothing shows, 0.02 shows the left cap with no
// fill yet, and from 0.05 the fill is the value times 57. The right cap comes only with a full
// bar, and values over 1 are held at 57.
TEST(TranserProgressView, CapsAndFillFollowTheValue) {
    struct Case {
        float p;
        bool left, right;
        double fill;
    } cases[] = {
        {0.0f, false, false, 0},   {0.0005f, false, false, 0}, {-0.0005f, false, false, 0},
        {0.02f, true, false, 0},   {0.05f, true, false, 2.85}, {0.5f, true, false, 28.5},
        {1.0f, true, true, 57},    {1.5f, true, true, 57},     {std::nanf(""), true, true, 57},
    };
    // At 65 wide, the 4 points before the middle piece and 4 after it leave 57 for the fill, so
    // 0.5 gives 28.5.
    auto bar = TranserProgressView::create({0, 0, 65, 8});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        bar->setProgress(c.p);
        EXPECT_EQ(!bar->leftProgressView->isHidden(), c.left);
        EXPECT_EQ(!bar->rightProgressView->isHidden(), c.right);
        // The value is a float, so 0.05 times 57 is only nearly 2.85; hence the tolerance.
        EXPECT_NEAR(bar->midProgressView->frame().size.width, c.fill, 1e-4);
        EXPECT_DOUBLE_EQ(bar->midProgressView->frame().origin.x, 4);
    }
}

// The cell is built with the fixture object, before SetUp launches the application. A test keeps
// the same cell through all its calls of show, so refresh has to replace whatever the state before
// left behind.
struct Row : TransferFixture {
    std::shared_ptr<TransferInteractionCell> cell = TransferInteractionCell::create();
    // Puts a fresh record into the cell without touching the transfer database. The type and
    // isSend are set separately: the type goes into the record, while isSend goes only to refresh.
    void show(uint32_t status, int32_t type, int32_t err, uint64_t size, uint64_t progress, bool isSend = true,
              int position = 3, const std::string& name = "a.txt") {
        auto f = std::make_shared<LwFileInfo>();
        f->mName = name;
        f->mStatus = status;
        f->mType = type;
        f->mErrCode = err;
        f->mSize = size;
        f->mProgress = progress;
        cell->mFile = std::make_shared<TranserFile>(f, false);
        cell->refresh(isSend, position);
    }
    // The button may not exist yet, may be hidden or may be out of the view tree; each of these
    // counts as not shown.
    bool retryShown() const { return cell->retryBtn && !cell->retryBtn->isHidden() && cell->retryBtn->superview(); }
};

// With status 2 the error code picks the text; code 0 falls back to a text chosen by type, and
// code 4 gives an empty text that still has the red colour and the retry button. Retry appears
// only for type 1. All rows run with isSend true, so the receiving texts of type 2 come from the
// record's type. The bar needs an unfinished status and a type other than 4.
TEST_F(Row, StatusTextsColoursRetryAndBarByState) {
    const auto red = ui::Color::rgb255(126, 3, 3), blue = ui::Color::rgb255(107, 143, 201);
    struct Case {
        uint32_t status;
        int32_t type, err;
        uint64_t size, progress;
        std::string text;
        ui::Color color;
        bool retry, bar;
    } cases[] = {
        {2, 2, 1, 10, 0, "(拒绝接收)", red, false, false},
        {2, 2, 0, 10, 0, "接收失败", red, false, false},
        {2, 1, 2, 10, 0, "(连接超时)", red, true, false},
        {2, 1, 0, 10, 0, "发送失败", red, true, false},
        {2, 1, 4, 10, 0, "", red, true, false},
        {2, 2, 3, 10, 0, "(写文件失败)", red, false, false},
        {2, 4, 0, 10, 0, "分享失败", red, false, false},
        {1, 1, 0, 2048, 2048, "2.0K", blue, false, false},
        {8, 1, 0, 2048, 0, "0/2.0K", blue, false, true},
        {4, 2, 0, 4096, 1024, "1.0K/4.0K", blue, false, true},
        {16, 2, 0, 4096, 100, "等待接收", blue, false, true},
        {4, 4, 0, 4096, 1024, "1.0K/4.0K", blue, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        show(c.status, c.type, c.err, c.size, c.progress);
        EXPECT_EQ(cell->mStatusLabe->text(), c.text);
        // Red and green are enough to tell the two colours apart: 126 and 3 against 107 and 143.
        EXPECT_EQ(cell->mStatusLabe->textColor().r, c.color.r);
        EXPECT_EQ(cell->mStatusLabe->textColor().g, c.color.g);
        EXPECT_EQ(retryShown(), c.retry);
        EXPECT_EQ(!cell->progressView->isHidden(), c.bar);
        EXPECT_EQ(cell->mNameLabel->text(), "a.txt");
    }
}

TEST_F(Row, BarOfAWaitingFileAndOfAZeroByteFile) {
    // The bar's value is progress over size: 0 of 1000 gives no cap, 20 gives 0.02 and a cap
    // alone, 100 gives 0.1 and a fill of 5.7.
    show(8, 1, 0, 1000, 0);
    EXPECT_TRUE(cell->progressView->leftProgressView->isHidden());
    show(8, 1, 0, 1000, 20);
    EXPECT_FALSE(cell->progressView->leftProgressView->isHidden());
    EXPECT_EQ(cell->progressView->midProgressView->frame().size.width, 0);
    show(4, 1, 0, 1000, 100);
    EXPECT_NEAR(cell->progressView->midProgressView->frame().size.width, 5.7, 1e-3);
    // 0 / 0 is not a number: the bar is drawn full with both caps.
    show(8, 1, 0, 0, 0);
    EXPECT_FALSE(cell->progressView->rightProgressView->isHidden());
    EXPECT_EQ(cell->progressView->midProgressView->frame().size.width, 57);
    EXPECT_EQ(cell->mStatusLabe->text(), "0/0");
}

TEST_F(Row, BubblePiecesByPositionAndDirection) {
    // A piece without an image reads as "none", so a cleared piece can be told from one with the
    // wrong picture.
    auto pic = [](const std::shared_ptr<ui::ImageView>& v) { return v->image() ? v->pictureForDump() : std::string("none"); };
    show(1, 1, 0, 1, 1, true, 3);
    EXPECT_EQ(pic(cell->leftbubble), "talk_left_bottom.png");
    EXPECT_EQ(pic(cell->topbubble), "talk_top.png");
    EXPECT_EQ(pic(cell->rightbubble), "talk_right.png");
    show(1, 2, 0, 1, 1, false, 2);
    EXPECT_EQ(pic(cell->leftbubble), "talk_midle.png");
    // The first call gave this piece talk_top.png, so refresh must take the image away and not
    // merely skip it.
    EXPECT_EQ(pic(cell->topbubble), "none");
    EXPECT_EQ(pic(cell->bootombubble), "talk_bottom.png");
    EXPECT_EQ(pic(cell->rightbubble), "talk_right_bottom.png");
    show(1, 1, 0, 1, 1, true, 1);
    EXPECT_EQ(pic(cell->bootombubble), "talk_seporate.png");
    EXPECT_EQ(pic(cell->topbubble), "none");
}

TEST_F(Row, IconsByKindAndEditModeSlides) {
    struct Case {
        const char* name;
        const char* icon;
    } cases[] = {{"a.mp3", "icon_music.png"}, {"a.pdf", "icon_document.png"}, {"a.zip", "icon_rar.png"},
                 {"a.xyz", "icon_unknow.png"}, {"a.jpg", "icon_picture.png"}};
    for (const auto& c : cases) {
        show(1, 2, 0, 1, 1, false, 3, c.name);
        EXPECT_EQ(cell->iconImageView->pictureForDump(), c.icon) << c.name;
    }
    // Taken before editing starts, so that both the slide and the way back are measured from the
    // row's own resting place.
    const double x = cell->rowContentView->frame().origin.x;
    cell->enterEditingWithAnimation(false);
    cell->enterEditingWithAnimation(false);  // no second slide
    // A repeated slide would give x + 120 here.
    EXPECT_EQ(cell->rowContentView->frame().origin.x, x + 60);
    EXPECT_EQ(cell->selectBtn->alpha(), 1);
    // Selected on purpose, so that the last check shows that leaving edit mode also drops the
    // selection.
    cell->setIsSelected(true);
    cell->exitEditingWithAnimation(false);
    EXPECT_EQ(cell->rowContentView->frame().origin.x, x);
    EXPECT_EQ(cell->selectBtn->alpha(), 0);
    EXPECT_FALSE(cell->getIsSelected());
}

TEST_F(Row, AVideoGetsItsThumbnailFromTheRowsQueue) {
    const std::string movie = home.path() + "/clip.mp4";
    kvtest::MovieClip clip;
    ASSERT_TRUE(kvtest::makeMovie(movie, clip));
    auto f = std::make_shared<LwFileInfo>();
    f->mName = "clip.mp4";
    f->mLocalPath = movie;
    f->mStatus = 1;
    f->mType = 2;
    cell->mFile = std::make_shared<TranserFile>(f, false);
    cell->refresh(false, 3);
    // The main loop has not run since the refresh, so the general video icon must still be there
    // while the thumbnail is pending.
    EXPECT_EQ(cell->iconImageView->pictureForDump(), "icon_video.png");
    ASSERT_EQ(cell->videoOperationsQueuedForTesting(), 1);
    // The operation waits for the main loop to take its report.
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] { return cell->iconImageView->pictureForDump() != "icon_video.png"; }, std::chrono::seconds(20)));
    const auto thumb = LwFileManager().getThumbPathForFullPath(movie);
    ASSERT_TRUE(thumb && core::files::exists(*thumb));
    // The size is read from the thumbnail file on disk, not from the picture in the view.
    auto info = gfx::Image::probeFile(*thumb);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->height, 60);
    EXPECT_EQ(info->width, 80);
    // Thumbnail there: the next refresh queues nothing.
    cell->refresh(false, 3);
    // The count does not fall when an operation ends, so a second one would make it 2.
    EXPECT_EQ(cell->videoOperationsQueuedForTesting(), 1);
}

TEST_F(Row, ACellThatGoesWhileItsThumbnailIsMadeIsNotCalled) {
    const std::string movie = home.path() + "/clip.mp4";
    ASSERT_TRUE(kvtest::makeMovie(movie, kvtest::MovieClip{}));
    auto f = std::make_shared<LwFileInfo>();
    f->mName = "clip.mp4";
    f->mLocalPath = movie;
    f->mStatus = 1;
    cell->mFile = std::make_shared<TranserFile>(f, false);
    // The main loop does not run between these refreshes or before the reset, so no report can be
    // taken while the cell is alive.
    for (int i = 0; i < 3; ++i) cell->refresh(false, 3);
    cell.reset();  // joins the queue without waiting for the main loop
    // Runs whatever was still posted to the main loop after the cell has gone; a report that used
    // the cell would fail here. Getting past this line is the whole check.
    core::RunLoop::main().runUntilIdle();
    SUCCEED();
}

}  // namespace
