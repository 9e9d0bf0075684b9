#pragma once
// The local mirror of the cloud disk, under Documents/Kalverno/Cache/ (the root, ending in
// "/"): thumbnails in "Thumb/", named by the MD5 of the sized thumbnail URL, and each user's
// files in "Home/<user id>" followed by the cloud path. Also the small file helpers the LAN and
// cloud code share (make a folder with its parents, sizes, removal) and the fixed cloud
// folders of the phone's uploads.
//
// User ids and cloud paths come from the service, so every path built from them is checked:
// a user id is one path component (not empty, ".", "..", and without "/" or NUL); a cloud path
// is absolute, without NUL and without an empty, "." or ".." component (one trailing "/" is
// allowed), so the result always lies under the user's folder. A refused value gives nothing.
//
// The LAN area ("Spider") also lies under the root; clearing the cache removes the mirror's
// thumbnails and user files only, and the cache size counts just those.
//
// A manager holds no state but mAllLocalPathList, which each scan appends to: use a fresh
// manager (manager()) for each list. Everything is synchronous on the calling thread;
// folder sizes and lists walk whole trees, so screens call them off the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cloud {

class CkFileManager {
public:
    CkFileManager();
    static std::shared_ptr<CkFileManager> manager();

    // A folder with its parents when the path has more than one component (every absolute
    // path), answering YES for one that already exists; NO for an empty path, or for a
    // one-component path that exists or cannot be made.
    static bool mkDir(const std::string& path);
    // The parent folder, then an empty file (replacing one that is there).
    static bool createFile(const std::string& path);
    static bool isDirExist(const std::string& path);
    static bool isFileExist(const std::string& path);
    // Removes the item and everything in it; logs the path and the error.
    static bool removeDir(const std::string& path);
    static bool removeFile(const std::string& path);
    // NO for an empty path; an existing destination makes the move fail.
    static bool moveFile(const std::string& from, const std::string& to);
    // Bytes; 0 when the item cannot be read.
    static uint64_t getFileSize(const std::string& path);
    // 0 unless the path is a folder; else the sum over its entries, folders counted by their
    // own size (symbolic links are counted as themselves, never followed into).
    static uint64_t getDirSize(const std::string& path);
    // png, jpg, bmp, jpeg, tif, tiff (not gif).
    static bool isSupportedImageFormats(const std::string& path);

    uint64_t getCacheSize();
    // YES when the mirror's thumbnails and user files are gone (or were never there).
    bool clearCache();

    // The URL with "?" (or "&" when it already holds a "?") and the size argument of type 100
    // to 107; nothing for an empty URL or another type.
    std::optional<std::string> getThumbUrl(const std::string& url, int32_t type) const;
    std::string getMd5ByUrl(const std::string& text) const;
    std::optional<std::string> getThumbFilePath(const std::string& url, int32_t type) const;
    bool isThumbFileExist(const std::string& url, int32_t type) const;

    // root + "Home/" + user id (no trailing "/").
    std::optional<std::string> getUserDir(const std::string& userId) const;
    // getUserDir + cloud path, joined without a separator (the cloud path starts with "/").
    std::optional<std::string> getUserFilePath(const std::string& userId, const std::string& cloudPath) const;
    bool isUserFilePathExist(const std::string& userId, const std::string& cloudPath) const;
    // The user id / cloud path of a local path under root + "Home/"; nothing for any other path.
    std::optional<std::string> getUserFromLocalFilePath(const std::string& localPath) const;
    std::optional<std::string> getCloudFilePathFromLocalFilePath(const std::string& localPath) const;

    static std::string getImageCloudPath() { return "/手机相册/"; }
    static std::string getVideoCloudPath() { return "/电影/"; }
    static std::string getRecordCloudPath() { return "/录音"; }
    static std::string getAudioCloudPath() { return "/音乐"; }

    // Every non-empty file below the user's folder, at any depth, appended to
    // mAllLocalPathList, which is answered.
    std::vector<std::string> getAllLocalPathListWithUserID(const std::string& userId);
    std::vector<std::string> getImageLocalPathListWithUserID(const std::string& userId);
    std::vector<std::string> getVideoLocalPathListWithUserID(const std::string& userId);
    std::vector<std::string> getOtherLocalPathListWithUserID(const std::string& userId);

    const std::string& getRootDir() const { return mRootDir; }

    std::string mRootDir;
    std::vector<std::string> mAllLocalPathList;

    // The checks applied to values that become local paths.
    static bool isSafeUserId(const std::string& userId);
    static bool isSafeCloudPath(const std::string& cloudPath);
};

}  // namespace cloud
