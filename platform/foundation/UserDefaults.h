#pragma once
// The user defaults: small text values per key that outlive the process (device preferences,
// saved session records, switches such as "1"/"0" or "OPEN"/"CLOSE").
//
// A key is either missing (nullopt) or holds a text, possibly the empty text; the two differ.
// Writes change memory at once and are visible to every thread; they reach the disk only on
// synchronize(), which writes the whole table as one JSON object of texts to
// <app home>/Library/Preferences/UserDefaults.json through a temporary file, fsync and rename,
// readable only by the user (0600). The file is read on first use. Every method may be called
// from any thread.
//
// The table follows the app home: when the home changes (a test's TempHome), the next call
// reads the new home's file. resetForTesting() forgets the table so the next call reads again.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace core {

class UserDefaults {
public:
    static UserDefaults& standard();

    std::optional<std::string> stringForKey(const std::string& key);
    void setString(const std::string& key, const std::string& value);
    void removeObjectForKey(const std::string& key);

    // Switches stored as texts: true is "1"; "1", "YES" and "true" (any case) read as true,
    // anything else (or a missing key) as false.
    bool boolForKey(const std::string& key);
    void setBool(const std::string& key, bool value);

    std::map<std::string, std::string> dictionaryRepresentation();

    // Writes the table to disk atomically; false when it could not be written.
    bool synchronize();

    // The file the table lives in for the current app home.
    static std::string filePath();

    static void resetForTesting();

private:
    UserDefaults() = default;
    void ensureLoadedLocked();

    std::mutex mMutex;
    bool mLoaded = false;
    std::string mLoadedFrom;
    std::map<std::string, std::string> mValues;
};

}  // namespace core
