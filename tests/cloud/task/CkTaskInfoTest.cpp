// Progress accounting of the transfer record and the managers' configuration and lookups.
#include <gtest/gtest.h>

#include "cloud/protocol/task/CkTaskManager.h"

using namespace cloud;

namespace {

// A task that stays where the test puts it.
class StillTask : public CkTask {
public:
    using CkTask::CkTask;
    // The status change is what a manager reacts to, so a test can end a task at a moment of its
    // choosing without any transfer.
    void finishWith(uint32_t status) { setRunnerStatus(status); }
};

// Fills in only the user and the path, the two values the lookups compare.
std::shared_ptr<StillTask> task(const std::string& user, const std::string& path) {
    auto info = std::make_shared<CkTaskInfo>();
    info->mUserId = user;
    info->mCloudPath = path;
    return std::make_shared<StillTask>(info);
}

class Managers : public ::testing::Test {
protected:
    // The managers are shared by the whole process. Resetting them after each test empties their
    // queues and lets ids begin at 1 again, which the tests rely on.
    ~Managers() override { CkTaskManager::resetForTesting(); }
};

}  // namespace

// While the file size is unknown both setters do nothing. Even setTaskInfo, which brings a total
// of 100 with it, leaves size, speed and progress at 0.
TEST(CkTaskInfo, ProgressIgnoredUntilSizeKnown) {
    CkTaskInfo info;
    EXPECT_EQ(info.mStatus.load(), uint32_t{kCkRunnerWaiting});
    info.setCurOperatedSize(500);
    info.setTaskInfo(10, 10, 100);
    EXPECT_EQ(info.mAllCompletedSize.load(), 0u);
    EXPECT_EQ(info.mSpeed.load(), 0);
    EXPECT_EQ(info.mProgress.load(), 0);
}

TEST(CkTaskInfo, DownloadPiecesAccumulateAndMayPassHundred) {
    struct Step {
        // Progress is the running total times 100 over the size, rounded down: 666 of 1000 gives
        // 66. It is not capped, so 1500 of 1000 gives 150. The speed is simply the last piece.
        uint64_t piece;
        int32_t progress;
        uint64_t all;
    } steps[] = {{333, 33, 333}, {333, 66, 666}, {334, 100, 1000}, {500, 150, 1500}};
    CkTaskInfo info;
    info.setFileSize(1000);
    for (const auto& s : steps) {
        info.setCurOperatedSize(s.piece);
        EXPECT_EQ(info.mProgress.load(), s.progress);
        EXPECT_EQ(info.mAllCompletedSize.load(), s.all);
        EXPECT_EQ(info.mSpeed.load(), static_cast<int32_t>(s.piece));
        EXPECT_EQ(info.mCurOperatedSize.load(), s.piece);
    }
}

TEST(CkTaskInfo, UploadReportsReplaceTotals) {
    CkTaskInfo info;
    // Any known size opens the way for setTaskInfo, which then replaces this 1 with its own total.
    // The byte counts exceed 32 bits, so the percentage has to be worked out in 64 bits:
    // 6000000000 of 12000000000 is 50.
    info.setFileSize(1);
    info.setTaskInfo(4096, 6000000000ull, 12000000000ull);
    EXPECT_EQ(info.mProgress.load(), 50);
    EXPECT_EQ(info.mFileSize.load(), 12000000000ull);
    EXPECT_EQ(info.mSpeed.load(), 4096);
    info.setTaskInfo(1, 12000000000ull, 12000000000ull);
    EXPECT_EQ(info.mProgress.load(), 100);
    info.setErrCode(2004);
    EXPECT_EQ(info.mErrCode.load(), 2004);
}

TEST_F(Managers, DownloadsLeaveOnEveryEndUploadsStayUnlessStopped) {
    auto down = task("u", "/a");
    uint32_t downId = CkTaskManager::downloadManager()->startTask(down);
    EXPECT_EQ(downId, 1u);
    ASSERT_TRUE(CkTaskManager::getDownloadTaskInfo(downId));
    // The download manager lets go of a task on success too, so a listener has to read the record
    // before or during its callback.
    down->finishWith(kCkRunnerSucceeded);
    EXPECT_FALSE(CkTaskManager::getDownloadTaskInfo(downId));

    auto ok = task("u", "/ok");
    auto bad = task("u", "/bad");
    auto stopped = task("u", "/stopped");
    uint32_t okId = CkTaskManager::uploadManager()->startTask(ok);
    uint32_t badId = CkTaskManager::uploadManager()->startTask(bad);
    uint32_t stoppedId = CkTaskManager::uploadManager()->startTask(stopped);
    EXPECT_EQ(okId, 1u);  // ids are per manager
    ok->finishWith(kCkRunnerSucceeded);
    bad->finishWith(kCkRunnerFailed);
    // Succeeded and failed uploads stay listed with their final status, and stopping is the one
    // end here that removes the record.
    CkTaskManager::stopUploadTask(stoppedId);
    ASSERT_TRUE(CkTaskManager::getUploadTaskInfo(okId));
    EXPECT_EQ(CkTaskManager::getUploadTaskInfo(okId)->mStatus.load(), uint32_t{kCkRunnerSucceeded});
    EXPECT_EQ(CkTaskManager::getUploadTaskInfo(badId)->mStatus.load(), uint32_t{kCkRunnerFailed});
    EXPECT_FALSE(CkTaskManager::getUploadTaskInfo(stoppedId));

    auto finished = CkTaskManager::getUploadTaskInfoListForState(kCkRunnerSucceeded | kCkRunnerFailed);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->size(), 2u);
    EXPECT_FALSE(CkTaskManager::getUploadTaskInfoListForState(kCkRunnerPaused));
    CkTaskManager::stopDownloadTask(999);  // nothing happens
}

// Two tasks may share user and path, and the one queued first is answered. The comparison is
// case-sensitive ("U" is not "u"), and uploads are not visible to the download lookup.
TEST_F(Managers, LookupByUserAndPathFindsTheFirstQueued) {
    auto first = task("u", "/same");
    auto second = task("u", "/same");
    CkTaskManager::uploadManager()->startTask(first);
    CkTaskManager::uploadManager()->startTask(second);
    EXPECT_EQ(CkTaskManager::getUploadTaskInfoByUser("u", "/same"), first->getTaskInfo());
    EXPECT_FALSE(CkTaskManager::getUploadTaskInfoByUser("U", "/same"));
    EXPECT_FALSE(CkTaskManager::getDownloadTaskInfoByUser("u", "/same"));
}
