#pragma once
// A raw ARGB32 pixel buffer (premultiplied, native-endian 32-bit words, as cairo and SDL's
// ARGB8888 textures use) that a Canvas draws into. The window host blits it; tests and the
// headless host write it out as PNG.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Bytes.h"

namespace gfx {

class Surface {
public:
    // width x height pixels, cleared to transparent.
    static std::shared_ptr<Surface> create(int width, int height);
    // Wraps an existing cairo image surface (takes a reference).
    static std::shared_ptr<Surface> wrap(cairo_surface_t* surface);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const;
    int height() const;
    int stride() const;
    uint8_t* data();
    const uint8_t* data() const;
    cairo_surface_t* cairoSurface() const { return mSurface; }

    void clear();
    // The pixel at (x, y) as 0xAARRGGBB (premultiplied).
    uint32_t pixel(int x, int y) const;
    // Whether every pixel has the same value (a blank picture).
    bool isUniform() const;
    // Number of distinct pixel values, up to limit.
    int distinctColors(int limit = 1 << 20) const;

    bool writePng(const std::string& path) const;
    core::Bytes encodePng() const;

private:
    explicit Surface(cairo_surface_t* s) : mSurface(s) {}
    cairo_surface_t* mSurface;
};

}  // namespace gfx
