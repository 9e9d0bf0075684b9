/*
 * Opens a decoder for a single picture, moves it to the wanted time and returns that frame upright
 * or as stored, reduced to the limits.
 */
#include "platform/media/VideoFrameGrabber.h"

#include "platform/media/VideoDecoder.h"

namespace media {

std::optional<gfx::Image> VideoFrameGrabber::copyFrameAt(const std::string& path, double seconds,
                                                        const Options& options, std::string* error) {
    VideoDecoder decoder;
    if (!decoder.open(path, error)) return std::nullopt;
    // At or before 0 the first frame is decoded directly, without a seek.
    bool ok = seconds <= 0 ? decoder.decodeNext() : decoder.seekTo(seconds);
    if (!ok) {
        if (error) *error = "no picture could be decoded";
        return std::nullopt;
    }
    if (options.applyTrackRotation) return decoder.uprightImage(options.maximumWidth, options.maximumHeight);
    // Unturned: fit the stored frame itself.
    auto upright = decoder.uprightImage(0, 0);
    if (!upright) return std::nullopt;
    // Undoes the turn uprightImage() made: 90 is followed by 270, a full circle.
    gfx::Image stored = rotateClockwise(*upright, 360 - decoder.rotation());
    double scale = 1.0;
    if (options.maximumWidth > 0) scale = std::min(scale, static_cast<double>(options.maximumWidth) / stored.width());
    if (options.maximumHeight > 0) scale = std::min(scale, static_cast<double>(options.maximumHeight) / stored.height());
    if (scale >= 1.0) return stored;
    // Adding 0.5 rounds to the nearest pixel: 1920 x 1080 limited to width 500 becomes 500 x 281.
    // Neither side drops below 1.
    return stored.scaled(std::max(1, static_cast<int>(stored.width() * scale + 0.5)),
                         std::max(1, static_cast<int>(stored.height() * scale + 0.5)));
}

}  // namespace media
