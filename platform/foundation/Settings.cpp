/*
 * Looks up text settings in three layers: values set in the process, then environment variables,
 * then settings.json in the home folder, with the caller's default last. find() walks the layers,
 * and get() and getInt() build on it. mMutex guards the overrides and mFileMutex the cached file
 * contents; the two are not held together.
 */
#include "platform/foundation/Settings.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Value.h"

namespace core {

Settings& Settings::instance() {
    static Settings settings;
    return settings;
}

// "device.cellular_interfaces" ends in DEVICE_CELLULAR_INTERFACES. Keys that differ just in '.',
// '-' or '_' share one variable.
std::string Settings::environmentName(const std::string& key) {
    std::string env = "KALVERNO_";
    for (char c : key) {
        if (c == '.' || c == '-') env += '_';
        else env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return env;
}

std::optional<std::string> Settings::find(const std::string& key) const {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mOverrides.find(key);
        if (it != mOverrides.end()) return it->second;
    }
    // A variable that is set but empty still counts as found and hides the file's value.
    if (const char* env = std::getenv(environmentName(key).c_str())) return std::string(env);
    if (auto values = fileValues()) {
        auto it = values->find(key);
        if (it != values->end()) return it->second;
    }
    return std::nullopt;
}

std::shared_ptr<const std::map<std::string, std::string>> Settings::fileValues() const {
    // Read where it may be: a settings look-up makes no home folder (and stats it no more).
    const std::string path = AppHome::pathForReading() + "/settings.json";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    std::lock_guard<std::mutex> lock(mFileMutex);
    const FileStamp& s = mFileStamp;
    // A file changed within the clock's grain may keep its stamp: one that young is read again.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A file modified at second 100 is parsed again at 101; from 102 on the cache may answer.
    const bool settled = now.tv_sec - st.st_mtim.tv_sec >= 2;
    if (settled && mFileValues && s.path == path && s.device == st.st_dev && s.inode == st.st_ino && s.size == st.st_size &&
        s.modified.tv_sec == st.st_mtim.tv_sec && s.modified.tv_nsec == st.st_mtim.tv_nsec) {
        return mFileValues;
    }
    // Builds a new map and leaves the cached one unchanged, since earlier callers may still be
    // reading it without the lock.
    auto values = std::make_shared<std::map<std::string, std::string>>();
    std::ifstream in(path);
    if (in) {
        Value file = Value::parse(in, nullptr, false);
        if (file.is_object()) {
            for (const auto& [k, v] : file.items()) (*values)[k] = v.is_string() ? v.get<std::string>() : v.dump();
        }
    }
    mFileStamp = FileStamp{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    mFileValues = values;
    return values;
}

std::string Settings::get(const std::string& key, const std::string& defaultValue) const {
    auto v = find(key);
    return v ? *v : defaultValue;
}

int Settings::getInt(const std::string& key, int defaultValue) const {
    auto v = find(key);
    if (!v) return defaultValue;
    try {
        // stoi throws on text with no leading number and on overflow, and both give the default.
        // Trailing text is ignored: "12px" gives 12.
        return std::stoi(*v);
    } catch (...) {
        return defaultValue;
    }
}

void Settings::set(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    mOverrides[key] = value;
}

void Settings::unset(const std::string& key) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The environment's or the file's value shows through again.
    mOverrides.erase(key);
}

void Settings::resetForTesting() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOverrides.clear();
}

}  // namespace core
