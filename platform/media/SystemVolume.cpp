/*
 * Keeps one process-wide volume behind a mutex, read from the settings on first use and announced
 * through NotificationCenter when it changes.
 */
#include "platform/media/SystemVolume.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"

namespace media {
namespace {
std::mutex gMutex;
std::optional<double> gVolume;

// Text that does not begin with a number gives 0.5; numbers out of range are clamped, so "1.8"
// becomes 1.0.
double initial() {
    std::string text = core::Settings::instance().get("media.system_volume", "0.5");
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) v = 0.5;
    return std::clamp(v, 0.0, 1.0);
}
}  // namespace

double SystemVolume::volume() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gVolume) gVolume = initial();
    return *gVolume;
}

void SystemVolume::setVolume(double v) {
    v = std::clamp(v, 0.0, 1.0);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gVolume) gVolume = initial();
        if (*gVolume == v) return;
        gVolume = v;
    }
    // Posted after the lock is released: an observer calling volume() on this thread would
    // otherwise deadlock.
    core::NotificationCenter::defaultCenter().post(kSystemVolumeDidChangeNotification, {}, core::Value{{"volume", v}});
}

void SystemVolume::resetForTesting() {
    std::lock_guard<std::mutex> lock(gMutex);
    gVolume.reset();
}

}  // namespace media
