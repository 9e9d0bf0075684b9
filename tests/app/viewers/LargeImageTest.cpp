// The large-picture views: the tiling arithmetic, the zoomable scroll view, a reduction on its
// own thread into a bitmap within the budget, cancelling by leaving the window, and pictures
// that are small or unreadable.
#include <gtest/gtest.h>

#include "../transfer/TransferFixture.h"
#include "PictureFixtures.h"
#include "app/base/TwoLayerViewController.h"
#include "app/viewers/imageshow/BoxLargeImageView.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Picture.h"

namespace {

namespace pics = kvtest::pictures;

TEST(LargeImagePlan, TheTilesOfATenThousandByEightThousandPictureOnAThirtyMegabyteDevice) {
    const auto p = LargeImageTilePlan::make(10000, 8000, 30);
    EXPECT_NEAR(p.scale, 0.098304, 1e-6);
    EXPECT_EQ(p.destWidth, 983);
    EXPECT_EQ(p.destHeight, 786);
    EXPECT_EQ(p.tileHeight, 262);
    EXPECT_EQ(p.sourceOverlap, 20);
    EXPECT_EQ(p.tileCount, 31);
    EXPECT_EQ(p.remainder, 140);
    EXPECT_NEAR(p.tileHeight * p.scale + LargeImageTilePlan::kDestOverlap, 27.76, 0.01);
    EXPECT_TRUE(p.isLarge);
    // Within the budget: copied at its own size.
    const auto small = LargeImageTilePlan::make(800, 600, 30);
    EXPECT_FALSE(small.isLarge);
    EXPECT_EQ(small.scale, 1.f);
    EXPECT_EQ(small.destWidth, 800);
    // The machine table, with 30 MB for names it does not list.
    EXPECT_EQ(gfx::Image::destImageSizeMBForMachine("iPhone1,1"), 30);
    EXPECT_EQ(gfx::Image::destImageSizeMBForMachine("iPad1,1"), 60);
    EXPECT_EQ(gfx::Image::destImageSizeMBForMachine("x86_64"), 120);
    EXPECT_EQ(gfx::Image::destImageSizeMBForMachine("riscv64"), 30);
    EXPECT_EQ(LargeImageReducer::getDestImageSizeMB(), LargeImageReducer::getDestImageSizeMB());
    EXPECT_EQ(LargeImageReducer::getSourceImageTileSizeMB(), LargeImageReducer::getDestImageSizeMB() / 3);
}

TEST(LargeImagePlan, TheScrollViewFitsAWidePictureAndCentresIt) {
    auto picture = gfx::Picture::solid(2000, 1000, 0xFF336699);
    auto v = BoxImageScrollView::initWithFrame({0, 0, 320, 416}, picture);
    EXPECT_NEAR(v->imageScale, 0.16, 1e-6);
    EXPECT_NEAR(v->maximumZoomScale, 5.0, 1e-6);
    EXPECT_NEAR(v->minimumZoomScale, 0.25, 1e-6);
    v->layoutIfNeeded();
    EXPECT_NEAR(v->imageView->frame().width(), 320, 1e-3);
    EXPECT_NEAR(v->imageView->frame().height(), 160, 1e-3);
    EXPECT_NEAR(v->imageView->frame().y(), 128, 1e-3);
    auto byHeight = BoxImageScrollView::initWithFrame({0, 0, 320, 416}, picture, 227, 3, 1);
    EXPECT_NEAR(byHeight->imageScale, 0.416, 1e-6);
    EXPECT_EQ(byHeight->maximumZoomScale, 3);
}

struct Loaded : BoxLargeImageView2Delegate {
    int calls = 0;
    gfx::PicturePtr image;
    void boxLargeImageView(BoxLargeImageView2&, const gfx::PicturePtr& p) override {
        ++calls;
        image = p;
    }
};

struct LargeImages : kvtest::TransferFixture {
    std::shared_ptr<ui::ViewController> host;
    void SetUp() override {
        TransferFixture::SetUp();
        host = std::make_shared<TwoLayerViewController>();
        push(host);
        LargeImageReducer::setDestImageSizeMBForTesting(3);  // 786,432 pixels; bands of 262,144
    }
    void TearDown() override {
        LargeImageReducer::setDestImageSizeMBForTesting(0);
        TransferFixture::TearDown();
    }
    // The reduction waits for the main thread between bands: run it (real time) until done.
    bool runUntil(const std::function<bool()>& done) {
        return core::RunLoop::main().runUntil(done, std::chrono::seconds(30));
    }
    // A reduction still running when the test ends would hand its view to a run loop that is
    // being torn down: every test waits for the last one it started.
    bool reductionOver(const LargeImageReducer& view) {
        auto r = view.downsizeThread();
        return r && runUntil([&] { return r->done.load(); });
    }
};

TEST_F(LargeImages, APictureOverTheBudgetIsReducedBandByBand) {
    const std::string path = home.path() + "/big.jpg";
    ASSERT_TRUE(pics::write(path, *pics::halves(2000, 1000).encodeJpeg(0.9)));
    auto view = BoxLargeImageView2::initWithFrame({0, 0, 320, 416}, path);
    auto delegate = std::make_shared<Loaded>();
    view->delegate = delegate;
    host->view()->addSubview(view);
    ASSERT_TRUE(runUntil([&] { return delegate->calls > 0; }));
    ASSERT_TRUE(delegate->image);
    const auto plan = LargeImageTilePlan::make(2000, 1000, 3);
    EXPECT_EQ(plan.tileCount, 8);
    EXPECT_EQ(delegate->image->pixelWidth(), plan.destWidth);
    EXPECT_EQ(delegate->image->pixelHeight(), plan.destHeight);
    EXPECT_LE(int64_t(plan.destWidth) * plan.destHeight, 3 * 262144);
    const gfx::Image img = delegate->image->toImage();
    EXPECT_EQ(img.pixel(plan.destWidth / 2, plan.destHeight / 4) & 0xF0F0F0F0, 0xF00000F0u);
    EXPECT_EQ(img.pixel(plan.destWidth / 2, plan.destHeight * 3 / 4) & 0xF0F0F0F0, 0x0000F0F0u);
    EXPECT_EQ(view->image(), delegate->image);
    advance(0.1);
    EXPECT_EQ(delegate->calls, 1);
    ASSERT_TRUE(runUntil([&] { return view->downsizeThread()->done.load(); }));
    EXPECT_FALSE(view->downsizeThread()->bitmap);

    // The first view ends with a zoomable scroll view of the same bitmap.
    auto zoomable = BoxLargeImageView::initWithFrame({0, 0, 320, 416}, path);
    host->view()->addSubview(zoomable);
    EXPECT_TRUE(zoomable->progressView);
    ASSERT_TRUE(runUntil([&] { return zoomable->scrollView != nullptr; }));
    EXPECT_FALSE(zoomable->progressView);
    EXPECT_EQ(zoomable->scrollView->imageView->image()->pixelWidth(), plan.destWidth);
    EXPECT_NEAR(zoomable->scrollView->imageScale, std::min(320.f / plan.destWidth, 416.f / plan.destHeight), 1e-5);
    EXPECT_TRUE(reductionOver(*zoomable));
}

TEST_F(LargeImages, LeavingTheWindowStopsTheReductionAndComingBackStartsAgain) {
    const std::string path = home.path() + "/big.png";
    ASSERT_TRUE(pics::png(path, 2000, 1000));
    auto view = BoxLargeImageView2::initWithFrame({0, 0, 320, 416}, path);
    auto delegate = std::make_shared<Loaded>();
    view->delegate = delegate;
    host->view()->addSubview(view);
    auto first = view->downsizeThread();
    ASSERT_TRUE(first);
    view->removeFromSuperview();
    EXPECT_TRUE(first->cancelled);
    EXPECT_FALSE(view->isReducing());
    // The cancelled reduction stops at its next band and calls no one.
    ASSERT_TRUE(runUntil([&] { return first->done.load(); }));
    advance(0.1);
    EXPECT_EQ(delegate->calls, 0);
    EXPECT_FALSE(view->image());
    host->view()->addSubview(view);
    EXPECT_NE(view->downsizeThread(), first);
    ASSERT_TRUE(runUntil([&] { return delegate->calls > 0; }));
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_TRUE(reductionOver(*view));
}

TEST_F(LargeImages, SmallAndUnreadablePictures) {
    const std::string small = home.path() + "/small.png", junk = home.path() + "/junk.jpg";
    ASSERT_TRUE(pics::png(small, 300, 200));
    core::files::writeFile(junk, "not a picture", 13);
    // The picture view shows a small picture read whole.
    auto whole = BoxLargeImageView2::initWithFrame({0, 0, 320, 416}, small);
    auto delegate = std::make_shared<Loaded>();
    whole->delegate = delegate;
    host->view()->addSubview(whole);
    ASSERT_TRUE(runUntil([&] { return delegate->calls > 0; }));
    EXPECT_EQ(delegate->image->pixelWidth(), 300);
    // The scrolling view copies it at its own size.
    auto copied = BoxLargeImageView::initWithFrame({0, 0, 320, 416}, small);
    host->view()->addSubview(copied);
    ASSERT_TRUE(runUntil([&] { return copied->scrollView != nullptr; }));
    EXPECT_EQ(copied->scrollView->imageView->image()->pixelWidth(), 300);
    EXPECT_EQ(copied->scrollView->imageView->frame().size, (ui::Size{300, 200}));
    // An unreadable file leaves the view empty.
    auto empty = BoxLargeImageView::initWithFrame({0, 0, 320, 416}, junk);
    host->view()->addSubview(empty);
    auto reduction = empty->downsizeThread();
    ASSERT_TRUE(runUntil([&] { return reduction && reduction->done.load(); }));
    advance(0.1);
    EXPECT_FALSE(empty->scrollView);
    EXPECT_TRUE(core::files::exists(junk));
    EXPECT_TRUE(reductionOver(*whole));
    EXPECT_TRUE(reductionOver(*copied));
}

}  // namespace
