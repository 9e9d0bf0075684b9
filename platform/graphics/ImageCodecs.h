#pragma once
// Internal to platform/graphics: the codec pieces that Image's decoders share across its source
// files. Not for use outside this folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/graphics/Image.h"

namespace gfx::codecs {

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool sizeAllowed(int64_t width, int64_t height);
int exifOrientation(const uint8_t* p, size_t n);
// Decodes into straight RGBA; targetPixels above 0 picks libjpeg's strongest reduction that
// still leaves at least that many pixels.
bool jpegDecodeInto(const uint8_t* data, size_t size, core::Bytes* pixels, int* width, int* height, int* orientation,
                    int64_t targetPixels);
// A JPEG decoded for drawing: opaque pixels in cairo's ARGB32 layout (0xAARRGGBB words in the
// machine's byte order, rows of width x 4 bytes), at the same reduction jpegDecodeInto picks,
// orientation not applied. pixels come from malloc and belong to the caller on success; on
// failure they are freed, and otherPath says the picture is valid but not for this path (CMYK).
struct JpegArgb {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int orientation = 1;
    bool otherPath = false;
};
bool jpegDecodeArgb(const uint8_t* data, size_t size, int64_t targetPixels, JpegArgb* out);
// Writes the w x h pixels of s turned upright from EXIF orientation 2 to 8 into d, which holds
// as many (h x w for 5 to 8).
void orientPixels(const uint32_t* s, int w, int h, int orientation, uint32_t* d);
Image orientedImage(const Image& src, int orientation);
std::optional<Image> decodeGif(const uint8_t* data, size_t size);
std::optional<Image> decodeBmp(const uint8_t* data, size_t size);
std::optional<Image> decodeTiff(const uint8_t* data, size_t size, const Image::DecodeOptions& options);
std::optional<Image::Info> probeTiff(const uint8_t* data, size_t size);
std::optional<Image> decodePngReduced(const uint8_t* data, size_t size, int64_t maxPixels);

// Averages rows of straight RGBA pushed top to bottom into a dstWidth x dstHeight picture,
// holding only one output row of sums at a time (premultiplied, so no dark fringes).
class RowReducer {
public:
    RowReducer(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    // One source row of srcWidth RGBA pixels.
    void push(const uint8_t* row);
    bool complete() const { return mSrcRow >= mSrcHeight; }
    Image take() { return std::move(mOut); }

private:
    void flush();
    int mSrcWidth, mSrcHeight, mDstWidth, mDstHeight;
    int mSrcRow = 0;
    int mDstRow = 0;
    int mRowsInSum = 0;
    std::vector<int> mColumn;        // destination column of each source column
    std::vector<uint32_t> mColumns;  // source columns per destination column
    std::vector<uint64_t> mSum;      // premultiplied R, G, B and A per destination column
    Image mOut;
};

}  // namespace gfx::codecs
