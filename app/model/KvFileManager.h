#pragma once
// KvFileManager: the two local caches as the settings show them: their size (the cloud mirror
// plus the LAN library's cache) and their clearing, both on the cloud worker thread; the two
// album folders; the size text of CKSystem.
//
// Clearing removes the cloud mirror (thumbnails and user files) and the LAN cache outside its
// own area: received files, avatars and the databases stay. Stopping the LAN tasks and letting go
// of the transfer database happen on the main thread before the files go; the database is opened
// again on the main thread afterwards, whatever the outcome, and the listener hears 0 (cleared)
// or 1 (failed) there. "KV_CLEAN_CACHE_FINISHED_NOTIFICATION" is posted when the clearing is
// asked for. Call the class operations on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kCleanCacheFinishedNotification = "KV_CLEAN_CACHE_FINISHED_NOTIFICATION";

namespace cloud {
class CkFileManager;
}
class LwFileManager;

class KvCleanerListener {
public:
    virtual ~KvCleanerListener() = default;
    virtual void onCompletedWithStatus(int status) = 0;
};

class KvCacheSizeListener {
public:
    virtual ~KvCacheSizeListener() = default;
    // Called on the cloud worker thread.
    virtual void onGetCacheSize(uint64_t size) {}
};

class KvFileManager {
public:
    static void switchToWorkDirectory();
    static void getCacheSizeWithListener(std::shared_ptr<KvCacheSizeListener> listener);
    void getCacheSizeAsyncWithListener(const std::shared_ptr<KvCacheSizeListener>& listener);
    static void clearCacheWithListener(std::shared_ptr<KvCleanerListener> listener);
    // On the worker thread: deletes the files, then hands the rest to the main thread.
    bool cleanCacheAsyncWithListener(const std::shared_ptr<KvCleanerListener>& listener);
    static std::shared_ptr<cloud::CkFileManager> getCkFileManager();
    static std::shared_ptr<LwFileManager> getLwFileManager();
    static std::string getCloudAlbumRemotePath();
    static std::string getCloudAlbumBackupPath();
    static std::optional<std::string> formattedFileSize(uint64_t size);
};
