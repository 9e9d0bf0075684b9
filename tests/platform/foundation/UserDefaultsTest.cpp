/*
 * Checks the text store behind UserDefaults: what it holds in memory, what synchronize writes to
 * its JSON file and what is read back. The tests share one instance, so the fixture resets it
 * around each test and gives it a temporary home directory. Within a test, resetForTesting acts
 * like a restart of the program: the values in memory are dropped and the next read loads the file
 * again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "TempHome.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

using core::UserDefaults;

// The members are built before the constructor body and destroyed after the destructor body, so
// both resets run while the temporary home exists. The reference stays usable across a reset.
class UserDefaultsTest : public ::testing::Test {
protected:
    UserDefaultsTest() { UserDefaults::resetForTesting(); }
    ~UserDefaultsTest() override { UserDefaults::resetForTesting(); }
    kvtest::TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
};

TEST_F(UserDefaultsTest, MissingDiffersFromEmpty) {
    EXPECT_EQ(std::nullopt, defaults.stringForKey("userDevNickName"));
    defaults.setString("userDevNickName", "");
    EXPECT_EQ(std::optional<std::string>(""), defaults.stringForKey("userDevNickName"));
    defaults.removeObjectForKey("userDevNickName");
    EXPECT_EQ(std::nullopt, defaults.stringForKey("userDevNickName"));
}

TEST_F(UserDefaultsTest, SynchronizeWritesAPrivateJsonFileThatIsReadBack) {
    defaults.setString("networkType", "WIFI");
    defaults.setString("userDevNickName", "客厅的电脑");
    defaults.setString("empty", "");
    ASSERT_TRUE(defaults.synchronize());

    std::string path = UserDefaults::filePath();
    EXPECT_EQ(home.path() + "/Library/Preferences/UserDefaults.json", path);
    struct stat st{};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // The mask keeps the permission bits: read and write for the owner, nothing for group and
    // others.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    core::Value doc = core::Value::parse(*core::files::readText(path));
    EXPECT_EQ("WIFI", doc["networkType"]);
    EXPECT_EQ("", doc["empty"]);

    // Without this the values would come from memory and the check would say nothing about the
    // file.
    UserDefaults::resetForTesting();
    EXPECT_EQ(std::optional<std::string>("客厅的电脑"), defaults.stringForKey("userDevNickName"));
    EXPECT_EQ(std::optional<std::string>(""), defaults.stringForKey("empty"));
    // No temporary file is left beside it.
    EXPECT_EQ(std::vector<std::string>{"UserDefaults.json"},
              core::files::listDirectory(home.path() + "/Library/Preferences"));
}

TEST_F(UserDefaultsTest, NothingReachesTheDiskBeforeSynchronize) {
    defaults.setString("CloudAlbumAutoSync", "OPEN");
    EXPECT_FALSE(core::files::exists(UserDefaults::filePath()));
    UserDefaults::resetForTesting();
    // The value was never saved, so dropping the memory loses it.
    EXPECT_EQ(std::nullopt, defaults.stringForKey("CloudAlbumAutoSync"));
}

TEST_F(UserDefaultsTest, UnreadableFileStartsEmptyAndIsReplacedOnSynchronize) {
    // The store loads on the first read after a reset, so the broken file has to be in place
    // before that read.
    ASSERT_TRUE(core::files::writeAtomically(UserDefaults::filePath(), std::string_view("{not json")));
    EXPECT_EQ(std::nullopt, defaults.stringForKey("a"));
    defaults.setString("a", "1");
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults::resetForTesting();
    EXPECT_EQ(std::optional<std::string>("1"), defaults.stringForKey("a"));
}

TEST_F(UserDefaultsTest, ValuesThatAreNotTextsAreIgnoredOnRead) {
    ASSERT_TRUE(core::files::writeAtomically(UserDefaults::filePath(),
                                             std::string_view(R"({"n": 5, "s": "x", "o": {}})")));
    EXPECT_EQ(std::nullopt, defaults.stringForKey("n"));
    EXPECT_EQ(std::optional<std::string>("x"), defaults.stringForKey("s"));
}

TEST_F(UserDefaultsTest, SwitchesAreTexts) {
    // Texts other than the three true ones count as false, including the empty text and "OPEN".
    struct Case { const char* stored; bool value; } cases[] = {
        {"1", true}, {"YES", true}, {"true", true}, {"0", false}, {"NO", false}, {"", false}, {"OPEN", false},
    };
    for (const auto& c : cases) {
        defaults.setString("k", c.stored);
        EXPECT_EQ(c.value, defaults.boolForKey("k")) << c.stored;
    }
    EXPECT_FALSE(defaults.boolForKey("missing"));
    defaults.setBool("k", true);
    EXPECT_EQ(std::optional<std::string>("1"), defaults.stringForKey("k"));
    defaults.setBool("k", false);
    EXPECT_EQ(std::optional<std::string>("0"), defaults.stringForKey("k"));
}

TEST_F(UserDefaultsTest, FollowsTheAppHome) {
    defaults.setString("where", "first");
    ASSERT_TRUE(defaults.synchronize());
    {
        // The second home has no saved file, so the value from the first must not show through,
        // although it was in memory a moment ago.
        kvtest::TempHome other;
        EXPECT_EQ(std::nullopt, defaults.stringForKey("where"));
    }
    // Makes the fixture's directory the app home again for the rest of the test's teardown.
    core::AppHome::setPath(home.path());
}

TEST_F(UserDefaultsTest, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it. Keys such as "t3_150"
        // belong to one thread, so each can read back its own value while the others write.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
                defaults.setString(key, std::to_string(i));
                EXPECT_EQ(std::optional<std::string>(std::to_string(i)), defaults.stringForKey(key));
                // True for i = 0, 50, 100 and 150, so up to 32 saves overlap with the writes of
                // other threads.
                if (i % 50 == 0) {
                    EXPECT_TRUE(defaults.synchronize());
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    // Keys written after a thread's last save at 150 may not be in the file yet, so one more save
    // is needed before the reset. All 1600 must then come back from disk.
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults::resetForTesting();
    EXPECT_EQ(8u * 200u, defaults.dictionaryRepresentation().size());
}
