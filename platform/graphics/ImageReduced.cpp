// Image: header probes and decoding within a pixel budget.
#include <png.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCodecs.h"

namespace gfx {
namespace codecs {

// Finds out how large a picture is and decodes it so that it stays within a pixel budget. The
// decode that takes options probes the header first, compares the stored size with the budget,
// gets the target from reducedSize and hands the bytes to the decoder for that format. A reduced
// PNG goes row by row from libpng through pngRun into a RowReducer, which keeps one row of sums
// and writes an output row whenever the destination row changes. Rows must be pushed top to
// bottom, and the picture is taken out only once the last one is in.
RowReducer::RowReducer(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
    : mSrcWidth(srcWidth), mSrcHeight(srcHeight), mDstWidth(dstWidth), mDstHeight(dstHeight),
      mColumn(size_t(srcWidth)), mColumns(size_t(dstWidth), 0), mSum(size_t(dstWidth) * 4, 0),
      mOut(dstWidth, dstHeight) {
    for (int x = 0; x < srcWidth; ++x) {
        // Floor division spreads the source columns evenly: 5 columns onto 2 map to 0, 0, 0, 1, 1,
        // which makes the counts 3 and 2. The 64-bit product keeps the multiplication from
        // overflowing int.
        mColumn[size_t(x)] = int(int64_t(x) * dstWidth / srcWidth);
        ++mColumns[size_t(mColumn[size_t(x)])];
    }
}

// A destination row is written when the first source row of the next one arrives, or after the
// last source row. With 5 rows onto 2, the flushes come when the fourth row arrives and after the
// fifth has been added. Rows pushed after the last one are ignored.
void RowReducer::push(const uint8_t* row) {
    if (complete()) return;
    const int target = int(int64_t(mSrcRow) * mDstHeight / mSrcHeight);
    if (target != mDstRow && mRowsInSum > 0) flush();
    mDstRow = target;
    for (int x = 0; x < mSrcWidth; ++x) {
        const uint8_t* p = row + size_t(x) * 4;
        uint64_t* s = mSum.data() + size_t(mColumn[size_t(x)]) * 4;
        // Weighting each colour by its alpha means a fully transparent pixel adds nothing to the
        // colour sums, whatever colour it stores.
        s[0] += uint64_t(p[0]) * p[3];
        s[1] += uint64_t(p[1]) * p[3];
        s[2] += uint64_t(p[2]) * p[3];
        s[3] += p[3];
    }
    ++mRowsInSum;
    if (++mSrcRow == mSrcHeight) flush();
}

// Turns the sums into straight RGBA and clears them for the next row. Colours are divided by the
// alpha sum, alpha by the number of source pixels. One opaque red and one transparent green pixel
// give red (65025 + 127) / 255 = 255, green 0 and alpha (255 + 1) / 2 = 128: pure red at half
// opacity.
void RowReducer::flush() {
    if (mRowsInSum == 0 || mDstRow >= mDstHeight) return;
    uint8_t* out = mOut.rgba() + size_t(mDstRow) * size_t(mDstWidth) * 4;
    for (int x = 0; x < mDstWidth; ++x) {
        uint64_t* s = mSum.data() + size_t(x) * 4;
        const uint64_t count = uint64_t(mColumns[size_t(x)]) * uint64_t(mRowsInSum);
        uint8_t* px = out + size_t(x) * 4;
        // With an alpha sum of zero there is no colour to recover and the division below would be
        // by zero, so the pixel becomes transparent black.
        if (s[3] == 0 || count == 0) {
            px[0] = px[1] = px[2] = px[3] = 0;
        } else {
            for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::min<uint64_t>(255, (s[c] + s[3] / 2) / s[3]));
            px[3] = uint8_t(std::min<uint64_t>(255, (s[3] + count / 2) / count));
        }
        s[0] = s[1] = s[2] = s[3] = 0;
    }
    mRowsInSum = 0;
}

namespace {

// A reduced decode reads rows of the full width: wider pictures than this are refused rather
// than given a row buffer of unbounded size.
constexpr int64_t kMaxReducedSide = 1 << 18;

struct PngMemory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// libpng's read callback must deliver exactly n bytes or not return. pos never passes size, so the
// subtraction cannot wrap, and png_error leaves through pngError's jump before the copy.
void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
    if (m->size - m->pos < n) png_error(png, "truncated");
    std::memcpy(out, m->data + m->pos, n);
    m->pos += n;
}

// libpng requires its error handler not to return. This one jumps back to the setjmp in pngRun
// without printing the message.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Everything pngRun allocates outside libpng lives here, in the caller's frame. A jump out of
// libpng would skip destructors in pngRun, while the reducer and the row buffer are still released
// when decodePngReduced returns.
struct PngJob {
    PngMemory memory;
    int64_t maxPixels;
    bool interlaced = false;
    std::unique_ptr<RowReducer> reducer;
    core::Bytes row;
};

// Nothing with a destructor lives in this frame, which setjmp may return to twice.
bool pngRun(PngJob* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // From here on a libpng error lands in this branch, which frees both structs. The setjmp has
    // to come before the first call that reads data.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &job->memory, pngRead);
    // Makes png_read_info fail for a side above the limit, so the casts of w and h to int and the
    // row buffer below stay bounded.
    png_set_user_limits(png, kMaxReducedSide, kMaxReducedSide);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // The reducer needs finished rows in order, and interlaced passes do not give that. The flag
    // lets decodePngReduced tell this case from a damaged file.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        job->interlaced = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Together these transforms turn each PNG colour type into 8-bit RGBA: palettes and low bit
    // depths are expanded, a tRNS chunk becomes alpha, 16-bit samples drop to 8, grey becomes RGB,
    // and opaque alpha is added where there is none. The row buffer of w * 4 bytes depends on
    // this.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const auto size = Image::reducedSize(int(w), int(h), job->maxPixels);
    job->reducer = std::make_unique<RowReducer>(int(w), int(h), size.first, size.second);
    job->row.assign(size_t(w) * 4, 0);
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, job->row.data(), nullptr);
        job->reducer->push(job->row.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// C4, C8 and CC lie within the frame header range but mark Huffman tables, a reserved extension
// and arithmetic coding conditions, so they carry no picture size.
bool isSof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Walks the marker segments from just after the two-byte start marker to the first frame header.
// If the data ends earlier the answer is nullopt, which makes probeFile try again with a larger
// window.
std::optional<Image::Info> probeJpeg(const uint8_t* d, size_t n) {
    Image::Info info;
    info.format = Image::Format::Jpeg;
    size_t pos = 2;
    while (pos + 4 <= n) {
        if (d[pos] != 0xFF) return std::nullopt;
        uint8_t m = d[pos + 1];
        if (m == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // These markers stand alone without a length field, so only their two bytes are skipped.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return std::nullopt;  // no frame header before the data
        // The length counts its own two bytes but not the marker. A length of 16 means 14 bytes of
        // payload from pos + 4 and the next marker at pos + 18. Below 2, the len - 2 further down
        // would wrap.
        const size_t len = (size_t(d[pos + 2]) << 8) | d[pos + 3];
        if (len < 2) return std::nullopt;
        // A file can hold several such segments, so the search goes on until one gives an
        // orientation other than 1. A segment cut off by the end of the data is not parsed, but
        // stepping over it also ends the loop, so no size is returned with its orientation missed.
        if (m == 0xE1 && pos + 2 + len <= n && info.orientation == 1)
            info.orientation = exifOrientation(d + pos + 4, len - 2);
        if (isSof(m)) {
            // The frame header holds one precision byte after the length, then height before
            // width, both big-endian.
            if (pos + 9 > n) return std::nullopt;
            info.height = int((d[pos + 5] << 8) | d[pos + 6]);
            info.width = int((d[pos + 7] << 8) | d[pos + 8]);
            return info;
        }
        pos += 2 + len;
    }
    return std::nullopt;
}

}  // namespace

// A PNG that fails partway gives nullopt, not the rows reduced so far.
std::optional<Image> decodePngReduced(const uint8_t* data, size_t size, int64_t maxPixels) {
    PngJob job{{data, size, 0}, maxPixels};
    if (pngRun(&job) && job.reducer && job.reducer->complete()) return job.reducer->take();
    if (job.interlaced) {
        // Interlaced rows arrive in passes; such a picture is decoded whole when it may be.
        auto whole = Image::decode(data, size);
        if (!whole) return std::nullopt;
        auto s = Image::reducedSize(whole->width(), whole->height(), maxPixels);
        return whole->scaled(s.first, s.second);
    }
    return std::nullopt;
}

}  // namespace codecs

std::optional<Image::Info> Image::probe(const uint8_t* d, size_t n) {
    std::optional<Info> info;
    switch (sniff(d, n)) {
    case Format::Png:
        // 24 bytes cover the 8-byte signature, the chunk length and name, and the two sizes.
        // Values above INT32_MAX are clamped so that the cast cannot turn them negative.
        if (n >= 24 && std::memcmp(d + 12, "IHDR", 4) == 0) {
            info = Info{Format::Png, int(std::min<uint32_t>(codecs::be32(d + 16), INT32_MAX)),
                        int(std::min<uint32_t>(codecs::be32(d + 20), INT32_MAX)), 1};
        }
        break;
    case Format::Jpeg: info = codecs::probeJpeg(d, n); break;
    case Format::Gif:
        if (n >= 10) info = Info{Format::Gif, codecs::le16(d + 6), codecs::le16(d + 8), 1};
        break;
    case Format::Bmp:
        if (n >= 26) {
            const uint32_t header = codecs::le32(d + 14);
            if (header == 12) {
                info = Info{Format::Bmp, codecs::le16(d + 18), codecs::le16(d + 20), 1};
            } else {
                // The height is negative in a BMP stored top to bottom, so its absolute value is
                // reported. INT32_MIN is excluded because its absolute value does not fit an int.
                const int64_t w = int32_t(codecs::le32(d + 18)), h = int32_t(codecs::le32(d + 22));
                if (w > 0 && w <= INT32_MAX && h != INT32_MIN) info = Info{Format::Bmp, int(w), int(std::llabs(h)), 1};
            }
        }
        break;
    case Format::Tiff: info = codecs::probeTiff(d, n); break;
    case Format::Unknown: break;
    }
    if (info && (info->width <= 0 || info->height <= 0)) return std::nullopt;
    return info;
}

std::optional<Image::Info> Image::probeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || !core::files::isRegularFile(path)) return std::nullopt;
    // Most headers sit in the first bytes; a JPEG with large metadata segments, or a TIFF whose
    // directory lies at its end, needs more, so the window grows until the header is found.
    core::Bytes head;
    // The window grows from 64 KB by factors of 4 up to 256 MB, reading from the start each time.
    // A short read means the whole file has been seen, so a larger window could not help.
    for (size_t want = 64 * 1024;; want *= 4) {
        head.resize(want);
        in.clear();
        in.seekg(0);
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(want));
        head.resize(size_t(in.gcount()));
        if (auto info = probe(head.data(), head.size())) return info;
        if (head.size() < want || want >= (size_t(256) << 20)) return std::nullopt;
    }
}

// Names must match exactly; one found in neither table, including the empty string used when uname
// fails, gets 30.
int Image::destImageSizeMBForMachine(const std::string& machine) {
    static const char* const k60[] = {"iPhone2,1", "iPod4,1", "iPad1,1"};
    static const char* const k120[] = {"iPhone3,1", "iPhone3,3", "iPhone4,1", "iPhone5,1", "iPad2,1", "iPad2,2",
                                       "iPad2,3",   "iPad2,4",   "iPad3,1",   "iPad3,2",   "iPad3,3", "i386",
                                       "x86_64"};
    for (const char* m : k120)
        if (machine == m) return 120;
    for (const char* m : k60)
        if (machine == m) return 60;
    return 30;
}

int64_t Image::largeImagePixelBudget() {
    // Computed on the first call and then kept; C++ makes this initialisation safe between
    // threads. A machine rated at 120 gets 120 * 262144 = 31,457,280 pixels.
    static const int64_t budget = [] {
        utsname u{};
        std::string machine = uname(&u) == 0 ? u.machine : "";
        return int64_t(destImageSizeMBForMachine(machine)) * 262144;
    }();
    return budget;
}

std::pair<int, int> Image::reducedSize(int width, int height, int64_t maxPixels) {
    if (width <= 0 || height <= 0) return {0, 0};
    if (maxPixels <= 0 || int64_t(width) * height <= maxPixels) return {width, height};
    // Scaling both sides by the square root of the area ratio keeps the proportions. For 4000 x
    // 3000 and a budget of 1,000,000, s is about 0.2887, which gives 1154 x 866 = 999,364 pixels.
    const double s = std::sqrt(double(maxPixels) / (double(width) * double(height)));
    int w = std::max(1, int(width * s)), h = std::max(1, int(height * s));
    // Raising a side to 1 can break the budget: 10000 x 1 with a budget of 100 starts at 1000 x 1,
    // and the longer side is lowered until it is 100 x 1.
    while (int64_t(w) * h > maxPixels) {
        if (w >= h && w > 1) --w;
        else if (h > 1) --h;
        else break;
    }
    return {w, h};
}

std::optional<Image> Image::decode(const uint8_t* data, size_t size, const DecodeOptions& options) {
    auto info = probe(data, size);
    if (!info) return std::nullopt;
    const bool reduce = options.maxPixels > 0 && info->pixels() > options.maxPixels;
    // Checked from the header alone, before a decoder allocates anything.
    if (reduce && (info->width > codecs::kMaxReducedSide || info->height > codecs::kMaxReducedSide)) return std::nullopt;
    std::optional<Image> out;
    // Only the JPEG branch changes this, so the turn at the end applies to JPEG alone. The TIFF
    // decoder is given the options itself.
    int orientation = 1;
    const auto target = reduce ? reducedSize(info->width, info->height, options.maxPixels)
                               : std::pair<int, int>{info->width, info->height};
    switch (info->format) {
    case Format::Jpeg: {
        core::Bytes pixels;
        int w = 0, h = 0;
        if (!codecs::jpegDecodeInto(data, size, &pixels, &w, &h, &orientation,
                                    reduce ? int64_t(target.first) * target.second : 0))
            return std::nullopt;
        out = Image(w, h, std::move(pixels));
        // libjpeg reduces only in fixed steps and may leave more pixels than the target, so a
        // second scaling brings the picture to the exact size.
        if (reduce && (w != target.first || h != target.second)) out = out->scaled(target.first, target.second);
        break;
    }
    case Format::Png:
        out = reduce ? codecs::decodePngReduced(data, size, options.maxPixels) : decode(data, size);
        break;
    case Format::Tiff: out = codecs::decodeTiff(data, size, options); break;
    case Format::Gif:
    case Format::Bmp:
        out = decode(data, size);
        if (out && reduce) {
            // The target is worked out again from the decoded size, so the budget holds even if
            // that differs from the header.
            auto s = reducedSize(out->width(), out->height(), options.maxPixels);
            out = out->scaled(s.first, s.second);
        }
        break;
    case Format::Unknown: return std::nullopt;
    }
    if (out && options.applyOrientation && orientation > 1) out = out->oriented(orientation);
    return out;
}

// The budget limits the decoded pixels only; the encoded file is read into memory whole.
std::optional<Image> Image::loadFromFile(const std::string& path, const DecodeOptions& options) {
    if (!core::files::isRegularFile(path)) return std::nullopt;
    auto bytes = core::files::readFile(path);
    if (!bytes) return std::nullopt;
    return decode(bytes->data(), bytes->size(), options);
}

}  // namespace gfx
