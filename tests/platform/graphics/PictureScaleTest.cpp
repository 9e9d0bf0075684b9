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
