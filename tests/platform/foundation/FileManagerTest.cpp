/*
 * Checks path splitting, file operations, the home folders and the layered settings lookup.
 * TempHome gives each test that touches the disk its own home, and Settings looks for
 * settings.json there. Settings is a single shared instance, so the tests change the file, the
 * environment or the home path beneath it and look at what the next lookup returns.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "TempHome.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"

using namespace core;

// The table holds the edge cases: only the last extension counts, a trailing slash is ignored, a
// leading dot starts a name and not an extension, and the parent of a top-level item is "/".
TEST(FileManager, PathComponents) {
    struct Case { const char* path; const char* last; const char* ext; const char* parent; };
    const Case cases[] = {
        {"a/b/c.txt", "c.txt", "txt", "a/b"},
        {"/x/y.tar.gz", "y.tar.gz", "gz", "/x"},
        {"/x/dir/", "dir", "", "/x"},
        {".hidden", ".hidden", "", ""},
        {"/top", "top", "", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(files::pathExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(files::deletingLastPathComponent(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(files::deletingPathExtension("a/b.jpg"), "a/b");
    EXPECT_EQ(files::appendingPathComponent("a/", "/b"), "a/b");
}

TEST(FileManager, CreateMoveRemoveWithPrivateModes) {
    kvtest::TempHome home;
    std::string dir = home.path() + "/x/y/z";
    ASSERT_TRUE(files::createDirectory(dir));
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string a = dir + "/a", b = dir + "/b";
    ASSERT_TRUE(files::writeAtomically(a, std::string_view("hello")));
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(files::fileSize(a), 5);
    ASSERT_TRUE(files::createEmptyFile(b));
    EXPECT_FALSE(files::moveItem(a, b)) << "move must not replace an existing file";
    // The refused move must have left a in place, since the same move has to succeed once b is
    // gone.
    files::removeItem(b);
    EXPECT_TRUE(files::moveItem(a, b));
    EXPECT_EQ(*files::readText(b), "hello");
    // Paths are relative to the listed folder, and a folder comes before its contents.
    EXPECT_EQ(files::listDeep(home.path() + "/x"), (std::vector<std::string>{"y", "y/z", "y/z/b"}));
    EXPECT_TRUE(files::removeItem(home.path() + "/x"));
    EXPECT_EQ(files::fileSize(b), -1);
}

TEST(AppHome, FoldersLiveUnderTheHome) {
    kvtest::TempHome home;
    EXPECT_EQ(AppHome::documents(), home.path() + "/Documents");
    EXPECT_TRUE(files::isDirectory(AppHome::preferences()));
    EXPECT_TRUE(files::isDirectory(AppHome::tmp()));
}

// Each source is added while the weaker ones stay in place, so every step shows that the new one
// wins and not merely that it is found.
TEST(Settings, OverrideThenEnvironmentThenFileThenDefault) {
    kvtest::TempHome home;
    auto& s = Settings::instance();
    EXPECT_EQ(s.get("cloud.host", "127.0.0.1"), "127.0.0.1");
    // The dotted key is one flat name in the JSON, not a nested object.
    files::writeAtomically(home.path() + "/settings.json", std::string_view(R"({"cloud.host":"file-host","port":7})"));
    EXPECT_EQ(s.get("cloud.host", "d"), "file-host");
    EXPECT_EQ(s.getInt("port", 0), 7);
    // The variable name is the key in capitals with the dot turned into an underscore, after a
    // fixed prefix.
    setenv("KALVERNO_CLOUD_HOST", "env-host", 1);
    EXPECT_EQ(s.get("cloud.host", "d"), "env-host");
    s.set("cloud.host", "set-host");
    EXPECT_EQ(s.get("cloud.host", "d"), "set-host");
    // The environment belongs to the whole process, so the variable would otherwise reach later
    // tests.
    unsetenv("KALVERNO_CLOUD_HOST");
}

// The file is read once and kept while it stays the same; a change of any kind is seen at the
// next lookup, even one that keeps the file's inode and size within the clock's grain.
TEST(Settings, AChangedFileIsReadAgain) {
    kvtest::TempHome home;
    auto& s = Settings::instance();
    const std::string path = home.path() + "/settings.json";
    files::writeAtomically(path, std::string_view(R"({"lan.x":"1"})"));
    EXPECT_EQ(s.get("lan.x", "d"), "1");
    EXPECT_EQ(s.get("lan.x", "d"), "1");
    {
        // The inner scope closes the stream, so the new text is in the file before the next
        // lookup.
        std::ofstream out(path, std::ios::trunc);  // in place: same inode, same size
        out << R"({"lan.x":"2"})";
    }
    EXPECT_EQ(s.get("lan.x", "d"), "2");
    files::writeAtomically(path, std::string_view(R"({"lan.x":"three"})"));
    EXPECT_EQ(s.get("lan.x", "d"), "three");
    files::removeItem(path);
    EXPECT_EQ(s.get("lan.x", "d"), "d");
}

// A look-up reads the home as it is: one that finds no home folder finds the default, and
// leaves no folder behind (it is made by whatever stores something there).
TEST(Settings, ALookUpMakesNoHomeFolder) {
    kvtest::TempHome home;
    const std::string missing = home.path() + "/not yet";
    AppHome::setPath(missing);
    EXPECT_EQ(Settings::instance().get("lan.x", "d"), "d");
    EXPECT_FALSE(files::exists(missing));
    EXPECT_EQ(AppHome::pathForReading(), missing);
    // Points back to the temporary home before that object is destroyed.
    AppHome::setPath(home.path());
}
