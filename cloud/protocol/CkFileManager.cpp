/*
 * Maps cloud user ids, cloud paths and thumbnail URLs to places in a local folder tree, and
 * creates, measures, lists and removes what lies there. The path builders do not touch the disk:
 * they check their input, then join strings onto mRootDir, and the existence queries pass the
 * result to isFileExist. A refused input travels up as std::nullopt and ends as false in those
 * queries. The image, video and other lists all start with getAllLocalPathListWithUserID, which
 * appends to mAllLocalPathList, and then filter that shared list, so lists asked of one manager
 * affect each other.
 */
#include "cloud/protocol/CkFileManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "cloud/tools/Util.h"
#include "common/KVFileUtility.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace cloud {
namespace fs = std::filesystem;

namespace {

// Components as the platform counts them: a leading "/" is a component of its own.
size_t componentCount(const std::string& path) {
    // The caller must rule out an empty path first, since front() needs a character. "/a//b/"
    // counts 3: the leading "/", a and b, as repeated and trailing slashes add nothing.
    size_t count = path.front() == '/' ? 1 : 0;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        if (i >= path.size()) break;
        ++count;
        while (i < path.size() && path[i] != '/') ++i;
    }
    return count;
}

// symlink_status looks at the link itself, so a link to a folder answers false, and so does a path
// that cannot be read. getDirSize relies on this to stay out of linked trees and link cycles.
bool isRealFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace

CkFileManager::CkFileManager() {
    mRootDir = core::AppHome::documents() + "/" + "Kalverno" + "/" + "Cache" + "/";
}

// Makes a separate object on each call, not a shared instance, so each caller starts with an empty
// mAllLocalPathList.
std::shared_ptr<CkFileManager> CkFileManager::manager() {
    return std::make_shared<CkFileManager>();
}

bool CkFileManager::mkDir(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    size_t count = componentCount(path);
    if (count == 0) return false;
    if (count == 1) {
        // Without intermediates an existing folder is a failure, as the platform has it.
        if (core::files::exists(path)) return false;
        return ::mkdir(path.c_str(), 0700) == 0;
    }
    return core::files::createDirectory(path, true);
}

bool CkFileManager::createFile(const std::string& path) {
    if (path.empty()) return false;
    std::string parent = core::files::deletingLastPathComponent(path);
    if (!parent.empty() && !isDirExist(parent)) mkDir(parent);
    return core::files::createEmptyFile(path);
}

bool CkFileManager::isDirExist(const std::string& path) {
    return !path.empty() && core::files::isDirectory(path);
}

bool CkFileManager::isFileExist(const std::string& path) {
    return !path.empty() && core::files::exists(path) && !core::files::isDirectory(path);
}

bool CkFileManager::removeDir(const std::string& path) {
    std::error_code ec;
    // Checking the link itself lets a dangling link be removed too; remove_all then deletes a link
    // without touching its target.
    bool ok = !path.empty() && fs::exists(fs::symlink_status(path, ec));
    std::string error = ok ? "" : "no such file or folder";
    if (ok) {
        fs::remove_all(path, ec);
        ok = !ec;
        if (ec) error = ec.message();
    }
    KV_LOG("/n************/nRemoveDir:%s\nError:%s", path.c_str(), ok ? "(null)" : error.c_str());
    return ok;
}

bool CkFileManager::removeFile(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) return false;
    fs::remove_all(path, ec);
    return !ec;
}

bool CkFileManager::moveFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    return core::files::moveItem(from, to);
}

uint64_t CkFileManager::getFileSize(const std::string& path) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint64_t CkFileManager::getDirSize(const std::string& path) {
    if (path.empty() || !isRealFolder(path)) return 0;
    uint64_t total = 0;
    for (const std::string& name : core::files::listDirectory(path)) {
        std::string full = core::files::appendingPathComponent(path, name);
        total += isRealFolder(full) ? getDirSize(full) : getFileSize(full);
    }
    return total;
}

bool CkFileManager::isSupportedImageFormats(const std::string& path) {
    switch (KVFileUtility::detectFileType(path)) {
    case 1: case 2: case 4: case 5: case 6: case 7:
        return true;
    default:
        return false;
    }
}

uint64_t CkFileManager::getCacheSize() {
    return getDirSize(mRootDir + "Thumb") + getDirSize(mRootDir + "Home");
}

bool CkFileManager::clearCache() {
    // The LAN area (received files, avatars, databases) shares the root and must stay.
    bool ok = true;
    for (const char* folder : {"Thumb", "Home"}) {
        std::string path = mRootDir + folder;
        // removeDir stands on the left of && so that it still runs for Home after Thumb has
        // failed; the other way round, the first failure would skip it. An absent folder leaves ok
        // as it was.
        if (isRealFolder(path)) ok = removeDir(path) && ok;
    }
    return ok;
}

std::optional<std::string> CkFileManager::getThumbUrl(const std::string& url, int32_t type) const {
    static const char* const kSizes[] = {"s=sqX72", "s=96X", "s=180X", "s=240X",
                                         "s=320X",  "s=500X", "s=640X", "s=1024X"};
    if (url.empty() || type < 100 || type > 107) return std::nullopt;
    // The range check above keeps the index within the eight sizes. For "pic?id=1" and type 103
    // the index is 3 and the result is "pic?id=1&s=240X".
    return url + (url.find('?') == std::string::npos ? "?" : "&") + kSizes[type - 100];
}

std::string CkFileManager::getMd5ByUrl(const std::string& text) const {
    return Util::md5(text);
}

std::optional<std::string> CkFileManager::getThumbFilePath(const std::string& url, int32_t type) const {
    auto sized = getThumbUrl(url, type);
    if (!sized) return std::nullopt;
    // The hash covers the size argument as well, so each size of a picture has its own file, and
    // changing a string in kSizes means thumbnails stored under the old one are no longer found.
    return mRootDir + "Thumb" + "/" + getMd5ByUrl(*sized);
}

bool CkFileManager::isThumbFileExist(const std::string& url, int32_t type) const {
    auto path = getThumbFilePath(url, type);
    return path && isFileExist(*path);
}

bool CkFileManager::isSafeUserId(const std::string& userId) {
    // Without the dot checks, "." would make getUserDir name the Home folder shared by all users,
    // and ".." the root above it.
    return !userId.empty() && userId != "." && userId != ".." && userId.find('/') == std::string::npos &&
           userId.find('\0') == std::string::npos;
}

bool CkFileManager::isSafeCloudPath(const std::string& cloudPath) {
    if (cloudPath.empty() || cloudPath.front() != '/' || cloudPath.find('\0') != std::string::npos) return false;
    std::string_view rest(cloudPath);
    rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return cloudPath.size() == 1;  // "/" alone names the user's folder
    size_t start = 0;
    // The <= keeps an empty last component in view: "/a//" leaves "a/", start becomes 2, which
    // equals the size, and the empty part is refused.
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        std::string_view part = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

std::optional<std::string> CkFileManager::getUserDir(const std::string& userId) const {
    if (!isSafeUserId(userId)) return std::nullopt;
    return mRootDir + "Home" + "/" + userId;
}

std::optional<std::string> CkFileManager::getUserFilePath(const std::string& userId, const std::string& cloudPath) const {
    auto dir = getUserDir(userId);
    if (!dir || !isSafeCloudPath(cloudPath)) return std::nullopt;
    return *dir + cloudPath;
}

bool CkFileManager::isUserFilePathExist(const std::string& userId, const std::string& cloudPath) const {
    auto path = getUserFilePath(userId, cloudPath);
    return path && isFileExist(*path);
}

std::optional<std::string> CkFileManager::getUserFromLocalFilePath(const std::string& localPath) const {
    std::string home = mRootDir + "Home" + "/";
    // home ends in "/", so a sibling folder whose name merely starts with Home does not match. The
    // user is what follows up to the next slash: "Home/42/a.png" below the root gives "42".
    if (localPath.compare(0, home.size(), home) != 0) return std::nullopt;
    std::string rest = localPath.substr(home.size());
    std::string user = rest.substr(0, rest.find('/'));
    if (!isSafeUserId(user)) return std::nullopt;
    return user;
}

std::optional<std::string> CkFileManager::getCloudFilePathFromLocalFilePath(const std::string& localPath) const {
    auto user = getUserFromLocalFilePath(localPath);
    if (!user) return std::nullopt;
    // The dereference always finds a value: getUserDir refuses only what isSafeUserId refuses, and
    // user has just passed that check.
    std::string dir = *getUserDir(*user);
    std::string rest = localPath.substr(dir.size());
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return rest;
}

std::vector<std::string> CkFileManager::getAllLocalPathListWithUserID(const std::string& userId) {
    auto dir = getUserDir(userId);
    // A refused id adds nothing, but the answer still holds whatever earlier scans left in the
    // list.
    if (!dir) return mAllLocalPathList;
    for (const std::string& sub : core::files::listDeep(*dir)) {
        std::string path = *dir + "/" + sub;
        KV_LOG("test path =%s", path.c_str());
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || st.st_size == 0) continue;
        mAllLocalPathList.push_back(path);
    }
    return mAllLocalPathList;
}

std::vector<std::string> CkFileManager::getImageLocalPathListWithUserID(const std::string& userId) {
    getAllLocalPathListWithUserID(userId);
    std::vector<std::string> out;
    // This filters the whole member list, not just what the latest scan added: on a reused
    // manager, scanning a user with 3 pictures twice answers 6 paths.
    for (const auto& path : mAllLocalPathList) {
        if (!isSupportedImageFormats(path)) continue;
        KV_LOG("image path=%s", path.c_str());
        out.push_back(path);
    }
    return out;
}

std::vector<std::string> CkFileManager::getVideoLocalPathListWithUserID(const std::string& userId) {
    getAllLocalPathListWithUserID(userId);
    std::vector<std::string> out;
    for (const auto& path : mAllLocalPathList)
        if (KVFileUtility::isVedioFile(core::files::lastPathComponent(path))) out.push_back(path);
    return out;
}

std::vector<std::string> CkFileManager::getOtherLocalPathListWithUserID(const std::string& userId) {
    getAllLocalPathListWithUserID(userId);
    std::vector<std::string> out;
    // The video test looks at the name alone and comes first, so the image test runs only for the
    // rest. A file matching both tests appears in the image and the video list, and not here.
    for (const auto& path : mAllLocalPathList)
        if (!KVFileUtility::isVedioFile(core::files::lastPathComponent(path)) && !isSupportedImageFormats(path))
            out.push_back(path);
    return out;
}

}  // namespace cloud
