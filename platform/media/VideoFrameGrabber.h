#pragma once
// media::VideoFrameGrabber: one picture of a movie file at a given time (the video thumbnails'
// frame grabber). With applyTrackRotation the picture comes out as the track's display matrix
// shows it, so a portrait clip from a phone stands upright; with a maximum size it is reduced
// (aspect kept, never enlarged) to fit within it.
//
// Blocking work: call it from a worker thread, never from the main thread for a large file.
// The one thing a caller can get wrong: a time past the end gives the last frame, not nothing;
// nothing comes back only for a file without a decodable picture.
#include <optional>
#include <string>

#include "platform/graphics/Image.h"

namespace media {

class VideoFrameGrabber {
public:
    struct Options {
        bool applyTrackRotation = true;
        int maximumWidth = 0;   // 0: no limit
        int maximumHeight = 0;  // 0: no limit
    };

    static std::optional<gfx::Image> copyFrameAt(const std::string& path, double seconds, const Options& options,
                                                 std::string* error = nullptr);
};

}  // namespace media
