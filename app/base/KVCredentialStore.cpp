/*
 * Keeps a table of texts in memory, backed by one JSON file under the app home. Each public call
 * on the table takes the mutex and then lets ensureLoadedLocked() bring in the file for the
 * current home. Setting and removing touch memory only; synchronize() writes the whole table out.
 */
#include "app/base/KVCredentialStore.h"

#include <sys/stat.h>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

KVCredentialStore& KVCredentialStore::standard() {
    static KVCredentialStore* instance = new KVCredentialStore();  // never destroyed: usable during exit
    return *instance;
}

std::string KVCredentialStore::filePath() { return core::AppHome::library() + "/Private/credentials.json"; }

// The caller must hold mMutex. If the path has changed, the old table is dropped together with any
// changes not yet synchronized.
void KVCredentialStore::ensureLoadedLocked() {
    const std::string path = filePath();
    if (mLoaded && path == mLoadedFrom) return;
    mValues.clear();
    // Marked as loaded before reading, so a missing or malformed file is not read again at each
    // call.
    mLoaded = true;
    mLoadedFrom = path;
    auto text = core::files::readText(path);
    if (!text) return;
    // The last argument turns exceptions off: malformed text gives a discarded value, which fails
    // the object test below.
    core::Value doc = core::Value::parse(*text, nullptr, false);
    if (!doc.is_object()) {
        KV_LOG("unreadable credential store, starting empty");
        return;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // Entries that are not texts are skipped, and so are absent from the next file written.
        if (it.value().is_string()) mValues[it.key()] = it.value().get<std::string>();
    }
}

std::optional<std::string> KVCredentialStore::stringForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mMutex);
    ensureLoadedLocked();
    auto it = mValues.find(key);
    if (it == mValues.end()) return std::nullopt;
    return it->second;
}

void KVCredentialStore::setString(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    ensureLoadedLocked();
    mValues[key] = value;
}

void KVCredentialStore::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mMutex);
    ensureLoadedLocked();
    mValues.erase(key);
}

bool KVCredentialStore::synchronize() {
    std::lock_guard<std::mutex> lock(mMutex);
    ensureLoadedLocked();
    core::Value doc = core::Value::object();
    for (const auto& [k, v] : mValues) doc[k] = v;
    const std::string folder = core::files::deletingLastPathComponent(mLoadedFrom);
    if (!core::files::createDirectory(folder)) return false;
    ::chmod(folder.c_str(), 0700);
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw here.
    const std::string text = doc.dump(-1, ' ', false, core::Value::error_handler_t::replace);
    if (!core::files::writeAtomically(mLoadedFrom, text)) {
        KV_LOG("cannot write the credential store");
        return false;
    }
    ::chmod(mLoadedFrom.c_str(), 0600);
    return true;
}
