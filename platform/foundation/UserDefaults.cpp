/*
 * Keeps a mutex-guarded table of texts in memory and mirrors it to one JSON file. The public calls
 * take the lock and let ensureLoadedLocked() fill the table before touching it, so the file is
 * read lazily and setters change memory alone. Edits reach the disk through synchronize(), and
 * edits not yet written are dropped if the file's path changes first.
 */
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace core {

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = new UserDefaults();  // never destroyed: usable during exit
    return *instance;
}

std::string UserDefaults::filePath() { return AppHome::preferences() + "/UserDefaults.json"; }

// The caller must already hold mMutex; this takes no lock of its own.
void UserDefaults::ensureLoadedLocked() {
    std::string path = filePath();
    if (mLoaded && path == mLoadedFrom) return;
    mValues.clear();
    // Set before the read, so a missing or unreadable file counts as loaded and later calls do not
    // try it again.
    mLoaded = true;
    mLoadedFrom = path;
    auto text = files::readText(path);
    if (!text) return;
    // With exceptions turned off, malformed text gives a discarded value, which is_object() also
    // rejects below.
    Value doc = Value::parse(*text, nullptr, false);
    if (!doc.is_object()) {
        KV_LOG("unreadable user defaults file, starting empty");
        return;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it.value().is_string()) mValues[it.key()] = it.value().get<std::string>();
    }
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mMutex);
    ensureLoadedLocked();
    auto it = mValues.find(key);
    if (it == mValues.end()) return std::nullopt;
    return it->second;
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    ensureLoadedLocked();
    mValues[key] = value;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mMutex);
    ensureLoadedLocked();
    mValues.erase(key);
}

// Takes no lock here: stringForKey() locks mMutex, which is not recursive, so locking around that
// call would deadlock.
bool UserDefaults::boolForKey(const std::string& key) {
    auto value = stringForKey(key);
    if (!value) return false;
    std::string v = *value;
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    return v == "1" || v == "yes" || v == "true";
}

void UserDefaults::setBool(const std::string& key, bool value) { setString(key, value ? "1" : "0"); }

std::map<std::string, std::string> UserDefaults::dictionaryRepresentation() {
    std::lock_guard<std::mutex> lock(mMutex);
    ensureLoadedLocked();
    return mValues;
}

bool UserDefaults::synchronize() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Loading first keeps a synchronize() made before any other call from replacing the file
        // with an empty table.
        ensureLoadedLocked();
        Value doc = Value::object();
        for (const auto& [k, v] : mValues) doc[k] = v;
        // Invalid UTF-8 becomes U+FFFD rather than failing the whole write.
        std::string text = doc.dump(1, '\t', false, Value::error_handler_t::replace);
        // Written under the lock so that two synchronize() calls cannot land out of order.
        if (files::writeAtomically(mLoadedFrom, text)) return true;
    }
    // The table is left as it was, so a later synchronize() can try the same values again.
    KV_LOG("could not write the user defaults");
    return false;
}

void UserDefaults::resetForTesting() {
    UserDefaults& d = standard();
    std::lock_guard<std::mutex> lock(d.mMutex);
    d.mLoaded = false;
    d.mLoadedFrom.clear();
    d.mValues.clear();
}

}  // namespace core
