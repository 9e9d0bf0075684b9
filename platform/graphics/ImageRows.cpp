// ImageRowReader: JPEG and PNG rows streamed from the file; other pictures from a bounded decode.
#include "platform/graphics/ImageRows.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/graphics/Image.h"

namespace gfx {
namespace {

// Wider pictures are refused rather than given a row buffer of unbounded size.
constexpr int kMaxSide = 1 << 18;

// pub must stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit casts that
// pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
// libjpeg's default handler ends the process. This one jumps to the setjmp set most recently by
// start or read.
void jpegErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

// Keeps the file and the decompressor open between calls, so each read continues at libjpeg's
// current scanline. mInfo points to mError inside the same object, so an instance must not be
// copied or moved after start.
class JpegRows : public ImageRowReader {
public:
    ~JpegRows() override {
        if (mStarted) jpeg_destroy_decompress(&mInfo);
        if (mFile) std::fclose(mFile);
    }
    // Nothing with a destructor lives in the frames that setjmp may return to.
    bool start(const std::string& path) {
        mFile = std::fopen(path.c_str(), "rb");
        if (!mFile) return false;
        mInfo.err = jpeg_std_error(&mError.pub);
        mError.pub.error_exit = jpegErrorExit;
        mError.pub.output_message = jpegQuiet;
        if (setjmp(mError.jump)) return false;
        jpeg_create_decompress(&mInfo);
        mStarted = true;
        jpeg_stdio_src(&mInfo, mFile);
        if (jpeg_read_header(&mInfo, TRUE) != JPEG_HEADER_OK) return false;
        // libjpeg cannot convert these to RGBA. Refusing them sends open to the full decode, which
        // does convert CMYK.
        if (mInfo.jpeg_color_space == JCS_CMYK || mInfo.jpeg_color_space == JCS_YCCK) return false;
        // A libjpeg-turbo colour space that writes 4 bytes per pixel with alpha at 255, matching
        // the row size read relies on.
        mInfo.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&mInfo);
        if (mInfo.output_width == 0 || mInfo.output_height == 0 || mInfo.output_width > unsigned(kMaxSide)) return false;
        mWidth = int(mInfo.output_width);
        mHeight = int(mInfo.output_height);
        return true;
    }
    // Fills dst, which must hold rows * width * 4 bytes, and returns the rows written. A picture
    // of 100 rows read 32 at a time gives 32, 32, 32, 4, then 0. If decoding fails after 10 rows,
    // that call returns 10 and later ones 0.
    int read(uint8_t* dst, int rows) override {
        if (mBroken) return 0;
        // volatile keeps the count valid after longjmp; an ordinary local changed since setjmp
        // would be indeterminate.
        volatile int done = 0;
        // The jump buffer filled in start is dead once start has returned, so each read sets its
        // own.
        if (setjmp(mError.jump)) {
            mBroken = true;
            return done;
        }
        while (done < rows && mInfo.output_scanline < mInfo.output_height) {
            JSAMPROW row = dst + size_t(done) * size_t(mWidth) * 4;
            // One row per call keeps done exact when an error jumps out.
            if (jpeg_read_scanlines(&mInfo, &row, 1) != 1) break;
            done = done + 1;
        }
        return done;
    }

private:
    jpeg_decompress_struct mInfo{};
    JpegError mError{};
    FILE* mFile = nullptr;
    bool mStarted = false;
    bool mBroken = false;
};

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

class PngRows : public ImageRowReader {
public:
    // Also cleans up after a start that stopped halfway, since each pointer stays null until its
    // resource exists.
    ~PngRows() override {
        if (mPng) png_destroy_read_struct(&mPng, mInfo ? &mInfo : nullptr, nullptr);
        if (mFile) std::fclose(mFile);
    }
    // Answers false for a file that is no PNG or is interlaced (its rows do not come in order).
    bool start(const std::string& path) {
        mFile = std::fopen(path.c_str(), "rb");
        if (!mFile) return false;
        mPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
        if (!mPng) return false;
        mInfo = png_create_info_struct(mPng);
        if (!mInfo) return false;
        if (setjmp(png_jmpbuf(mPng))) return false;
        png_init_io(mPng, mFile);
        png_read_info(mPng, mInfo);
        png_uint_32 w = 0, h = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(mPng, mInfo, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
        if (interlace != PNG_INTERLACE_NONE || w == 0 || h == 0 || w > png_uint_32(kMaxSide)) return false;
        png_set_expand(mPng);
        png_set_strip_16(mPng);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(mPng);
        // Filler is added only where no alpha will exist. With a tRNS chunk, png_set_expand
        // already produces the fourth channel.
        if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(mPng, mInfo, PNG_INFO_tRNS))
            png_set_filler(mPng, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(mPng, mInfo);
        // read lets libpng write a full row straight into the caller's buffer, so a row of any
        // other length would land out of place or past its end.
        if (png_get_rowbytes(mPng, mInfo) != size_t(w) * 4) return false;
        mWidth = int(w);
        mHeight = int(h);
        return true;
    }
    int read(uint8_t* dst, int rows) override {
        if (mBroken) return 0;
        volatile int done = 0;
        if (setjmp(png_jmpbuf(mPng))) {
            mBroken = true;
            return done;
        }
        // libpng must not be asked for rows past the last one, so mRow counts those delivered
        // across calls.
        while (done < rows && mRow < mHeight) {
            png_read_row(mPng, dst + size_t(done) * size_t(mWidth) * 4, nullptr);
            ++mRow;
            done = done + 1;
        }
        return done;
    }

private:
    FILE* mFile = nullptr;
    png_structp mPng = nullptr;
    png_infop mInfo = nullptr;
    int mRow = 0;
    bool mBroken = false;
};

// Serves rows from a picture already decoded into memory; streams() tells callers that this is the
// case.
class DecodedRows : public ImageRowReader {
public:
    explicit DecodedRows(Image image) : mImage(std::move(image)) {
        // The size comes from the member because the parameter has already been moved from.
        mWidth = mImage.width();
        mHeight = mImage.height();
    }
    bool streams() const override { return false; }
    int read(uint8_t* dst, int rows) override {
        // At the end of the picture, or for a negative request, n is 0 and nothing is copied.
        const int n = std::max(0, std::min(rows, mHeight - mRow));
        std::memcpy(dst, mImage.rgba() + size_t(mRow) * size_t(mWidth) * 4, size_t(n) * size_t(mWidth) * 4);
        mRow += n;
        return n;
    }

private:
    Image mImage;
    int mRow = 0;
};

}  // namespace

// Tries to stream first and falls back to a decode in memory when start refuses, for example for
// an interlaced PNG. The failed reader is destroyed, and its file closed, before the fallback
// opens the path again.
std::unique_ptr<ImageRowReader> ImageRowReader::open(const std::string& path, int64_t fallbackMaxPixels) {
    auto info = Image::probeFile(path);
    if (!info) return nullptr;
    if (info->format == Image::Format::Jpeg) {
        auto r = std::make_unique<JpegRows>();
        if (r->start(path)) return r;
    } else if (info->format == Image::Format::Png) {
        auto r = std::make_unique<PngRows>();
        if (r->start(path)) return r;
    }
    // Orientation is left off so that rows come as stored, as they do from the streaming readers.
    // With a budget above 0 the reader's size can be smaller than the size in the header.
    auto image = Image::loadFromFile(path, Image::DecodeOptions{false, fallbackMaxPixels});
    if (!image || image->isNull()) return nullptr;
    return std::make_unique<DecodedRows>(std::move(*image));
}

}  // namespace gfx
