#pragma once
// media::VideoFrameRenderer: the picture of a movie at a playback time, drawn into a canvas.
// A worker thread decodes the frames in order and converts each into a cairo surface, a few
// frames ahead, while the owner draws: showFrameAt() takes the frame whose time is the last at
// or before the asked time (waiting for the worker when it is not ready, so the answer is
// always that exact frame, in real and virtual time alike) and seeks only when time goes back
// or jumps far ahead. The frame is turned upright (the track's rotation) and placed by the
// scaling mode: aspect-fit letterboxes on black, aspect-fill crops, fill stretches, none
// centres.
//
// One owner thread (the movie view's, the main thread) calls everything; the worker is
// private. The one thing a caller can get wrong: drawFrame() draws nothing before the first
// successful showFrameAt() or showNextFrame(); check hasFrame() before counting on a picture.
#include <cairo.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int rotation() const { return mRotation; }
    double frameRate() const { return mFrameRate; }

    // Makes the frame shown at seconds current; false when no frame could be had.
    bool showFrameAt(double seconds);
    // Makes the next frame in order current (sequential playback, benchmarks).
    bool showNextFrame();
    bool hasFrame() const { return mCurrent.surface != nullptr; }
    double framePts() const { return mCurrent.pts; }

    // Draws the current frame into rect (canvas coordinates), over black when fillBlack.
    void drawFrame(gfx::Canvas& canvas, const gfx::Rect& rect, MovieScalingMode mode, bool fillBlack = true);

private:
    struct Frame {
        double pts = 0;
        cairo_surface_t* surface = nullptr;
    };
    void work();
    void requestSeek(double seconds);
    // Waits for the next ready frame; false at the end.
    bool takeNext();
    void recycle(Frame& f);
    void shutdown();

    int mWidth = 0;
    int mHeight = 0;
    int mRotation = 0;
    double mFrameRate = 25;
    Frame mCurrent;  // owner thread

    // Shared with the worker.
    std::mutex mMutex;
    std::condition_variable mCond;
    std::unique_ptr<VideoDecoder> mDecoder;  // the worker's once started
    std::deque<Frame> mReady;
    std::vector<cairo_surface_t*> mFree;
    bool mEnd = false;
    bool mQuit = false;
    bool mSeekPending = false;
    double mSeekTarget = 0;
    uint64_t mGeneration = 0;  // bumps at every seek: frames of an older one are dropped
    std::thread mWorker;
};

}  // namespace media
