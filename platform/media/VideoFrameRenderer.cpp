/*
 * Decodes a movie on a worker thread into a short queue of cairo surfaces and draws the current
 * one on the owner's side. Surfaces circulate: the worker takes one from mFree, fills it and
 * queues it in mReady; takeNext() makes it mCurrent and recycles the previous one. mMutex guards
 * the queues and flags, and mCond wakes both sides, so notify_all() is used throughout. mCurrent
 * belongs to the owner and is drawn without the lock, while the decoder is left to the worker as
 * long as it runs.
 */
#include "platform/media/VideoFrameRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Canvas.h"

namespace media {

namespace {
constexpr size_t kAhead = 3;  // frames the worker keeps ready
}

VideoFrameRenderer::VideoFrameRenderer() = default;

VideoFrameRenderer::~VideoFrameRenderer() { shutdown(); }

// The worker must be joined before anything is freed, since it uses the decoder and a surface
// without the lock. On its way out it puts that surface back in a list, so the loops below reach
// it. Calling this again, or before open(), does no harm.
void VideoFrameRenderer::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
    }
    mCond.notify_all();
    if (mWorker.joinable()) mWorker.join();
    recycle(mCurrent);
    for (auto& f : mReady) cairo_surface_destroy(f.surface);
    mReady.clear();
    for (auto* s : mFree) cairo_surface_destroy(s);
    mFree.clear();
    mDecoder.reset();
}

bool VideoFrameRenderer::open(const std::string& path, std::string* error) {
    shutdown();
    auto decoder = std::make_unique<VideoDecoder>();
    if (!decoder->open(path, error)) return false;
    // Tests whether cairo can make a surface of this size, then serves as the first free one.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, decoder->width(), decoder->height());
    const bool ok = cairo_surface_status(probe) == CAIRO_STATUS_SUCCESS;
    if (!ok) {
        cairo_surface_destroy(probe);
        if (error) *error = "the picture is too large";
        return false;
    }
    mWidth = decoder->width();
    mHeight = decoder->height();
    mRotation = decoder->rotation();
    mFrameRate = std::max(1.0, decoder->frameRate());
    mFree.push_back(probe);
    mDecoder = std::move(decoder);
    mQuit = false;
    mEnd = false;
    mSeekPending = false;
    mGeneration = 0;
    // Started last, because the worker reads the size and the decoder without locking.
    mWorker = std::thread([this] { work(); });
    return true;
}

void VideoFrameRenderer::work() {
    std::unique_lock<std::mutex> lock(mMutex);
    while (true) {
        // Sleeps while the queue is full or the track has ended; a seek wakes it in either case.
        mCond.wait(lock, [&] { return mQuit || mSeekPending || (!mEnd && mReady.size() < kAhead); });
        if (mQuit) return;
        bool seek = mSeekPending;
        double target = mSeekTarget;
        mSeekPending = false;
        // Remembers which seek this work belongs to. requestSeek() raises mGeneration, so a frame
        // decoded for an older position is recognised below and its surface reused, not shown.
        uint64_t generation = mGeneration;
        cairo_surface_t* surface = nullptr;
        if (!mFree.empty()) {
            surface = mFree.back();
            mFree.pop_back();
        }
        lock.unlock();
        // Decoding and converting run without the lock: the owner keeps drawing meanwhile.
        if (!surface) surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, mWidth, mHeight);
        bool got = seek ? mDecoder->seekTo(target) : mDecoder->decodeNext();
        double pts = mDecoder->framePts();
        if (got) {
            // cairo requires a flush before its pixels are written directly and mark_dirty
            // afterwards, or it may draw stale contents.
            cairo_surface_flush(surface);
            got = mDecoder->convertToArgb32(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                                            mWidth, mHeight);
            cairo_surface_mark_dirty(surface);
        }
        lock.lock();
        if (generation != mGeneration || mSeekPending) {  // a newer seek came meanwhile
            mFree.push_back(surface);
            continue;
        }
        if (got) {
            mReady.push_back({pts, surface});
        } else {
            mFree.push_back(surface);
            // Stops further decoding until requestSeek() clears it. A failed decode or conversion
            // ends the track in the same way.
            mEnd = true;
        }
        mCond.notify_all();
    }
}

// Locks mMutex itself, so it must be called without it. Clearing the surface leaves f empty, and a
// second call does nothing.
void VideoFrameRenderer::recycle(Frame& f) {
    if (!f.surface) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFree.push_back(f.surface);
    }
    f.surface = nullptr;
    mCond.notify_all();
}

void VideoFrameRenderer::requestSeek(double seconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& f : mReady) mFree.push_back(f.surface);
    mReady.clear();
    mSeekPending = true;
    mSeekTarget = seconds;
    // Cleared so that takeNext() waits for the worker's answer to this seek and does not report
    // the old end.
    mEnd = false;
    ++mGeneration;
    mCond.notify_all();
}

// Blocks until a frame is ready or none will come. On false, mCurrent is untouched and the old
// picture stays.
bool VideoFrameRenderer::takeNext() {
    Frame next;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCond.wait(lock, [&] { return !mReady.empty() || (mEnd && !mSeekPending) || mQuit; });
        if (mReady.empty()) return false;
        next = mReady.front();
        mReady.pop_front();
    }
    mCond.notify_all();
    recycle(mCurrent);
    mCurrent = next;
    return true;
}

bool VideoFrameRenderer::showNextFrame() { return mDecoder && takeNext(); }

bool VideoFrameRenderer::showFrameAt(double seconds) {
    if (!mDecoder) return false;
    const double frame = 1.0 / mFrameRate;
    // At 25 frames a second with the current frame at 1.00, a time of 1.03 keeps it. A time of
    // 1.10 takes 1.04 and 1.08 and stops before 1.12, while 0.5 or 3.5 leads to a seek.
    if (hasFrame() && seconds >= mCurrent.pts && seconds < mCurrent.pts + frame) return true;
    if (!hasFrame() || seconds < mCurrent.pts || seconds > mCurrent.pts + 2.0) {
        // Back in time or far ahead: a seek is cheaper than decoding everything between.
        requestSeek(seconds);
        return takeNext();
    }
    // Forward: take frames while the next one is due.
    while (true) {
        double nextPts;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mCond.wait(lock, [&] { return !mReady.empty() || mEnd || mQuit; });
            if (mReady.empty()) return true;  // the last frame stays
            nextPts = mReady.front().pts;
        }
        if (nextPts > seconds + 1e-9) return true;
        if (!takeNext()) return true;
    }
}

void VideoFrameRenderer::drawFrame(gfx::Canvas& canvas, const gfx::Rect& rect, MovieScalingMode mode, bool fillBlack) {
    if (fillBlack) canvas.fillRect(rect, gfx::Color::black());
    if (!hasFrame() || rect.size.width <= 0 || rect.size.height <= 0) return;
    // Scales are worked out for the upright size. A stored 1920 x 1080 frame with rotation 90 in a
    // 540 x 540 rect has sx 0.5 and sy 0.28125: AspectFit takes the smaller and AspectFill the
    // larger, whose overflow the clip below cuts off.
    const bool turned = mRotation % 180 != 0;
    const double fw = turned ? mHeight : mWidth;
    const double fh = turned ? mWidth : mHeight;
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
    // cairo applies these to the picture in reverse order: it is centred on the origin, turned,
    // scaled along the upright axes, then moved. Scaling after the turn is what makes sx and sy
    // fit the upright width and height.
    cairo_scale(cr, sx, sy);
    cairo_rotate(cr, mRotation * M_PI / 180.0);
    cairo_translate(cr, -mWidth / 2.0, -mHeight / 2.0);
    cairo_set_source_surface(cr, mCurrent.surface, 0, 0);
    // Exact 1:1 copies need no filtering; scaled ones use a good filter.
    cairo_pattern_set_filter(cairo_get_source(cr), (sx == 1.0 && sy == 1.0) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, mWidth, mHeight);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace media
