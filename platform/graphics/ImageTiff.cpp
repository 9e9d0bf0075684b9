// Image: TIFF pages through libtiff, read from memory in bands of rows.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/foundation/LazyLibrary.h"

namespace gfx::codecs {
namespace {

// libtiff and what it pulls in (JBIG, WebP, LERC, ...) are opened by the first TIFF picture.
core::LazyLibrary& tiffLibrary() {
    // Built on the first call; the language makes that initialisation safe when several threads
    // arrive at once.
    static core::LazyLibrary library("libtiff", {KV_SONAME_TIFF});
    return library;
}
#define KV_TIFF(fn) KV_LAZY_CALL(tiffLibrary(), fn)

// The read cursor libtiff gets as its handle. It borrows both the bytes and its own storage from
// the caller, so both must outlive the TIFF opened on it.
struct TiffMemory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Copies at most what is left and moves the cursor on. With size 100 and pos 90, a request for 20
// bytes gives 10, and the next one gives 0.
tmsize_t tiffRead(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<TiffMemory*>(h);
    if (n <= 0 || m->pos >= m->size) return 0;
    const size_t take = std::min(size_t(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, take);
    m->pos += take;
    return tmsize_t(take);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }
// The sum is unsigned, so a negative offset from the current position or the end wraps round to
// the right place. A target past the end is clamped to size, which keeps the subtraction in
// tiffRead from going below zero.
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    uint64_t to = base + off;
    m->pos = size_t(std::min<uint64_t>(to, m->size));
    return m->pos;
}
// Nothing to release: the cursor and the bytes belong to the caller.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->size; }
// Answering 0 says that no mapping is available, so libtiff goes through tiffRead instead.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

// libtiff reports through process-wide handlers; this layer reports failures as nullopt.
void quietLibtiff() {
    // The handlers hold for the whole process, so they are set once, however many pictures are
    // opened and from whichever thread.
    static std::once_flag once;
    std::call_once(once, [] {
        KV_TIFF(TIFFSetErrorHandler)(nullptr);
        KV_TIFF(TIFFSetWarningHandler)(nullptr);
    });
}

// Null when the picture is not a TIFF libtiff can read, or libtiff is not installed.
TIFF* openMemory(TiffMemory* m) {
    // This check must come before quietLibtiff, which already calls into the library.
    if (!tiffLibrary().available()) return nullptr;
    quietLibtiff();
    // In the mode, "r" opens for reading and "m" turns memory mapping off.
    return KV_TIFF(TIFFClientOpen)("memory", "rm", m, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                   tiffUnmap);
}

}  // namespace

std::optional<Image::Info> probeTiff(const uint8_t* data, size_t size) {
    TiffMemory m{data, size, 0};
    TIFF* tif = openMemory(&m);
    if (!tif) return std::nullopt;
    uint32_t w = 0, h = 0;
    // TIFFGetField answers 1 only when the tag is present, so a page lacking either dimension is
    // refused.
    const bool ok = KV_TIFF(TIFFGetField)(tif, TIFFTAG_IMAGEWIDTH, &w) == 1 &&
                    KV_TIFF(TIFFGetField)(tif, TIFFTAG_IMAGELENGTH, &h) == 1;
    // Closed before the values are judged, so every return below leaves nothing open.
    KV_TIFF(TIFFClose)(tif);
    if (!ok || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
    // The RGBA reader below turns the page upright itself, so callers see orientation 1.
    return Image::Info{Image::Format::Tiff, int(w), int(h), 1};
}

std::optional<Image> decodeTiff(const uint8_t* data, size_t size, const Image::DecodeOptions& options) {
    TiffMemory m{data, size, 0};
    TIFF* tif = openMemory(&m);
    if (!tif) return std::nullopt;
    char message[1024] = {0};
    TIFFRGBAImage img;
    // When either call fails there is no img to end, only the file to close. Once Begin has
    // succeeded, each path must reach TIFFRGBAImageEnd below.
    if (!KV_TIFF(TIFFRGBAImageOK)(tif, message) || !KV_TIFF(TIFFRGBAImageBegin)(&img, tif, 0, message)) {
        KV_TIFF(TIFFClose)(tif);
        return std::nullopt;
    }
    const int64_t w = img.width, h = img.height;
    std::optional<Image> out;
    const bool reduce = options.maxPixels > 0 && w * h > options.maxPixels;
    // A picture that will be reduced may be up to 262144 pixels a side, since only one band of it
    // is held; one kept at full size must pass sizeAllowed.
    if (w > 0 && h > 0 && (reduce ? (w <= (1 << 18) && h <= (1 << 18)) : sizeAllowed(w, h))) {
        const auto target = Image::reducedSize(int(w), int(h), reduce ? options.maxPixels : 0);
        RowReducer reducer(int(w), int(h), target.first, target.second);
        // libtiff's default raster starts with the bottom row, while the rows are pushed to the
        // reducer from the raster's start onwards.
        img.req_orientation = ORIENTATION_TOPLEFT;
        // Bands of about four million pixels keep the raster small for any height.
        const int64_t band = std::clamp<int64_t>((int64_t(1) << 22) / w, 1, h);
        // Holds one band. For a width of 2000 that is 4194304 / 2000 = 2097 rows, so a height of
        // 3000 takes two passes, of 2097 and 903 rows. A very wide picture still gets one row.
        std::vector<uint32_t> raster(size_t(w * band));
        std::vector<uint8_t> row(size_t(w) * 4);
        bool ok = true;
        for (int64_t y = 0; ok && y < h; y += band) {
            const int64_t n = std::min(band, h - y);
            img.row_offset = int(y);
            img.col_offset = 0;
            // A band that fails ends the loop, and the whole picture is given up rather than
            // returned in part.
            if (!KV_TIFF(TIFFRGBAImageGet)(&img, raster.data(), uint32_t(w), uint32_t(n))) {
                ok = false;
                break;
            }
            for (int64_t r = 0; r < n; ++r) {
                const uint32_t* src = raster.data() + size_t(r * w);
                for (int64_t x = 0; x < w; ++x) {
                    // The reader gives premultiplied colour; the image keeps it straight.
                    const uint32_t p = src[x];
                    const unsigned a = TIFFGetA(p);
                    uint8_t* px = row.data() + size_t(x) * 4;
                    // Full transparency has no colour to recover, and dividing by its alpha would
                    // be a division by zero.
                    if (a == 0) {
                        px[0] = px[1] = px[2] = px[3] = 0;
                        continue;
                    }
                    // Divides the alpha out again, rounding to nearest: red 64 at alpha 128 gives
                    // (16320 + 64) / 128 = 128. The cap covers a colour larger than its alpha.
                    px[0] = uint8_t(std::min(255u, (TIFFGetR(p) * 255 + a / 2) / a));
                    px[1] = uint8_t(std::min(255u, (TIFFGetG(p) * 255 + a / 2) / a));
                    px[2] = uint8_t(std::min(255u, (TIFFGetB(p) * 255 + a / 2) / a));
                    px[3] = uint8_t(a);
                }
                reducer.push(row.data());
            }
        }
        if (ok && reducer.complete()) out = reducer.take();
    }
    // Ended before the file is closed, because img still refers to tif.
    KV_TIFF(TIFFRGBAImageEnd)(&img);
    KV_TIFF(TIFFClose)(tif);
    return out;
}

}  // namespace gfx::codecs
