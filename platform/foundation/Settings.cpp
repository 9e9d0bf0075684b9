#include "platform/foundation/Settings.h"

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
    if (const char* env = std::getenv(environmentName(key).c_str())) return std::string(env);
    std::ifstream in(AppHome::path() + "/settings.json");
    if (in) {
        Value file = Value::parse(in, nullptr, false);
        if (file.is_object() && file.contains(key)) {
            const Value& v = file[key];
            if (v.is_string()) return v.get<std::string>();
            return v.dump();
        }
    }
    return std::nullopt;
}

std::string Settings::get(const std::string& key, const std::string& defaultValue) const {
    auto v = find(key);
    return v ? *v : defaultValue;
}

int Settings::getInt(const std::string& key, int defaultValue) const {
    auto v = find(key);
    if (!v) return defaultValue;
    try {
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
    mOverrides.erase(key);
}

void Settings::resetForTesting() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOverrides.clear();
}

}  // namespace core
