/*
 * Checks CkFileManager, whose static functions do plain file and folder work and whose instances
 * map thumbnail addresses and users' cloud paths to places below mRootDir. The path tests first
 * ask a manager for a location, then put a file there with writeBytes and ask whether it exists,
 * how much it takes up or which list it falls in. The fixture owns a temporary home for the files.
 * A manager remembers what its scans found, so tests that compare the contents of a list use a new
 * manager for each scan.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "TempHome.h"
#include "cloud/protocol/CkFileManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

using cloud::CkFileManager;

namespace {

// Makes the parent folders first, since an ofstream does not. The stream is a temporary, closed at
// the end of the statement, so the size on disk is right when the function returns.
void writeBytes(const std::string& path, size_t n) {
    CkFileManager::mkDir(core::files::deletingLastPathComponent(path));
    std::ofstream(path, std::ios::binary) << std::string(n, 'x');
}

class CkFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override { core::setLogEnabled(false); }
    void TearDown() override { core::setLogEnabled(true); }
    kvtest::TempHome home;
};

TEST_F(CkFileManagerTest, RootLiesUnderTheDocumentsFolder) {
    auto m = CkFileManager::manager();
    EXPECT_EQ(m->mRootDir, core::AppHome::documents() + "/Kalverno/Cache/");
    // m is still held, so a new manager cannot happen to get the same address.
    EXPECT_NE(CkFileManager::manager(), m);  // a new manager every time
}

TEST_F(CkFileManagerTest, MkDirMakesIntermediatesForDeepPathsOnly) {
    std::string deep = home.path() + "/a/b/c";
    EXPECT_TRUE(CkFileManager::mkDir(deep));
    EXPECT_TRUE(CkFileManager::isDirExist(deep));
    EXPECT_TRUE(CkFileManager::mkDir(deep));  // an existing absolute folder answers YES
    struct stat st;
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_FALSE(CkFileManager::mkDir(""));
    // The root exists, yet it answers false, unlike the existing folder above.
    EXPECT_FALSE(CkFileManager::mkDir("/"));

    // A one-component (relative) path makes no intermediates and fails when it exists.
    char* old = ::getcwd(nullptr, 0);
    // The working directory belongs to the whole process, so it must be put back before the test
    // ends.
    ASSERT_EQ(::chdir(home.path().c_str()), 0);
    EXPECT_TRUE(CkFileManager::mkDir("single"));
    EXPECT_FALSE(CkFileManager::mkDir("single"));
    EXPECT_TRUE(core::files::isDirectory(home.path() + "/single"));
    ASSERT_EQ(::chdir(old), 0);
    free(old);
}

TEST_F(CkFileManagerTest, FileHelpers) {
    std::string file = home.path() + "/x/y/f.txt";
    EXPECT_FALSE(CkFileManager::createFile(""));
    writeBytes(file, 10);
    EXPECT_TRUE(CkFileManager::createFile(file));  // replaces with an empty file
    EXPECT_TRUE(CkFileManager::isFileExist(file));
    EXPECT_FALSE(CkFileManager::isDirExist(file));
    EXPECT_EQ(CkFileManager::getFileSize(file), 0u);
    // A missing file and an empty one both give 0, so the size cannot tell them apart.
    EXPECT_EQ(CkFileManager::getFileSize(home.path() + "/none"), 0u);

    std::string other = home.path() + "/x/other";
    writeBytes(other, 3);
    EXPECT_FALSE(CkFileManager::moveFile(file, other));  // destination exists
    EXPECT_FALSE(CkFileManager::moveFile("", other));
    EXPECT_TRUE(CkFileManager::moveFile(file, home.path() + "/x/moved"));
    EXPECT_FALSE(CkFileManager::isFileExist(file));

    EXPECT_TRUE(CkFileManager::removeFile(other));
    EXPECT_FALSE(CkFileManager::removeFile(other));
    // The folder still holds moved and the empty y, so removal takes the contents along.
    EXPECT_TRUE(CkFileManager::removeDir(home.path() + "/x"));
    EXPECT_FALSE(CkFileManager::isDirExist(home.path() + "/x"));
}

TEST_F(CkFileManagerTest, FolderSizeSumsEveryLevelAndKeepsBigValues) {
    std::string dir = home.path() + "/d";
    writeBytes(dir + "/a", 100);
    writeBytes(dir + "/sub/b", 20);
    writeBytes(dir + "/sub/deeper/c", 3);
    EXPECT_EQ(CkFileManager::getDirSize(dir), 123u);
    EXPECT_EQ(CkFileManager::getDirSize(dir + "/a"), 0u);  // not a folder
    EXPECT_EQ(CkFileManager::getDirSize(home.path() + "/none"), 0u);

    // A link back to the folder is counted as a link, never walked round for ever.
    ASSERT_EQ(::symlink(dir.c_str(), (dir + "/sub/loop").c_str()), 0);
    EXPECT_GE(CkFileManager::getDirSize(dir), 123u);
    // A link's own size is the length of its target, which varies with the temporary folder's
    // name, so the test gives a range rather than a number.
    EXPECT_LT(CkFileManager::getDirSize(dir), 123u + 4096u);

    // A sparse file beyond 4 GiB is summed exactly.
    std::string big = dir + "/big";
    {
        std::ofstream out(big, std::ios::binary);
    }
    // Extends the file without writing its data. 5000000000 is above 2^32 = 4294967296; kept in 32
    // bits it would shrink to 705032704.
    ASSERT_EQ(::truncate(big.c_str(), 5000000000LL), 0);
    EXPECT_EQ(CkFileManager::getFileSize(big), 5000000000ULL);
}

TEST_F(CkFileManagerTest, ThumbnailUrlsAndNames) {
    CkFileManager m;
    struct Case {
        const char* url;
        int type;
        const char* sized;
    } cases[] = {
        {"http://h/t", 100, "http://h/t?s=sqX72"}, {"http://h/t", 101, "http://h/t?s=96X"},
        {"http://h/t", 102, "http://h/t?s=180X"},  {"http://h/t", 103, "http://h/t?s=240X"},
        {"http://h/t", 104, "http://h/t?s=320X"},  {"http://h/t", 105, "http://h/t?s=500X"},
        {"http://h/t", 106, "http://h/t?s=640X"},  {"http://h/t?id=1", 107, "http://h/t?id=1&s=1024X"},
    };
    // The suffix is joined with ? when the address has no query and with & when it has one, as in
    // the last row. A type refused by mistake would show up as "-" in the failure message.
    for (const auto& c : cases) EXPECT_EQ(m.getThumbUrl(c.url, c.type).value_or("-"), c.sized) << c.type;
    EXPECT_FALSE(m.getThumbUrl("http://h/t", 99));
    EXPECT_FALSE(m.getThumbUrl("http://h/t", 108));
    EXPECT_FALSE(m.getThumbUrl("", 100));

    EXPECT_EQ(m.getMd5ByUrl(""), "d41d8cd98f00b204e9800998ecf8427e");
    auto path = m.getThumbFilePath("http://h/t", 100);
    ASSERT_TRUE(path);
    // The name is the hash of the address with its size suffix, which is why two sizes of one
    // picture do not overwrite each other.
    EXPECT_EQ(*path, m.mRootDir + "Thumb/" + m.getMd5ByUrl("http://h/t?s=sqX72"));
    EXPECT_NE(*path, *m.getThumbFilePath("http://h/t", 101));  // each size its own file
    EXPECT_FALSE(m.isThumbFileExist("http://h/t", 100));
    writeBytes(*path, 5);
    EXPECT_TRUE(m.isThumbFileExist("http://h/t", 100));
}

TEST_F(CkFileManagerTest, UserPaths) {
    CkFileManager m;
    auto path = m.getUserFilePath("42", "/a/b.jpg");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, core::AppHome::documents() + "/Kalverno/Cache/Home/42/a/b.jpg");
    EXPECT_EQ(m.getUserDir("42").value_or(""), m.mRootDir + "Home/42");
    EXPECT_EQ(m.getUserFromLocalFilePath(*path).value_or(""), "42");
    EXPECT_EQ(m.getCloudFilePathFromLocalFilePath(*path).value_or(""), "/a/b.jpg");
    // Home/42 occurs in this path, but not below mRootDir, so no user is read from it.
    EXPECT_FALSE(m.getUserFromLocalFilePath("/elsewhere/Home/42/a"));
    EXPECT_FALSE(m.getCloudFilePathFromLocalFilePath(m.mRootDir + "Home/42"));
    EXPECT_FALSE(m.isUserFilePathExist("42", "/a/b.jpg"));
    writeBytes(*path, 1);
    EXPECT_TRUE(m.isUserFilePathExist("42", "/a/b.jpg"));
    EXPECT_EQ(m.getUserFilePath("42", "/").value_or(""), m.mRootDir + "Home/42/");
    EXPECT_EQ(m.getUserFilePath("42", "/手机相册/").value_or(""), m.mRootDir + "Home/42/手机相册/");
}

TEST_F(CkFileManagerTest, UserIdsAndCloudPathsThatWouldLeaveTheMirrorAreRefused) {
    CkFileManager m;
    // The explicit length keeps the zero byte; without it the string would end at "a", a plain
    // name with nothing to refuse.
    for (const std::string& id : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)}) {
        EXPECT_FALSE(m.getUserDir(id)) << id;
        EXPECT_FALSE(m.getUserFilePath(id, "/a")) << id;
        EXPECT_TRUE(m.getAllLocalPathListWithUserID(id).empty()) << id;
    }
    // Dot components are refused wherever they lead: /a/./b and /a/.. would stay inside the user's
    // folder and are still turned down. A single closing slash is fine, as the test above shows.
    for (const std::string& path : std::vector<std::string>{"", "a/b", "/../x", "/a/../../x", "/a/./b", "//a", "/a//b",
                                                           "/..", std::string("/a\0b", 4), "/a/.."}) {
        EXPECT_FALSE(m.getUserFilePath("42", path)) << path;
        EXPECT_FALSE(m.isUserFilePathExist("42", path)) << path;
    }
}

TEST_F(CkFileManagerTest, FixedCloudFolders) {
    // The first two end in a slash and the last two do not, so code that appends a file name has
    // to allow for both.
    EXPECT_EQ(CkFileManager::getImageCloudPath(), "/手机相册/");
    EXPECT_EQ(CkFileManager::getVideoCloudPath(), "/电影/");
    EXPECT_EQ(CkFileManager::getRecordCloudPath(), "/录音");
    EXPECT_EQ(CkFileManager::getAudioCloudPath(), "/音乐");
}

TEST_F(CkFileManagerTest, SupportedImageFormats) {
    for (const char* yes : {"a.png", "a.JPG", "a.bmp", "a.jpeg", "a.tif", "/x/a.TIFF"})
        EXPECT_TRUE(CkFileManager::isSupportedImageFormats(yes)) << yes;
    for (const char* no : {"a.gif", "a.mov", "a", "", "png"})
        EXPECT_FALSE(CkFileManager::isSupportedImageFormats(no)) << no;
}

TEST_F(CkFileManagerTest, LocalPathListsKeepNonEmptyFilesAndAppendPerScan) {
    CkFileManager m;
    std::string dir = *m.getUserDir("7");
    writeBytes(dir + "/手机相册/p.jpg", 4);
    writeBytes(dir + "/电影/v.MP4", 4);
    writeBytes(dir + "/docs/n.txt", 4);
    // Has a picture's extension but no bytes, so it must be missing from the lists.
    writeBytes(dir + "/docs/empty.png", 0);
    writeBytes(dir + "/a.gif", 4);

    auto all = CkFileManager().getAllLocalPathListWithUserID("7");
    // Folder scans promise no order, so both sides are sorted before comparing.
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected = {dir + "/a.gif", dir + "/docs/n.txt", dir + "/手机相册/p.jpg",
                                         dir + "/电影/v.MP4"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);

    EXPECT_EQ(CkFileManager().getImageLocalPathListWithUserID("7"), std::vector<std::string>{dir + "/手机相册/p.jpg"});
    EXPECT_EQ(CkFileManager().getVideoLocalPathListWithUserID("7"), std::vector<std::string>{dir + "/电影/v.MP4"});
    auto other = CkFileManager().getOtherLocalPathListWithUserID("7");
    std::sort(other.begin(), other.end());
    EXPECT_EQ(other, (std::vector<std::string>{dir + "/a.gif", dir + "/docs/n.txt"}));

    // A second scan on one manager appends again.
    EXPECT_EQ(m.getAllLocalPathListWithUserID("7").size(), 4u);
    // 4 from the first scan plus the same 4 again, with duplicates kept.
    EXPECT_EQ(m.getAllLocalPathListWithUserID("7").size(), 8u);
    EXPECT_TRUE(CkFileManager().getAllLocalPathListWithUserID("nobody").empty());
}

TEST_F(CkFileManagerTest, ClearingTheCacheKeepsTheLanArea) {
    CkFileManager m;
    EXPECT_TRUE(m.clearCache());  // nothing there yet
    EXPECT_EQ(m.getCacheSize(), 0u);
    writeBytes(*m.getThumbFilePath("http://h/t", 100), 10);
    writeBytes(*m.getUserFilePath("42", "/a/b.jpg"), 5);
    std::string received = m.mRootDir + "Spider/Home/image/r.jpg";
    writeBytes(received, 7);
    // 10 for the thumbnail and 5 for the user's file; the 7 bytes under Spider are not counted,
    // and clearCache leaves them too.
    EXPECT_EQ(m.getCacheSize(), 15u);
    EXPECT_TRUE(m.clearCache());
    EXPECT_EQ(m.getCacheSize(), 0u);
    EXPECT_FALSE(m.isThumbFileExist("http://h/t", 100));
    EXPECT_FALSE(m.isUserFilePathExist("42", "/a/b.jpg"));
    EXPECT_TRUE(CkFileManager::isFileExist(received));
}

}  // namespace
