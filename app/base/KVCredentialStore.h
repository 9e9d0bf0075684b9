#pragma once
// KVCredentialStore: the application's private store of secrets and session records (the saved
// account name and scrambled password, the member and net-box session records, microblog
// tokens). It reads and writes like the user defaults (texts per key; a key is missing or holds
// a text, possibly empty) but lives in a file of its own, <app home>/Library/Private/
// credentials.json, written through a temporary file and rename, readable only by the user
// (0600 in a 0700 folder), so that nothing secret ever sits in the user defaults file.
//
// Callers never log what they read here. Writes change memory at once and reach the disk on
// synchronize(). Safe from any thread. The table follows the app home like the user defaults:
// when the home changes (a test's TempHome) the next call reads the new home's file.
#include <map>
#include <mutex>
#include <optional>
#include <string>

class KVCredentialStore {
public:
    static KVCredentialStore& standard();
    std::optional<std::string> stringForKey(const std::string& key);
    void setString(const std::string& key, const std::string& value);
    void removeObjectForKey(const std::string& key);
    bool synchronize();
    static std::string filePath();

private:
    KVCredentialStore() = default;
    void ensureLoadedLocked();
    std::mutex mMutex;
    bool mLoaded = false;
    std::string mLoadedFrom;
    std::map<std::string, std::string> mValues;
};
