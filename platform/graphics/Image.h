#pragma once
// A decoded picture in memory: width x height pixels of straight (NOT premultiplied) RGBA,
// 4 bytes per pixel in the order R, G, B, A, rows top to bottom with no padding
// (row stride = width * 4). This is the codec layer under Picture, thumbnails and the viewers.
//
// decode() reads PNG, JPEG (EXIF orientation applied, CMYK converted), GIF (first frame, on its
// logical screen) and uncompressed BMP (1/4/8/16/24/32 bits), chosen by the leading bytes, never
// by a file name. Pictures over kMaxPixels are refused instead of allocated. scaled() resamples
// with a tent filter in premultiplied space (no dark fringes around transparent edges).
// encodeJpeg() drops alpha the way the phone toolkit does: colours are premultiplied, so
// transparent pixels come out black. An empty Image (isNull()) decodes from nothing and encodes
// to nothing. Images are values: copy freely; no method touches shared state, any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace gfx {

class Image {
public:
    enum class Format { Unknown, Png, Jpeg, Gif, Bmp };
    static constexpr int64_t kMaxPixels = 100'000'000;

    Image() = default;
    // Transparent black pixels.
    Image(int width, int height);
    // rgba must hold width * height * 4 bytes; otherwise the image is null.
    Image(int width, int height, core::Bytes rgba);

    static std::optional<Image> loadFromFile(const std::string& path);
    static std::optional<Image> decode(const core::Bytes& bytes) { return decode(bytes.data(), bytes.size()); }
    static std::optional<Image> decode(const uint8_t* data, size_t size);
    static Format sniff(const uint8_t* data, size_t size);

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

    // quality 0.0 (smallest) to 1.0 (best). nullopt for a null image or an encoder failure.
    std::optional<core::Bytes> encodeJpeg(double quality) const;
    std::optional<core::Bytes> encodePng() const;

private:
    int mWidth = 0;
    int mHeight = 0;
    core::Bytes mPixels;
};

}  // namespace gfx
