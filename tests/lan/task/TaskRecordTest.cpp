#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/task/LwTaskInfo.h"
#include "lan/task/LwToken.h"
#include "platform/foundation/Clock.h"
#include "TempHome.h"

namespace {

TEST(LwToken, FreshTransactionIdHasPeerSecondsAndANumberBelowAThousand) {
    const std::regex form("a1b2c3d4e5f6_([0-9]{10})_(0|[1-9][0-9]{0,2})");
    for (int i = 0; i < 50; ++i) {
        LwToken t = LwToken::initWithPeerId("a1b2c3d4e5f6");
        EXPECT_TRUE(std::regex_match(t.getInnerToken(), form)) << t.getInnerToken();
        EXPECT_EQ(t.getPeerId(), "a1b2c3d4e5f6");
    }
}

TEST(LwToken, IdsDrawnWithinOneSecondNeverRepeatForOnePeer) {
    // The clock stands still: all thousand numbers of the second are given out once each,
    // in any order, and another peer draws from its own thousand.
    auto clock = core::ManualClock::install();
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.insert(LwToken::freshTransactionId("0a0b0c0d0e0f"));
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_EQ(ids.count(LwToken::freshTransactionId("0f0e0d0c0b0a")), 0u);
    // A new second starts afresh.
    clock->advanceSeconds(1);
    const std::string next = LwToken::freshTransactionId("0a0b0c0d0e0f");
    EXPECT_EQ(ids.count(next), 0u);
    core::Clock::reset();
}

TEST(LwToken, StoredTokenEqualsTheLiveOneByTransactionId) {
    LwToken live = LwToken::initWithPeerId("p");
    LwToken stored = LwToken::initWithPeerIdAndTransactionId("other", live.getInnerToken());
    EXPECT_EQ(live, stored);
    EXPECT_EQ(std::hash<LwToken>{}(live), std::hash<LwToken>{}(stored));
    EXPECT_NE(live, LwToken("p", live.getInnerToken() + "x"));
    EXPECT_TRUE(LwToken().isNull());
}

class TaskRecords : public ::testing::Test {
protected:
    void SetUp() override {
        SMPDbUtil::releaseDefault();
        SMPDbUtil::defaultSMPDb().createDatabase();
    }
    void TearDown() override { SMPDbUtil::releaseDefault(); }

    LwTaskInfoPtr task(int n, int32_t type = LwTaskType::kReceive) {
        auto t = std::make_shared<LwTaskInfo>();
        t->mType = type;
        t->mToken = LwToken("p", "p_1_1");
        for (int i = 0; i < n; ++i) {
            auto f = std::make_shared<LwFileInfo>();
            f->mTaskId = "p_1_1";
            f->mName = "f" + std::to_string(i) + ".bin";
            f->mUrl = "/" + f->mName;
            f->mLocalPath = "/x/" + f->mName;
            f->mType = type;
            t->addFileInfo(f);
            FileInfoTable::insertItem(*f);
        }
        return t;
    }
    kvtest::TempHome mHome;
};

TEST_F(TaskRecords, CloneCopiesFilesKeepsProxyKeysAndSharesNothingMutable) {
    auto t = task(2);
    auto c = t->clone();
    ASSERT_EQ(c->mFileInfoList.size(), 2u);
    EXPECT_EQ(c->mToken, t->mToken);
    EXPECT_EQ(c->mFileInfoList[0]->getProxy(), t->mFileInfoList[0]->getProxy());
    EXPECT_NE(c->mFileInfoList[0].get(), t->mFileInfoList[0].get());
    c->mFileInfoList[0]->mStatus = LwFileStatus::kDone;
    EXPECT_EQ(t->mFileInfoList[0]->mStatus, LwFileStatus::kNew);
    EXPECT_NE(t->mFileInfoList[0]->getProxy(), t->mFileInfoList[1]->getProxy());
}

TEST_F(TaskRecords, FileStatusThroughACopyReachesTheOwnRecordAndItsRow) {
    auto t = task(2);
    auto copy = t->mFileInfoList[1]->clone();
    EXPECT_TRUE(t->updateFileStatus(LwFileStatus::kRunning, 0, *copy));
    EXPECT_EQ(t->mFileInfoList[1]->mStatus, LwFileStatus::kRunning);
    EXPECT_EQ(t->mFileInfoList[0]->mStatus, LwFileStatus::kNew);
    auto rows = FileInfoTable::selectItemWhereTaskId("p_1_1");
    ASSERT_TRUE(rows);
    for (const auto& r : *rows) {
        EXPECT_EQ(r->mStatus, r->mName == "f1.bin" ? LwFileStatus::kRunning : LwFileStatus::kNew) << r->mName;
    }
}

TEST_F(TaskRecords, EndedFilesNeverChangeAgain) {
    auto t = task(2);
    auto& done = t->mFileInfoList[0];
    EXPECT_TRUE(t->updateFileStatus(LwFileStatus::kDone, 0, *done));
    // A late failure, a background mark or a second completion cannot flip it.
    EXPECT_FALSE(t->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *done));
    t->updateTaskStatus(LwFileStatus::kFailed, LwErrCode::kTimedOut);
    EXPECT_EQ(done->mStatus, LwFileStatus::kDone);
    EXPECT_EQ(done->mErrCode, 0);
    EXPECT_EQ(t->mFileInfoList[1]->mStatus, LwFileStatus::kFailed);
    EXPECT_EQ(t->mFileInfoList[1]->mErrCode, LwErrCode::kTimedOut);
    EXPECT_TRUE(t->isFinishTask());
}

TEST_F(TaskRecords, FinishedMeansEveryFileEnded) {
    EXPECT_TRUE(task(0)->isFinishTask());
    auto t = task(2);
    EXPECT_FALSE(t->isFinishTask());
    t->updateFileStatus(LwFileStatus::kDone, 0, *t->mFileInfoList[0]);
    EXPECT_FALSE(t->isFinishTask());
    t->updateFileStatus(LwFileStatus::kFailed, 4, *t->mFileInfoList[1]);
    EXPECT_TRUE(t->isFinishTask());
    EXPECT_EQ(t->getFileByName("/f1.bin"), t->mFileInfoList[1]);
    EXPECT_EQ(t->getFileByName("/none"), nullptr);
    EXPECT_TRUE(t->isLastFile(*t->mFileInfoList[1]->clone()));
    EXPECT_FALSE(task(0)->isLastFile(*t->mFileInfoList[1]));
}

// The lookups that spare a walk over the whole offer per file find what a walk would find, also
// after records wait again, are removed, or are added.
TEST_F(TaskRecords, WaitingRecordsAreFoundInListOrderAfterTheyWaitAgain) {
    auto t = task(4);
    for (const auto& f : t->mFileInfoList) f->mStatus = LwFileStatus::kWaiting;
    auto& l = t->mFileInfoList;
    EXPECT_EQ(t->firstWaitingFile(), l[0]);
    l[0]->mStatus = LwFileStatus::kRunning;
    l[1]->mStatus = LwFileStatus::kRunning;
    EXPECT_EQ(t->firstWaitingFile(), l[2]);
    // The whole task waits again (as when the peer accepts once more): the running ones are first.
    t->updateTaskStatus(LwFileStatus::kWaiting, 0);
    EXPECT_EQ(t->firstWaitingFile(), l[0]);
    for (const auto& f : l) t->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *f);
    EXPECT_EQ(t->firstWaitingFile(), nullptr);
    // A retried record waits again by hand; the one who sets it says so.
    l[1]->mStatus = LwFileStatus::kWaiting;
    t->rewindLookups();
    EXPECT_EQ(t->firstWaitingFile(), l[1]);
    // A record added at the end is found.
    l[1]->mStatus = LwFileStatus::kDone;
    EXPECT_EQ(t->firstWaitingFile(), nullptr);
    auto extra = std::make_shared<LwFileInfo>();
    extra->mStatus = LwFileStatus::kWaiting;
    t->addFileInfo(extra);
    EXPECT_EQ(t->firstWaitingFile(), extra);
}

TEST_F(TaskRecords, ABodysRecordIsTheLastWaitingOneOfItsName) {
    auto t = task(3);
    auto& l = t->mFileInfoList;
    l[2]->mUrl = l[0]->mUrl;  // two files of one name
    for (const auto& f : l) f->mStatus = LwFileStatus::kWaiting;
    EXPECT_EQ(t->lastWaitingFileWithUrl("/f0.bin"), l[2]);
    l[2]->mStatus = LwFileStatus::kRunning;
    EXPECT_EQ(t->lastWaitingFileWithUrl("/f0.bin"), l[0]);
    EXPECT_EQ(t->lastWaitingFileWithUrl("/f1.bin"), l[1]);
    EXPECT_EQ(t->lastWaitingFileWithUrl("/none"), nullptr);
    // A record renamed after the index was made, one added, and the index dropped.
    l[1]->mUrl = "/renamed";
    EXPECT_EQ(t->lastWaitingFileWithUrl("/renamed"), l[1]);
    auto extra = std::make_shared<LwFileInfo>();
    extra->mUrl = "/f0.bin";
    extra->mStatus = LwFileStatus::kWaiting;
    t->addFileInfo(extra);
    EXPECT_EQ(t->lastWaitingFileWithUrl("/f0.bin"), extra);
    t->dropLookups();
    extra->mStatus = LwFileStatus::kDone;
    EXPECT_EQ(t->lastWaitingFileWithUrl("/f0.bin"), l[0]);
}

// Ended tasks stay as history and every later body is offered to them too: one that has nothing
// waiting answers without making its index again (which it would then keep) or walking its records.
TEST_F(TaskRecords, AnEndedTaskAnswersABodysLookupWithoutIndexingItsRecords) {
    auto t = task(50);
    auto& l = t->mFileInfoList;
    for (const auto& f : l) f->mStatus = LwFileStatus::kWaiting;
    EXPECT_EQ(t->lastWaitingFileWithUrl("/f7.bin"), l[7]);
    EXPECT_EQ(t->indexedRecordCount(), 50u);
    for (const auto& f : l) t->updateFileStatus(LwFileStatus::kDone, 0, *f);
    t->dropLookups();  // as at the task's end
    EXPECT_EQ(t->indexedRecordCount(), 0u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(t->lastWaitingFileWithUrl("/f" + std::to_string(i) + ".bin"), nullptr);
    EXPECT_EQ(t->indexedRecordCount(), 0u);
    // A retried record waits again and is found, by the index made anew.
    l[3]->mStatus = LwFileStatus::kFailed;
    EXPECT_TRUE(t->isFinishTask());
    l[3]->mStatus = LwFileStatus::kWaiting;
    t->rewindLookups();
    EXPECT_FALSE(t->isFinishTask());
    EXPECT_EQ(t->lastWaitingFileWithUrl("/f3.bin"), l[3]);
    t->updateFileStatus(LwFileStatus::kDone, 0, *l[3]);
    EXPECT_TRUE(t->isFinishTask());
    // A record added to a finished task is not ended.
    auto extra = std::make_shared<LwFileInfo>();
    extra->mStatus = LwFileStatus::kWaiting;
    t->addFileInfo(extra);
    EXPECT_FALSE(t->isFinishTask());
}

TEST(LwFileInfo, SpeedIsSampledOnlyAfterHalfASecondOfAWindow) {
    kvtest::TempHome home;
    auto clock = core::ManualClock::install();
    // Windows opening at many odd nanoseconds of the wall clock: a half second measured as the
    // difference of two large second counts came out just short of 0.5 at some of them.
    for (int start = 0; start < 300; ++start) {
        SCOPED_TRACE(start);
        clock->advance(std::chrono::nanoseconds(7919 * start + 1));
        LwFileInfo f;
        f.updateProgress(100);  // opens the window
        EXPECT_EQ(f.mProgress, 100u);
        EXPECT_EQ(f.mSpeed, 0);
        clock->advanceSeconds(0.25);
        f.updateProgress(100);
        EXPECT_EQ(f.mSpeed, 0);
        clock->advanceSeconds(0.25);
        f.updateProgress(50);  // 0.5 s: 200 bytes in the window
        ASSERT_EQ(f.mSpeed, 40000);
        EXPECT_EQ(f.mProgress, 250u);
        EXPECT_EQ(f.mTmpOperatedSize, 50u);
    }
}

}  // namespace
