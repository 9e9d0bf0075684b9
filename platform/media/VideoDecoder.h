#pragma once
// media::VideoDecoder: the pictures of a movie file, one frame after another, converted to the
// pixel layouts the graphics layer draws (cairo's ARGB32, or straight RGBA for gfx::Image).
//
// Guarantees: open() succeeds only when the file has a video track that a decoder here can
// read; otherwise it fails with a reason and holds nothing (a codec FFmpeg lacks fails like a
// damaged file). rotation() is the clockwise turn, in degrees (0, 90, 180 or 270), that the
// track's display matrix asks for so the picture stands upright; the frames themselves are
// stored unturned and only the *Upright helpers apply it. A damaged stream ends early with
// failed() set, never with a crash.
// Not thread-safe: one decoder belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"

namespace media {

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool open(const std::string& path, std::string* error = nullptr);
    bool isOpen() const;
    // Size of the stored frames (before rotation), in pixels.
    int width() const;
    int height() const;
    int rotation() const;
    // Size once turned upright.
    int displayWidth() const { return rotation() % 180 ? height() : width(); }
    int displayHeight() const { return rotation() % 180 ? width() : height(); }
    double duration() const;
    double frameRate() const;
    bool hasAudio() const;

    // Decodes the next frame; false at the end of the track or after a failure.
    bool decodeNext();
    // Presentation time of the current frame, in seconds from the start.
    double framePts() const;
    bool hasFrame() const;
    // Goes back to the start (or to the keyframe before seconds) and decodes up to the last
    // frame whose time is at or before seconds.
    bool seekTo(double seconds);
    bool atEnd() const;
    bool failed() const;

    // The current frame, unturned, scaled to w x h, as premultiplied native-endian ARGB32
    // (cairo's and SDL's layout) into dst with the given row stride.
    bool convertToArgb32(uint8_t* dst, int stride, int w, int h);
    // The current frame turned upright and scaled to fit within maxWidth x maxHeight (aspect
    // kept; never enlarged; 0 means no limit), as a straight RGBA image.
    std::optional<gfx::Image> uprightImage(int maxWidth = 0, int maxHeight = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The picture turned clockwise by 0, 90, 180 or 270 degrees.
gfx::Image rotateClockwise(const gfx::Image& image, int degrees);

}  // namespace media
