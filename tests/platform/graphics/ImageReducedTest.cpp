/*
 * Builds pictures with known coloured regions, stores them as PNG, JPEG or TIFF, and checks what
 * probing and decoding give back. The marks are sampled at fractions of the width and height, so
 * the same check works on a full picture and on a reduced one. Probing must find size and
 * orientation without the complete file, and decoding must stay within a pixel budget, where zero
 * means no limit, and keep the picture's shape.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

using gfx::Image;

namespace {

// Red on the left, blue on the right, a green band across the top quarter.
Image marked(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, y < h / 4 ? 0x00FF00FF : x < w / 2 ? 0xFF0000FF : 0x0000FFFF);
    return img;
}

bool close(uint32_t a, uint32_t b, int tol) {
    // Channels are compared one by one as signed numbers, since a difference of packed values
    // would let one channel carry into the next. With tol 12, 0xFF against 0xF3 passes and 0xF2
    // fails.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tol) return false;
    return true;
}

// Checks the marks of marked() at the picture's own size.
void expectMarked(const Image& img, int tol) {
    // The points lie well inside their areas, away from seams that JPEG or scaling blurs. For 40
    // by 30 they are (20, 3), (5, 22) and (35, 22), with the green band ending at row 6.
    const int w = img.width(), h = img.height();
    EXPECT_TRUE(close(0x00FF00FF, img.pixel(w / 2, h / 8), tol)) << std::hex << img.pixel(w / 2, h / 8);
    EXPECT_TRUE(close(0xFF0000FF, img.pixel(w / 8, h * 3 / 4), tol)) << std::hex << img.pixel(w / 8, h * 3 / 4);
    EXPECT_TRUE(close(0x0000FFFF, img.pixel(w * 7 / 8, h * 3 / 4), tol)) << std::hex << img.pixel(w * 7 / 8, h * 3 / 4);
}

// A JPEG with an EXIF orientation segment spliced in after the start marker; padding adds a
// large metadata segment before it, as cameras write.
core::Bytes jpegWithExif(const Image& img, int orientation, size_t padding = 0) {
    core::Bytes jpeg = *img.encodeJpeg(0.9);
    core::Bytes segments;
    if (padding) {
        // A segment length is big-endian and counts its own two bytes, so 60000 bytes of padding
        // give 60002, stored as EA 62. Padding above 65533 would not fit.
        segments.insert(segments.end(), {0xFF, 0xE2, uint8_t((padding + 2) >> 8), uint8_t(padding + 2)});
        segments.insert(segments.end(), padding, 0x41);
    }
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                            1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
    segments.insert(segments.end(), {0xFF, 0xE1, 0, uint8_t(sizeof exif + 2)});
    segments.insert(segments.end(), exif, exif + sizeof exif);
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

// A TIFF written by libtiff: RGBA strips, or RGB tiles.
std::string writeTiff(const std::string& path, const Image& img, bool tiled) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    const int w = img.width(), h = img.height();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (!tiled) {
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
        // Unassociated alpha means that the colours are not multiplied by alpha, so a
        // half-transparent pixel is stored as it is.
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        for (int y = 0; y < h; ++y)
            TIFFWriteScanline(t, const_cast<uint8_t*>(img.rgba() + size_t(y) * w * 4), uint32_t(y), 0);
    } else {
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(16 * 16 * 3);
        for (int ty = 0; ty < h; ty += 16)
            for (int tx = 0; tx < w; tx += 16) {
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        // Tiles are full size even at the edge, so pixels outside the picture are
                        // zero. At 40 by 30 there are 3 by 2 tiles, and the last column holds 8
                        // real pixels a row.
                        uint32_t p = (tx + x < w && ty + y < h) ? img.pixel(tx + x, ty + y) : 0;
                        for (int c = 0; c < 3; ++c) tile[size_t((y * 16 + x) * 3 + c)] = uint8_t(p >> (24 - 8 * c));
                    }
                TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
    }
    // Closing writes the directory, so the file can't be read before this.
    TIFFClose(t);
    return path;
}

}  // namespace

TEST(ImageTiff, StripsAndTilesDecodeWithTheirColours) {
    kvtest::TempHome home;
    Image src = marked(40, 30);
    src.setPixel(0, 29, 0xFF000080);  // a half-transparent red keeps its colour straight
    for (bool tiled : {false, true}) {
        // Both rounds write to the same path, so the tiled file is the one left for the cut below.
        auto bytes = core::files::readFile(writeTiff(home.path() + "/p.tif", src, tiled));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(Image::Format::Tiff, Image::sniff(bytes->data(), bytes->size()));
        auto img = Image::decode(*bytes);
        ASSERT_TRUE(img) << tiled;
        EXPECT_EQ(40, img->width());
        EXPECT_EQ(30, img->height());
        expectMarked(*img, 0);
        if (!tiled) {
            EXPECT_TRUE(close(0xFF000080, img->pixel(0, 29), 2)) << std::hex << img->pixel(0, 29);
        }
        auto probe = Image::probe(bytes->data(), bytes->size());
        ASSERT_TRUE(probe);
        EXPECT_EQ(40, probe->width);
        EXPECT_EQ(30, probe->height);
    }
    // A cut file is refused, not half drawn.
    auto bytes = *core::files::readFile(home.path() + "/p.tif");
    bytes.resize(bytes.size() / 3);
    EXPECT_FALSE(Image::decode(bytes));
}

TEST(ImageProbe, ReadsSizeAndOrientationFromTheHeaderOnly) {
    Image src = marked(48, 20);
    struct Case {
        const char* name;
        core::Bytes bytes;
        Image::Format format;
        int orientation;
    } cases[] = {
        {"png", *src.encodePng(), Image::Format::Png, 1},
        {"jpeg", *src.encodeJpeg(0.8), Image::Format::Jpeg, 1},
        {"jpeg exif 6", jpegWithExif(src, 6), Image::Format::Jpeg, 6},
        {"jpeg big metadata", jpegWithExif(src, 8, 60000), Image::Format::Jpeg, 8},
    };
    for (auto& c : cases) {
        // Only the first bytes: the pixels are never needed.
        const size_t head = c.format == Image::Format::Png ? 24 : c.bytes.size() - 100;
        auto info = Image::probe(c.bytes.data(), head);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(c.format, info->format) << c.name;
        EXPECT_EQ(48, info->width) << c.name;
        EXPECT_EQ(20, info->height) << c.name;
        EXPECT_EQ(c.orientation, info->orientation) << c.name;
        // Orientations 5 to 8 swap the sides for display, while width and height stay as stored.
        EXPECT_EQ(c.orientation >= 5 ? 20 : 48, info->displayWidth()) << c.name;
    }
    // GIF sizes are little-endian, so 2C 01 is 300 and 90 00 is 144.
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x90, 0x00};
    auto g = Image::probe(gif, sizeof gif);
    ASSERT_TRUE(g);
    EXPECT_EQ(300, g->width);
    EXPECT_EQ(144, g->height);
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(Image::probe(junk, sizeof junk));
    EXPECT_FALSE(Image::probe(nullptr, 0));
    // A start marker followed at once by an end marker has no frame header, hence no size.
    const uint8_t noFrame[] = {0xFF, 0xD8, 0xFF, 0xD9, 0, 0};
    EXPECT_FALSE(Image::probe(noFrame, sizeof noFrame));
}

TEST(ImageProbe, ProbeFileReadsPastLargeMetadataAndRefusesWhatIsNoPicture) {
    kvtest::TempHome home;
    const std::string big = home.path() + "/big.jpg", text = home.path() + "/a.txt";
    // The frame header lies more than 65000 bytes into the file, so reading a short opening block
    // would not reach the size.
    const core::Bytes jpeg = jpegWithExif(marked(64, 32), 3, 65000);
    ASSERT_TRUE(core::files::writeFile(big, jpeg.data(), jpeg.size()));
    ASSERT_TRUE(core::files::writeFile(text, "hi", 2));
    auto info = Image::probeFile(big);
    ASSERT_TRUE(info);
    EXPECT_EQ(64, info->width);
    EXPECT_EQ(3, info->orientation);
    EXPECT_FALSE(Image::probeFile(text));
    EXPECT_FALSE(Image::probeFile(home.path() + "/missing.png"));
    EXPECT_FALSE(Image::probeFile(home.path()));
}

TEST(ImageReduced, PicturesOverTheBudgetDecodeWithinItKeepingTheirShape) {
    kvtest::TempHome home;
    Image src = marked(1200, 800);
    // 960000 pixels against 60000 is a ratio of 16, so each side shrinks to a quarter, ideally 300
    // by 200.
    const int64_t budget = 60000;
    auto tiff = core::files::readFile(writeTiff(home.path() + "/r.tif", src, false));
    struct Case {
        const char* name;
        core::Bytes bytes;
    } cases[] = {
        {"jpeg", *src.encodeJpeg(0.9)},
        {"png", *src.encodePng()},
        {"tiff", *tiff},
    };
    for (auto& c : cases) {
        auto img = Image::decode(c.bytes.data(), c.bytes.size(), Image::DecodeOptions{true, budget});
        ASSERT_TRUE(img) << c.name;
        EXPECT_LE(int64_t(img->width()) * img->height(), budget) << c.name;
        EXPECT_NEAR(1.5, double(img->width()) / img->height(), 0.02) << c.name;
        // The lower bound, 54000, refuses a reduction that is too coarse: an eighth would give 150
        // by 100, or 15000 pixels.
        EXPECT_GE(int64_t(img->width()) * img->height(), budget * 9 / 10) << c.name;
        expectMarked(*img, 12);
    }
    // Within the budget nothing changes.
    auto whole = Image::decode(cases[1].bytes.data(), cases[1].bytes.size(), Image::DecodeOptions{true, 2'000'000});
    ASSERT_TRUE(whole);
    EXPECT_EQ(1200, whole->width());
}

TEST(ImageReduced, OrientationIsAppliedAfterReductionOrLeftToTheCaller) {
    auto jpeg = jpegWithExif(marked(400, 200), 6);
    // The first option asks for the turn and the second is the budget. 400 by 200 shrinks to about
    // 100 by 50, then stands upright at about 50 by 100.
    auto turned = Image::decode(jpeg.data(), jpeg.size(), Image::DecodeOptions{true, 5000});
    ASSERT_TRUE(turned);
    EXPECT_GT(turned->height(), turned->width());
    auto stored = Image::decode(jpeg.data(), jpeg.size(), Image::DecodeOptions{false, 0});
    ASSERT_TRUE(stored);
    EXPECT_EQ(400, stored->width());
    // The green band is stored rows 0 to 49, which become columns 150 to 199, so x = 195 is inside
    // it.
    Image upright = stored->oriented(6);
    EXPECT_EQ(200, upright.width());
    EXPECT_EQ(400, upright.height());
    // Quarter turn clockwise: the green top band becomes the right edge.
    EXPECT_TRUE(close(0x00FF00FF, upright.pixel(195, 200), 12)) << std::hex << upright.pixel(195, 200);
}

TEST(ImageReduced, ReducedSizeAndTheMachineBudget) {
    EXPECT_EQ(std::make_pair(100, 50), Image::reducedSize(100, 50, 0));
    EXPECT_EQ(std::make_pair(100, 50), Image::reducedSize(100, 50, 5000));
    // The sides scale by the square root of 7864320 / 80000000, about 0.3135, giving about 3135 by
    // 2508.
    auto s = Image::reducedSize(10000, 8000, 30 * 262144);
    EXPECT_LE(int64_t(s.first) * s.second, 30 * 262144);
    EXPECT_EQ(3, s.first / 1000);  // about 983 x 786 scaled by sqrt: 3162 x 2529
    // A long thin picture still keeps one pixel a side.
    EXPECT_EQ(std::make_pair(1, 1), Image::reducedSize(100000, 1, 1));
    EXPECT_EQ(120, Image::destImageSizeMBForMachine("x86_64"));
    EXPECT_EQ(60, Image::destImageSizeMBForMachine("iPod4,1"));
    EXPECT_EQ(30, Image::destImageSizeMBForMachine("aarch64"));
    // 262144 pixels of four bytes are one megabyte, so the budget is a whole number of megabytes.
    EXPECT_EQ(0, Image::largeImagePixelBudget() % 262144);
}
