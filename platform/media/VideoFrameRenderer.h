#pragma once
// media::VideoFrameRenderer: the picture of a movie at a playback time, drawn into a canvas.
// It keeps one decoder and the last decoded frame as a cairo surface, decodes forward as time
// moves on and seeks only when time goes back or jumps ahead, so playing a movie decodes each
// frame once. The frame is turned upright (the track's rotation) and placed by the scaling
// mode: aspect-fit letterboxes on black, aspect-fill crops, fill stretches, none centres.
//
// Main thread (it belongs to the movie view), or any one thread at a time.
// The one thing a caller can get wrong: drawFrame() draws nothing before the first successful
// showFrameAt(); check it before counting on a picture.
#include <cairo.h>

#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/media/VideoDecoder.h"

namespace gfx {
class Canvas;
}

namespace media {

enum class MovieScalingMode { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };

class VideoFrameRenderer {
public:
    VideoFrameRenderer();
    ~VideoFrameRenderer();
    VideoFrameRenderer(const VideoFrameRenderer&) = delete;
    VideoFrameRenderer& operator=(const VideoFrameRenderer&) = delete;

    bool open(const std::string& path, std::string* error = nullptr);
    VideoDecoder& decoder() { return mDecoder; }

    // Makes the frame shown at seconds current; false when no frame could be decoded.
    bool showFrameAt(double seconds);
    // Decodes the next frame in order and makes it current (sequential playback, benchmarks).
    bool showNextFrame();
    bool hasFrame() const { return mSurface != nullptr && mConverted; }
    double framePts() const { return mDecoder.framePts(); }

    // Draws the current frame into rect (canvas coordinates) over black.
    void drawFrame(gfx::Canvas& canvas, const gfx::Rect& rect, MovieScalingMode mode, bool fillBlack = true);

private:
    bool convertCurrent();

    VideoDecoder mDecoder;
    cairo_surface_t* mSurface = nullptr;
    bool mConverted = false;
};

}  // namespace media
