// The caches as the settings measure and clear them (the cloud mirror goes, received files and
// the databases stay), and the sound player over the media layer.
#include <gtest/gtest.h>

#include <thread>

#include "AppFixture.h"
#include "app/base/YdPlaySound.h"
#include "app/model/KvFileManager.h"
#include "lan/db/FileInfoTable.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/SystemSound.h"

namespace {

// Keeps every status, so a second completion would show as a longer list. The waiting predicate
// tests statuses and runs on the main loop, as the callback is expected to, so onMain is already
// set when the wait ends.
struct Cleaner : KvCleanerListener {
    std::vector<int> statuses;
    bool onMain = false;
    void onCompletedWithStatus(int status) override {
        statuses.push_back(status);
        onMain = core::RunLoop::main().isCurrent();
    }
};

struct Sizer : KvCacheSizeListener {
    // Atomic because the size may be reported from another thread while the main loop polls it.
    // The start value of -1 means no answer yet, so a true size of 0 would still end the wait.
    std::atomic<int64_t> size{-1};
    void onGetCacheSize(uint64_t s) override { size = static_cast<int64_t>(s); }
};

using Caches = kvtest::AppFixture;

TEST_F(Caches, ClearingTakesTheMirrorAndLeavesReceivedFilesAndDatabases) {
    const std::string cache = core::AppHome::documents() + "/Kalverno/Cache/";
    // The parent folder is made first, because the paths lie several levels below a cache that may
    // still be empty.
    auto put = [](const std::string& path, size_t n) {
        core::files::createDirectory(core::files::deletingLastPathComponent(path));
        std::string body(n, 'x');
        ASSERT_TRUE(core::files::writeFile(path, body.data(), body.size()));
    };
    // The two mirror files add up to 1000 + 24 = 1024 bytes. The received file's 500 would make it
    // 1524, so the sum shows whether the LAN area was counted.
    put(cache + "Home/1001/photos/a.jpg", 1000);
    put(cache + "Thumb/0123abcd", 24);
    put(cache + "Spider/Home/image/received.jpg", 500);
    SMPDbUtil::defaultSMPDb().createDatabase();
    LwFileInfo row;
    row.mName = "received.jpg";
    row.mTaskId = "t";
    row.mLocalPath = cache + "Spider/Home/image/received.jpg";
    ASSERT_EQ(FileInfoTable::insertItem(row), 0);

    auto sizer = std::make_shared<Sizer>();
    KvFileManager::getCacheSizeWithListener(sizer);
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return sizer->size >= 0; }, core::seconds(10)));
    EXPECT_EQ(sizer->size, 1024);  // the mirror; the LAN area is not the cache

    // Registered before the clearing and read right after the call, before the loop runs again, so
    // the notification has to be posted inside clearCacheWithListener and does not mean that the
    // files are gone.
    int announced = 0;
    core::NotificationCenter::defaultCenter().addObserver(kCleanCacheFinishedNotification,
                                                          [&](const core::Notification&) { ++announced; });
    auto cleaner = std::make_shared<Cleaner>();
    KvFileManager::clearCacheWithListener(cleaner);
    EXPECT_EQ(announced, 1);  // when the clearing is asked for
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return !cleaner->statuses.empty(); }, core::seconds(10)));
    EXPECT_EQ(cleaner->statuses, std::vector<int>{0});
    EXPECT_TRUE(cleaner->onMain);
    EXPECT_FALSE(core::files::exists(cache + "Home/1001/photos/a.jpg"));
    EXPECT_FALSE(core::files::exists(cache + "Thumb/0123abcd"));
    EXPECT_TRUE(core::files::exists(cache + "Spider/Home/image/received.jpg"));
    auto rows = FileInfoTable::selectItem({});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u);  // the database is open again and kept its rows

    EXPECT_EQ(KvFileManager::getCloudAlbumRemotePath(), "/手机相册/");
    EXPECT_EQ(KvFileManager::getCloudAlbumBackupPath(), cache + "Spider/Alumb/");
    // 1535 / 1024 is 1.499, so rounding would give 1.5K; the expected text shows that the second
    // decimal is cut off.
    EXPECT_EQ(KvFileManager::formattedFileSize(1535), "1.4K");
}

TEST_F(Caches, SoundsPlayThroughTheMediaLayer) {
    // The history is shared by the whole process, so plays from earlier tests would upset the
    // count below.
    media::SystemSound::resetForTesting();
    auto tock = YdPlaySound::initForPlayingSystemSoundEffectWith("Tock", "aiff");
    EXPECT_NE(tock->soundID, 0u);
    tock->play();
    tock->play();
    // A sound that cannot be found still gives an object, with id 0, and playing it leaves no
    // trace: two plays of Tock and one vibration make the three entries, with the vibration at
    // index 2.
    auto missing = YdPlaySound::initForPlayingSoundEffectWith("no_such_sound.caf");
    EXPECT_EQ(missing->soundID, 0u);
    missing->play();  // silent
    auto buzz = YdPlaySound::initForPlayingVibrate();
    EXPECT_EQ(buzz->soundID, 4095u);
    buzz->play();
    auto history = media::SystemSound::history();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].name, "Tock.aiff");
    EXPECT_TRUE(history[2].vibration);
}

}  // namespace
