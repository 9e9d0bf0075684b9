#pragma once
// Where the application keeps its files under the documents folder, and the small file helpers
// the engine uses. R = Documents/Kalverno/, C = R + "Cache/", S = C + "Spider/": received files
// by category under S "Home", avatars under S "Avatar", Spider.db and old.db under S "DB",
// album copies under S "Alumb", thumbnails under R "Thumb". Because S lies inside C, clearing
// the cache removes the LAN area as well.
//
// Where this build differs from a plain folder wipe: clearCache() and getCacheSize() leave out
// the LAN area S, so clearing the cache never removes received files, avatars or databases.
//
// manager() answers a new object each time (no shared instance); its paths are fixed when it
// is made, from the app home at that moment. Nothing is created until asked. Paths that come
// from peers (names, peer ids) must be checked by the caller before they reach these helpers;
// getAvatarPath() answers "" for a peer id that may not become a file name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LwFileManager {
public:
    LwFileManager();
    static std::shared_ptr<LwFileManager> manager();

    // Class operations.
    static bool mkDir(const std::string& path);
    static bool createFile(const std::string& path);
    static bool isDirExist(const std::string& path);
    static bool isFileExist(const std::string& path);
    static bool removeDir(const std::string& path);
    static bool removeFile(const std::string& path);
    static bool moveFile(const std::string& source, const std::string& destination);
    static uint64_t getFileSize(const std::string& path);
    static uint64_t getDirSize(const std::string& path);
    // 0 audio, 1 video, 2 image, 3 document, 4 other (tests audio, video, document, image).
    static int32_t categoryOfFile(const std::string& name);
    // "music", "video", "image", "document", "other": the category word of a file offer.
    static std::string categoryStringOfFile(const std::string& name);
    // Folder name of a category code: "music", "video", "image", "txt", "other"; "" outside 0-4.
    static std::string folderNameOfCategory(int32_t category);
    // Peer ids that may become file names: [0-9A-Za-z._-]{1,19}, not "." or "..".
    static bool isValidPeerIdForPath(const std::string& peerId);

    uint64_t getCacheSize() const;
    bool clearCache() const;
    std::string getAvatarPath(const std::string& peerId) const;
    void ensureAvatarHome() const;
    bool isAvatarExist(const std::string& peerId) const;
    std::string getAvatarTempPath() const;
    // "" for a code outside 0-4.
    std::string getSpiderHomePathForType(int32_t category) const;
    std::string getSpiderFilePath(const std::string& name, int32_t category) const;
    bool isSpiderFileExist(const std::string& name, int32_t category) const;
    std::optional<std::vector<std::string>> getSpiderFileListForType(int32_t category) const;
    std::vector<std::string> getSpiderFileListForAllType() const;
    // A received body is written under a hidden temporary name beside its final one
    // (".<name>.kvpart", ".<name>.<n>.kvpart" for the n-th try; within the 255-byte name limit)
    // and renamed when it is complete. Listings leave such files out.
    static std::string receiveTempPath(const std::string& finalPath, int attempt);
    static bool isReceiveTempName(const std::string& name);
    // The name a received file is stored under. Temporary names must never be names a file is
    // delivered under (such a file would be left out of listings and removed as a leftover at
    // the next start), so an offered name that begins with "." and ends with ".kvpart" is stored
    // with "_" in place of its leading dot; neither it nor any "name (n).ext" made from it has
    // the temporary form. Every other name is stored as offered.
    static std::string receivedFileName(const std::string& name);
    // Removes every temporary body left in the received folders (an earlier run ended mid-body).
    void removeReceiveTempFiles() const;
    std::string getVirtualHomePath() const;
    std::string getSpiderAlumbBackupPath() const;
    std::string getSpiderDbPath() const;
    std::string getSpiderDbName() const;
    std::string getPhotoBackupDbPath() const;
    std::string getPhotoBackupDbName() const;
    std::string getThumbHomePath() const;
    // nullopt for an empty path.
    std::optional<std::string> getThumbPathForFullPath(const std::string& fullPath) const;
    std::optional<std::string> getThumbPathForFullPath(const std::string& fullPath, int type) const;
    std::optional<std::string> vieoThumbnailPath(const std::string& fullPath, int sizeType) const;
    static std::string suffixWith(int sizeType);

    std::string mRootDir;
    std::string mCachePath;
    std::string mSpiderPath;
};
