// The upload queue against the reference cloud service in the test process: three bodies at a
// time, the fourth admitted when one reaches 100 %, every finished file committed to the
// timeline under its batch id, the failure codes, the network policy, and what the application's
// events do to the queue.
#include <gtest/gtest.h>

#include <random>

#include "../../cloud/file/DiskTestService.h"
#include "app/base/CKSystem.h"
#include "app/model/UploadManager.h"
#include "app/root/AppDelegate.h"
#include "cloud/protocol/task/CkUploadTask.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/Application.h"

namespace {

// A delegate that only answers the network status (no engines, no window).
struct NetOnly : AppDelegate {
    bool didFinishLaunching(ui::Application&) override { return true; }
};

// Keeps each row report as progress, speed, size and status, in that order; the tests read the
// status as element 3.
struct Rows : UPloadProgressForUploadListDelegate {
    std::vector<std::tuple<float, int32_t, uint64_t, int32_t>> calls;
    void uploadProgressWithProgress(float p, int32_t speed, uint64_t size, int32_t status) override {
        calls.emplace_back(p, speed, size, status);
    }
};

struct Total : UploadTotalProgressDelegate {
    std::vector<float> values;
    void uploadProgressWithTotalProgress(float t) override { values.push_back(t); }
};

// Runs the real queue against a service in this process, with time under the test's control. The
// queue, the application, the notification center and CKSystem are process-wide, so they are reset
// around each test.
class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the queue is created, so the queue's timer follows this clock and fires
        // only when a test advances it.
        clock = core::ManualClock::install();
        ui::Application::shared().resetForTesting();
        UploadManager::resetForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        net = std::make_shared<NetOnly>();
        ui::Application::shared().launch(net);
        net->setCurNetStatus(1);
        // The service fixture has already put its user on the client; the queue needs the same
        // user in CKSystem, because entries wait while nobody is logged in.
        CKSystem::setUser(cloud::CkFeedBox::instance().getUser());
        queue = UploadManager::defautManger();
        auto& nc = core::NotificationCenter::defaultCenter();
        // The observers capture this fixture, so TearDown has to remove them before it is
        // destroyed.
        nc.addObserver(kUploadBeginNotification, [this](const core::Notification& n) {
            begins.push_back(std::any_cast<bool>(n.object));
        });
        nc.addObserver(kUploadFinishNotification, [this](const core::Notification&) { ++finishes; });
        nc.addObserver(kTimelineRefreshNotification, [this](const core::Notification&) { ++refreshes; });
    }
    void TearDown() override {
        // Running uploads are stopped while the queue and the service still exist; only then is
        // the shared state dropped.
        queue->stopAllUpload();
        UploadManager::resetForTesting();
        CKSystem::resetForTesting();
        ui::Application::shared().resetForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
    }

    // Fills the file with pseudo-random bytes seeded from the name, so different names give
    // different contents and a name gives the same bytes again within a run. The file has exactly
    // size bytes.
    UploadInfoPtr entry(const std::string& name, size_t size, const std::string& batch = "ABCDEF012345000V20261217080000") {
        auto info = UploadInfo::create();
        info->mLocalPath = env.home.path() + "/" + name;
        core::Bytes b(size);
        std::mt19937 gen(static_cast<uint32_t>(std::hash<std::string>()(name)));
        for (auto& x : b) x = static_cast<uint8_t>(gen());
        EXPECT_TRUE(core::files::writeFile(info->mLocalPath, b.data(), b.size()));
        info->mCloudPath = "/手机相册/" + name;
        info->mUserID = env.userId;
        info->mBatchID = batch;
        info->mFileSize = size;
        return info;
    }
    // Counts the service's journal entries that match. An empty argument filters nothing, and when
    // both are given both must match; entries without a command never match a command.
    int journalCount(const std::string& path, const std::string& command = "") {
        int n = 0;
        const auto journal = env.service->journal(0);
        for (auto& e : journal["entries"]) {
            if (!path.empty() && e["path"] != path) continue;
            if (!command.empty() && (!e.contains("command") || e["command"] != command)) continue;
            ++n;
        }
        return n;
    }
    // Collects the readable bodies of the timeline commits, one per request, so the size of the
    // result is also the number of commits.
    std::vector<std::string> committedBatches() {
        std::vector<std::string> out;
        const auto journal = env.service->journal(0);
        for (auto& e : journal["entries"]) {
            if (!e.contains("command") || e["command"] != "commit_batch_req" || !e.contains("plain")) continue;
            out.push_back(e["plain"]);
        }
        return out;
    }
    // Uploads whose bodies are all sent and that wait for the service's confirmation.
    bool allWaitingForQuery(const std::vector<UploadInfoPtr>& infos) {
        // An empty list counts as waiting. The negative id must be caught first: cast to unsigned,
        // -1 would become 4294967295 and be looked up as a task. A task that is gone or of another
        // type also gives false.
        for (auto& i : infos) {
            if (i->mTaskID < 0) return false;
            auto task = std::dynamic_pointer_cast<cloud::CkUploadTask>(
                cloud::CkTaskManager::uploadManager()->getTaskByTaskId(static_cast<uint32_t>(i->mTaskID)));
            if (!task || !task->isWaitingForQuery()) return false;
        }
        return true;
    }
    // Moves time by one timer period unless told otherwise and runs what became due. It does not
    // wait for the service, so tests alternate it with env.pump, which lets the replies in.
    void tick(double s = UploadManager::kTimerSeconds) {
        clock->advanceSeconds(s);
        core::RunLoop::main().runUntilIdle();
    }
    int count(int32_t status) {
        int n = 0;
        for (auto& e : queue->getUPloadList()) n += e->mUploadStatus == status;
        return n;
    }

    // Declared first, so it is ready before SetUp reads its user and folder, and is destroyed
    // last, after the queue that talks to it.
    kvtest::DiskTestService env;
    std::shared_ptr<core::ManualClock> clock;
    std::shared_ptr<NetOnly> net;
    std::shared_ptr<UploadManager> queue;
    std::vector<bool> begins;
    int finishes = 0;
    int refreshes = 0;
};

TEST_F(Queue, ThreeBodiesAtATimeAndTheFourthWhenOneReachesAHundred) {
    std::vector<UploadInfoPtr> infos;
    for (int i = 0; i < 4; ++i) infos.push_back(entry("p" + std::to_string(i) + ".jpg", 70000 + i));
    auto total = std::make_shared<Total>();
    queue->setTotalProgressDelegate(total);
    queue->uploadFileWithInfo(infos);
    EXPECT_EQ(count(UploadInfo::kUploading), 3);
    EXPECT_EQ(infos[3]->mUploadStatus, UploadInfo::kWaiting);
    EXPECT_EQ(queue->nUploadingCount, 3);
    EXPECT_EQ(begins, std::vector<bool>(4, true));  // once per started upload plus once
    EXPECT_TRUE(queue->isTimerRunning());

    // Only the started three are waited for; the fourth has no task yet and would keep the check
    // false.
    const std::vector<UploadInfoPtr> first(infos.begin(), infos.begin() + 3);
    // The bodies can all be out before the queue notices, because it learns of the progress only
    // when its timer polls.
    ASSERT_TRUE(env.pump([&] { return allWaitingForQuery(first); }));
    EXPECT_TRUE(env.pump([&] { return journalCount("/disk/upload") == 3; }, 5));
    EXPECT_EQ(infos[3]->mTaskID, -1);  // still waiting: no fourth body went out

    tick();  // the poll sees 100 %: slots go to the waiting entry while the service verifies
    EXPECT_EQ(infos[3]->mUploadStatus, UploadInfo::kUploading);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(infos[i]->mISCHECKING);
    // The three checked files gave back their slots and the fourth took one: 3 - 3 + 1 = 1.
    EXPECT_EQ(queue->nUploadingCount, 1);
    EXPECT_EQ(infos[0]->mFileSize, 70000u);
    ASSERT_TRUE(env.pump([&] { return allWaitingForQuery({infos[3]}); }));
    EXPECT_TRUE(env.pump([&] { return journalCount("/disk/upload") == 4; }, 5));

    // Confirmations: each finished file is committed to the timeline under the batch id.
    for (int i = 0; i < 80 && count(UploadInfo::kFinished) < 4; ++i) {
        tick();
        env.pump([&] { return count(UploadInfo::kFinished) == 4; }, 0.1);
    }
    ASSERT_EQ(count(UploadInfo::kFinished), 4);
    EXPECT_EQ(queue->nUploadingCount, 0);  // the checking entries' completions freed nothing twice
    // An entry is finished before its timeline commit has been answered, so the commits and
    // refreshes need a wait of their own.
    const bool committed = env.pump([&] { return refreshes == 4 && committedBatches().size() == 4; }, 5);
    ASSERT_TRUE(committed) << refreshes;
    for (const auto& plain : committedBatches()) {
        EXPECT_NE(plain.find("ABCDEF012345000V20261217080000"), std::string::npos) << plain;
        EXPECT_NE(plain.find("add_file"), std::string::npos) << plain;
    }
    for (auto& i : infos) {
        EXPECT_EQ(i->mTaskID, -1);
        EXPECT_EQ(i->mProgress, 0);  // a finished entry keeps 0 but counts 100 in the total
    }
    EXPECT_FLOAT_EQ(queue->getTotalProgress(), 100.f);
    ASSERT_FALSE(total->values.empty());
    EXPECT_FLOAT_EQ(total->values.back(), 100.f);
    EXPECT_TRUE(env.disk().stat(env.userId, "/手机相册/p3.jpg"));
    tick();  // nothing left: the timer stops and says so
    EXPECT_FALSE(queue->isTimerRunning());
    EXPECT_EQ(finishes, 1);
}

TEST_F(Queue, NoSpaceAndNoTrafficFailWithTheirCodes) {
    auto rows = std::make_shared<Rows>();
    // Each pass adds a fault that serves one commit, so the first code is used up before the
    // second is set.
    for (int code : {507, 509}) {
        cloudsvc::Fault f;
        f.match = "commit_req";
        f.commandStatus = code;
        f.times = 1;
        env.service->addFault(f);
        auto info = entry("full" + std::to_string(code) + ".bin", 1000);
        // The entry holds its observer weakly while the test keeps rows alive. An expired pointer
        // below therefore means that the queue let go of it, not that the observer died.
        info->uploadListObserver = rows;
        queue->uploadFileWithInfo({info});
        ASSERT_TRUE(env.pump([&] { return info->mUploadStatus == UploadInfo::kFailed; }));
        EXPECT_EQ(info->mfailedReason, code);
        EXPECT_EQ(info->mTaskID, -1);
        EXPECT_TRUE(info->uploadListObserver.expired());  // told once, then let go
        EXPECT_EQ(std::get<3>(rows->calls.back()), UploadInfo::kFailed);
    }
    EXPECT_EQ(queue->getUPloadList()[0]->failureText(507), "空间不足");
    EXPECT_EQ(UploadInfo::failureText(509), "流量不足");
    // A code without a text of its own gets the general failure text.
    EXPECT_EQ(UploadInfo::failureText(-1), "上传失败");
    EXPECT_EQ(queue->nUploadingCount, 0);
    // A refused file must never reach the timeline.
    EXPECT_EQ(committedBatches().size(), 0u);
}

TEST_F(Queue, WifiPolicyOnCellularSendsNothingAndWifiLetsItGo) {
    CKSystem::setCurNetType(0);  // "WIFI"
    net->setCurNetStatus(3);
    auto info = entry("cell.jpg", 2000);
    queue->uploadFileWithInfo({info});
    // A refusal by the network policy is announced once with false, unlike the logged-out case,
    // which stays silent.
    EXPECT_EQ(begins, std::vector<bool>{false});
    EXPECT_EQ(info->mUploadStatus, UploadInfo::kWaiting);
    EXPECT_FALSE(queue->isTimerRunning());
    // The condition is never met, so this just lets 0.3 s pass in which a stray request would show
    // up in the journal.
    env.pump([] { return false; }, 0.3);
    EXPECT_EQ(journalCount("", "commit_req"), 0);

    CKSystem::setCurNetType(1);  // "ALLNET" goes on any network
    // The waiting entry is admitted by this call, with the new setting in force.
    queue->restartWaitingUploads();
    EXPECT_EQ(info->mUploadStatus, UploadInfo::kUploading);
    EXPECT_EQ(begins.back(), true);
}

TEST_F(Queue, LoggedOutEntriesWaitWithoutANotice) {
    CKSystem::setUser(nullptr);
    auto info = entry("later.jpg", 100);
    queue->uploadFileWithInfo({info});
    EXPECT_TRUE(begins.empty());
    EXPECT_EQ(info->mUploadStatus, UploadInfo::kWaiting);
    // A waiting entry still counts as unfinished work.
    EXPECT_FALSE(queue->isUploadFinished());
    CKSystem::setUser(cloud::CkFeedBox::instance().getUser());
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);  // nothing observes it here
    queue->restartWaitingUploads();
    EXPECT_EQ(info->mUploadStatus, UploadInfo::kUploading);
}

TEST_F(Queue, EntriesWithoutAFileAndPicturesThatCannotBeWrittenNeverHoldASlot) {
    auto ghost = UploadInfo::create();
    ghost->mLocalPath = env.home.path() + "/never-written.jpg";
    ghost->mCloudPath = "/手机相册/never-written.jpg";
    ghost->mUserID = env.userId;
    auto empty = UploadInfo::create();
    empty->mUserID = env.userId;
    // One entry names a file that does not exist, the other has no path at all. Both fail within
    // the call, so no pumping is needed and neither leaves a slot taken.
    queue->uploadFileWithInfo({ghost, empty});
    EXPECT_EQ(ghost->mUploadStatus, UploadInfo::kFailed);
    EXPECT_EQ(empty->mUploadStatus, UploadInfo::kFailed);
    EXPECT_EQ(queue->nUploadingCount, 0);

    auto bad = UploadInfo::create();
    bad->mLocalPath = env.home.path() + "/no-such-folder/x.jpg";  // cannot be written
    bad->mCloudPath = "/手机相册/x.jpg";
    bad->mUserID = env.userId;
    // The picture is written in the background: the entry is kPreparing when the call returns, and
    // the missing folder shows only later as a failure.
    queue->uploadFileWithImage(gfx::Picture::solid(40, 30, 0xff336699), bad);
    EXPECT_EQ(bad->mUploadStatus, UploadInfo::kPreparing);
    EXPECT_FALSE(queue->isUploadFinished());  // still being written counts as unfinished
    ASSERT_TRUE(env.pump([&] { return bad->mUploadStatus == UploadInfo::kFailed; }));
    // The reason stays 0 because no service code is behind this failure.
    EXPECT_EQ(bad->mfailedReason, 0);
    EXPECT_EQ(queue->nUploadingCount, 0);
    EXPECT_TRUE(queue->isUploadFinished());

    auto good = UploadInfo::create();
    good->mLocalPath = env.home.path() + "/camera.jpg";
    good->mCloudPath = "/手机相册/camera.jpg";
    good->mUserID = env.userId;
    queue->uploadFileWithImage(gfx::Picture::solid(40, 30, 0xff336699), good);
    ASSERT_TRUE(env.pump([&] { return good->mUploadStatus == UploadInfo::kUploading; }));
    // The test set neither the id nor the size; the queue fills them in once the picture is
    // written.
    EXPECT_EQ(good->mCid.size(), 40u);
    EXPECT_GT(good->mFileSize, 0u);
    // Had the failed picture kept a slot, this would be 2.
    EXPECT_EQ(queue->nUploadingCount, 1);
}

TEST_F(Queue, DeletingAndStoppingAndTheResignRule) {
    auto a = entry("a.bin", 300000), b = entry("b.bin", 300), c = entry("c.bin", 300);
    queue->uploadFileWithInfo({a, b, c});
    ASSERT_EQ(queue->nUploadingCount, 3);
    // Saved now because a deleted entry may no longer carry its task id, and the last check needs
    // it to show that the task itself is gone.
    const int32_t taskOfA = a->mTaskID;
    queue->deleteDownloadWithLocalPath({a->mLocalPath});
    // The caller's pointer keeps the entry alive after the queue has dropped it, so its final
    // status can still be read.
    EXPECT_EQ(a->mUploadStatus, UploadInfo::kDeleted);
    EXPECT_EQ(queue->getUPloadList().size(), 2u);
    EXPECT_EQ(queue->nUploadingCount, 2);
    EXPECT_FALSE(cloud::CkTaskManager::uploadManager()->getTaskByTaskId(static_cast<uint32_t>(taskOfA)));

    // Resigning active stops what runs or waits; becoming active admits those again.
    queue->stopAllUploadForResign();
    EXPECT_EQ(b->mUploadStatus, UploadInfo::kFailed);
    EXPECT_EQ(c->mUploadStatus, UploadInfo::kFailed);
    EXPECT_EQ(queue->nUploadingCount, 0);
    EXPECT_FALSE(queue->isTimerRunning());
    queue->readmitUploadsStoppedAtResign();
    EXPECT_EQ(b->mUploadStatus, UploadInfo::kUploading);
    EXPECT_EQ(c->mUploadStatus, UploadInfo::kUploading);

    // A plain stop (logout) is not undone by becoming active.
    queue->stopAllUpload();
    // Both kinds of stop leave kFailed, so the status alone cannot tell them apart; only entries
    // stopped by the resign may come back.
    queue->readmitUploadsStoppedAtResign();
    EXPECT_EQ(b->mUploadStatus, UploadInfo::kFailed);
    queue->deleteUploadList();
    EXPECT_TRUE(queue->getUPloadList().empty());
    EXPECT_TRUE(queue->isUploadFinished());
}

// Needs no service, because nothing is started. Finished and failed entries count 100, the running
// one its 50 and the waiting one 0: 250 / 4 = 62.5.
TEST(QueueMath, TotalProgressCountsEndedEntriesFull) {
    UploadManager::resetForTesting();
    auto q = UploadManager::defautManger();
    EXPECT_EQ(q, UploadManager::defautManger());
    std::vector<int32_t> statuses = {UploadInfo::kFinished, UploadInfo::kFailed, UploadInfo::kUploading,
                                     UploadInfo::kWaiting};
    std::vector<UploadInfoPtr> infos;
    for (auto s : statuses) {
        auto i = UploadInfo::create();
        i->mUploadStatus = s;
        infos.push_back(i);
    }
    infos[2]->mProgress = 50;
    // Placed straight into the queue's list through the status each one already has.
    auto& list = const_cast<std::vector<UploadInfoPtr>&>(q->getUPloadList());
    // Assigning the list skips the queue's admission, which would change the statuses. It is
    // emptied again before the reset so that the made-up entries are gone by then.
    list = infos;
    EXPECT_FLOAT_EQ(q->getTotalProgress(), 62.5f);
    list.clear();
    UploadManager::resetForTesting();
}

}  // namespace

namespace {

// Stopping an entry that no longer holds a slot must not free one. Otherwise the count would fall
// from 3 to 2 while three bodies are still running, and a fourth would start.
TEST_F(Queue, StoppingABatchWhoseFileIsBeingCheckedKeepsTheLimitOfThree) {
    // A file of the backup's batch has sent its body and waits for the service's check: its slot
    // went to the next upload already.
    auto checked = entry("checked.bin", 5000, "BACKUPBATCH");
    queue->uploadFileWithInfo({checked});
    ASSERT_TRUE(env.pump([&] { return allWaitingForQuery({checked}); }));
    tick();
    ASSERT_TRUE(checked->mISCHECKING);
    ASSERT_EQ(queue->nUploadingCount, 0);

    // Three bodies the service holds for a while: every slot is taken.
    env.service->addFault({.match = "upload_body", .delayMs = 1500, .times = 3});
    std::vector<UploadInfoPtr> held;
    for (int i = 0; i < 3; ++i) held.push_back(entry("held" + std::to_string(i) + ".bin", 3000 + i, "USERBATCH"));
    queue->uploadFileWithInfo(held);
    // Waits until the service itself sees three bodies, so the stop below surely falls while they
    // are running.
    ASSERT_TRUE(env.pump([&] { return env.disk().bodiesNow() == 3; }, 5));

    queue->stopUploadsOfBatch("BACKUPBATCH");
    EXPECT_EQ(checked->mUploadStatus, UploadInfo::kFailed);
    // The stop fails the checked entry and leaves the other batch and its three slots alone.
    EXPECT_EQ(queue->nUploadingCount, 3);

    std::vector<UploadInfoPtr> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(entry("more" + std::to_string(i) + ".bin", 2000 + i, "USERBATCH"));
    queue->uploadFileWithInfo(ten);
    // A slot freed by mistake would show here at once, as one of the ten would be uploading.
    for (auto& e : ten) EXPECT_EQ(e->mUploadStatus, UploadInfo::kWaiting) << e->mCloudPath;
    ASSERT_TRUE(env.pump([&] { return allWaitingForQuery(held); }, 10));
    EXPECT_EQ(env.disk().mostBodiesAtOnce(), 3);

    // The rest goes three at a time to the end.
    for (int i = 0; i < 120 && count(UploadInfo::kFinished) < 13; ++i) {
        // The three held files and the ten later ones make 13; the checked file was stopped and
        // stays failed, so it is not among them.
        tick();
        env.pump([&] { return count(UploadInfo::kFinished) == 13; }, 0.1);
    }
    EXPECT_EQ(count(UploadInfo::kFinished), 13);
    EXPECT_LE(env.disk().mostBodiesAtOnce(), 3);
    // With everything ended the count is back to zero, so no slot was lost or returned twice on
    // the way.
    EXPECT_EQ(queue->nUploadingCount, 0);
}

}  // namespace
