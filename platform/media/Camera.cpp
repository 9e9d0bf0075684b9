/*
 * Passes files named in settings off as camera output. source() turns a device and a kind into a
 * readable path, and the availability queries, takePicture() and recordMovie() all start from it.
 * It looks the setting up afresh on each call, so nothing is remembered between a query and a
 * shot. shoot() then copies the bytes to a randomly named file and returns its path.
 */
#include "platform/media/Camera.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"

namespace media {

std::optional<std::string> Camera::source(CameraDevice device, bool movie) {
    // The movie test comes first, so both devices share one recording.
    const char* key = movie ? "camera.movie" : device == CameraDevice::Front ? "camera.front_picture" : "camera.picture";
    auto path = core::Settings::instance().find(key);
    if (!path || path->empty() || !core::files::isRegularFile(*path) || access(path->c_str(), R_OK) != 0)
        return std::nullopt;
    return path;
}

bool Camera::isDeviceAvailable(CameraDevice device) {
    if (device == CameraDevice::Front) return source(device, false).has_value();
    return source(device, false) || source(device, true);
}

bool Camera::isSourceAvailable() { return isDeviceAvailable(CameraDevice::Rear) || isDeviceAvailable(CameraDevice::Front); }

std::vector<std::string> Camera::availableMediaTypes(CameraDevice device) {
    std::vector<std::string> types;
    if (!isDeviceAvailable(device)) return types;
    if (source(device, false)) types.push_back("image");
    if (source(device, true)) types.push_back("movie");
    return types;
}

std::optional<std::string> Camera::takePicture(CameraDevice device) {
    auto from = source(device, false);
    return from ? shoot(*from, "IMG_") : std::nullopt;
}

std::optional<std::string> Camera::recordMovie(CameraDevice device) {
    // The movie key ignores the device, so without this check a front camera with no picture would
    // still record.
    if (!isDeviceAvailable(device)) return std::nullopt;
    auto from = source(device, true);
    return from ? shoot(*from, "VID_") : std::nullopt;
}

std::optional<std::string> Camera::shoot(const std::string& from, const char* prefix) {
    const std::string dir = core::files::appendingPathComponent(core::AppHome::tmp(), "camera");
    if (!core::files::createDirectory(dir, true)) return std::nullopt;
    auto bytes = core::files::readFile(from);
    if (!bytes) return std::nullopt;
    std::string ext = core::files::pathExtension(from);
    // toupper() is undefined for negative char values, hence the unsigned cast.
    for (auto& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (int tries = 0; tries < 16; ++tries) {
        uint8_t r[6];
        if (getentropy(r, sizeof r) != 0) return std::nullopt;
        std::string name = prefix;
        static const char* hex = "0123456789ABCDEF";
        // Two hex digits per byte: 0x3F adds "3F", and six bytes give twelve digits.
        for (uint8_t b : r) (name += hex[b >> 4]) += hex[b & 15];
        if (!ext.empty()) name += "." + ext;
        const std::string path = dir + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes open() fail on a name already taken; another round draws new random bytes.
        if (fd < 0) continue;
        bool ok = ::write(fd, bytes->data(), bytes->size()) == ssize_t(bytes->size());
        // close() stands before ok so that a short write cannot skip it.
        ok = ::close(fd) == 0 && ok;
        if (ok) return path;
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace media
