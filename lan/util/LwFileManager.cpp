/*
 * Builds the paths of the application's storage folders and wraps the basic file operations on
 * them. The constructor derives three root strings from the documents folder, and the path getters
 * append to these without touching the disk. Received files go through a category code:
 * categoryOfFile picks it, folderNameOfCategory turns it into a folder, and the listing and
 * cleanup methods walk the same codes. An input that has no path gives "" or nullopt, which
 * callers must test before use.
 */
#include "lan/util/LwFileManager.h"

#include <sys/stat.h>

#include "lan/processor/HTTPTools.h"
#include "lan/util/CategoryUtil.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {

// Indexed by category code, so the order must match categoryOfFile: code 3, a document, lives in
// "txt". These are names on disk; after a change here the listings would no longer find files
// stored earlier.
const char* const kFolders[] = {"music", "video", "image", "txt", "other"};

// A leading "/" counts as a component of its own and repeated or trailing slashes add nothing: ""
// gives 0, "/" and "a" give 1, "/a" gives 2, "a//b/" gives 2.
size_t componentCount(const std::string& path) {
    size_t n = path.empty() ? 0 : (path[0] == '/' ? 1 : 0);
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        if (i >= path.size()) break;
        ++n;
        while (i < path.size() && path[i] != '/') ++i;
    }
    return n;
}

}  // namespace

// Each root ends with "/", because the getters append names to it directly.
LwFileManager::LwFileManager() {
    std::string documents = core::AppHome::documents();
    mRootDir = documents + "/Kalverno/";
    mCachePath = documents + "/Kalverno/Cache/";
    mSpiderPath = documents + "/Kalverno/Cache/Spider/";
}

std::shared_ptr<LwFileManager> LwFileManager::manager() { return std::make_shared<LwFileManager>(); }

// The result for a folder that already exists depends on the path: a single component gives false,
// while a longer path returns whatever createDirectory answers.
bool LwFileManager::mkDir(const std::string& path) {
    size_t components = componentCount(path);
    if (components == 0) return false;
    if (components == 1) {
        if (core::files::exists(path)) return false;
        return ::mkdir(path.c_str(), 0700) == 0;
    }
    return core::files::createDirectory(path, true);
}

// The result of making the parent folder is not looked at; if that failed, it is createEmptyFile
// that decides the answer.
bool LwFileManager::createFile(const std::string& path) {
    if (path.empty()) return false;
    std::string parent = core::files::deletingLastPathComponent(path);
    if (!parent.empty() && !core::files::isDirectory(parent)) mkDir(parent);
    return core::files::createEmptyFile(path);
}

bool LwFileManager::isDirExist(const std::string& path) { return !path.empty() && core::files::isDirectory(path); }

bool LwFileManager::isFileExist(const std::string& path) {
    return !path.empty() && core::files::exists(path) && !core::files::isDirectory(path);
}

// Does not require a directory: clearCache also passes plain files. A path where nothing exists
// gives false, and both outcomes are logged.
bool LwFileManager::removeDir(const std::string& path) {
    bool existed = core::files::exists(path);
    bool ok = existed && core::files::removeItem(path);
    KV_LOG("/n************/nRemoveDir:%s\nError:%s", path.c_str(), ok ? "(null)" : "could not remove");
    return ok;
}

bool LwFileManager::removeFile(const std::string& path) {
    return core::files::exists(path) && core::files::removeItem(path);
}

bool LwFileManager::moveFile(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) return false;
    return core::files::moveItem(source, destination);
}

uint64_t LwFileManager::getFileSize(const std::string& path) {
    int64_t n = core::files::fileSize(path);
    // A negative size becomes 0, since the bare cast would turn -1 into 2^64 - 1 and spoil the
    // sums in getDirSize and getCacheSize. A result of 0 therefore does not prove that the file
    // exists.
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

uint64_t LwFileManager::getDirSize(const std::string& path) {
    if (!isDirExist(path)) return 0;
    uint64_t total = 0;
    for (const auto& entry : core::files::listDirectory(path)) {
        std::string full = core::files::appendingPathComponent(path, entry);
        total += core::files::isDirectory(full) ? getDirSize(full) : getFileSize(full);
    }
    return total;
}

int32_t LwFileManager::categoryOfFile(const std::string& name) {
    if (CategoryUtil::isAudioFile(name)) return 0;
    if (CategoryUtil::isVedioFile(name)) return 1;
    if (CategoryUtil::isDocumentFile(name)) return 3;
    if (CategoryUtil::isImageFile(name)) return 2;
    return 4;
}

// The word differs from the folder name for documents: "a.doc" gives "document" here, but
// folderNameOfCategory(3) gives "txt".
std::string LwFileManager::categoryStringOfFile(const std::string& name) {
    switch (categoryOfFile(name)) {
        case 0: return "music";
        case 1: return "video";
        case 2: return "image";
        case 3: return "document";
        default: return "other";
    }
}

std::string LwFileManager::folderNameOfCategory(int32_t category) {
    if (category < 0 || category > 4) return {};
    return kFolders[category];
}

// With "/" outside the accepted set and "." and ".." refused, an accepted id always stays a single
// name inside the avatar folder. Bytes above 0x7F fail as well, so the limit of 19 bytes is also
// 19 characters.
bool LwFileManager::isValidPeerIdForPath(const std::string& peerId) {
    if (peerId.empty() || peerId.size() > 19 || peerId == "." || peerId == "..") return false;
    for (unsigned char c : peerId) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

uint64_t LwFileManager::getCacheSize() const {
    if (!isDirExist(mCachePath)) return 0;
    uint64_t total = 0;
    for (const auto& entry : core::files::listDirectory(mCachePath)) {
        // Must skip the same entry as clearCache, so that the size shown is the size clearing
        // would free.
        if (entry == "Spider") continue;
        std::string full = mCachePath + entry;
        total += core::files::isDirectory(full) ? getDirSize(full) : getFileSize(full);
    }
    return total;
}

bool LwFileManager::clearCache() const {
    if (!isDirExist(mCachePath)) return true;
    bool ok = true;
    for (const auto& entry : core::files::listDirectory(mCachePath)) {
        if (entry == "Spider") continue;
        // removeDir stands before "&& ok" so that it still runs after an earlier failure; the
        // other way round, the first failure would end the clearing.
        ok = removeDir(mCachePath + entry) && ok;
    }
    return ok;
}

std::string LwFileManager::getAvatarPath(const std::string& peerId) const {
    if (!isValidPeerIdForPath(peerId)) return {};
    return mSpiderPath + "Avatar/" + peerId;
}

void LwFileManager::ensureAvatarHome() const { mkDir(mSpiderPath + "Avatar"); }

// A refused id yields an empty path, which isFileExist answers with false.
bool LwFileManager::isAvatarExist(const std::string& peerId) const { return isFileExist(getAvatarPath(peerId)); }

std::string LwFileManager::getAvatarTempPath() const { return mSpiderPath + "Avatar/spiderman"; }

std::string LwFileManager::getSpiderHomePathForType(int32_t category) const {
    std::string folder = folderNameOfCategory(category);
    if (folder.empty()) return {};
    return mSpiderPath + "Home/" + folder + "/";
}

// The name is appended as it stands, so the caller must have reduced it to a plain file name. The
// result says nothing about whether the file exists.
std::string LwFileManager::getSpiderFilePath(const std::string& name, int32_t category) const {
    std::string home = getSpiderHomePathForType(category);
    if (home.empty()) return {};
    return home + name;
}

bool LwFileManager::isSpiderFileExist(const std::string& name, int32_t category) const {
    return isFileExist(getSpiderFilePath(name, category));
}

// nullopt means an unknown category or a folder not made yet; an existing folder without finished
// files gives an empty list. Entries are full paths.
std::optional<std::vector<std::string>> LwFileManager::getSpiderFileListForType(int32_t category) const {
    std::string home = getSpiderHomePathForType(category);
    if (home.empty() || !isDirExist(home)) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& entry : core::files::listDirectory(home)) {
        if (!isReceiveTempName(entry)) out.push_back(home + entry);
    }
    return out;
}

namespace {
constexpr const char* kTempSuffix = ".kvpart";
}  // namespace

std::string LwFileManager::receiveTempPath(const std::string& finalPath, int attempt) {
    const std::string folder = core::files::deletingLastPathComponent(finalPath);
    std::string tail = (attempt > 0 ? "." + std::to_string(attempt) : std::string()) + kTempSuffix;
    std::string name = core::files::lastPathComponent(finalPath);
    // Room left for the name after the leading dot and the tail, in bytes. For attempt 0 the tail
    // ".kvpart" takes 7, leaving 247; for attempt 12 ".12.kvpart" takes 10, leaving 244. The name
    // is shortened rather than the tail, because isReceiveTempName recognises the file by its
    // ending.
    const size_t room = 255 - 1 - tail.size();
    if (name.size() > room) name.resize(room);
    return core::files::appendingPathComponent(folder, "." + name + tail);
}

bool LwFileManager::isReceiveTempName(const std::string& name) {
    const std::string suffix = kTempSuffix;
    // At least one character must stand between the dot and the suffix: ".a.kvpart" matches,
    // "..kvpart" does not. The length test comes first because the subtraction below would wrap
    // around for a shorter name.
    return name.size() > suffix.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string LwFileManager::receivedFileName(const std::string& name) {
    const std::string suffix = kTempSuffix;
    std::string stored = name;
    // Wider than isReceiveTempName on purpose: "..kvpart" is too short to be temporary, but its
    // numbered variant ". (1).kvpart" would be. The length test also keeps stored[0] from being
    // read on an empty name.
    if (stored.size() >= suffix.size() && stored[0] == '.' &&
        stored.compare(stored.size() - suffix.size(), suffix.size(), suffix) == 0) {
        stored[0] = '_';
    }
    return stored;
}

// Nothing here tells a leftover from a body still being written, so it must run while no file is
// being received.
void LwFileManager::removeReceiveTempFiles() const {
    for (int32_t c = 0; c <= 4; ++c) {
        const std::string home = getSpiderHomePathForType(c);
        if (home.empty() || !isDirExist(home)) continue;
        for (const auto& entry : core::files::listDirectory(home)) {
            if (isReceiveTempName(entry)) core::files::removeItem(home + entry);
        }
    }
}

// Ordered by category code, not by name or date; categories without a folder are skipped.
std::vector<std::string> LwFileManager::getSpiderFileListForAllType() const {
    std::vector<std::string> all;
    for (int32_t c = 0; c <= 4; ++c) {
        if (auto list = getSpiderFileListForType(c)) all.insert(all.end(), list->begin(), list->end());
    }
    return all;
}

std::string LwFileManager::getVirtualHomePath() const { return mSpiderPath + "VirtualHome/"; }
std::string LwFileManager::getSpiderAlumbBackupPath() const { return mSpiderPath + "Alumb/"; }
std::string LwFileManager::getSpiderDbPath() const { return mSpiderPath + "DB/"; }
std::string LwFileManager::getSpiderDbName() const { return "Spider.db"; }
std::string LwFileManager::getPhotoBackupDbPath() const { return mRootDir + "DB/"; }
std::string LwFileManager::getPhotoBackupDbName() const { return "PhotoBackup.db"; }
std::string LwFileManager::getThumbHomePath() const { return mRootDir + "Thumb/"; }

// The name is the MD5 of the path text, not of the contents. A moved file therefore gets a new
// thumbnail path, and a file replaced in place keeps the old one.
std::optional<std::string> LwFileManager::getThumbPathForFullPath(const std::string& fullPath) const {
    if (fullPath.empty()) return std::nullopt;
    return getThumbHomePath() + HTTPTools::md5(fullPath);
}

// The type does not affect the result; passing one only selects the "ThumbWidth320" variant.
std::optional<std::string> LwFileManager::getThumbPathForFullPath(const std::string& fullPath, int /*type*/) const {
    auto base = getThumbPathForFullPath(fullPath);
    if (!base) return std::nullopt;
    return *base + "ThumbWidth320";
}

std::optional<std::string> LwFileManager::vieoThumbnailPath(const std::string& fullPath, int sizeType) const {
    auto base = getThumbPathForFullPath(fullPath);
    if (!base) return std::nullopt;
    return *base + suffixWith(sizeType);
}

// Appended straight to the hash without a separator. Any code but 1 and 2, including 0, gets the
// 360x480 suffix.
std::string LwFileManager::suffixWith(int sizeType) {
    switch (sizeType) {
        case 1: return "size_80x60";
        case 2: return "size_160x120";
        default: return "size_360x480";
    }
}
