/*
 * Covers three helpers around media files: the mapping from extension to type code and group, the
 * making of unused dated file names, and the scaling of thumbnails. The type tests work on path
 * text alone, with no files behind the names. The name tests run in a temporary home and create
 * real files, since a new name depends on what already exists in the folder. The thumbnail tests
 * draw solid pictures and compare sizes, colours, or whether the same picture came back.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>
#include <string>

#include "TempHome.h"
#include "common/ImageThumbnail.h"
#include "common/KVFileUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Picture.h"

TEST(KVFileUtility, EveryExtensionHasItsCode) {
    struct Case { const char* ext; int code; } cases[] = {
        {"png", 1}, {"jpg", 2}, {"gif", 3}, {"bmp", 4}, {"jpeg", 5}, {"tif", 6}, {"tiff", 7}, {"m4v", 8},
        {"mov", 9}, {"mp4", 10}, {"xv", 11}, {"mp3", 12}, {"ra", 13}, {"ram", 14}, {"wav", 15}, {"ape", 16},
        {"acc", 17}, {"ogg", 18}, {"aac", 19}, {"txt", 20}, {"pdf", 21}, {"doc", 22}, {"docx", 23}, {"xls", 24},
        {"xlsx", 25}, {"ppt", 26}, {"pptx", 27}, {"flv", 28}, {"rar", 29}, {"zip", 30}, {"7z", 31}, {"torrent", 32},
        {"rmvb", 33}, {"3gp", 34}, {"rm", 35}, {"wmv", 36}, {"avi", 37}, {"ts", 38}, {"asf", 39}, {"mpg", 40},
        {"mkv", 41}, {"mpv", 42}, {"lrc", 43}, {"wma", 44}, {"flac", 45}, {"f4v", 46}, {"exe", 47}, {"msi", 48},
        {"bat", 49}, {"com", 50}, {"html", 51}, {"htm", 52}, {"php", 53}, {"aif", 54}, {"aiff", 55}, {"caf", 56},
        {"m4a", 57},
    };
    // The set catches two extensions sharing a code, which the comparison with the table would
    // miss if the table itself held the duplicate.
    std::set<int> seen;
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, KVFileUtility::detectFileType(std::string("/a/b/name.") + c.ext)) << c.ext;
        seen.insert(c.code);
    }
    EXPECT_EQ(57u, seen.size());
}

TEST(KVFileUtility, ExtensionRules) {
    // What counts is the text after the last dot of the last path component, in either case. So
    // dir.png/file has no type, while dir/file.png/ has one because the trailing slash is ignored.
    // A name that is nothing but .jpg still counts as a JPEG, and 0 stands for unknown.
    struct Case { const char* path; int code; } cases[] = {
        {"/x/PHOTO.JPG", 2}, {"clip.M4V", 8}, {"Mixed.JpEg", 5}, {"a.tar.gz", 0}, {"noext", 0}, {"", 0},
        {"dir.png/file", 0}, {"dir/file.png/", 1}, {"trailing.", 0}, {"a.b.mp3", 12}, {".jpg", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, KVFileUtility::detectFileType(c.path)) << c.path;
}

TEST(KVFileUtility, GroupTests) {
    // Each row gives the expected answer of the seven group tests, with at most one of them true.
    // A code does not imply a group: m4a and caf have codes but belong to none. Lyrics files, lrc,
    // count as documents.
    struct Case { const char* path; bool image, video, audio, document, archive, app, web; } cases[] = {
        {"a.gif", true, false, false, false, false, false, false},
        {"a.tiff", true, false, false, false, false, false, false},
        {"a.flv", false, true, false, false, false, false, false},
        {"a.f4v", false, true, false, false, false, false, false},
        {"a.mpv", false, true, false, false, false, false, false},
        {"a.aac", false, false, true, false, false, false, false},
        {"a.flac", false, false, true, false, false, false, false},
        {"a.m4a", false, false, false, false, false, false, false},  // 57: no group
        {"a.caf", false, false, false, false, false, false, false},
        {"a.lrc", false, false, false, true, false, false, false},
        {"a.pptx", false, false, false, true, false, false, false},
        {"a.torrent", false, false, false, false, true, false, false},
        {"a.com", false, false, false, false, false, true, false},
        {"a.php", false, false, false, false, false, false, true},
        {"", false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.image, KVFileUtility::isImageFile(c.path)) << c.path;
        EXPECT_EQ(c.video, KVFileUtility::isVedioFile(c.path)) << c.path;
        EXPECT_EQ(c.audio, KVFileUtility::isAudioFile(c.path)) << c.path;
        EXPECT_EQ(c.document, KVFileUtility::isDocumentFile(c.path)) << c.path;
        EXPECT_EQ(c.archive, KVFileUtility::isArchiveFile(c.path)) << c.path;
        EXPECT_EQ(c.app, KVFileUtility::isAppFile(c.path)) << c.path;
        EXPECT_EQ(c.web, KVFileUtility::isWWWWebFile(c.path)) << c.path;
    }
    // Shows that m4a is recognised, so its lack of a group above does not come from an unknown
    // extension.
    EXPECT_EQ(57, KVFileUtility::detectFileType("a.m4a"));
    EXPECT_EQ(19, KVFileUtility::detectFileType("a.aac"));
}

class RandomFileName : public ::testing::Test {
protected:
    kvtest::TempHome home;
    // The date part of a generated name is in UTC, so the expected value uses gmtime_r. With local
    // time the tests would fail near midnight in other zones.
    static std::string today() {
        std::time_t t = std::chrono::system_clock::to_time_t(core::Clock::wallTime());
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[16];
        std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
        return buf;
    }
};

TEST_F(RandomFileName, ExistenceCheck) {
    // A folder counts as existing just as a file does, while an empty path does not.
    EXPECT_TRUE(KVFileUtility::isFileExist(home.path()));
    EXPECT_FALSE(KVFileUtility::isFileExist(home.path() + "/nothing"));
    EXPECT_FALSE(KVFileUtility::isFileExist(""));
    core::files::createEmptyFile(home.path() + "/f");
    EXPECT_TRUE(KVFileUtility::isFileExist(home.path() + "/f"));
}

TEST_F(RandomFileName, DateNumberAndExtensionInTheFolder) {
    const std::regex shape(home.path() + "/" + today() + "[0-9]{1,4}\\.jpg");
    // Folders with and without a trailing slash must give the same shape, with a single slash
    // before the date.
    for (const std::string& folder : {home.path(), home.path() + "/"}) {
        std::string path = KVFileUtility::createRandomFileName(folder, "jpg");
        EXPECT_TRUE(std::regex_match(path, shape)) << path;
    }
    // The extension loses the same characters as the rest of the name.
    std::string odd = KVFileUtility::createRandomFileName(home.path(), "a-b_c:d e");
    // Dash, underscore, colon and space are removed, which leaves abcde of the nine characters.
    EXPECT_EQ("abcde", core::files::pathExtension(odd));
}

TEST_F(RandomFileName, NeverAnExistingFileAndEndsWhenTheDayIsFull) {
    std::set<std::string> made;
    for (int i = 0; i < 200; ++i) {
        std::string path = KVFileUtility::createRandomFileName(home.path(), "png");
        ASSERT_FALSE(core::files::exists(path)) << path;
        // The file must be created before the next round, because the generator avoids a name only
        // if something with that name exists on disk.
        ASSERT_TRUE(core::files::createEmptyFile(path));
        made.insert(path);
    }
    EXPECT_EQ(200u, made.size());

    std::string full = home.path() + "/full";
    core::files::createDirectory(full);
    // Fills 9999 of the 10000 possible numbers and leaves 4321 free, so the generator has exactly
    // one valid answer. The numbers carry no leading zeros: 7 is written as 7, not 0007.
    for (int n = 0; n <= 9999; ++n) {
        if (n == 4321) continue;
        ASSERT_TRUE(core::files::createEmptyFile(full + "/" + today() + std::to_string(n) + ".jpg"));
    }
    EXPECT_EQ(full + "/" + today() + "4321.jpg", KVFileUtility::createRandomFileName(full, "jpg"));
    ASSERT_TRUE(core::files::createEmptyFile(full + "/" + today() + "4321.jpg"));
    // With the last number taken the call must return an empty string instead of searching
    // forever, so callers have to check for it.
    EXPECT_EQ("", KVFileUtility::createRandomFileName(full, "jpg"));
}

TEST(ImageThumbnail, CoverScaling) {
    // The larger of the two ratios is used, so the result fills the box and may stick out on one
    // side. For 800x400 in 80x60 the ratios are 0.1 and 0.15; 0.15 gives 120x60. The smaller ratio
    // would give 80x40 and leave part of the box empty.
    struct Case { int w, h; double bw, bh; int ow, oh; } cases[] = {
        {1000, 500, 100, 100, 200, 100},
        {500, 1000, 100, 100, 100, 200},
        {800, 400, 80, 60, 120, 60},
        {400, 800, 80, 60, 80, 160},
        {80, 60, 80, 60, 80, 60},      // redrawn at the same size
        {333, 250, 80, 60, 80, 60},    // 60.06 rounds to whole points and still covers
    };
    for (const auto& c : cases) {
        auto pic = gfx::Picture::solid(c.w, c.h, 0xFF336699);
        auto thumb = ImageThumbnail::thumbnailWithImageWithOutScale(pic, {c.bw, c.bh});
        ASSERT_TRUE(thumb);
        EXPECT_EQ(c.ow, thumb->pixelWidth()) << c.w << "x" << c.h;
        EXPECT_EQ(c.oh, thumb->pixelHeight()) << c.w << "x" << c.h;
        EXPECT_GE(thumb->pixelWidth(), c.bw);
        EXPECT_GE(thumb->pixelHeight(), c.bh);
    }
}

TEST(ImageThumbnail, SmallerPicturesComeBackAsTheyAre) {
    // One side below the box is enough to skip scaling: 60x600 is too narrow for 80x60 and 600x59
    // is one pixel too low. Pictures are not enlarged to cover the box.
    struct Case { int w, h; double bw, bh; } cases[] = {
        {80, 60, 100, 100}, {60, 600, 80, 60}, {600, 59, 80, 60},
    };
    for (const auto& c : cases) {
        auto pic = gfx::Picture::solid(c.w, c.h, 0xFF000000);
        EXPECT_EQ(pic, ImageThumbnail::thumbnailWithImageWithOutScale(pic, {c.bw, c.bh})) << c.w << "x" << c.h;
    }
    auto pic = gfx::Picture::solid(80, 60, 0xFF000000);
    EXPECT_EQ(pic, ImageThumbnail::thumbnailWithImageWithOutScale(pic, {100, 100}));
    EXPECT_EQ(nullptr, ImageThumbnail::thumbnailWithImageWithOutScale(nullptr, {80, 60}));
    EXPECT_EQ(nullptr, ImageThumbnail::thumbnailWithImage(nullptr, {80, 60}));
}

TEST(ImageThumbnail, StretchKeepsColourAndHitsTheSize) {
    auto pic = gfx::Picture::solid(300, 100, 0xFF336699);
    // Unlike the covering variant, this one ignores the proportions: 300x100 becomes exactly
    // 50x70.
    auto thumb = ImageThumbnail::thumbnailWithImage(pic, {50, 70});
    ASSERT_TRUE(thumb);
    EXPECT_EQ(50, thumb->pixelWidth());
    EXPECT_EQ(70, thumb->pixelHeight());
    auto rgba = thumb->rgbaData();
    // The colour is given as alpha, red, green, blue in one number, but the data comes out as red,
    // green, blue, alpha. Each channel has its own value, so a swapped order would show.
    EXPECT_EQ(0x33, rgba[0]);
    EXPECT_EQ(0x66, rgba[1]);
    EXPECT_EQ(0x99, rgba[2]);
    EXPECT_EQ(0xFF, rgba[3]);
}
