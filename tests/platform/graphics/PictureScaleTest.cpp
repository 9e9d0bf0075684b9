// Named pictures on a display of two pixels per point: the "@2x" file when there is one, the
// same size in points either way.
#include <gtest/gtest.h>

#include "TempHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/PictureScale.h"

namespace {

void writePicture(const std::string& path, int w, int h, uint32_t argb) {
    const auto png = gfx::Picture::solid(w, h, argb)->pngData();
    ASSERT_TRUE(core::files::writeFile(path, png.data(), png.size()));
}

class PictureScale : public ::testing::Test {
protected:
    void SetUp() override {
        writePicture(mHome.path() + "/both.png", 10, 6, 0xFF112233);
        writePicture(mHome.path() + "/both@2x.png", 20, 12, 0xFF445566);
        writePicture(mHome.path() + "/single.png", 8, 8, 0xFF778899);
        core::Settings::instance().set("ui.resources_dir", mHome.path());
        gfx::Picture::clearCacheForTesting();
    }
    void TearDown() override {
        gfx::setPictureResourceScale(1);
        gfx::Picture::clearCacheForTesting();
    }
    kvtest::TempHome mHome;
};

}  // namespace

TEST_F(PictureScale, OnePixelPerPointLoadsThePlainFile) {
    gfx::setPictureResourceScale(1);
    auto p = gfx::Picture::named("both");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pixelWidth(), 10);
    EXPECT_EQ(p->scale(), 1.0);
}

TEST_F(PictureScale, TwoPixelsPerPointLoadsTheTwiceFileAtTheSameSizeInPoints) {
    gfx::setPictureResourceScale(2);
    auto p = gfx::Picture::named("both.png");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pixelWidth(), 20);
    EXPECT_EQ(p->scale(), 2.0);
    EXPECT_EQ(p->size().width, 10);
    EXPECT_EQ(p->size().height, 6);
    EXPECT_EQ(p->name(), "both.png");
}

TEST_F(PictureScale, APictureWithoutATwiceFileStillLoads) {
    gfx::setPictureResourceScale(2);
    auto p = gfx::Picture::named("single");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pixelWidth(), 8);
    EXPECT_EQ(p->size().width, 8);
}

TEST_F(PictureScale, ChangingTheScaleForgetsWhatWasLoaded) {
    gfx::setPictureResourceScale(1);
    ASSERT_EQ(gfx::Picture::named("both")->pixelWidth(), 10);
    gfx::setPictureResourceScale(2);
    EXPECT_EQ(gfx::Picture::named("both")->pixelWidth(), 20);
}

// A named picture takes its size from the file's header and its pixels when first drawn (or
// asked for); a resizable copy shares them. A file whose pixels turn out unreadable then draws
// as nothing at the size its header promised; one without a readable header is missing.
TEST_F(PictureScale, PixelsAreDecodedWhenFirstUsed) {
    gfx::setPictureResourceScale(1);
    auto p = gfx::Picture::named("both");
    ASSERT_TRUE(p);
    auto stretched = p->resizable({2, 2, 2, 2});
    EXPECT_EQ(stretched->pixelWidth(), 10);
    EXPECT_EQ(stretched->cairoSurface(), p->cairoSurface());
    EXPECT_EQ(p->rgbaData()[2], 0x33);  // blue of 0xFF112233

    auto png = gfx::Picture::solid(12, 5, 0xFF00FF00)->pngData();
    ASSERT_GT(png.size(), 60u);
    for (size_t i = 41; i < png.size() - 12; ++i) png[i] ^= 0x5A;  // the pixel data, not the header
    ASSERT_TRUE(core::files::writeFile(mHome.path() + "/damaged.png", png.data(), png.size()));
    auto damaged = gfx::Picture::named("damaged");
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->pixelWidth(), 12);
    EXPECT_EQ(damaged->pixelHeight(), 5);
    cairo_surface_t* s = damaged->cairoSurface();
    ASSERT_TRUE(s);
    EXPECT_EQ(cairo_image_surface_get_width(s), 12);
    EXPECT_EQ(cairo_image_surface_get_height(s), 5);
    for (uint8_t b : damaged->rgbaData()) EXPECT_EQ(b, 0);

    const uint8_t notPng[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    ASSERT_TRUE(core::files::writeFile(mHome.path() + "/text.png", notPng, sizeof notPng));
    EXPECT_FALSE(gfx::Picture::named("text"));
}
