/*
 * Checks image decoding, encoding and scaling against fixtures with known colours. Many of the
 * files do not come from the encoder under test: libjpeg, giflib and cairo write some, and BMP
 * files are put together byte by byte, so a mistake shared by encoder and decoder can't hide.
 * Lossless formats are compared exactly and JPEG within a tolerance per channel. Other tests send
 * the same bytes along two routes and compare the results, or feed in damaged files and expect an
 * empty result.
 */
#include <cairo.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Picture.h"

using gfx::Image;

namespace {

// Pixels are packed as red, green, blue, alpha from the top byte down, so black has FF at the end
// and clear is all zeros.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kWhite = 0xFFFFFFFF,
                   kBlack = 0x000000FF, kClear = 0x00000000;

int channel(uint32_t px, int i) { return int((px >> (24 - 8 * i)) & 0xFF); }

// Colours within tol per channel (JPEG is lossy).
::testing::AssertionResult near(uint32_t expect, uint32_t got, int tol) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(channel(expect, i) - channel(got, i)) > tol) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "expected %08X got %08X", expect, got);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

Image filled(int w, int h, uint32_t color) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, color);
    return img;
}

// Left half one colour, right half another.
Image halves(int w, int h, uint32_t left, uint32_t right) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, x < w / 2 ? left : right);
    return img;
}

// Low byte first, whatever the machine's own order, as BMP and the EXIF block below need: 0x0112
// becomes 12 01.
void put16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void put32(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}); }

// A BMP with a 40-byte header (or 12-byte core header), palette, optional masks and pixel rows
// given as they lie in the file.
std::vector<uint8_t> bmp(int32_t w, int32_t h, uint16_t bpp, uint32_t compression, const std::vector<uint8_t>& extra,
                         const std::vector<uint8_t>& rows, bool core = false) {
    std::vector<uint8_t> dib;
    if (core) {
        // The core header has 16-bit sides and no compression field, so w and h are cut to 16 bits
        // and compression is ignored.
        put32(dib, 12);
        put16(dib, uint16_t(w));
        put16(dib, uint16_t(h));
        put16(dib, 1);
        put16(dib, bpp);
    } else {
        put32(dib, 40);
        put32(dib, uint32_t(w));
        // A negative height means that rows run top-down. The cast keeps the bit pattern, so -1 is
        // written as FF FF FF FF.
        put32(dib, uint32_t(h));
        put16(dib, 1);
        put16(dib, bpp);
        put32(dib, compression);
        put32(dib, uint32_t(rows.size()));
        put32(dib, 2835);
        put32(dib, 2835);
        // The colour count stays zero even with a short palette, so it is the pixel offset that
        // shows where the palette ends.
        put32(dib, 0);
        put32(dib, 0);
    }
    std::vector<uint8_t> f = {'B', 'M'};
    // 14 is the file header. With an 8-byte palette the offset is 14 + 40 + 8 = 62, and with four
    // masks it is 70.
    uint32_t offset = uint32_t(14 + dib.size() + extra.size());
    put32(f, uint32_t(offset + rows.size()));
    put32(f, 0);
    put32(f, offset);
    f.insert(f.end(), dib.begin(), dib.end());
    f.insert(f.end(), extra.begin(), extra.end());
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

// Tests fill this by position, as in {JCS_CMYK, 0, false}, so the order of the fields matters.
struct JpegOptions {
    J_COLOR_SPACE space = JCS_RGB;
    int orientation = 0;  // 0: no EXIF block
    bool progressive = false;
};

// Writes a JPEG with libjpeg directly (not through Image), so decode is checked on its own.
std::vector<uint8_t> writeJpeg(const Image& img, JpegOptions opt = {}) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler must be in place before the compressor is created, as creation can already
    // report an error. libjpeg's standard handler ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    // With a null buffer, libjpeg allocates the memory itself and the caller must free it.
    jpeg_mem_dest(&cinfo, &buf, &len);
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    const bool cmyk = opt.space == JCS_CMYK;
    const bool gray = opt.space == JCS_GRAYSCALE;
    cinfo.input_components = cmyk ? 4 : gray ? 1 : 3;
    cinfo.in_color_space = opt.space;
    // Defaults are derived from in_color_space, so that is set first. Quality and progression come
    // afterwards because the defaults would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (opt.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers have to go between the start of compression and the first scanline.
    if (opt.orientation) {
        // "Exif\0\0", little-endian TIFF header, IFD0 with one entry: Orientation (SHORT).
        std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
        put16(exif, 1);
        put16(exif, 0x0112);
        put16(exif, 3);
        put32(exif, 1);
        // A SHORT fills just the first two of the entry's four value bytes; the next two are
        // padding. The last zero says that no further directory follows.
        put16(exif, uint16_t(opt.orientation));
        put16(exif, 0);
        put32(exif, 0);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    std::vector<uint8_t> row(size_t(img.width()) * size_t(cinfo.input_components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < img.width(); ++x) {
            uint32_t px = img.pixel(x, int(cinfo.next_scanline));
            if (cmyk) {
                // Inverted CMYK as Adobe writes it (the Adobe marker is written for CMYK).
                int r = channel(px, 0), g = channel(px, 1), b = channel(px, 2);
                // Black is taken out first, and the rest is rescaled to what remains. Pure red
                // gives k = 0, c = 0, m = 255, y = 255, stored inverted as 255, 0, 0, 255. Pure
                // black gives k = 255, where the division by 255 - k must be avoided.
                int k = 255 - std::max({r, g, b});
                int c = k == 255 ? 0 : (255 - r - k) * 255 / (255 - k);
                int m = k == 255 ? 0 : (255 - g - k) * 255 / (255 - k);
                int y = k == 255 ? 0 : (255 - b - k) * 255 / (255 - k);
                uint8_t* o = &row[size_t(x) * 4];
                o[0] = uint8_t(255 - c); o[1] = uint8_t(255 - m); o[2] = uint8_t(255 - y); o[3] = uint8_t(255 - k);
            } else if (gray) {
                // Grey takes the red channel alone, so a coloured picture becomes its red values,
                // not its brightness.
                row[size_t(x)] = uint8_t(channel(px, 0));
            } else {
                for (int i = 0; i < 3; ++i) row[size_t(x) * 3 + size_t(i)] = uint8_t(channel(px, i));
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The copy has to wait for jpeg_finish_compress, which flushes the last bytes and sets the
    // final address and length. Destroying the compressor leaves this buffer alone, hence the
    // free.
    std::vector<uint8_t> out(buf, buf + len);
    std::free(buf);
    return out;
}

// UserData is the vector handed to EGifOpen. The return value is the count of bytes taken, and
// giflib treats a smaller one as a write error.
int gifWrite(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

// A 10x8 GIF whose first frame (6x4 at 2,2, interlaced when asked) has a transparent index,
// followed by a second frame that must be ignored.
std::vector<uint8_t> writeGif(bool interlace) {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &err);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // Graphics control extensions belong to GIF89a, so the version is chosen before the header is
    // written.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 10, 8, 2, 0, map);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 0;
    gcb.DelayTime = 10;
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    // The extension applies to the next image, so it goes before the first frame's descriptor; the
    // second frame has no transparent index.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
    // The frame covers columns 2 to 7 and rows 2 to 5 of the screen. Without a local map, it uses
    // the global colours.
    EGifPutImageDesc(gif, 2, 2, 6, 4, interlace, nullptr);
    // Rows: red, green, blue, transparent. With interlacing the rows go out as 0, 2, 1, 3
    // (passes starting at 0/8, 4/8, 2/4, 1/2).
    std::vector<std::vector<GifPixelType>> rows = {std::vector<GifPixelType>(6, 1), std::vector<GifPixelType>(6, 2),
                                                   std::vector<GifPixelType>(6, 3), std::vector<GifPixelType>(6, 0)};
    std::vector<int> order = interlace ? std::vector<int>{0, 2, 1, 3} : std::vector<int>{0, 1, 2, 3};
    for (int r : order) EGifPutLine(gif, rows[size_t(r)].data(), 6);
    // This frame fills the whole screen with green, so drawing it would turn the pixels expected
    // to be clear green.
    EGifPutImageDesc(gif, 0, 0, 10, 8, false, nullptr);
    std::vector<GifPixelType> green(10, 2);
    for (int y = 0; y < 8; ++y) EGifPutLine(gif, green.data(), 10);
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

}  // namespace

TEST(Image, PngWrittenByCairoDecodes) {
    // A new cairo surface is transparent. Columns 0 and 1 become red and column 2 blue, so column
    // 3 tests that clear pixels come through.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, 2, 3);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_rectangle(cr, 2, 0, 1, 3);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::vector<uint8_t> png;
    cairo_surface_write_to_png_stream(
        s, [](void* c, const unsigned char* d, unsigned int n) {
            auto* v = static_cast<std::vector<uint8_t>*>(c);
            v->insert(v->end(), d, d + n);
            return CAIRO_STATUS_SUCCESS;
        }, &png);
    cairo_surface_destroy(s);

    auto img = Image::decode(png);
    ASSERT_TRUE(img);
    EXPECT_EQ(4, img->width());
    EXPECT_EQ(3, img->height());
    EXPECT_EQ(kRed, img->pixel(0, 0));
    EXPECT_EQ(kRed, img->pixel(1, 2));
    EXPECT_EQ(kBlue, img->pixel(2, 1));
    EXPECT_EQ(kClear, img->pixel(3, 1));
}

TEST(Image, PngRoundTripKeepsEveryPixelAndAlpha) {
    Image img(7, 5);
    // Alpha runs from 0 to 6 * 36 + 4 = 220 and differs in each pixel. Pixel (0, 0) is 0x00004400,
    // whose green under zero alpha would be lost if colours were premultiplied on the way.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) img.setPixel(x, y, uint32_t(x * 37) << 24 | uint32_t(y * 51) << 16 | 0x4400 | uint32_t(x * 36 + y));
    auto png = img.encodePng();
    ASSERT_TRUE(png);
    EXPECT_EQ(Image::Format::Png, Image::sniff(png->data(), png->size()));
    auto back = Image::decode(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(img.pixels(), back->pixels());
}

TEST(Image, JpegRoundTripAtQuality) {
    Image img = halves(32, 16, kRed, kBlue);
    auto best = img.encodeJpeg(1.0);
    auto low = img.encodeJpeg(0.1);
    ASSERT_TRUE(best && low);
    EXPECT_EQ(0xFF, (*best)[0]);
    EXPECT_EQ(0xD8, (*best)[1]);
    EXPECT_LT(low->size(), best->size());
    auto back = Image::decode(*best);
    ASSERT_TRUE(back);
    EXPECT_EQ(32, back->width());
    EXPECT_EQ(16, back->height());
    EXPECT_TRUE(near(kRed, back->pixel(4, 8), 8));
    EXPECT_TRUE(near(kBlue, back->pixel(28, 8), 8));
}

TEST(Image, JpegDropsAlphaAsPremultipliedBlack) {
    Image img = halves(16, 16, kClear, kWhite);
    // Premultiplying by zero alpha turns this white into black. Otherwise it would be a white dot
    // in the same 8 by 8 block as the (2, 2) sample.
    img.setPixel(0, 0, 0xFFFFFF00);  // white but fully transparent
    auto back = Image::decode(*img.encodeJpeg(1.0));
    ASSERT_TRUE(back);
    EXPECT_TRUE(near(kBlack, back->pixel(2, 2), 6));
    EXPECT_TRUE(near(kWhite, back->pixel(13, 8), 6));
}

TEST(Image, JpegFromOtherWritersDecodes) {
    auto plain = Image::decode(writeJpeg(halves(32, 16, kRed, kGreen)));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(near(kRed, plain->pixel(4, 8), 8));
    EXPECT_TRUE(near(kGreen, plain->pixel(28, 8), 8));

    auto grey = Image::decode(writeJpeg(halves(32, 16, kBlack, kWhite), {JCS_GRAYSCALE, 0, false}));
    ASSERT_TRUE(grey);
    EXPECT_TRUE(near(kBlack, grey->pixel(4, 8), 6));
    EXPECT_TRUE(near(kWhite, grey->pixel(28, 8), 6));

    auto progressive = Image::decode(writeJpeg(halves(32, 16, kRed, kGreen), {JCS_RGB, 0, true}));
    ASSERT_TRUE(progressive);
    EXPECT_TRUE(near(kGreen, progressive->pixel(28, 8), 8));

    // Read without undoing the inversion, red's 255, 0, 0, 255 would mean full black ink and
    // decode to black.
    auto cmyk = Image::decode(writeJpeg(halves(32, 16, kRed, kBlue), {JCS_CMYK, 0, false}));
    ASSERT_TRUE(cmyk);
    EXPECT_TRUE(near(kRed, cmyk->pixel(4, 8), 10));
    EXPECT_TRUE(near(kBlue, cmyk->pixel(28, 8), 10));
}

TEST(Image, JpegOrientationIsApplied) {
    // Stored 32x16, left red and right blue.
    struct Case { int orientation; int w, h; uint32_t topLeft, bottomRight; } cases[] = {
        {1, 32, 16, kRed, kBlue},
        {3, 32, 16, kBlue, kRed},   // half turn
        {6, 16, 32, kRed, kBlue},   // quarter turn clockwise: the left half becomes the top
        {8, 16, 32, kBlue, kRed},   // quarter turn anticlockwise: the right half becomes the top
        {2, 32, 16, kBlue, kRed},   // mirrored
    };
    Image stored = halves(32, 16, kRed, kBlue);
    for (const auto& c : cases) {
        auto img = Image::decode(writeJpeg(stored, {JCS_RGB, c.orientation, false}));
        ASSERT_TRUE(img) << c.orientation;
        EXPECT_EQ(c.w, img->width()) << c.orientation;
        EXPECT_EQ(c.h, img->height()) << c.orientation;
        EXPECT_TRUE(near(c.topLeft, img->pixel(3, 3), 10)) << c.orientation;
        EXPECT_TRUE(near(c.bottomRight, img->pixel(img->width() - 4, img->height() - 4), 10)) << c.orientation;
    }
}

// A picture decoded from a JPEG for drawing has, pixel for pixel, what the decoded image made
// into a picture has: straight into the picture's pixels where libjpeg's own reduction gives the
// size asked for, through the image where it does not (a resample, CMYK).
TEST(Image, JpegDecodedStraightIntoAPictureHasTheImagesPixels) {
    // 208 x 152 reduces to exactly 1/2 (104 x 76) and 1/4 (52 x 38) within those budgets.
    Image photo(208, 152);
    // Red grows to the right and green downwards, with blue mixing both, so a shifted or turned
    // result would differ. The last pixel, (207, 151), is 0xFFFF54FF.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, (uint32_t(x * 255 / 207) << 24) | (uint32_t(y * 255 / 151) << 16) |
                                     (uint32_t((x * 7 + y * 13) % 256) << 8) | 0xFF);
    // The picture has 31616 pixels. A budget of 5000 scales the sides by about 0.398, to 82.7 by
    // 60.4, expected as 82 by 60. Quarter turns list the sides swapped.
    struct Case {
        const char* what;
        JpegOptions jpeg;
        Image::DecodeOptions options;
        int w, h;
    } cases[] = {
        {"whole", {JCS_RGB, 0, false}, {true, 0}, 208, 152},
        {"whole, turned a quarter", {JCS_RGB, 6, false}, {true, 0}, 152, 208},
        {"whole, turning left to the caller", {JCS_RGB, 6, false}, {false, 0}, 208, 152},
        {"half, turned a half", {JCS_RGB, 3, false}, {true, 104 * 76}, 104, 76},
        {"quarter", {JCS_RGB, 1, false}, {true, 52 * 38}, 52, 38},
        {"quarter, progressive, turned back", {JCS_RGB, 8, true}, {true, 52 * 38}, 38, 52},
        {"between reductions: resampled", {JCS_RGB, 0, false}, {true, 5000}, 82, 60},
        {"grey", {JCS_GRAYSCALE, 0, false}, {true, 104 * 76}, 104, 76},
        {"cmyk", {JCS_CMYK, 0, false}, {true, 0}, 208, 152},
    };
    kvtest::TempHome home;
    for (const auto& c : cases) {
        const auto bytes = writeJpeg(photo, c.jpeg);
        const std::string path = home.path() + "/photo.jpg";
        ASSERT_TRUE(core::files::writeFile(path, bytes.data(), bytes.size())) << c.what;
        // This is the reference route: decode to an image, then make a picture. Picture::fromFile
        // gets the same bytes and options and has to match it.
        auto image = Image::decode(bytes.data(), bytes.size(), c.options);
        ASSERT_TRUE(image) << c.what;
        auto expected = gfx::Picture::fromImage(*image);
        auto picture = gfx::Picture::fromFile(path, c.options);
        ASSERT_TRUE(picture) << c.what;
        EXPECT_EQ(c.w, picture->pixelWidth()) << c.what;
        EXPECT_EQ(c.h, picture->pixelHeight()) << c.what;
        // Comparing inside EXPECT_TRUE keeps pixel data out of the failure message.
        EXPECT_TRUE(picture->rgbaData() == expected->rgbaData()) << c.what;
    }
    // What cannot be read gives no picture, by either road.
    kvtest::TempHome other;
    auto bytes = writeJpeg(photo, {});
    bytes.resize(bytes.size() / 3);
    bytes[bytes.size() - 40] ^= 0xFF;
    const std::string cut = other.path() + "/cut.jpg";
    ASSERT_TRUE(core::files::writeFile(cut, bytes.data(), bytes.size()));
    // libjpeg may fill in missing data with just a warning, so a cut file can still decode. The
    // test asks that both routes agree, not which way they go.
    EXPECT_EQ(Image::decode(bytes.data(), bytes.size(), {true, 52 * 38}).has_value(),
              gfx::Picture::fromFile(cut, {true, 52 * 38}) != nullptr);
    EXPECT_FALSE(gfx::Picture::fromFile(other.path() + "/missing.jpg", {true, 0}));
    EXPECT_FALSE(gfx::Picture::fromFile(other.path(), {true, 0}));
}

TEST(Image, GifFirstFrameOnItsScreen) {
    for (bool interlace : {false, true}) {
        // If the interlaced order were not undone, row 3 would be blue and row 4 green, so (7, 3)
        // and (4, 4) tell the two apart.
        auto img = Image::decode(writeGif(interlace));
        ASSERT_TRUE(img) << interlace;
        EXPECT_EQ(10, img->width());
        EXPECT_EQ(8, img->height());
        EXPECT_EQ(kClear, img->pixel(0, 0)) << interlace;     // outside the frame
        EXPECT_EQ(kRed, img->pixel(2, 2)) << interlace;
        EXPECT_EQ(kGreen, img->pixel(7, 3)) << interlace;
        EXPECT_EQ(kBlue, img->pixel(4, 4)) << interlace;
        EXPECT_EQ(kClear, img->pixel(4, 5)) << interlace;     // transparent index
        EXPECT_EQ(kClear, img->pixel(9, 7)) << interlace;     // the second frame is not drawn
    }
}

TEST(Image, BmpVariants) {
    // 24 bits, bottom-up, rows padded to 4 bytes: 3x2, bottom row blue, top row red.
    std::vector<uint8_t> rows24 = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0,
                                   0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    // 32 bits with an alpha mask, top-down: 2x1, half-transparent green, opaque white.
    std::vector<uint8_t> masks32;
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put32(masks32, m);
    // Bytes lie as blue, green, red, alpha, so 0, 255, 0, 128 reads as 0x8000FF00 through the
    // masks: green FF, alpha 80.
    std::vector<uint8_t> rows32 = {0, 255, 0, 128, 255, 255, 255, 255};
    // 8-bit palette: index 1 is green.
    std::vector<uint8_t> pal8 = {0, 0, 0, 0, 0, 255, 0, 0};
    std::vector<uint8_t> rows8 = {1, 0, 0, 0};
    // 1-bit: black, white alternating in one byte.
    std::vector<uint8_t> pal1 = {0, 0, 0, 0, 255, 255, 255, 0};
    std::vector<uint8_t> rows1 = {0x40, 0, 0, 0};  // 0 1 0 ...
    // 4-bit: red (index 2) then blue (index 3).
    std::vector<uint8_t> pal4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    // The high half of the byte comes first, so 0x23 is index 2, then 3. Palette entries lie as
    // blue, green, red and a spare byte.
    std::vector<uint8_t> rows4 = {0x23, 0, 0, 0};
    // 16 bits, 5-6-5 bit fields: pure red, pure green.
    std::vector<uint8_t> masks16;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) put32(masks16, m);
    // 0xF800 holds red 31 of 31 and 0x07E0 green 63 of 63. They must widen to 255; a plain shift
    // would give 248 and 252.
    std::vector<uint8_t> rows16 = {0x00, 0xF8, 0xE0, 0x07};
    // Core header, 24 bits.
    std::vector<uint8_t> rowsCore = {0, 255, 0, 0};

    // Compression 3 comes with three masks and 6 with four. In the plain 32-bit case the fourth
    // byte is zero yet the pixel must be opaque, so that byte must not be read as alpha.
    struct Case { const char* what; std::vector<uint8_t> file; int w, h; std::vector<uint32_t> firstRow; } cases[] = {
        {"24", bmp(3, 2, 24, 0, {}, rows24), 3, 2, {kRed, kRed, kRed}},
        {"32 alpha", bmp(2, -1, 32, 6, masks32, rows32), 2, 1, {0x00FF0080, kWhite}},
        {"32 plain", bmp(1, 1, 32, 0, {}, {0, 0, 255, 0}), 1, 1, {kRed}},
        {"8", bmp(1, 1, 8, 0, pal8, rows8), 1, 1, {kGreen}},
        {"1", bmp(2, 1, 1, 0, pal1, rows1), 2, 1, {kBlack, kWhite}},
        {"4", bmp(2, 1, 4, 0, pal4, rows4), 2, 1, {kRed, kBlue}},
        {"16", bmp(2, 1, 16, 3, masks16, rows16), 2, 1, {kRed, kGreen}},
        {"core", bmp(1, 1, 24, 0, {}, rowsCore, true), 1, 1, {kGreen}},
    };
    for (const auto& c : cases) {
        auto img = Image::decode(c.file);
        ASSERT_TRUE(img) << c.what;
        EXPECT_EQ(c.w, img->width()) << c.what;
        EXPECT_EQ(c.h, img->height()) << c.what;
        for (size_t x = 0; x < c.firstRow.size(); ++x) EXPECT_EQ(c.firstRow[x], img->pixel(int(x), 0)) << c.what << " x " << x;
    }
    auto img24 = Image::decode(bmp(3, 2, 24, 0, {}, rows24));
    EXPECT_EQ(kBlue, img24->pixel(2, 1));
}

TEST(Image, RefusesWhatItCannotRead) {
    // Two rows of 3 pixels take 9 bytes each, padded to 12, so 24 are needed and 20 are too few.
    std::vector<uint8_t> rows24(24, 0);
    auto png = *filled(4, 4, kRed).encodePng();
    auto jpeg = *filled(16, 16, kRed).encodeJpeg(0.8);
    auto gif = writeGif(false);
    // The largest case asks for 40000000000 pixels, more than 32 bits can count, so a size check
    // must not rely on a 32-bit product.
    struct Case { const char* what; std::vector<uint8_t> bytes; } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"png cut", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2))},
        {"png header only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"jpeg cut", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
        {"gif cut", std::vector<uint8_t>(gif.begin(), gif.begin() + 30)},
        {"bmp rows missing", bmp(3, 2, 24, 0, {}, std::vector<uint8_t>(rows24.begin(), rows24.begin() + 20))},
        {"bmp rle", bmp(3, 2, 8, 1, std::vector<uint8_t>(1024, 0), rows24)},
        {"bmp zero width", bmp(0, 2, 24, 0, {}, rows24)},
        {"bmp too many pixels", bmp(200000, 200000, 1, 0, std::vector<uint8_t>(8, 0), rows24)},
        {"bmp 2 bits", bmp(3, 2, 2, 0, std::vector<uint8_t>(16, 0), rows24)},
    };
    for (const auto& c : cases) EXPECT_FALSE(Image::decode(c.bytes)) << c.what;
    EXPECT_FALSE(Image::decode(nullptr, 0));
}

TEST(Image, LoadFromFile) {
    kvtest::TempHome home;
    auto png = *halves(6, 2, kRed, kGreen).encodePng();
    std::string path = home.path() + "/a.bin";  // the name does not matter, the bytes do
    ASSERT_TRUE(core::files::writeFile(path, png.data(), png.size()));
    auto img = Image::loadFromFile(path);
    ASSERT_TRUE(img);
    EXPECT_EQ(kGreen, img->pixel(5, 1));
    EXPECT_FALSE(Image::loadFromFile(home.path() + "/missing.png"));
    EXPECT_FALSE(Image::loadFromFile(home.path()));
}

TEST(Image, ScaledSizesAndColours) {
    Image solid = filled(1000, 500, 0x336699FF);
    // Averaging equal pixels must not shift the colour, so corners and centre are compared
    // exactly.
    Image small = solid.scaled(200, 100);
    EXPECT_EQ(200, small.width());
    EXPECT_EQ(100, small.height());
    for (auto [x, y] : {std::pair{0, 0}, {199, 99}, {100, 50}}) EXPECT_EQ(0x336699FFu, small.pixel(x, y));

    // Shrinking averages: a black and white checkerboard becomes grey.
    Image checker(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) checker.setPixel(x, y, (x + y) % 2 ? kWhite : kBlack);
    // An output pixel covers 16 source pixels, half of them white: 255 / 2 = 127.5, next to 0x80.
    EXPECT_TRUE(near(0x808080FF, checker.scaled(2, 2).pixel(0, 0), 3));

    // Enlarging interpolates between neighbours, in order.
    Image pair = halves(2, 1, kBlack, kWhite);
    Image wide = pair.scaled(8, 1);
    for (int x = 1; x < 8; ++x) EXPECT_GE(channel(wide.pixel(x, 0), 0), channel(wide.pixel(x - 1, 0), 0));
    EXPECT_EQ(kBlack, wide.pixel(0, 0));
    EXPECT_EQ(kWhite, wide.pixel(7, 0));

    // Stretching to another aspect ratio keeps the halves where they were.
    Image stretched = halves(10, 10, kRed, kBlue).scaled(40, 5);
    EXPECT_EQ(kRed, stretched.pixel(2, 2));
    EXPECT_EQ(kBlue, stretched.pixel(37, 2));

    // A null image or a zero side gives a null image.
    EXPECT_TRUE(Image().scaled(10, 10).isNull());
    EXPECT_TRUE(solid.scaled(0, 10).isNull());
}

TEST(Image, ScalingDoesNotBleedTransparentColour) {
    // Transparent pixels that happen to hold green must not tint their red neighbours.
    Image img = halves(20, 4, 0x00FF0000, kRed);
    // Output column 2 covers source columns 8 to 11, two clear and two red. Averaging without
    // alpha weights would give it a green of about 127.
    Image small = img.scaled(5, 1);
    for (int x = 0; x < 5; ++x) {
        uint32_t px = small.pixel(x, 0);
        if (channel(px, 3) == 0) continue;
        EXPECT_EQ(255, channel(px, 0)) << x;
        EXPECT_EQ(0, channel(px, 1)) << x;
    }
    EXPECT_EQ(0, channel(small.pixel(0, 0), 3));
    EXPECT_EQ(kRed, small.pixel(4, 0));
}

TEST(Image, ConstructionChecksItsBuffer) {
    // 2 by 2 pixels of four bytes need 16, so 15 is one too few.
    EXPECT_TRUE(Image(2, 2, core::Bytes(15)).isNull());
    EXPECT_FALSE(Image(2, 2, core::Bytes(16)).isNull());
    EXPECT_TRUE(Image(0, 5).isNull());
    EXPECT_FALSE(Image().encodePng());
    EXPECT_FALSE(Image().encodeJpeg(1.0));
    // Reading outside the picture gives 0, the clear pixel.
    EXPECT_EQ(0u, Image(2, 2).pixel(5, 5));
}
