/*
 * Turns a folder of files into groups and assets, and saves new JPEG pictures into that folder.
 * scan() does the reading: it builds the groups and records their assets in a URL map shared
 * between threads under gMutex. enumerateGroups and assetForURL post their whole work to the main
 * run loop, so their scans run there, while a save encodes and writes on the calling thread and
 * posts only its answer. An injected error, or else one from the settings, is looked up first and
 * ends each of these requests before the folder is touched.
 */
#include "platform/media/PhotoLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace media {
namespace {

constexpr const char* kUrlPrefix = "photo-library://asset/";

// Guards both gInjected and gByUrl. It is not recursive, so nothing that locks it may be called
// while it is held.
std::mutex gMutex;
std::optional<LibraryError> gInjected;
// Every asset of the last scans by URL, so that a lookup (one per grid tile) costs one stat
// instead of a scan of the whole folder; a miss or a vanished file scans again.
std::map<std::string, AssetPtr> gByUrl;

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which bytes of UTF-8 names can
    // be.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decides by extension alone, ignoring case; nullopt means the file does not belong in the
// library.
std::optional<AssetType> typeOfName(const std::string& name) {
    const std::string ext = lower(core::files::pathExtension(name));
    static const char* const kPictures[] = {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff"};
    static const char* const kVideos[] = {"mov", "mp4", "m4v", "3gp"};
    for (const char* e : kPictures)
        if (ext == e) return AssetType::Photo;
    for (const char* e : kVideos)
        if (ext == e) return AssetType::Video;
    return std::nullopt;
}

// The entries of a folder, sorted; nullopt with errno kept when it cannot be read.
std::optional<std::vector<std::string>> listFolder(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;  // ".", ".." and hidden entries
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting by bytes makes albums and assets come out the same in
    // each scan.
    std::sort(names.begin(), names.end());
    return names;
}

// The hash covers the path relative to the library folder, case kept, while the extension is
// lowered: "trip/A.JPG" gives md5("trip/A.JPG") + ".jpg". Renaming or moving a file therefore
// changes its URL.
std::string urlFor(const std::string& relative, const std::string& name) {
    return kUrlPrefix + core::Crypto::md5Hex(relative) + "." + lower(core::files::pathExtension(name));
}

bool isRegular(const std::string& path, int64_t* mtime) {
    struct stat st{};
    // stat follows symbolic links, so a link to a picture counts as a regular file, while a folder
    // named "x.jpg" does not.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (mtime) *mtime = int64_t(st.st_mtime);
    return true;
}

std::optional<LibraryError> settingError() {
    auto code = core::Settings::instance().find("media.photo_library_error");
    if (!code || code->empty()) return std::nullopt;
    char* end = nullptr;
    long v = std::strtol(code->c_str(), &end, 10);
    // Only a whole, nonzero number counts: "-3311" is taken, "12x" stops at the x and is ignored,
    // and so is "0".
    if (!end || *end || v == 0) return std::nullopt;
    return LibraryError::withCode(int(v));
}

}  // namespace

LibraryError LibraryError::withCode(int code) {
    switch (code) {
    case kPhotoLibraryDataUnavailableError: return {code, "Data unavailable"};
    case kPhotoLibraryAccessUserDeniedError: return {code, "User denied access"};
    default: return {code, "Photo library error " + std::to_string(code)};
    }
}

ImageOrientation orientationFromExif(int exif) {
    // The enum starts at 0 and EXIF at 1, so 6 becomes 5, Right. Values outside 1 to 8 fall back
    // to Up.
    return exif >= 1 && exif <= 8 ? ImageOrientation(exif - 1) : ImageOrientation::Up;
}

int exifFromOrientation(ImageOrientation o) { return int(o) + 1; }

gfx::Image orientedImage(const gfx::Image& stored, ImageOrientation o) { return stored.oriented(exifFromOrientation(o)); }

int64_t AssetRepresentation::size() const {
    int64_t s = core::files::fileSize(mPath);
    return s < 0 ? 0 : s;
}

ImageOrientation AssetRepresentation::orientation() const {
    auto info = gfx::Image::probeFile(mPath);
    return info ? orientationFromExif(info->orientation) : ImageOrientation::Up;
}

gfx::Size AssetRepresentation::dimensions() const {
    auto info = gfx::Image::probeFile(mPath);
    return info ? gfx::Size{double(info->width), double(info->height)} : gfx::Size{};
}

std::optional<gfx::Image> AssetRepresentation::fullResolutionImage() const {
    // The representation holds no asset type, so the name is checked again to turn videos away
    // before decoding.
    if (typeOfName(mFilename) != AssetType::Photo) return std::nullopt;
    return gfx::Image::loadFromFile(mPath, gfx::Image::DecodeOptions{false, gfx::Image::largeImagePixelBudget()});
}

gfx::PicturePtr Asset::thumbnail() const {
    if (mType != AssetType::Photo) return nullptr;
    // A reduced decode: a thumbnail never needs more than a few times its own pixels.
    const int64_t budget = int64_t(kThumbnailSide) * kThumbnailSide * 16;
    // The budget comes to 75 * 75 * 16 = 90000 pixels.
    auto img = gfx::Image::loadFromFile(mRep.path(), gfx::Image::DecodeOptions{true, budget});
    if (!img || img->isNull()) return nullptr;
    const int side = std::min(img->width(), img->height());
    // Centres the square on the longer side: a 400 x 300 picture gives side 300, x0 = 50 and y0 =
    // 0.
    const int x0 = (img->width() - side) / 2, y0 = (img->height() - side) / 2;
    gfx::Image square(side, side);
    // Copies the square row by row, at 4 bytes a pixel, because source rows are wider than the
    // square when the picture is landscape.
    for (int y = 0; y < side; ++y)
        std::copy_n(img->rgba() + (size_t(y0 + y) * size_t(img->width()) + size_t(x0)) * 4, size_t(side) * 4,
                    square.rgba() + size_t(y) * size_t(side) * 4);
    return gfx::Picture::fromImage(square.scaled(kThumbnailSide, kThumbnailSide));
}

void AssetsGroup::enumerateAssets(const std::function<void(AssetPtr, int, bool&)>& block) const {
    bool stop = false;
    for (size_t i = 0; i < mAssets.size(); ++i) {
        block(mAssets[i], int(i), stop);
        // Stopping also skips the closing nullptr call, even when it happens on the last asset.
        if (stop) return;
    }
    block(nullptr, -1, stop);
}

std::string PhotoLibrary::folder() {
    // An empty setting or variable counts as unset, so the search moves on to the next source.
    if (auto f = core::Settings::instance().find("media.photo_library_dir"); f && !f->empty()) return *f;
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/Pictures";
}

void PhotoLibrary::setInjectedError(std::optional<LibraryError> error) {
    std::lock_guard<std::mutex> lock(gMutex);
    gInjected = std::move(error);
}

std::optional<LibraryError> PhotoLibrary::injectedError() {
    {
        // The lock ends with this block, so the settings are read without holding gMutex.
        std::lock_guard<std::mutex> lock(gMutex);
        if (gInjected) return gInjected;
    }
    return settingError();
}

void PhotoLibrary::postChanged() {
    core::RunLoop::main().post([] { core::NotificationCenter::defaultCenter().post(kPhotoLibraryChangedNotification); });
}

std::vector<AssetsGroupPtr> PhotoLibrary::scan(unsigned types, std::optional<LibraryError>* error) {
    // Cleared first so that an error left from the caller's earlier scan is not taken for this
    // one's.
    if (error) *error = std::nullopt;
    if (auto injected = injectedError()) {
        if (error) *error = injected;
        return {};
    }
    const std::string root = folder();
    auto makeGroup = [](const std::string& dir, const std::string& relativeDir, std::string name, GroupType type,
                        const std::vector<std::string>& names) {
        auto group = std::make_shared<AssetsGroup>();
        group->mName = std::move(name);
        group->mType = type;
        for (const auto& n : names) {
            auto kind = typeOfName(n);
            const std::string path = dir + "/" + n;
            int64_t mtime = 0;
            // Drops other kinds of files and also subfolders, which lets the root listing be
            // passed in unfiltered.
            if (!kind || !isRegular(path, &mtime)) continue;
            auto asset = std::make_shared<Asset>();
            asset->mType = *kind;
            asset->mDate = mtime;
            // The album name is part of the key, so "a.jpg" in the root and "trip/a.jpg" get
            // different URLs.
            const std::string relative = relativeDir.empty() ? n : relativeDir + "/" + n;
            asset->mRep.mUrl = urlFor(relative, n);
            asset->mRep.mFilename = n;
            asset->mRep.mPath = path;
            group->mAssets.push_back(std::move(asset));
        }
        return group;
    };
    std::vector<AssetsGroupPtr> groups;
    if (!core::files::exists(root)) {
        // A library nobody has saved to yet: only the empty saved photos.
        if (types & GroupSavedPhotos) groups.push_back(makeGroup(root, "", savedPhotosName(), GroupSavedPhotos, {}));
        return groups;
    }
    auto names = listFolder(root);
    if (!names) {
        // Saved before logging, which may itself change errno.
        const int e = errno;
        KV_LOG("photo library folder unreadable: %s", std::strerror(e));
        if (error)
            *error = LibraryError::withCode(e == EACCES || e == EPERM ? kPhotoLibraryAccessUserDeniedError
                                                                      : kPhotoLibraryDataUnavailableError);
        return {};
    }
    if (types & GroupAlbum) {
        for (const auto& n : *names) {
            const std::string dir = root + "/" + n;
            if (!core::files::isDirectory(dir)) continue;
            auto inside = listFolder(dir);
            if (!inside) continue;  // an album that cannot be read is left out
            groups.push_back(makeGroup(dir, n, n, GroupAlbum, *inside));
        }
    }
    if (types & GroupSavedPhotos) groups.push_back(makeGroup(root, "", savedPhotosName(), GroupSavedPhotos, *names));
    std::lock_guard<std::mutex> lock(gMutex);
    // Only a full scan has seen the whole library, so only it may empty the map. Narrower scans
    // add or replace entries; stale ones are caught when assetForURL checks the file.
    if (types == GroupAll) gByUrl.clear();
    for (const auto& g : groups)
        for (const auto& a : g->assets()) gByUrl[a->url()] = a;
    return groups;
}

void PhotoLibrary::enumerateGroups(unsigned types, GroupHandler groups, FailureHandler failure) {
    // The task captures no this, so the PhotoLibrary object may be gone by the time it runs.
    core::RunLoop::main().post([types, groups = std::move(groups), failure = std::move(failure)] {
        std::optional<LibraryError> error;
        auto found = scan(types, &error);
        if (error) {
            if (failure) failure(*error);
            return;
        }
        bool stop = false;
        for (const auto& g : found) {
            // A handler that sets stop gets no closing nullptr call.
            if (groups) groups(g, stop);
            if (stop) return;
        }
        if (groups) groups(nullptr, stop);
    });
}

void PhotoLibrary::assetForURL(const std::string& url, AssetHandler result, FailureHandler failure) {
    core::RunLoop::main().post([url, result = std::move(result), failure = std::move(failure)] {
        std::optional<LibraryError> error;
        if (auto injected = injectedError()) {
            if (failure) failure(*injected);
            return;
        }
        AssetPtr cached;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (auto it = gByUrl.find(url); it != gByUrl.end()) cached = it->second;
        }
        // The prefix test rejects entries from a folder that was in use before the setting
        // changed; the file test rejects pictures deleted since the scan. Either way a fresh scan
        // decides.
        if (cached && cached->defaultRepresentation().path().rfind(folder() + "/", 0) == 0 &&
            isRegular(cached->defaultRepresentation().path(), nullptr)) {
            if (result) result(cached);
            return;
        }
        auto found = scan(GroupAll, &error);
        if (error) {
            if (failure) failure(*error);
            return;
        }
        for (const auto& g : found)
            for (const auto& a : g->assets())
                if (a->url() == url) {
                    if (result) result(a);
                    return;
                }
        // Not finding the URL is an answer, not a failure, so the result handler gets nullptr.
        if (result) result(nullptr);
    });
}

void PhotoLibrary::writeImageToSavedPhotosAlbum(const gfx::Image& image, ImageOrientation orientation,
                                                SaveHandler completion) {
    // Completion runs before the change notification, in the same main loop task, and a failed
    // save posts no notification.
    auto answer = [completion](std::string url, std::optional<LibraryError> error) {
        core::RunLoop::main().post([completion, url, error] {
            if (completion) completion(url, error);
            if (!error) core::NotificationCenter::defaultCenter().post(kPhotoLibraryChangedNotification);
        });
    };
    if (auto injected = injectedError()) return answer("", injected);
    const std::string root = folder();
    auto jpeg = orientedImage(image, orientation).encodeJpeg(0.9);
    // The folder test comes last, so a picture that cannot be encoded does not leave a new folder
    // behind.
    if (image.isNull() || !jpeg || (!core::files::isDirectory(root) && !core::files::createDirectory(root, true)))
        return answer("", LibraryError::withCode(kPhotoLibraryDataUnavailableError));
    // Written whole under a private name, then linked to the next free IMG_NNNN.JPG: link()
    // never replaces a file, so a name taken meanwhile is simply skipped.
    std::string temp = root + "/.saving-XXXXXX";
    // mkstemp fills in the X's in place. The leading dot keeps the unfinished file out of
    // listFolder, and having it in the same folder lets link() work, since hard links cannot cross
    // file systems.
    int fd = mkstemp(temp.data());
    if (fd < 0) return answer("", LibraryError::withCode(errno == EACCES ? kPhotoLibraryAccessUserDeniedError
                                                                          : kPhotoLibraryDataUnavailableError));
    bool written = ::write(fd, jpeg->data(), jpeg->size()) == ssize_t(jpeg->size());
    // mkstemp makes the file private to its owner. The mode belongs to the file rather than the
    // name, so it carries over to the final link.
    fchmod(fd, 0644);
    // close comes first in the condition so that it runs even after a failed write; its own
    // failure also counts as a failed save.
    written = ::close(fd) == 0 && written;
    int next = 1;
    if (auto names = listFolder(root)) {
        for (const auto& n : *names) {
            if (lower(n).rfind("img_", 0) != 0) continue;
            // Continues after the highest number whatever the extension, leaving gaps unfilled:
            // IMG_0003.JPG and img_0012.png give 13. A name without digits reads as 0 and changes
            // nothing.
            next = std::max(next, std::atoi(n.c_str() + 4) + 1);
        }
    }
    std::string finalName;
    // A failed write skips the loop, leaving finalName empty, which is reported as an error after
    // the temporary file is removed. Past 9999 the name simply grows, as in IMG_10000.JPG.
    for (int tries = 0; written && tries < 1000; ++tries, ++next) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", next);
        if (::link(temp.c_str(), (root + "/" + name).c_str()) == 0) {
            finalName = name;
            break;
        }
        // Only a taken name is worth another number; other errors would most likely repeat.
        if (errno != EEXIST) break;
    }
    ::unlink(temp.c_str());
    if (finalName.empty()) return answer("", LibraryError::withCode(kPhotoLibraryDataUnavailableError));
    // In the root the relative path is the bare name, so this URL equals the one a later scan
    // gives the file.
    answer(urlFor(finalName, finalName), std::nullopt);
}

}  // namespace media
