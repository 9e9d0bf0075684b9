// The folder layout under the documents folder, categories and the file helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempHome.h"
#include "lan/processor/HTTPTools.h"
#include "lan/util/CategoryUtil.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"

namespace {

// Only the text after the last dot of the file name counts. "x.tar.gif" goes by "gif" and becomes
// 2, ".png" counts although nothing stands before the dot, and the dot in "/dir.jpg/file" belongs
// to a folder, so that name falls to 4 like one without an extension.
TEST(Categories, ExtensionsDecideTheCategoryInAnyCase) {
    struct Case {
        std::string name;
        int code;
        // The two words differ for documents alone: "document" from LwFileManager, "txt" from
        // CategoryUtil. The "txt" form is also the folder name under Home.
        std::string word, catolog;
    };
    const std::vector<Case> cases = {
        {"a.JPG", 2, "image", "image"},     {"b.Mp3", 0, "music", "music"},     {"c.MP4", 1, "video", "video"},
        {"d.docx", 3, "document", "txt"},   {"e.txt", 3, "document", "txt"},    {"f.zip", 4, "other", "other"},
        {"noext", 4, "other", "other"},     {"", 4, "other", "other"},          {"/dir.jpg/file", 4, "other", "other"},
        {"x.tar.gif", 2, "image", "image"}, {".png", 2, "image", "image"},      {"v.rmvb", 1, "video", "video"},
        {"w.ape", 0, "music", "music"},     {"p.jpeg", 2, "image", "image"},    {"q.ts", 1, "video", "video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LwFileManager::categoryOfFile(c.name), c.code);
        EXPECT_EQ(LwFileManager::categoryStringOfFile(c.name), c.word);
        EXPECT_EQ(CategoryUtil::getCatologNameWithFilename(c.name), c.catolog);
    }
}

TEST(FileLayout, EveryFolderOfTheTree) {
    kvtest::TempHome home;
    auto m = LwFileManager::manager();
    const std::string docs = core::AppHome::documents();
    const std::string r = docs + "/Kalverno/";
    const std::string s = r + "Cache/Spider/";
    // Folder paths end in a slash, so callers append a name without adding a separator.
    EXPECT_EQ(m->mRootDir, r);
    EXPECT_EQ(m->mCachePath, r + "Cache/");
    EXPECT_EQ(m->mSpiderPath, s);
    EXPECT_EQ(m->getSpiderHomePathForType(0), s + "Home/music/");
    EXPECT_EQ(m->getSpiderHomePathForType(1), s + "Home/video/");
    EXPECT_EQ(m->getSpiderHomePathForType(2), s + "Home/image/");
    EXPECT_EQ(m->getSpiderHomePathForType(3), s + "Home/txt/");
    EXPECT_EQ(m->getSpiderHomePathForType(4), s + "Home/other/");
    // Types outside 0 to 4 have no folder and give an empty string.
    EXPECT_EQ(m->getSpiderHomePathForType(5), "");
    EXPECT_EQ(m->getSpiderHomePathForType(-1), "");
    EXPECT_EQ(m->getSpiderFilePath("sub/a.jpg", 2), s + "Home/image/sub/a.jpg");
    // An unknown type must empty the whole result; a bare "a.jpg" would be a path relative to the
    // working directory.
    EXPECT_EQ(m->getSpiderFilePath("a.jpg", 9), "");
    EXPECT_EQ(m->getAvatarPath("a1b2c3d4e5f6"), s + "Avatar/a1b2c3d4e5f6");
    // The id becomes the file name, so one that would climb out of the Avatar folder gets no path.
    EXPECT_EQ(m->getAvatarPath("../evil"), "");
    EXPECT_EQ(m->getAvatarTempPath(), s + "Avatar/spiderman");
    EXPECT_EQ(m->getSpiderAlumbBackupPath(), s + "Alumb/");
    EXPECT_EQ(m->getSpiderDbPath(), s + "DB/");
    EXPECT_EQ(m->getSpiderDbName(), "Spider.db");
    EXPECT_EQ(m->getVirtualHomePath(), s + "VirtualHome/");
    EXPECT_EQ(m->getPhotoBackupDbPath(), r + "DB/");
    EXPECT_EQ(m->getPhotoBackupDbName(), "PhotoBackup.db");
    EXPECT_EQ(m->getThumbHomePath(), r + "Thumb/");
    // Nothing is created by asking.
    EXPECT_FALSE(core::files::exists(r));
}

TEST(FileLayout, ThumbnailNamesDependOnlyOnTheFullPath) {
    kvtest::TempHome home;
    auto m = LwFileManager::manager();
    // An empty path gives no name at all, rather than one hash that every empty path would share.
    EXPECT_EQ(m->getThumbPathForFullPath(""), std::nullopt);
    auto a = m->getThumbPathForFullPath("/x/y.jpg");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, m->getThumbHomePath() + HTTPTools::md5("/x/y.jpg"));
    // The MD5 is written as 32 hex digits, and no extension of the source is kept.
    EXPECT_EQ(a->size(), m->getThumbHomePath().size() + 32);
    EXPECT_EQ(*a, *m->getThumbPathForFullPath("/x/y.jpg"));
    EXPECT_EQ(*m->getThumbPathForFullPath("/x/y.jpg", 7), *a + "ThumbWidth320");
    EXPECT_EQ(*m->vieoThumbnailPath("/x/y.mov", 1), *m->getThumbPathForFullPath("/x/y.mov") + "size_80x60");
    // The numbers do not follow the size: 0 is the largest at 360x480, 1 is 80x60 and 2 is
    // 160x120.
    EXPECT_EQ(LwFileManager::suffixWith(2), "size_160x120");
    EXPECT_EQ(LwFileManager::suffixWith(0), "size_360x480");
    EXPECT_EQ(m->vieoThumbnailPath("", 1), std::nullopt);
}

TEST(FileHelpers, FoldersFilesAndSizes) {
    kvtest::TempHome home;
    const std::string base = home.path() + "/t";
    EXPECT_FALSE(LwFileManager::mkDir(""));
    EXPECT_TRUE(LwFileManager::mkDir(base + "/a/b"));
    EXPECT_TRUE(LwFileManager::mkDir(base + "/a/b"));  // an existing absolute folder
    EXPECT_TRUE(LwFileManager::isDirExist(base + "/a/b"));
    EXPECT_FALSE(LwFileManager::isFileExist(base + "/a/b"));

    // Neither c nor d exists yet, so createFile has to make the parent folders too.
    const std::string f = base + "/c/d/file.txt";
    ASSERT_TRUE(LwFileManager::createFile(f));
    core::files::writeFile(f, "hello", 5);
    EXPECT_EQ(LwFileManager::getFileSize(f), 5u);
    ASSERT_TRUE(LwFileManager::createFile(f));  // replaced by an empty file
    EXPECT_EQ(LwFileManager::getFileSize(f), 0u);
    EXPECT_FALSE(LwFileManager::createFile(""));
    // A missing file measures 0 just like an empty one, so the size cannot tell whether a file
    // exists.
    EXPECT_EQ(LwFileManager::getFileSize(base + "/none"), 0u);

    core::files::writeFile(base + "/a/x", "12345", 5);
    core::files::writeFile(base + "/a/b/y", "123", 3);
    // Subfolders are included: 5 bytes in x and 3 in b/y make 8. Asked about a plain file, the
    // next line expects 0 and not its size.
    EXPECT_EQ(LwFileManager::getDirSize(base + "/a"), 8u);
    EXPECT_EQ(LwFileManager::getDirSize(base + "/a/x"), 0u);
    EXPECT_TRUE(LwFileManager::moveFile(base + "/a/x", base + "/a/z"));
    EXPECT_FALSE(LwFileManager::moveFile("", base + "/a/q"));
    EXPECT_TRUE(LwFileManager::removeFile(base + "/a/z"));
    // The folder still holds b/y here, so removal has to work on a folder that is not empty.
    EXPECT_TRUE(LwFileManager::removeDir(base + "/a"));
    EXPECT_FALSE(LwFileManager::isDirExist(base + "/a"));
}

TEST(FileLayout, ReceivedFileListsSkipFoldersNeverMade) {
    kvtest::TempHome home;
    auto m = LwFileManager::manager();
    // For a single type, nullopt marks a folder that was never made. The list over all types skips
    // such folders and is merely empty.
    EXPECT_EQ(m->getSpiderFileListForType(2), std::nullopt);
    EXPECT_TRUE(m->getSpiderFileListForAllType().empty());
    ASSERT_TRUE(LwFileManager::createFile(m->getSpiderFilePath("b.jpg", 2)));
    ASSERT_TRUE(LwFileManager::createFile(m->getSpiderFilePath("a.mp3", 0)));
    // Names starting with a dot are listed like the others.
    ASSERT_TRUE(LwFileManager::createFile(m->getSpiderFilePath(".hidden", 4)));
    EXPECT_TRUE(m->isSpiderFileExist("b.jpg", 2));
    EXPECT_EQ(*m->getSpiderFileListForType(2), std::vector<std::string>{m->getSpiderHomePathForType(2) + "b.jpg"});
    // The combined list goes by type number and not by creation: a.mp3 (type 0) comes before b.jpg
    // (type 2), which was made first.
    EXPECT_EQ(m->getSpiderFileListForAllType(),
              (std::vector<std::string>{m->getSpiderHomePathForType(0) + "a.mp3", m->getSpiderHomePathForType(2) + "b.jpg",
                                        m->getSpiderHomePathForType(4) + ".hidden"}));
}

// Received files and avatars live in Cache/Spider, inside the very folder being cleared, so both
// clearing and measuring have to step around that subfolder.
TEST(FileLayout, ClearingTheCacheKeepsTheLanArea) {
    kvtest::TempHome home;
    auto m = LwFileManager::manager();
    EXPECT_TRUE(m->clearCache());  // no cache folder yet
    ASSERT_TRUE(LwFileManager::createFile(m->getSpiderFilePath("keep.jpg", 2)));
    // Needed before the write below, since asking for an avatar path does not create its folder.
    m->ensureAvatarHome();
    core::files::writeFile(m->getAvatarPath("a1"), "abcd", 4);
    core::files::writeFile(m->mCachePath + "mirror.bin", "0123456789", 10);
    LwFileManager::mkDir(m->mCachePath + "thumbs");
    core::files::writeFile(m->mCachePath + "thumbs/t", "12", 2);
    // 10 bytes of mirror.bin and 2 of thumbs/t. The avatar's 4 bytes lie under Spider and are left
    // out; counting them would give 16.
    EXPECT_EQ(m->getCacheSize(), 12u);
    EXPECT_TRUE(m->clearCache());
    EXPECT_EQ(m->getCacheSize(), 0u);
    EXPECT_TRUE(m->isSpiderFileExist("keep.jpg", 2));
    EXPECT_TRUE(m->isAvatarExist("a1"));
    EXPECT_FALSE(core::files::exists(m->mCachePath + "mirror.bin"));
}

}  // namespace
