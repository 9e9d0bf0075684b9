/*
 * Tests the photo library and the camera on real files in a temporary home. Subfolders of the
 * library folder act as albums and the files directly in it as the saved photos. Library calls
 * answer later on the main run loop, so the helpers start a call, drain the loop and hand back
 * what the callbacks collected. The folder, the camera files and one way to cause errors come from
 * process-wide settings; the other is a static injected error that the fixture clears around each
 * test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "TempHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/graphics/Image.h"
#include "platform/media/Camera.h"
#include "platform/media/PhotoLibrary.h"

using namespace media;

namespace {

// Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves only this
// helper, and the calling test goes on.
void write(const std::string& path, const core::Bytes& bytes) {
    core::files::createDirectory(core::files::deletingLastPathComponent(path), true);
    ASSERT_TRUE(core::files::writeFile(path, bytes.data(), bytes.size()));
}

// Red on the left and blue on the right, in RGBA order. The sides differ in colour, so a turned
// picture can be told from the stored one.
gfx::Image halves(int w, int h) {
    gfx::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, x < w / 2 ? 0xFF0000FF : 0x0000FFFF);
    return img;
}

// A JPEG whose EXIF block says how to turn it.
core::Bytes jpegTurned(const gfx::Image& img, int orientation) {
    core::Bytes jpeg = *img.encodeJpeg(0.9);
    const uint8_t exif[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01,
                            3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
    // The block goes in right after the two bytes that open every JPEG, ahead of the picture data.
    jpeg.insert(jpeg.begin() + 2, exif, exif + sizeof exif);
    return jpeg;
}

struct Library : ::testing::Test {
    kvtest::TempHome home;
    std::string root;
    void SetUp() override {
        root = home.path() + "/Pictures";
        core::Settings::instance().set("media.photo_library_dir", root);
        // The injected error is static and would outlive the test that set it, so it is cleared
        // here and again in TearDown.
        PhotoLibrary::setInjectedError(std::nullopt);
    }
    void TearDown() override { PhotoLibrary::setInjectedError(std::nullopt); }

    // The fixture: the saved photos hold a turned JPEG, a movie and things that are no assets;
    // "Trip" holds a PNG and a TIFF-named picture, "Videos" a movie, "Empty" nothing.
    void makeFixture() {
        // Stored as 40 x 20 with EXIF orientation 6, so it is 20 x 40 when upright. The
        // representation test relies on both sizes.
        write(root + "/IMG_0001.JPG", jpegTurned(halves(40, 20), 6));
        // These bytes are no real movie; the library still lists the file as a video, going by its
        // name.
        write(root + "/clip.MOV", core::Bytes{1, 2, 3});
        write(root + "/notes.txt", core::Bytes{'x'});
        write(root + "/.hidden.jpg", *halves(4, 4).encodeJpeg(0.5));
        write(root + "/Trip/a.png", *halves(30, 30).encodePng());
        write(root + "/Trip/b.jpeg", *halves(8, 8).encodeJpeg(0.5));
        write(root + "/Videos/v.mp4", core::Bytes{0});
        core::files::createDirectory(root + "/Empty", true);
        core::files::createDirectory(root + "/Trip/deeper", true);
        // Lies two folders down and must not turn up: the listing test expects only a.png and
        // b.jpeg in "Trip".
        write(root + "/Trip/deeper/c.png", *halves(4, 4).encodePng());
    }

    // What one enumeration delivered. A successful one sets ended, a failed one sets error and
    // leaves groups empty.
    struct Listing {
        std::vector<AssetsGroupPtr> groups;
        bool ended = false;
        std::optional<LibraryError> error;
    };
    // Enumerates the groups and returns a copy of the result. The callbacks share ownership of the
    // listing, so it exists for as long as they do.
    Listing list(unsigned types = GroupAll) {
        auto listing = std::make_shared<Listing>();
        PhotoLibrary::create()->enumerateGroups(
            types,
            [listing](AssetsGroupPtr g, bool&) {
                // A null group marks the end of the enumeration.
                if (g) listing->groups.push_back(g);
                else listing->ended = true;
            },
            [listing](const LibraryError& e) { listing->error = e; });
        EXPECT_FALSE(listing->ended || listing->error) << "answers come later, on the main run loop";
        core::RunLoop::main().runUntilIdle();
        return *listing;
    }
    // Finds the asset for a URL. A null result means either that there is no such asset or that
    // the library failed; pass error to tell the two apart.
    AssetPtr lookup(const std::string& url, std::optional<LibraryError>* error = nullptr) {
        AssetPtr found;
        bool answered = false;
        PhotoLibrary::create()->assetForURL(
            url, [&](AssetPtr a) { found = a, answered = true; },
            [&](const LibraryError& e) {
                if (error) *error = e;
                answered = true;
            });
        // The callbacks refer to locals of this function, so the answer has to arrive before it
        // returns.
        core::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(answered);
        return found;
    }
};

}  // namespace

TEST_F(Library, ListsAlbumsThenTheSavedPhotosWithTheirAssetsInOrder) {
    makeFixture();
    auto listing = list();
    ASSERT_FALSE(listing.error);
    ASSERT_TRUE(listing.ended);
    // Three albums in name order, the empty one included, and then the saved photos.
    ASSERT_EQ(4u, listing.groups.size());
    struct Expect {
        const char* name;
        GroupType type;
        std::vector<std::string> files;
    } expected[] = {
        {"Empty", GroupAlbum, {}},
        {"Trip", GroupAlbum, {"a.png", "b.jpeg"}},
        {"Videos", GroupAlbum, {"v.mp4"}},
        {"相机胶卷", GroupSavedPhotos, {"IMG_0001.JPG", "clip.MOV"}},
    };
    for (size_t i = 0; i < 4; ++i) {
        const auto& g = *listing.groups[i];
        EXPECT_EQ(expected[i].name, g.name());
        EXPECT_EQ(expected[i].type, g.type());
        std::vector<std::string> files;
        std::vector<int> indexes;
        g.enumerateAssets([&](AssetPtr a, int index, bool&) {
            // Counts the closing call as well, which brings no asset and the index -1. "Trip"
            // therefore gives 0, 1, -1 for its two files.
            indexes.push_back(index);
            if (a) files.push_back(a->defaultRepresentation().filename());
        });
        EXPECT_EQ(expected[i].files, files) << g.name();
        EXPECT_EQ(-1, indexes.back()) << "a last call without an asset";
        EXPECT_EQ(int(expected[i].files.size()), g.numberOfAssets());
    }
    EXPECT_EQ(AssetType::Video, listing.groups[3]->assets()[1]->type());
    EXPECT_EQ(AssetType::Photo, listing.groups[1]->assets()[0]->type());

    // Only the saved photos when asked for them alone.
    auto saved = list(GroupSavedPhotos);
    ASSERT_EQ(1u, saved.groups.size());
    EXPECT_EQ(PhotoLibrary::savedPhotosName(), saved.groups[0]->name());

    // Stopping ends the enumeration without the last call.
    int calls = 0;
    // Without the stop there would be five calls, four groups and the closing null. Setting it in
    // the first call leaves one.
    PhotoLibrary::create()->enumerateGroups(GroupAll, [&](AssetsGroupPtr, bool& stop) { ++calls, stop = true; }, nullptr);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(1, calls);
}

TEST_F(Library, AssetUrlsAreStableAndFindTheirAsset) {
    makeFixture();
    // Two separate listings, each from a new library object, so equal URLs cannot come from shared
    // assets.
    auto first = list(), second = list();
    std::set<std::string> urls;
    for (size_t g = 0; g < first.groups.size(); ++g)
        for (size_t a = 0; a < first.groups[g]->assets().size(); ++a) {
            const std::string url = first.groups[g]->assets()[a]->url();
            EXPECT_EQ(url, second.groups[g]->assets()[a]->url());
            EXPECT_EQ(0u, url.rfind("photo-library://asset/", 0)) << url;
            urls.insert(url);
        }
    // Two assets in "Trip", one in "Videos" and two saved photos. The set would be smaller if two
    // of them shared a URL.
    EXPECT_EQ(5u, urls.size());
    const auto b = first.groups[1]->assets()[1];
    auto found = lookup(b->url());
    ASSERT_TRUE(found);
    EXPECT_EQ(root + "/Trip/b.jpeg", found->defaultRepresentation().path());
    // A file that is gone has no asset any more; an unknown URL has none either.
    core::files::removeItem(root + "/Trip/b.jpeg");
    EXPECT_FALSE(lookup(b->url()));
    EXPECT_FALSE(lookup("photo-library://asset/0000.jpg"));
    EXPECT_FALSE(lookup("file:///etc/passwd"));
}

TEST_F(Library, InjectedFailuresAnswerWithTheLibraryCodes) {
    makeFixture();
    struct Case {
        int code;
        const char* description;
    } cases[] = {{-3311, "User denied access"}, {-3310, "Data unavailable"}};
    for (const auto& c : cases) {
        // The same error has to reach both kinds of call, listing and lookup, and no group or end
        // call may come with it.
        PhotoLibrary::setInjectedError(LibraryError::withCode(c.code));
        auto listing = list();
        ASSERT_TRUE(listing.error);
        EXPECT_EQ(c.code, listing.error->code);
        EXPECT_EQ(c.description, listing.error->description);
        EXPECT_TRUE(listing.groups.empty());
        EXPECT_FALSE(listing.ended);
        std::optional<LibraryError> error;
        EXPECT_FALSE(lookup("photo-library://asset/x.jpg", &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(c.code, error->code);
    }
    // A failure without a description, as some are.
    PhotoLibrary::setInjectedError(LibraryError{-3311, ""});
    EXPECT_EQ("", list().error->description);
    PhotoLibrary::setInjectedError(std::nullopt);
    EXPECT_FALSE(list().error);
    // The setting fails a whole process the same way.
    core::Settings::instance().set("media.photo_library_error", "-3311");
    EXPECT_EQ(-3311, list().error->code);
    core::Settings::instance().set("media.photo_library_error", "");
    EXPECT_FALSE(list().error);
}

TEST_F(Library, AMissingFolderIsAnEmptyLibraryAndAFileInItsPlaceIsUnavailable) {
    auto listing = list();
    ASSERT_FALSE(listing.error);
    // Even without a folder the saved photos group is there, holding no assets.
    ASSERT_EQ(1u, listing.groups.size());
    EXPECT_EQ(0, listing.groups[0]->numberOfAssets());
    // Puts a regular file where the folder should be, which is reported as an error and not as an
    // empty library.
    write(root, core::Bytes{'x'});
    EXPECT_EQ(-3310, list().error->code);
}

TEST_F(Library, RepresentationsGiveOrientationFullPicturesAndThumbnails) {
    makeFixture();
    auto listing = list();
    const auto turned = listing.groups[3]->assets()[0];
    const auto& rep = turned->defaultRepresentation();
    // EXIF orientation 6 corresponds to Right. The dimensions checked below are still those of the
    // stored picture.
    EXPECT_EQ(ImageOrientation::Right, rep.orientation());
    EXPECT_EQ(1.0, rep.scale());
    EXPECT_EQ(40, rep.dimensions().width);
    EXPECT_EQ(core::files::fileSize(root + "/IMG_0001.JPG"), rep.size());
    auto stored = rep.fullResolutionImage();
    ASSERT_TRUE(stored);
    EXPECT_EQ(40, stored->width());  // as stored: the caller turns it
    // Turning by a quarter swaps the sides, 40 x 20 to 20 x 40.
    gfx::Image upright = orientedImage(*stored, rep.orientation());
    EXPECT_EQ(20, upright.width());
    EXPECT_EQ(40, upright.height());
    auto thumb = turned->thumbnail();
    ASSERT_TRUE(thumb);
    // The thumbnail is square although the picture is not.
    EXPECT_EQ(Asset::kThumbnailSide, thumb->pixelWidth());
    EXPECT_EQ(Asset::kThumbnailSide, thumb->pixelHeight());
    const auto movie = listing.groups[3]->assets()[1];
    EXPECT_FALSE(movie->thumbnail());
    EXPECT_FALSE(movie->defaultRepresentation().fullResolutionImage());
    // A picture that stopped decoding has neither.
    write(root + "/Trip/a.png", core::Bytes{'n', 'o'});
    // The listing was made before the file was overwritten, so pictures are decoded when asked for
    // and not while listing.
    EXPECT_FALSE(listing.groups[1]->assets()[0]->thumbnail());
    EXPECT_FALSE(listing.groups[1]->assets()[0]->defaultRepresentation().fullResolutionImage());
    // The two conversions must undo each other for all eight EXIF values; 0 lies outside them and
    // counts as Up.
    for (int e = 1; e <= 8; ++e) EXPECT_EQ(e, exifFromOrientation(orientationFromExif(e)));
    EXPECT_EQ(ImageOrientation::Up, orientationFromExif(0));
}

TEST_F(Library, SavedPicturesGoUprightIntoTheSavedPhotosUnderNewNames) {
    int changes = 0;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        kPhotoLibraryChangedNotification, [&](const core::Notification&) { ++changes; });
    // Saves a 40 x 20 picture and returns its URL, which stays empty on failure. It also checks
    // that the answer comes only once the run loop turns.
    auto save = [&](ImageOrientation o, std::optional<LibraryError>* error = nullptr) {
        std::string url;
        bool answered = false;
        PhotoLibrary::create()->writeImageToSavedPhotosAlbum(halves(40, 20), o, [&](const std::string& u, auto e) {
            url = u;
            answered = true;
            if (error) *error = e;
        });
        EXPECT_FALSE(answered);
        core::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(answered);
        return url;
    };
    const std::string first = save(ImageOrientation::Right);  // the folder does not exist yet
    ASSERT_TRUE(core::files::isRegularFile(root + "/IMG_0001.JPG"));
    auto img = gfx::Image::loadFromFile(root + "/IMG_0001.JPG");
    ASSERT_TRUE(img);
    // The turn is applied to the pixels before writing: 40 x 20 marked Right is stored as 20 x 40.
    EXPECT_EQ(20, img->width());
    EXPECT_EQ(40, img->height());
    // Leaves a gap after IMG_0001. The next save must take 8, one above the highest number, and
    // not fill the gap with 2.
    write(root + "/IMG_0007.JPG", *halves(4, 4).encodeJpeg(0.5));
    save(ImageOrientation::Up);
    EXPECT_TRUE(core::files::isRegularFile(root + "/IMG_0008.JPG"));
    // One notification for each save; the file written directly by the test causes none.
    EXPECT_EQ(2, changes);
    auto found = lookup(first);
    ASSERT_TRUE(found);
    EXPECT_EQ(root + "/IMG_0001.JPG", found->defaultRepresentation().path());
    // Nothing is left behind under a temporary name, and a failing library writes nothing.
    EXPECT_EQ(3u, core::files::listDirectory(root).size());
    PhotoLibrary::setInjectedError(LibraryError::withCode(-3311));
    std::optional<LibraryError> error;
    EXPECT_EQ("", save(ImageOrientation::Up, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(-3311, error->code);
    EXPECT_EQ(3u, core::files::listDirectory(root).size());
    // A failed save must not announce a change.
    EXPECT_EQ(2, changes);
    // The observer refers to the local counter, so it has to be removed before the test ends.
    core::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(Library, CamerasExistWhileTheirFilesDoAndShootFreshCopies) {
    auto& settings = core::Settings::instance();
    // With no camera setting there is no source, and takePicture() returns an empty result.
    EXPECT_FALSE(Camera::isSourceAvailable());
    EXPECT_FALSE(Camera::takePicture(CameraDevice::Rear));
    const std::string still = home.path() + "/still.jpg", front = home.path() + "/front.png", movie = home.path() + "/m.mov";
    write(still, *halves(8, 8).encodeJpeg(0.8));
    write(front, *halves(8, 8).encodePng());
    write(movie, core::Bytes{9, 9, 9});
    settings.set("camera.picture", home.path() + "/missing.jpg");
    // Setting a path is not enough: the file it names has to exist.
    EXPECT_FALSE(Camera::isSourceAvailable());
    settings.set("camera.picture", still);
    EXPECT_TRUE(Camera::isDeviceAvailable(CameraDevice::Rear));
    EXPECT_FALSE(Camera::isDeviceAvailable(CameraDevice::Front));
    // The types follow from the files: a still picture alone offers "image", and the movie set
    // below adds "movie" after it.
    EXPECT_EQ(std::vector<std::string>{"image"}, Camera::availableMediaTypes(CameraDevice::Rear));
    settings.set("camera.movie", movie);
    settings.set("camera.front_picture", front);
    EXPECT_EQ((std::vector<std::string>{"image", "movie"}), Camera::availableMediaTypes(CameraDevice::Rear));
    EXPECT_TRUE(Camera::isDeviceAvailable(CameraDevice::Front));

    auto a = Camera::takePicture(CameraDevice::Rear), b = Camera::takePicture(CameraDevice::Rear);
    auto f = Camera::takePicture(CameraDevice::Front), m = Camera::recordMovie(CameraDevice::Rear);
    ASSERT_TRUE(a && b && f && m);
    // Two shots of the same picture get different paths, so the second does not overwrite the
    // first.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(*core::files::readFile(still), *core::files::readFile(*a));
    EXPECT_EQ(*core::files::readFile(front), *core::files::readFile(*f));
    EXPECT_EQ(*core::files::readFile(movie), *core::files::readFile(*m));
    // The source is m.mov, but the copy carries its extension in capitals.
    EXPECT_EQ("MOV", core::files::pathExtension(*m));
    EXPECT_EQ(0u, a->rfind(home.path(), 0)) << "shots stay in the app home";
    struct stat st{};
    ASSERT_EQ(0, stat(a->c_str(), &st));
    // Only the owner may read and write a shot. The mask drops the file type bits that st_mode
    // also holds.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // Changing the copy never changes what the camera sees.
    core::files::writeFile(*a, "x", 1);
    EXPECT_EQ(*core::files::readFile(still), *core::files::readFile(*Camera::takePicture(CameraDevice::Rear)));
}
