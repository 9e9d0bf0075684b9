#pragma once
// gfx::ImageRowReader: a picture file's rows top to bottom, straight RGBA (4 bytes a pixel), as
// stored (no EXIF turn), so that a picture far larger than memory allows can be visited one band
// at a time: only the rows asked for are ever held. Baseline and progressive JPEG (not CMYK) and
// non-interlaced PNG stream from the file; any other picture is decoded within
// fallbackMaxPixels (reduced when larger) and its rows are served from memory.
// One reader belongs to one thread at a time; readers on different threads are independent.
#include <cstdint>
#include <memory>
#include <string>

namespace gfx {

class ImageRowReader {
public:
    // nullptr when the file is missing or holds no picture this build reads.
    static std::unique_ptr<ImageRowReader> open(const std::string& path, int64_t fallbackMaxPixels);
    virtual ~ImageRowReader() = default;
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // Whether the rows come from the file as they are read (false: decoded whole, reduced).
    virtual bool streams() const { return true; }
    // Reads up to `rows` further rows into dst (width() * 4 bytes each); answers how many were
    // read: fewer at the end of the picture, and none once the data turns out damaged.
    virtual int read(uint8_t* dst, int rows) = 0;

protected:
    int mWidth = 0;
    int mHeight = 0;
};

}  // namespace gfx
