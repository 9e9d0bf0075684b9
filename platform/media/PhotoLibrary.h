#pragma once
// media::PhotoLibrary: the phone's photo library, backed by a folder. The folder is the setting
// "media.photo_library_dir" (default: $XDG_PICTURES_DIR, else ~/Pictures). Pictures (jpg, jpeg,
// png, gif, bmp, tif, tiff) and videos (mov, mp4, m4v, 3gp) lying directly in it form the
// saved-photos group "相机胶卷"; each subfolder is an album of the same kind of files. Hidden
// entries and deeper folders are ignored. Groups are reported albums first (by name) and the
// saved photos last, as the phone lists them; assets by file name.
//
// Every asset has a URL ("photo-library://asset/<32 hex>.<ext>") derived from its place in the
// folder, so the same file has the same URL in every run and lookups by URL survive restarts.
//
// Failures carry the library's codes: a folder that cannot be read for lack of permission is
// -3311 (access denied by the user), any other unreadable folder -3310 (library data
// unavailable). A test or the headless host can inject a failure (setInjectedError), and the
// setting "media.photo_library_error" (a code) does the same for a whole process.
//
// Threads: any thread may ask; the answers of enumerateGroups, assetForURL and the save always
// run later on the main run loop (never inside the call), as the phone delivers them. Assets and
// groups are immutable snapshots of the folder at the time of the scan. Full-size pictures are
// decoded on demand, within the large-picture budget of gfx::Image, never at listing time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Picture.h"

namespace media {

inline constexpr int kPhotoLibraryDataUnavailableError = -3310;
inline constexpr int kPhotoLibraryAccessUserDeniedError = -3311;
// Posted on the main run loop (no object) when the library changed: a picture was saved, or a
// host said so.
inline constexpr const char* kPhotoLibraryChangedNotification = "PhotoLibraryChangedNotification";

struct LibraryError {
    int code = 0;
    std::string description;  // may be empty: some failures carry none
    // The library's own description of its codes ("Data unavailable", "User denied access").
    static LibraryError withCode(int code);
};

enum class AssetType { Photo, Video };

// How stored pixels are turned to stand upright (the EXIF orientations 1 to 8 in this order:
// Up = 1, UpMirrored = 2, Down = 3, DownMirrored = 4, LeftMirrored = 5, Right = 6, RightMirrored
// = 7, Left = 8, named by how the picture must be turned).
enum class ImageOrientation { Up, UpMirrored, Down, DownMirrored, LeftMirrored, Right, RightMirrored, Left };
ImageOrientation orientationFromExif(int exif);
int exifFromOrientation(ImageOrientation o);
gfx::Image orientedImage(const gfx::Image& stored, ImageOrientation o);

// The file behind an asset (the phone's default representation).
class AssetRepresentation {
public:
    const std::string& url() const { return mUrl; }
    const std::string& filename() const { return mFilename; }
    const std::string& path() const { return mPath; }
    int64_t size() const;
    double scale() const { return 1.0; }
    ImageOrientation orientation() const;
    // Stored size in pixels (0 x 0 for a video or an unreadable picture).
    gfx::Size dimensions() const;
    // The pixels as stored (orientation not applied); pictures over the large-picture budget
    // come reduced. nullopt for a video or a file that no longer decodes.
    std::optional<gfx::Image> fullResolutionImage() const;

private:
    friend class PhotoLibrary;
    std::string mUrl, mFilename, mPath;
};

class Asset {
public:
    static constexpr int kThumbnailSide = 75;
    AssetType type() const { return mType; }
    const std::string& url() const { return mRep.url(); }
    const AssetRepresentation& defaultRepresentation() const { return mRep; }
    // Upright, square (the middle of the picture), kThumbnailSide pixels; nullptr for a video
    // or a file that is gone or no longer decodes.
    gfx::PicturePtr thumbnail() const;
    // Seconds since the epoch (the file's modification time).
    int64_t date() const { return mDate; }

private:
    friend class PhotoLibrary;
    AssetType mType = AssetType::Photo;
    AssetRepresentation mRep;
    int64_t mDate = 0;
};
using AssetPtr = std::shared_ptr<const Asset>;

enum GroupType : unsigned { GroupAlbum = 1u << 0, GroupSavedPhotos = 1u << 4, GroupAll = 0xFFFFFFFFu };

class AssetsGroup {
public:
    const std::string& name() const { return mName; }
    GroupType type() const { return mType; }
    int numberOfAssets() const { return int(mAssets.size()); }
    // Calls block with each asset and its index, then once more with nullptr and index -1
    // (unless stopped). Runs at once, on the caller's thread.
    void enumerateAssets(const std::function<void(AssetPtr asset, int index, bool& stop)>& block) const;
    const std::vector<AssetPtr>& assets() const { return mAssets; }

private:
    friend class PhotoLibrary;
    std::string mName;
    GroupType mType = GroupAlbum;
    std::vector<AssetPtr> mAssets;
};
using AssetsGroupPtr = std::shared_ptr<const AssetsGroup>;

class PhotoLibrary {
public:
    using GroupHandler = std::function<void(AssetsGroupPtr group, bool& stop)>;
    using FailureHandler = std::function<void(const LibraryError& error)>;
    using AssetHandler = std::function<void(AssetPtr asset)>;
    using SaveHandler = std::function<void(const std::string& url, std::optional<LibraryError> error)>;

    static std::shared_ptr<PhotoLibrary> create() { return std::make_shared<PhotoLibrary>(); }

    // The groups of the given types, one call each, then one last call with nullptr; or the
    // failure handler alone.
    void enumerateGroups(unsigned types, GroupHandler groups, FailureHandler failure);
    // The asset of a URL, or nullptr when no file of the library has it now; or the failure
    // handler alone.
    void assetForURL(const std::string& url, AssetHandler result, FailureHandler failure);
    // Writes the picture, turned upright, as a new JPEG into the saved photos and answers its
    // URL; the folder is made when missing. Posts kPhotoLibraryChangedNotification.
    void writeImageToSavedPhotosAlbum(const gfx::Image& image, ImageOrientation orientation, SaveHandler completion);

    static std::string folder();
    static const char* savedPhotosName() { return "相机胶卷"; }
    // A failure every request answers until cleared (nullopt); the setting
    // "media.photo_library_error" applies when nothing is injected.
    static void setInjectedError(std::optional<LibraryError> error);
    static std::optional<LibraryError> injectedError();
    // Tells observers that the library changed (the headless host's "photos" event).
    static void postChanged();

    // The synchronous scan behind the calls (hosts and tests).
    static std::vector<AssetsGroupPtr> scan(unsigned types, std::optional<LibraryError>* error);
};

}  // namespace media
