#pragma once
// A decoded picture in memory: width x height pixels of straight (NOT premultiplied) RGBA,
// 4 bytes per pixel in the order R, G, B, A, rows top to bottom with no padding
// (row stride = width * 4). This is the codec layer under Picture, thumbnails and the viewers.
//
// decode() reads PNG, JPEG (EXIF orientation applied, CMYK converted), GIF (first frame, on its
// logical screen), uncompressed BMP (1/4/8/16/24/32 bits) and TIFF (first page), chosen by the
// leading bytes, never by a file name. Pictures over kMaxPixels are refused instead of allocated.
//
// Pictures from outside can be far larger than what should ever sit in memory: probe() reads
// only the header (format, stored size, orientation), and a decode with maxPixels set produces
// a picture of at most that many pixels without holding the whole one: JPEG through libjpeg's
// reduced-size decode, PNG and TIFF row by row into an averaging reducer. GIF and BMP are
// decoded whole (still bounded by kMaxPixels) and then scaled. scaled() resamples
// with a tent filter in premultiplied space (no dark fringes around transparent edges).
// encodeJpeg() drops alpha the way the phone toolkit does: colours are premultiplied, so
// transparent pixels come out black. An empty Image (isNull()) decodes from nothing and encodes
// to nothing. Images are values: copy freely; no method touches shared state, any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace gfx {

class Image {
public:
    enum class Format { Unknown, Png, Jpeg, Gif, Bmp, Tiff };
    static constexpr int64_t kMaxPixels = 100'000'000;

    // What the header says. width and height are as stored; orientation is the EXIF or TIFF
    // orientation (1 upright to 8), so the picture shows displayWidth() x displayHeight().
    struct Info {
        Format format = Format::Unknown;
        int width = 0;
        int height = 0;
        int orientation = 1;
        int displayWidth() const { return orientation >= 5 ? height : width; }
        int displayHeight() const { return orientation >= 5 ? width : height; }
        int64_t pixels() const { return int64_t(width) * int64_t(height); }
    };
    struct DecodeOptions {
        bool applyOrientation = true;  // false: the pixels as stored (the caller turns them)
        int64_t maxPixels = 0;         // above 0: decode reduced so that width x height <= it
    };

    Image() = default;
    // Transparent black pixels.
    Image(int width, int height);
    // rgba must hold width * height * 4 bytes; otherwise the image is null.
    Image(int width, int height, core::Bytes rgba);

    static std::optional<Image> loadFromFile(const std::string& path);
    static std::optional<Image> decode(const core::Bytes& bytes) { return decode(bytes.data(), bytes.size()); }
    static std::optional<Image> decode(const uint8_t* data, size_t size);
    static std::optional<Image> decode(const uint8_t* data, size_t size, const DecodeOptions& options);
    static std::optional<Image> loadFromFile(const std::string& path, const DecodeOptions& options);
    static Format sniff(const uint8_t* data, size_t size);
    // The header's facts, without decoding pixels; nullopt when the format is unknown or the
    // header is unreadable. probeFile reads only as much of the file as the header needs.
    static std::optional<Info> probe(const uint8_t* data, size_t size);
    static std::optional<Info> probeFile(const std::string& path);

    // The budget of the large-picture views in megabytes by machine name (the kernel's machine
    // field), and in pixels for this machine (one megabyte holds 262,144 pixels).
    static int destImageSizeMBForMachine(const std::string& machine);
    static int64_t largeImagePixelBudget();
    // The size, within maxPixels, that a reduced decode of a width x height picture gives.
    static std::pair<int, int> reducedSize(int width, int height, int64_t maxPixels);

    bool isNull() const { return mWidth <= 0 || mHeight <= 0; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    const uint8_t* rgba() const { return mPixels.data(); }
    uint8_t* rgba() { return mPixels.data(); }
    const core::Bytes& pixels() const { return mPixels; }
    // The pixel at (x, y) as 0xRRGGBBAA.
    uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t rrggbbaa);

    // A new image of exactly width x height (both at least 1) with the whole picture drawn
    // into it; a null image scales to a null image.
    Image scaled(int width, int height) const;
    // The picture turned upright from EXIF orientation 1 to 8 (other values: unchanged).
    Image oriented(int exifOrientation) const;

    // quality 0.0 (smallest) to 1.0 (best). nullopt for a null image or an encoder failure.
    std::optional<core::Bytes> encodeJpeg(double quality) const;
    std::optional<core::Bytes> encodePng() const;

private:
    int mWidth = 0;
    int mHeight = 0;
    core::Bytes mPixels;
};

}  // namespace gfx
