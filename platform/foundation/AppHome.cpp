/*
 * Works out the home folder once, keeps it in a mutex-guarded string, and creates each standard
 * folder as its path is asked for. Later changes to the environment are not seen until setPath
 * clears the stored text.
 */
#include "platform/foundation/AppHome.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/FileManager.h"

namespace core {
namespace {
std::mutex gHomeMutex;
std::string gHome;

std::string defaultHome() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("KALVERNO_HOME"); env && *env) return env;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/kalverno";
}

std::string ensured(const std::string& dir) {
    if (!files::isDirectory(dir)) files::createDirectory(dir, true);
    return dir;
}
}  // namespace

// The lock is released when pathForReading returns, so the folder is checked and made without
// holding it.
std::string AppHome::path() { return ensured(pathForReading()); }

std::string AppHome::pathForReading() {
    std::lock_guard<std::mutex> lock(gHomeMutex);
    if (gHome.empty()) gHome = defaultHome();
    return gHome;
}

std::string AppHome::documents() { return ensured(path() + "/Documents"); }
std::string AppHome::library() { return ensured(path() + "/Library"); }
std::string AppHome::preferences() { return ensured(library() + "/Preferences"); }
std::string AppHome::tmp() { return ensured(path() + "/tmp"); }

void AppHome::setPath(const std::string& dir) {
    std::lock_guard<std::mutex> lock(gHomeMutex);
    gHome = dir;
}

}  // namespace core
