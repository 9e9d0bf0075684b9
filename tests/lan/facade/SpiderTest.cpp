/*
 * Drives the LwSpider facade together with the task manager, the database tables and the local
 * HTTP server, using raw sockets on loopback in the place of other devices. These parts are
 * process-wide singletons, so the fixture sets them up afresh for a test and takes them down again
 * afterwards. Network tests report a device with onMeetDevice, turn the main run loop until the
 * peer has seen the request, and then compare what it received. Storage tests create tasks or rows
 * directly, call one facade method and read the result back from the live objects, the tables or
 * both.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "../task/RawPeer.h"
#include "LoopbackClient.h"
#include "TempHome.h"
#include "lan/LwSpider.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/http/LwURLLoader.h"
#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/processor/LwProcessorParser.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/task/LwTaskManager.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace {

class Facade : public ::testing::Test {
protected:
    void SetUp() override {
        core::setLogEnabled(false);
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        SMPDbUtil::releaseDefault();
        SMPDbUtil::defaultSMPDb().createDatabase();
        LwSpider::resetForTesting();
        LwHttpInterface::resetForTesting();
        // Port 0 lets the system pick a free port, so tests must ask listeningPort() for the real
        // one. The setting has to be in place before startServer() below reads it.
        core::Settings::instance().set("lan.http.port", "127.0.0.1:0");
        // Discovery, when a test starts it, stays on loopback.
        core::Settings::instance().set("device.wifi_interface", "lo");
        core::Settings::instance().set("lan.ssdp.port", std::to_string(kvtest::freeTcpPort()));
        LwHttpInterface::instance().startServer();
    }
    // The spider and the server are reset before the run loop is cleared and the database
    // released, so that work they leave queued on the loop is not carried into the next test.
    void TearDown() override {
        LwSpider::resetForTesting();
        LwHttpInterface::resetForTesting();
        core::RunLoop::main().clearForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        SMPDbUtil::releaseDefault();
        core::setLogEnabled(true);
    }

    // Builds a device report on loopback. The default type 1 is the one the spider lists; types 0
    // and 2 are ignored, as OnlyWifiReportsAreListedAndTheListHoldsCopies checks. The port is kept
    // as text in the peer.
    static std::shared_ptr<LwPeer> peer(const std::string& id, int port, int type = 1, const std::string& stamp = "") {
        auto p = LwPeer::create();
        p->mPeerId = id;
        p->mDeviceName = "dev " + id;
        p->mIp = "127.0.0.1";
        p->mPort = std::to_string(port);
        p->mDeviceType = type;
        p->mIconModifyTime = stamp;
        return p;
    }

    // Counts by a marker in the body, so other requests reaching the same server do not disturb
    // the number. Each comparison adds 1 or 0.
    static size_t infoRequests(rawpeer::Server& s) {
        size_t n = 0;
        for (const auto& r : s.requests()) n += r.body.find("server_info_req") != std::string::npos;
        return n;
    }

    // As a member it is constructed before SetUp() creates the database and destroyed only after
    // TearDown() has released it.
    kvtest::TempHome mHome;
};

TEST_F(Facade, AMetDeviceIsListedOnceAndAskedForItsInformationOnce) {
    rawpeer::Server server([](const rawpeer::Request&) { return 200; });
    LwSpider& spider = LwSpider::defaultSpider();
    spider.onMeetDevice(peer("aa", server.port()));
    spider.onMeetDevice(peer("aa", server.port()));
    ASSERT_EQ(spider.getDeviceList().size(), 1u);
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return infoRequests(server) >= 1; }, core::seconds(10)));
    // The wait above ends at the first request. A duplicate caused by the second report would come
    // a little later, so the loop runs on before the count is compared exactly.
    core::RunLoop::main().runFor(core::seconds(0.2));
    EXPECT_EQ(infoRequests(server), 1u);

    // Leaving and coming back asks nothing new, unless the icon records were cleared.
    spider.onMissDevice(peer("aa", server.port()));
    EXPECT_TRUE(spider.getDeviceList().empty());
    spider.onMeetDevice(peer("aa", server.port()));
    EXPECT_EQ(spider.getDeviceList().size(), 1u);
    core::RunLoop::main().runFor(core::seconds(0.2));
    EXPECT_EQ(infoRequests(server), 1u);
    spider.onMissDevice(peer("aa", server.port()));
    // Cleared while the device is away, so the next meeting counts as a first one and the total
    // goes from 1 to 2.
    spider.clearAllIcon();
    spider.onMeetDevice(peer("aa", server.port()));
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return infoRequests(server) == 2; }, core::seconds(10)));
}

// The information request a met device gets introduces us, not the device it goes to.
TEST_F(Facade, InformationRequestCarriesOurOwnHostInfo) {
    rawpeer::Server server([](const rawpeer::Request&) { return 200; });
    LwSpider& spider = LwSpider::defaultSpider();
    auto me = spider.getMyDevice();
    ASSERT_TRUE(me);
    spider.onMeetDevice(peer("bbccddeeff00", server.port()));
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return infoRequests(server) >= 1; }, core::seconds(10)));
    const std::string body = server.requests()[0].body;
    // Reads the body with the engine's own request parser. The type is asserted before the
    // any_cast, which throws when mResult holds something other than a peer pointer.
    auto parsed = LwProcessorParser::parseRequestXml(core::toBytes(body), "");
    ASSERT_EQ(parsed->mType, 1);
    auto sent = std::any_cast<std::shared_ptr<LwPeer>>(parsed->mResult);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->getPeerId(), me->getPeerId());
    EXPECT_EQ(sent->getDeviceName(), me->getDeviceName());
    EXPECT_EQ(sent->getIp(), me->getIp());
    EXPECT_EQ(sent->getPort(), me->getPort());
    EXPECT_EQ(sent->getOsVersion(), me->getOsVersion());
    EXPECT_EQ(sent->getProductType(), me->getProductType());
    // Compared as raw text because the exact spelling and spacing of these attributes matter here,
    // and a parsed peer would not show a change in them.
    EXPECT_NE(body.find(" sw_verion=\"" + me->getUiVersion() + "\" "), std::string::npos) << body;
    EXPECT_NE(body.find("     peer_id=\"" + me->getPeerId() + "\""), std::string::npos) << body;
    // The Cookie names us too.
    EXPECT_NE(server.requests()[0].head.find("peer_id=" + me->getPeerId()), std::string::npos);
}

// A request still in flight when its processor goes is withdrawn and lets go of it.
TEST_F(Facade, ProcessorGoingWithARequestInFlightIsReleased) {
    int port = 0;
    int silent = socket(AF_INET, SOCK_STREAM, 0);  // accepts (in the backlog) and never answers
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t len = sizeof a;
    // The address was bound with port 0, so the port the system chose must be read back before a
    // peer can point at it.
    getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);

    auto processor = std::make_unique<LwProcessor>();
    // Held weakly, so the test can watch the client's lifetime without prolonging it; the lock()
    // below lasts for a single expression.
    std::weak_ptr<LwClientProcessor> client = processor->mClient;
    EXPECT_FALSE(processor->getInfoForDevice(peer("cc", port), nullptr).isNull());
    core::RunLoop::main().runFor(core::seconds(0.2));
    EXPECT_EQ(client.lock()->pendingCount(), 1u);
    processor.reset();
    // Releases may be queued on the loop, so it is drained before the client is expected to be
    // gone.
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(client.expired());
    close(silent);
}

// Linux lists one entry per thread of the process here. Callers compare two counts taken the same
// way, so only the difference matters.
size_t threadCount() { return core::files::listDirectory("/proc/self/task").size(); }

// Leaves an offer undecided by storing its session and returning. A non-empty kept also tells the
// test that the offer has reached the monitor.
class SilentMonitor : public ILwServerMonitor {
public:
    void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup>, std::shared_ptr<LwDevice>,
                                      std::shared_ptr<ILwServerMonitorSession> session) override {
        kept.push_back(session);  // never answers
    }
    std::vector<std::shared_ptr<ILwServerMonitorSession>> kept;
};

// Discovery starts only where the engine starts it: asking who we are, or answering a peer's
// request, listens on no UDP port.
TEST_F(Facade, AskingForOurselvesOrAnsweringARequestStartsNoDiscovery) {
    // The fixture does not reset this singleton itself; a receiver still running from an earlier
    // test would spoil the check below.
    OvSsdpInterface::resetForTesting();
    auto me = LwSpider::defaultSpider().getMyDevice();
    ASSERT_TRUE(me);
    EXPECT_FALSE(me->getPeerId().empty());
    const std::string xml = LwProcessorParser::xmlStringFromDeviceRequest(me);
    rawpeer::Reply r = rawpeer::post("127.0.0.1", LwHttpInterface::instance().listeningPort(), "/ov_server_info?cmd",
                                     "peer_id=aabbccddee00; ip=127.0.0.1", xml);
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(OvSsdpInterface::instance().isReceiverRunning());
    // The counterpart of the check above: it shows that isReceiverRunning() does turn true once
    // discovery starts, so the earlier false means something.
    LwSpider::defaultSpider().startDiscover();
    EXPECT_TRUE(OvSsdpInterface::instance().isReceiverRunning());
}

// The end of the engine leaves no thread of it behind, whatever was in flight: a request to a
// peer that never answers, an offer the monitor never decides, a head still arriving.
TEST_F(Facade, ShutdownStopsAndJoinsEveryThreadOfTheEngine) {
    // SetUp() has already started the server, so it is stopped here to keep its threads out of the
    // baseline count.
    LwHttpInterface::resetForTesting();
    OvSsdpInterface::resetForTesting();
    // Request workers kept from earlier tests end too, so the count starts from no engine thread.
    LwURLLoader::cancelAllAndWait();
    const size_t before = threadCount();

    LwHttpInterface::instance().startServer();
    const int port = LwHttpInterface::instance().listeningPort();
    LwSpider& spider = LwSpider::defaultSpider();
    auto monitor = std::make_shared<SilentMonitor>();
    spider.setSpiderMonitor(monitor);
    spider.startDiscover();

    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t len = sizeof a;
    getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    // Meeting the device sends it an information request, which stays in flight because nobody
    // ever reads or answers on that socket.
    spider.onMeetDevice(peer("dd", ntohs(a.sin_port)));

    const std::string offer = LwProcessorParser::xmlSendFileFromFilePathsRequest({"a.txt"}, {1});
    // Posted from another thread because the call returns only with the answer, which comes when
    // shutdown() refuses the offer. Meanwhile this thread has to turn the run loop.
    auto offered = std::async(std::launch::async, [&] {
        return rawpeer::post("127.0.0.1", port, "/ov_server_info?cmd", "peer_id=aabbccddee01; ip=127.0.0.1", offer);
    });
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return !monitor->kept.empty(); }, core::seconds(10)));
    int halfHead = rawpeer::connectFrom("127.0.0.1", port);
    // The blank line that ends a head is never sent, so the server is still reading this request
    // when shutdown begins.
    rawpeer::sendAll(halfHead, "POST /a.txt HTTP/1.1\r\nCont");
    // At least four threads more than the baseline, one of them the test's own async thread.
    // Without this check the later comparison could pass with nothing having been started.
    EXPECT_GT(threadCount(), before + 3);

    spider.shutdown();
    // The waiting offer was refused on the way out.
    EXPECT_EQ(offered.get().status, 400);
    // Polled because a thread can stay visible in /proc for a moment after it has been joined.
    EXPECT_TRUE(kvtest::waitFor([&] { return threadCount() == before; }, std::chrono::seconds(2)))
        << threadCount() << " threads, " << before << " before";
    EXPECT_FALSE(OvSsdpInterface::instance().isReceiverRunning());
    EXPECT_FALSE(LwHttpInterface::instance().isRunning());
    // Closed only after the checks, so the engine must have let go of both connections by itself
    // and not because the other side hung up.
    close(halfHead);
    close(silent);
}

TEST_F(Facade, OnlyWifiReportsAreListedAndTheListHoldsCopies) {
    rawpeer::Server server([](const rawpeer::Request&) { return 200; });
    LwSpider& spider = LwSpider::defaultSpider();
    spider.onMeetDevice(peer("bt", server.port(), 0));
    spider.onMeetDevice(peer("other", server.port(), 2));
    EXPECT_TRUE(spider.getDeviceList().empty());
    spider.onMeetDevice(peer("wifi", server.port()));
    auto list = spider.getDeviceList();
    ASSERT_EQ(list.size(), 1u);
    // Changes the returned entry only. The list is then fetched again and must still name "wifi",
    // which fails if getDeviceList() hands out its own objects.
    list[0]->setPeer(nullptr, 1);
    EXPECT_EQ(spider.getDeviceList()[0]->getPeerId(), "wifi");
    // A miss for a peer id not listed changes nothing.
    spider.onMissDevice(peer("nobody", server.port()));
    EXPECT_EQ(spider.getDeviceList().size(), 1u);
}

TEST_F(Facade, DiscoveryStatesAndStopEmptiesTheList) {
    rawpeer::Server server([](const rawpeer::Request&) { return 200; });
    LwSpider& spider = LwSpider::defaultSpider();
    EXPECT_EQ(spider.mSpiderStatus, 0);
    // restartDiscover() acts only on a discovery already running; the status stays 0 until
    // startDiscover() makes it 1.
    spider.restartDiscover();  // stopped: nothing
    EXPECT_EQ(spider.mSpiderStatus, 0);
    spider.startDiscover();
    EXPECT_EQ(spider.mSpiderStatus, 1);
    spider.onMeetDevice(peer("aa", server.port()));
    EXPECT_EQ(spider.getDeviceList().size(), 1u);
    // Stopping drops the listed device without any onMissDevice() for it.
    spider.stopDiscover();
    EXPECT_EQ(spider.mSpiderStatus, 0);
    EXPECT_TRUE(spider.getDeviceList().empty());
    EXPECT_EQ(spider.getDiscoverDeviceType(), 2u);
}

TEST_F(Facade, ReceivedFilesOnDiskMergeWithStoredRecords) {
    LwSpider& spider = LwSpider::defaultSpider();
    auto stored = std::make_shared<LwFileInfo>();
    stored->mTaskId = "t";
    stored->mName = "kept.txt";
    LwFileManager fm;
    // Only the path is recorded, under type 3; no such file is written. The record must be listed
    // all the same.
    stored->mLocalPath = fm.getSpiderFilePath("kept.txt", 3);
    stored->mStatus = LwFileStatus::kDone;
    FileInfoTable::insertItem(*stored);
    // Nothing on disk: the stored records as they are.
    auto only = spider.getAllFileList();
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0]->mName, "kept.txt");

    LwFileManager::mkDir(fm.getSpiderHomePathForType(2));
    core::files::writeFile(fm.getSpiderFilePath("bare.jpg", 2), "j", 1);
    auto merged = spider.getAllFileList();
    ASSERT_EQ(merged.size(), 2u);
    int bare = 0, named = 0;
    for (const auto& f : merged) {
        // A file known only from the disk has a path but no name, which tells it apart from the
        // stored record. One of each makes the two entries.
        if (f->mName.empty()) {
            ++bare;
            EXPECT_EQ(f->mLocalPath, fm.getSpiderFilePath("bare.jpg", 2));
        } else {
            ++named;
        }
    }
    EXPECT_EQ(bare, 1);
    EXPECT_EQ(named, 1);
    // Only bare.jpg lies under type 2; kept.txt has its path under type 3 and is left out.
    EXPECT_EQ(spider.getFileListForType(2).size(), 1u);
}

TEST_F(Facade, TerminationStoresUnfinishedFilesAsFailed) {
    auto manager = LwTaskManager::taskManager();
    // The file is never written: a path and a size are enough to make the group and its task.
    auto group = LwShakeFileGroup::createSendFileGroupFromPaths({mHome.path() + "/a.txt"}, {4});
    auto device = peer("cc", 1);
    LwToken token = manager->freshToken("cc");
    manager->createTask(*group, LwTaskType::kSend, device, token);
    LwSpider::defaultSpider().onAppWillTerminate();
    auto tasks = LwSpider::defaultSpider().getTaskList();
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(tasks[0]->mFileInfoList.size(), 1u);
    EXPECT_EQ(tasks[0]->mFileInfoList[0]->mStatus, LwFileStatus::kFailed);
    // Ending with the app marks the file failed but gives no error code, unlike a failure such as
    // kTimedOut.
    EXPECT_EQ(tasks[0]->mFileInfoList[0]->mErrCode, 0);
}

// A normal exit touches the rows of this run's tasks only: a stored task of the same peer from
// an earlier run keeps its rows as they are (start-up recovery is what ends those).
TEST_F(Facade, TerminationTouchesOnlyTheRowsOfLiveTasks) {
    auto manager = LwTaskManager::taskManager();
    auto earlier = std::make_shared<LwFileInfo>();
    earlier->mTaskId = "cc_1700000000_1";
    earlier->mName = "old.txt";
    earlier->mLocalPath = mHome.path() + "/old.txt";
    // A running row of the same peer is what an update by peer id or by status alone would also
    // hit, so it shows whether termination goes by the live tasks.
    earlier->mStatus = LwFileStatus::kRunning;
    earlier->mType = LwTaskType::kSend;
    ASSERT_EQ(FileInfoTable::insertItem(*earlier), 0);
    auto earlierTask = std::make_shared<LwTaskInfo>();
    earlierTask->mToken = LwToken("cc", "cc_1700000000_1");
    earlierTask->mType = LwTaskType::kSend;
    ASSERT_EQ(TaskInfoTable::insertItem(*earlierTask), 0);

    auto group = LwShakeFileGroup::createSendFileGroupFromPaths({mHome.path() + "/a.txt", mHome.path() + "/b.txt"}, {4, 5});
    LwToken token = manager->freshToken("cc");
    manager->createTask(*group, LwTaskType::kSend, peer("cc", 1), token);
    LwSpider::defaultSpider().onAppWillTerminate();

    auto live = FileInfoTable::selectItemWhereTaskId(token.getInnerToken());
    ASSERT_TRUE(live && live->size() == 2u);
    // Both files of the live task must be failed, not just the first.
    for (const auto& f : *live) EXPECT_EQ(f->mStatus, LwFileStatus::kFailed) << f->mName;
    auto stored = FileInfoTable::selectItemWhereTaskId("cc_1700000000_1");
    ASSERT_TRUE(stored && stored->size() == 1u);
    EXPECT_EQ((*stored)[0]->mStatus, LwFileStatus::kRunning);
}

TEST_F(Facade, RemovalByAStoredTokenDropsTheLiveTaskAndItsRows) {
    auto manager = LwTaskManager::taskManager();
    auto device = peer("dd", 1);
    std::vector<LwToken> tokens;
    // Three tasks, so that the removed one in the middle has a neighbour on either side and a
    // wrong match would show.
    for (int i = 0; i < 3; ++i) {
        auto group = LwShakeFileGroup::createSendFileGroupFromPaths({mHome.path() + "/f" + std::to_string(i)}, {1});
        tokens.push_back(manager->freshToken("dd"));
        manager->createTask(*group, LwTaskType::kSend, device, tokens.back());
    }
    // A token read back from the database: another object, same peer and transaction id.
    auto storedRows = TaskInfoTable::selectItemWhereTaskId(tokens[1].getInnerToken());
    ASSERT_TRUE(storedRows && storedRows->size() == 1);
    LwToken stored = (*storedRows)[0]->mToken;
    LwSpider::defaultSpider().removeByToken(stored, device);
    auto live = manager->controllerForPeerId("dd")->getTaskInfoList();
    ASSERT_EQ(live.size(), 2u);
    // The live list runs newest first: with tokens[1] removed, tokens[2] comes before tokens[0].
    EXPECT_EQ(live[0]->mToken, tokens[2]);
    EXPECT_EQ(live[1]->mToken, tokens[0]);
    EXPECT_TRUE(TaskInfoTable::selectItemWhereTaskId(tokens[1].getInnerToken())->empty());
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId(tokens[1].getInnerToken()), 0);
    // Listed once each, live and stored.
    auto all = manager->getTaskListForPeerId("dd");
    ASSERT_TRUE(all);
    // The two remaining tasks exist both live and as rows, so joining the lists without matching
    // tokens would give 4.
    EXPECT_EQ(all->size(), 2u);
}

TEST_F(Facade, RetryOnlyTouchesFailedFiles) {
    auto manager = LwTaskManager::taskManager();
    auto device = peer("ee", 1);
    auto group = LwShakeFileGroup::createSendFileGroupFromPaths({mHome.path() + "/x"}, {1});
    LwToken token = manager->freshToken("ee");
    manager->createTask(*group, LwTaskType::kReceive, device, token);
    auto file = manager->getTaskByToken(token)->files()[0];
    // For a file in any of these four states a retry must be a no-op, so the status set just
    // before the call is expected back.
    for (uint32_t s : {LwFileStatus::kDone, LwFileStatus::kRunning, LwFileStatus::kWaiting, LwFileStatus::kNew}) {
        file->mStatus = s;
        LwSpider::defaultSpider().retryFile(file, token, device);
        EXPECT_EQ(file->mStatus, s);
    }
    file->mStatus = LwFileStatus::kFailed;
    file->mErrCode = LwErrCode::kTimedOut;
    LwSpider::defaultSpider().retryFile(file, token, device);
    EXPECT_EQ(file->mStatus, LwFileStatus::kWaiting);
    // A retry moves the status from failed to waiting and leaves the old error code in place, so a
    // non-zero code alone does not mean that a file is failed now.
    EXPECT_EQ(file->mErrCode, LwErrCode::kTimedOut);
}

}  // namespace
