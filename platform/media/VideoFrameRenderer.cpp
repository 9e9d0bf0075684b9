#include "platform/media/VideoFrameRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Canvas.h"

namespace media {

VideoFrameRenderer::VideoFrameRenderer() = default;

VideoFrameRenderer::~VideoFrameRenderer() {
    if (mSurface) cairo_surface_destroy(mSurface);
}

bool VideoFrameRenderer::open(const std::string& path, std::string* error) {
    if (mSurface) {
        cairo_surface_destroy(mSurface);
        mSurface = nullptr;
    }
    mConverted = false;
    if (!mDecoder.open(path, error)) return false;
    mSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, mDecoder.width(), mDecoder.height());
    if (cairo_surface_status(mSurface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mSurface);
        mSurface = nullptr;
        if (error) *error = "the picture is too large";
        return false;
    }
    return true;
}

bool VideoFrameRenderer::convertCurrent() {
    if (!mSurface || !mDecoder.hasFrame()) return false;
    cairo_surface_flush(mSurface);
    mConverted = mDecoder.convertToArgb32(cairo_image_surface_get_data(mSurface),
                                          cairo_image_surface_get_stride(mSurface), mDecoder.width(),
                                          mDecoder.height());
    cairo_surface_mark_dirty(mSurface);
    return mConverted;
}

bool VideoFrameRenderer::showNextFrame() {
    if (!mDecoder.decodeNext()) return false;
    return convertCurrent();
}

bool VideoFrameRenderer::showFrameAt(double seconds) {
    if (!mDecoder.isOpen()) return false;
    const double frame = 1.0 / std::max(1.0, mDecoder.frameRate());
    const bool have = mDecoder.hasFrame();
    const double pts = mDecoder.framePts();
    if (have && seconds >= pts && seconds < pts + frame) return hasFrame() || convertCurrent();
    if (!have || seconds < pts || seconds > pts + 2.0) {
        // Back in time or far ahead: a seek is cheaper than decoding everything between.
        if (!mDecoder.seekTo(seconds)) return false;
        return convertCurrent();
    }
    bool moved = false;
    while (mDecoder.framePts() + frame <= seconds + 1e-9 && !mDecoder.atEnd()) {
        if (!mDecoder.decodeNext()) break;
        moved = true;
    }
    return moved ? convertCurrent() : hasFrame() || convertCurrent();
}

void VideoFrameRenderer::drawFrame(gfx::Canvas& canvas, const gfx::Rect& rect, MovieScalingMode mode, bool fillBlack) {
    if (fillBlack) canvas.fillRect(rect, gfx::Color::black());
    if (!hasFrame() || rect.size.width <= 0 || rect.size.height <= 0) return;
    const int rotation = mDecoder.rotation();
    const double fw = mDecoder.displayWidth();
    const double fh = mDecoder.displayHeight();
    double sx = rect.size.width / fw;
    double sy = rect.size.height / fh;
    switch (mode) {
        case MovieScalingMode::AspectFit: sx = sy = std::min(sx, sy); break;
        case MovieScalingMode::AspectFill: sx = sy = std::max(sx, sy); break;
        case MovieScalingMode::None: sx = sy = 1.0; break;
        case MovieScalingMode::Fill: break;
    }
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // Centre of the target; then scale, turn the stored frame upright, and centre it.
    cairo_translate(cr, rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2);
    cairo_scale(cr, sx, sy);
    cairo_rotate(cr, rotation * M_PI / 180.0);
    cairo_translate(cr, -mDecoder.width() / 2.0, -mDecoder.height() / 2.0);
    cairo_set_source_surface(cr, mSurface, 0, 0);
    // Exact 1:1 copies need no filtering; scaled ones use a good filter.
    cairo_pattern_set_filter(cairo_get_source(cr),
                             (sx == 1.0 && sy == 1.0) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, mDecoder.width(), mDecoder.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace media
