#pragma once
// media::Camera: the phone's cameras, played by files named in settings. "camera.picture" is
// what the rear camera sees, "camera.front_picture" what the front camera sees, and
// "camera.movie" the recording either camera makes. A camera exists while its picture (or, for
// the rear camera, the movie) names a readable file; a camera offers the media types whose
// files exist ("image", "movie").
//
// A shot is a fresh copy of the named file in a private folder of the app home's tmp, so that
// whatever the caller does with it never touches the source. Safe from any thread.
#include <optional>
#include <string>
#include <vector>

namespace media {

enum class CameraDevice { Rear, Front };

class Camera {
public:
    static bool isSourceAvailable();
    static bool isDeviceAvailable(CameraDevice device);
    static std::vector<std::string> availableMediaTypes(CameraDevice device = CameraDevice::Rear);
    // The path of a new copy of the camera's picture or movie; nullopt without one.
    static std::optional<std::string> takePicture(CameraDevice device);
    static std::optional<std::string> recordMovie(CameraDevice device);

private:
    static std::optional<std::string> source(CameraDevice device, bool movie);
    static std::optional<std::string> shoot(const std::string& from, const char* prefix);
};

}  // namespace media
