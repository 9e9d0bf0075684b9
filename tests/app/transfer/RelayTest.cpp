// The relay road to an own device through the reference cloud service in the test process: the
// send picker uploads the local files into "/.transport/" under one batch id, records them as a
// relayed task whose rows wait until their upload has finished, and only then announces each
// file to the own device through the device pipe; names are kept unique among the relays not
// yet announced.
#include <gtest/gtest.h>

#include "../../cloud/file/DiskTestService.h"
#include "app/base/CKSystem.h"
#include "app/model/UploadManager.h"
#include "app/root/AppDelegate.h"
#include "app/transfer/TransferHooks.h"
#include "app/transfer/TransferRelay.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "cloud/protocol/ICkSameUserPipeListener.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "lan/LwSpider.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/task/LwTaskCodes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace {

struct NetOnly : AppDelegate {
    bool didFinishLaunching(ui::Application&) override { return true; }
};

struct PipeLogin : cloud::ICkSameUserPipeListener {
    int calls = 0;
    int32_t code = -99;
    void onLoginSupRet(int32_t c, const std::any&, int32_t) override { code = c, ++calls; }
};

class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        clock = core::ManualClock::install();
        auto& s = core::Settings::instance();
        s.set("lan.http.port", "127.0.0.1:0");
        s.set("device.wifi_interface", "lo");
        s.set("lan.ssdp.port", std::to_string(kvtest::freeTcpPort()));
        ui::Application::shared().resetForTesting();
        UploadManager::resetForTesting();
        TransferRelay::resetForTesting();
        TransferHooks::shared() = TransferHooks{};
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        net = std::make_shared<NetOnly>();
        ui::Application::shared().launch(net);
        net->setCurNetStatus(1);
        CKSystem::setUser(cloud::CkFeedBox::instance().getUser());
        SMPDbUtil::defaultSMPDb().createDatabase();
    }
    void TearDown() override {
        core::DeviceFacts::setMacAddressesForTesting(std::nullopt);
        UploadManager::defautManger()->stopAllUpload();
        UploadManager::resetForTesting();
        TransferRelay::resetForTesting();
        LwSpider::resetForTesting();
        LwHttpInterface::resetForTesting();
        SMPDbUtil::releaseDefault();
        CKSystem::resetForTesting();
        ui::Application::shared().resetForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
    }
    // Another device of the same account comes online in the service, as the tablet itself would:
    // it logs in to the pipe under its own hardware address (peer id "0A0B0C0D0E0F000V").
    void tabletLogsIn() {
        core::DeviceFacts::setMacAddressesForTesting(
            std::map<std::string, core::DeviceFacts::MacAddress>{{"lo", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}}});
        auto login = std::make_shared<PipeLogin>();
        EXPECT_GT(cloud::CkFeedBox::instance().loginSupWithObserver(login, {}), 0);
        EXPECT_TRUE(env.pump([&] { return login->calls > 0; }));
        EXPECT_EQ(login->code, 0);
        core::DeviceFacts::setMacAddressesForTesting(std::nullopt);
    }
    std::vector<std::string> pipeRecords() {
        std::vector<std::string> out;
        const auto journal = env.service->journal(0);
        for (auto& e : journal["entries"]) {
            if (e.contains("command") && e["command"] == "commit_trans_file_req" && e.contains("plain")) out.push_back(e["plain"]);
        }
        return out;
    }
    std::string file(const std::string& dir, const std::string& name, size_t size) {
        core::files::createDirectory(env.home.path() + "/" + dir);
        const std::string p = env.home.path() + "/" + dir + "/" + name;
        std::string body(size, 'r');
        core::files::writeFile(p, body.data(), body.size());
        return p;
    }
    bool finishUploads(size_t n) {
        auto finished = [&] {
            size_t k = 0;
            for (auto& e : UploadManager::defautManger()->getUPloadList()) k += e->mUploadStatus == UploadInfo::kFinished;
            return k >= n;
        };
        for (int i = 0; i < 120 && !finished(); ++i) {
            clock->advanceSeconds(UploadManager::kTimerSeconds);
            core::RunLoop::main().runUntilIdle();
            env.pump(finished, 0.1);
        }
        return finished();
    }

    kvtest::DiskTestService env;
    std::shared_ptr<core::ManualClock> clock;
    std::shared_ptr<NetOnly> net;
};

TEST_F(Relay, FilesGoThroughTheRelayFolderAndAreAnnouncedAfterTheirUpload) {
    const std::string x = file("a", "x.jpg", 40000), y = file("b", "y.png", 50000);
    auto picker = TransferSendListDevViewPlugController::init();
    auto request = std::make_shared<SendFilesDictionary>();
    request->localFileList = {x, y};
    request->boxFileList = {LwShakeFile::initWithFileName("c.jpg", 3, "http://h/c.jpg")};
    picker->startPushView(request);
    // The picker lists the account's devices as the service has them; the list may be asked
    // again at any time, so the tablet is one the service knows.
    tabletLogsIn();
    // The letter folds the picker's view over the view that holds it; the files go once it has
    // flown.
    auto screen = ui::View::create({0, 0, 320, 460});
    screen->addSubview(picker->view());
    auto tabletRow = [&]() -> std::optional<size_t> {
        for (size_t i = 0; i < picker->mpeerList.size(); ++i) {
            const auto& p = picker->mpeerList[i]->mSupUserPeer;
            if (p && p->mPeerId == "0A0B0C0D0E0F000V") return i;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(env.pump([&] { return tabletRow().has_value(); }));
    ASSERT_EQ(picker->beginAnimation(*tabletRow(), 0), 1);
    EXPECT_TRUE(UploadManager::defautManger()->getUPloadList().empty());  // not before the letter has flown
    for (int i = 0; i < 30; ++i) {
        clock->advanceSeconds(0.1);
        core::RunLoop::main().runUntilIdle();
    }
    EXPECT_EQ(picker->mAnimationRuning, 0);

    auto& uploads = UploadManager::defautManger()->getUPloadList();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0]->mCloudPath, "/.transport/x.jpg");
    EXPECT_EQ(uploads[1]->mCloudPath, "/.transport/y.png");
    EXPECT_EQ(uploads[0]->mBatchID, uploads[1]->mBatchID);
    EXPECT_GE(uploads[0]->mBatchID.size(), 14u);
    EXPECT_EQ(TransferRelay::shared().pendingCount(), 2u);

    // The relayed task is recorded at once for the cloud device, its rows waiting.
    auto tasks = TaskInfoTable::selectItemWherePeerId("0A0B0C0D0E0F000V");
    ASSERT_TRUE(tasks && tasks->size() == 1u);
    EXPECT_EQ((*tasks)[0]->mType, 5);
    auto rows = FileInfoTable::selectItemWhereTaskId((*tasks)[0]->mToken.getInnerToken());
    ASSERT_TRUE(rows && rows->size() == 2u);
    for (auto& r : *rows) EXPECT_EQ(r->mStatus, LwFileStatus::kWaiting) << r->mName;
    EXPECT_TRUE(pipeRecords().empty());  // nothing announced before the files are there

    ASSERT_TRUE(finishUploads(2));
    const bool announced = env.pump([&] { return pipeRecords().size() == 2; }, 10);
    ASSERT_TRUE(announced);
    const auto records = pipeRecords();
    // In the order the uploads finished.
    const std::string both = records[0] + records[1];
    EXPECT_NE(both.find("/.transport/x.jpg"), std::string::npos) << both;
    EXPECT_NE(both.find("/.transport/y.png"), std::string::npos) << both;
    EXPECT_NE(records[0].find("0A0B0C0D0E0F000V"), std::string::npos) << records[0];
    rows = FileInfoTable::selectItemWhereTaskId((*tasks)[0]->mToken.getInnerToken());
    for (auto& r : *rows) EXPECT_EQ(r->mStatus, LwFileStatus::kDone) << r->mName;
    EXPECT_EQ(TransferRelay::shared().pendingCount(), 0u);
}

TEST_F(Relay, NamesStayUniqueAmongTheRelaysNotYetAnnounced) {
    const std::string a = file("one", "x.jpg", 10), b = file("two", "x.jpg", 10), c = file("three", "x.jpg", 10);
    auto first = TransferRelay::shared().uploadFile({a, b}, "/.transport/");
    auto second = TransferRelay::shared().uploadFile({c}, "/.transport/");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0]->mCloudPath, "/.transport/x.jpg");
    EXPECT_EQ(first[1]->mCloudPath, "/.transport/x (1).jpg");
    EXPECT_EQ(second[0]->mCloudPath, "/.transport/x (2).jpg");
}

// Only the end of an upload fails its row: the service refusing the file, or a stop for good
// (a logout). Nothing is announced for a file that is not there.
TEST_F(Relay, AFailedUploadFailsItsRowAndAnnouncesNothing) {
    auto dest = std::make_shared<cloud::CkSupUserPeer>(env.userId, "0A0B0C0D0E0F000V", "Tablet", "PC-1");
    auto device = LwPeer::create();
    device->mPeerId = "0A0B0C0D0E0F000V";
    device->mProductType = 28;
    auto relayOne = [&](const std::string& path) {
        auto uploads = TransferRelay::shared().uploadFile({path}, "/.transport/");
        EXPECT_EQ(uploads.size(), 1u);
        TransferRelay::shared().announceAfterUpload(uploads, dest);
        return TransferRelay::shared().recordRelayedFiles({path}, device, 5);
    };
    auto rowOf = [&](const std::string& taskId) {
        auto rows = FileInfoTable::selectItemWhereTaskId(taskId);
        return rows && rows->size() == 1u ? (*rows)[0] : nullptr;
    };

    env.service->addFault({.match = "commit_req", .commandStatus = 507, .times = 1});
    const std::string refused = relayOne(file("a", "full.jpg", 10));
    ASSERT_TRUE(env.pump([&] {
        auto row = rowOf(refused);
        return row && row->mStatus == LwFileStatus::kFailed;
    }));
    EXPECT_EQ(rowOf(refused)->mErrCode, 4);

    // Held by the network, then stopped for good: its row fails as well.
    net->setCurNetStatus(3);
    const std::string stopped = relayOne(file("b", "gone.jpg", 10));
    EXPECT_EQ(rowOf(stopped)->mStatus, LwFileStatus::kWaiting);
    UploadManager::defautManger()->stopAllUpload();
    core::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(rowOf(stopped));
    EXPECT_EQ(rowOf(stopped)->mStatus, LwFileStatus::kFailed);
    EXPECT_EQ(rowOf(stopped)->mErrCode, 4);
    env.pump([] { return false; }, 0.3);
    EXPECT_TRUE(pipeRecords().empty());
    EXPECT_EQ(TransferRelay::shared().pendingCount(), 0u);
}

// Resigning active stops the upload and becoming active admits it again: that was no end. The
// row waits meanwhile, and the file is announced once its upload has finished.
TEST_F(Relay, AnUploadStoppedAtResignAndAdmittedAgainIsAnnouncedWhenItFinishes) {
    const std::string x = file("a", "later.jpg", 30000);
    auto uploads = TransferRelay::shared().uploadFile({x}, "/.transport/");
    ASSERT_EQ(uploads.size(), 1u);
    auto dest = std::make_shared<cloud::CkSupUserPeer>(env.userId, "0A0B0C0D0E0F000V", "Tablet", "PC-1");
    TransferRelay::shared().announceAfterUpload(uploads, dest);
    auto device = LwPeer::create();
    device->mPeerId = "0A0B0C0D0E0F000V";
    device->mProductType = 28;
    const std::string taskId = TransferRelay::shared().recordRelayedFiles({x}, device, 5);

    ui::Application::shared().sendLifecycle(ui::LifecycleEvent::ResignActive);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(uploads[0]->mUploadStatus, UploadInfo::kFailed);
    auto rows = FileInfoTable::selectItemWhereTaskId(taskId);
    ASSERT_TRUE(rows && rows->size() == 1u);
    EXPECT_EQ((*rows)[0]->mStatus, LwFileStatus::kWaiting);
    EXPECT_EQ(TransferRelay::shared().pendingCount(), 1u);

    ui::Application::shared().sendLifecycle(ui::LifecycleEvent::BecomeActive);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(uploads[0]->mUploadStatus, UploadInfo::kUploading);
    ASSERT_TRUE(finishUploads(1));
    ASSERT_TRUE(env.pump([&] { return pipeRecords().size() == 1; }, 10));
    EXPECT_NE(pipeRecords()[0].find("/.transport/later.jpg"), std::string::npos);
    rows = FileInfoTable::selectItemWhereTaskId(taskId);
    ASSERT_TRUE(rows && rows->size() == 1u);
    EXPECT_EQ((*rows)[0]->mStatus, LwFileStatus::kDone);
    EXPECT_EQ(TransferRelay::shared().pendingCount(), 0u);
}

}  // namespace
