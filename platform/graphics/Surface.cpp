/*
 * Keeps pixels in a cairo image surface and reaches them through cairo's accessors. The object
 * owns one reference: create() hands over the one cairo made, wrap() takes another, and the
 * destructor drops it. Pixel reads and PNG output flush the surface first, so that drawing cairo
 * still holds back is in memory; clear(), which writes behind cairo's back, marks the surface
 * dirty afterwards.
 */
#include "platform/graphics/Surface.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace gfx {

std::shared_ptr<Surface> Surface::create(int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    return std::shared_ptr<Surface>(new Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)));
}

std::shared_ptr<Surface> Surface::wrap(cairo_surface_t* surface) {
    // The constructor adopts a reference without adding one, so one is taken here and the caller's
    // own stays the caller's to release.
    return std::shared_ptr<Surface>(new Surface(cairo_surface_reference(surface)));
}

Surface::~Surface() { cairo_surface_destroy(mSurface); }

int Surface::width() const { return cairo_image_surface_get_width(mSurface); }
int Surface::height() const { return cairo_image_surface_get_height(mSurface); }
int Surface::stride() const { return cairo_image_surface_get_stride(mSurface); }
// The flush does not cover later writes: code that changes pixels through this pointer must mark
// the cairo surface dirty itself, as clear() does.
uint8_t* Surface::data() {
    cairo_surface_flush(mSurface);
    return cairo_image_surface_get_data(mSurface);
}
const uint8_t* Surface::data() const {
    cairo_surface_flush(mSurface);
    return cairo_image_surface_get_data(mSurface);
}

void Surface::clear() {
    cairo_surface_flush(mSurface);
    // Counts in strides, so any padding at the row ends is zeroed too.
    std::memset(cairo_image_surface_get_data(mSurface), 0, size_t(stride()) * height());
    cairo_surface_mark_dirty(mSurface);
}

uint32_t Surface::pixel(int x, int y) const {
    // Outside the surface the answer is 0, which a fully transparent pixel gives as well.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    const uint8_t* row = data() + size_t(y) * stride();
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
}

// The scan stops at the second value it meets, so only a uniform picture is read to its end.
bool Surface::isUniform() const { return distinctColors(2) <= 1; }

int Surface::distinctColors(int limit) const {
    std::set<uint32_t> seen;
    const uint8_t* base = data();
    for (int y = 0; y < height(); ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(base + size_t(y) * stride());
        for (int x = 0; x < width(); ++x) {
            seen.insert(row[x]);
            if (int(seen.size()) >= limit) return limit;
        }
    }
    return int(seen.size());
}

bool Surface::writePng(const std::string& path) const {
    // Written beside the target and renamed over it, so that a reader never meets half a
    // picture and two writers of one name leave one whole picture.
    cairo_surface_flush(mSurface);
    // The partial file lies in the target's directory, so the rename stays within one file system;
    // the process id keeps two processes from sharing it.
    const std::string partial = path + ".part-" + std::to_string(::getpid());
    if (cairo_surface_write_to_png(mSurface, partial.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

core::Bytes Surface::encodePng() const {
    core::Bytes out;
    cairo_surface_flush(mSurface);
    // Cairo hands over the PNG in pieces, which the callback appends in order to the vector passed
    // as closure.
    cairo_surface_write_to_png_stream(
        mSurface,
        [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
            auto* o = static_cast<core::Bytes*>(closure);
            o->insert(o->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    return out;
}

}  // namespace gfx
