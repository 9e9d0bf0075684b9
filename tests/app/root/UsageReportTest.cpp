// Usage reports against a loopback statistics recorder the test starts: nothing without a
// configured host, the online report at start, one report per named file of an ended LAN task on
// Wi-Fi only, every value percent-encoded, and the relay recorder's reports.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "AppFixture.h"
#include "app/model/KVUsageReport.h"
#include "app/model/TransitManage.h"
#include "app/root/KVViewController.h"
#include "cloud/tools/Util.h"
#include "lan/LwPeer.h"
#include "lan/LwSpider.h"
#include "lan/task/RawPeer.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/task/LwFileInfo.h"
#include "lan/task/LwTaskCodes.h"
#include "lan/task/LwTaskInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"

namespace {

// Records the path and raw query of every GET it gets.
struct StatsRecorder {
    // Members are destroyed in reverse order, so the mutex and targets would go before the server
    // whose handler uses them. That is why the destructor ends the thread itself.
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::vector<std::string> targets;  // "/?u=..."
    StatsRecorder() {
        // The handler runs on httplib's threads while the tests read from the main thread, so both
        // sides take the mutex.
        server.Get(".*", [this](const httplib::Request& r, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            targets.push_back(r.target);
            res.set_content("ok", "text/plain");
        });
        // The port is bound here and not on the thread, so base() gives the real port as soon as
        // the constructor returns. Only the blocking accept loop goes to the thread.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~StatsRecorder() {
        // stop() makes listen_after_bind() return, which lets join() finish. Without the join,
        // destroying a joinable std::thread would end the process.
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Returns a copy made under the lock, so callers can walk it while more requests come in.
    std::vector<std::string> got() {
        std::lock_guard<std::mutex> lock(mutex);
        return targets;
    }
    // Keeps arrival order. The closing "&" in the search text stops an action from matching a
    // longer one that merely begins with it.
    std::vector<std::string> withAction(const std::string& action) {
        std::vector<std::string> out;
        for (const auto& t : got())
            if (t.find("?u=" + action + "&") != std::string::npos) out.push_back(t);
        return out;
    }
};

// One query value by key.
std::string param(const std::string& target, const std::string& key) {
    // Returns the value as it was sent, still percent-encoded. Without a "?" npos + 1 wraps to 0
    // and the whole target is searched.
    const size_t q = target.find('?');
    std::string rest = target.substr(q + 1);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('&', start);
        if (end == std::string::npos) end = rest.size();
        const std::string pair = rest.substr(start, end - start);
        // Comparing with the "=" included keeps "u1" from matching "u10=7".
        if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
        // For the last pair end equals rest.size(), so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    // Lets a test tell a missing key from one sent with an empty value.
    return "<none>";
}

class UsageReports : public kvtest::AppFixture {
protected:
    StatsRecorder stats;
    // n is the total since the test began, online report included, not the number of new ones. A
    // timeout fails nothing here, so the callers check the count themselves. The extra 0.3 seconds
    // give a surplus report time to show up.
    void waitForReports(size_t n) {
        core::RunLoop::main().runUntil([&] { return stats.got().size() >= n; }, core::seconds(10));
        core::RunLoop::main().runFor(core::seconds(0.3));
    }
    // Builds the ended task in memory without storing it. The one error code goes to each file,
    // and any code other than 0 marks the files as failed.
    static LwTaskInfoPtr task(std::vector<std::pair<std::string, uint64_t>> files, int32_t type, int32_t err) {
        auto t = std::make_shared<LwTaskInfo>();
        t->mType = type;
        t->mToken = LwToken::initWithPeerId("a0b1c2d3e4f5");
        for (const auto& [name, size] : files) {
            auto f = std::make_shared<LwFileInfo>();
            f->mName = name;
            f->mSize = size;
            f->mType = type;
            f->mErrCode = err;
            f->mStatus = err ? LwFileStatus::kFailed : LwFileStatus::kDone;
            t->mFileInfoList.push_back(f);
        }
        return t;
    }
};

TEST_F(UsageReports, NothingIsSentWithoutAConfiguredHost) {
    launch();
    // Status 1 is the one under which the other tests do get file reports, so the missing host is
    // what holds these back.
    app->setCurNetStatus(1);
    KVViewController::shared()->senappFileTransferFinishMainThread(task({{"a.jpg", 3}}, 2, 0));
    KVUsageReport::reportLocalFiles({"/x/y.txt"}, "P", 5);
    // There is no event to wait for when nothing is to happen, so the loop just runs for a while.
    core::RunLoop::main().runFor(core::seconds(300 / 1000.0));
    EXPECT_TRUE(stats.got().empty());
    EXPECT_EQ(KVUsageReport::onlineUrl({}, 1, 2), "");
}

TEST_F(UsageReports, OnlineAtStartAndOneReportPerFileOnWifi) {
    // Must be set before launch(), because the online report goes out during the start.
    core::Settings::instance().set(KVUsageReport::kHostSetting, stats.base());
    launch();
    waitForReports(1);
    auto online = stats.withAction("vexmor_base_online");
    ASSERT_EQ(online.size(), 1u);
    const auto record = KVUsageReport::localRecord();
    EXPECT_FALSE(record.peerId.empty());
    // The peer id goes out with a fixed "000V" behind it.
    EXPECT_EQ(param(online[0], "u1"), record.peerId + "000V");
    EXPECT_EQ(param(online[0], "u4"), "0x20700001");
    EXPECT_EQ(param(online[0], "u5"), "25");
    EXPECT_GT(std::stoll(param(online[0], "u6")), 1700000000);
    EXPECT_LT(std::stoi(param(online[0], "rd")), 1000);

    // Three files of one received task: same batch values, own extension and size.
    app->setCurNetStatus(1);
    // Four entries but three reports: the one without a name is skipped. The third name puts a
    // space, an "&" and non-ASCII letters through the encoder.
    auto t = task({{"photo.JPG", 1000}, {"archive", 20}, {"报告 1&2.文档", 5}, {"", 9}}, 2, 0);
    KVViewController::shared()->senappFileTransferFinishMainThread(t);
    // One online report plus three file reports.
    waitForReports(4);
    auto files = stats.withAction("vexmor_base_action_25_v");
    ASSERT_EQ(files.size(), 3u);
    // The GETs run side by side: they may arrive in any order.
    std::sort(files.begin(), files.end(), [](const std::string& x, const std::string& y) {
        // Largest size first, which gives 1000, 20, 5 and so lines up with the two tables below.
        return std::stoll(param(x, "u8")) > std::stoll(param(y, "u8"));
    });
    // The letter case is kept, a name without a dot is reported whole, and the two characters
    // after the last dot become their six UTF-8 bytes.
    const char* ext[] = {"JPG", "archive", "%E6%96%87%E6%A1%A3"};
    const char* size[] = {"1000", "20", "5"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i].rfind("/?u=vexmor_base_action_25_v&", 0), 0u);
        EXPECT_EQ(param(files[i], "u2"), "25");
        EXPECT_EQ(param(files[i], "u4"), "10011");
        EXPECT_EQ(param(files[i], "u5"), "1");
        EXPECT_EQ(param(files[i], "u6"), "0");
        EXPECT_EQ(param(files[i], "u7"), ext[i]);
        EXPECT_EQ(param(files[i], "u8"), size[i]);
        // One value for the whole batch, compared with the first file because it is not known
        // beforehand.
        EXPECT_EQ(param(files[i], "u9"), param(files[0], "u9"));
        EXPECT_EQ(param(files[i], "u10"), t->mToken.getInnerToken());
        // The count covers the whole file list, so the nameless entry that got no report is still
        // in it.
        EXPECT_EQ(param(files[i], "u11"), "4");
    }

    // A refused sent offer: u5 0, u6 1.
    KVViewController::shared()->senappFileTransferFinishMainThread(task({{"a.png", 1}}, 1, LwErrCode::kRefused));
    waitForReports(5);
    files = stats.withAction("vexmor_base_action_25_v");
    // The earlier three were already received, so the new report is the last one, files[3].
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(param(files[3], "u7"), "png");
    EXPECT_EQ(param(files[3], "u5"), "0");
    EXPECT_EQ(param(files[3], "u6"), "1");

    // On a cellular network nothing goes.
    app->setCurNetStatus(2);
    // This task ended without an error, so the network status is the one thing that can stop its
    // report.
    KVViewController::shared()->senappFileTransferFinishMainThread(task({{"b.png", 1}}, 1, 0));
    core::RunLoop::main().runFor(core::seconds(300 / 1000.0));
    EXPECT_EQ(stats.got().size(), 5u);
}

TEST_F(UsageReports, ARefusedSendIsReportedAsTheStoredRowsSayRefused) {
    core::Settings::instance().set(KVUsageReport::kHostSetting, stats.base());
    launch();
    // The online report must be in first, or the count of 3 below could be reached at a different
    // moment.
    waitForReports(1);
    app->setCurNetStatus(1);
    // A peer on loopback that refuses every offer.
    rawpeer::Server refusing([](const rawpeer::Request&) { return 400; });
    auto peer = LwPeer::create();
    peer->mPeerId = "112233445566";
    peer->mIp = "127.0.0.1";
    peer->mPort = std::to_string(refusing.port());
    peer->mDeviceType = 1;
    std::vector<std::string> paths;
    for (const std::string name : {"a.txt", "b.jpg"}) {
        paths.push_back(home.path() + "/" + name);
        core::files::writeFile(paths.back(), "xy", 2);
    }
    // Goes through the real LAN sending code, unlike the tests that hand a ready-made task to the
    // controller.
    LwSpider::defaultSpider().sendFiles(paths, peer);
    waitForReports(3);
    auto files = stats.withAction("vexmor_base_action_25_v");
    ASSERT_EQ(files.size(), 2u);
    // u10 carries the task id, which leads from a report to the rows stored for that task.
    const std::string taskId = param(files[0], "u10");
    auto rows = FileInfoTable::selectItemWhereTaskId(taskId);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    for (const auto& r : *rows) {
        EXPECT_EQ(r->mStatus, LwFileStatus::kFailed) << r->mName;
        EXPECT_EQ(r->mErrCode, LwErrCode::kRefused) << r->mName;
    }
    for (const auto& f : files) {
        EXPECT_EQ(param(f, "u5"), "0") << f;
        // The reports must agree with the rows checked above: the refusal code, the shared task id
        // and a count of two files.
        EXPECT_EQ(param(f, "u6"), std::to_string(LwErrCode::kRefused)) << f;
        EXPECT_EQ(param(f, "u10"), taskId) << f;
        EXPECT_EQ(param(f, "u11"), "2") << f;
    }
}

TEST_F(UsageReports, RelayRecordsAreWrittenAndReported) {
    core::Settings::instance().set(KVUsageReport::kHostSetting, stats.base());
    launch();
    waitForReports(1);
    app->setCurNetStatus(1);
    // The second file has no extension, and its size differs from the first so the two reports can
    // be told apart.
    const std::string a = home.path() + "/a.mov", b = home.path() + "/b";
    core::files::writeFile(a, "12345", 5);
    core::files::writeFile(b, "1", 1);
    auto peer = LwPeer::create();
    peer->mPeerId = "0A0B0C0D0E0F000V";
    peer->mDeviceName = "Desk";
    peer->mProductType = 28;
    const std::string taskId = TransitManage::transitFiles({a, b}, peer, TransitManage::kRelaySent);
    EXPECT_FALSE(taskId.empty());
    waitForReports(3);
    auto files = stats.withAction("vexmor_base_action_25_v");
    ASSERT_EQ(files.size(), 2u);
    // The two may arrive in either order. The 5-byte file is put first.
    if (param(files[0], "u8") != "5") std::swap(files[0], files[1]);
    EXPECT_EQ(param(files[0], "u5"), "4");
    EXPECT_EQ(param(files[0], "u7"), "mov");
    EXPECT_EQ(param(files[0], "u8"), "5");
    // With no dot to cut at, the path given to the recorder is reported whole, its slashes
    // encoded.
    EXPECT_EQ(param(files[1], "u7"), cloud::Util::stringByURLEncoding(b));
    // The task id is the peer id, an underscore and the value that u9 carries.
    EXPECT_EQ(param(files[0], "u10"), "0A0B0C0D0E0F000V_" + param(files[0], "u9"));
    EXPECT_EQ(param(files[1], "u11"), "2");

    auto tasks = TaskInfoTable::selectItemWherePeerId(peer->mPeerId);
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->size(), 1u);
    EXPECT_EQ(tasks->front()->mType, 5);
    auto rows = FileInfoTable::selectItemWhereTaskId(taskId);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2u);
    // Recording for the same device again keeps its one device record.
    TransitManage::transitFiles({a}, peer, TransitManage::kRelaySent);
    // Looked up by peer id after two recordings, so a second insert would show as two records.
    auto devices = DeviceInfoTable::selectItemWherePeerId(peer->mPeerId);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ(devices->front()->getProductType(), 28);
    // No device or no files: nothing.
    EXPECT_EQ(TransitManage::transitFiles({}, peer, 5), "");
    EXPECT_EQ(TransitManage::transitFiles({a}, nullptr, 5), "");
    // One online report, two from the first call and one from the second. The two calls that
    // returned an empty id added none.
    waitForReports(4);
    EXPECT_EQ(stats.got().size(), 4u);
}

TEST_F(UsageReports, ARelayTaskNeverTakesTheIdOfAStoredTask) {
    // The clock stands still: every id is drawn from one second and 0-999. All but one are
    // stored already; the new task gets the one left.
    launch();
    const std::string peer = "0A0B0C0D0E0F000V";
    // Ids have the form peer_second_number, so this is the part that all 1000 candidates share.
    const std::string second =
        peer + "_" +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(core::Clock::wallTime().time_since_epoch()).count()) +
        "_";
    {
        // Groups the 999 inserts in one transaction. The block ends it before the new token is
        // drawn.
        SMPDbUtil::Transaction oneCommit(SMPDbUtil::defaultSMPDb());
        for (int i = 0; i < 1000; ++i) {
            if (i == 123) continue;
            LwTaskInfo task;
            task.mToken = LwToken::initWithPeerIdAndTransactionId(peer, second + std::to_string(i));
            task.mType = TransitManage::kRelayReceived;
            TaskInfoTable::insertItem(task);
        }
    }
    // Getting 123 takes a check of each drawn id against the stored tasks, since a single draw
    // would hit it once in 1000 times.
    EXPECT_EQ(TransitManage::freshStoredToken(peer).getInnerToken(), second + "123");
}

TEST(UsageReportFormat, ExtensionsAndEncoding) {
    // The text after the last dot counts. Without a dot the whole name is returned, and a dot at
    // the end gives an empty extension.
    EXPECT_EQ(KVUsageReport::extensionOf("a.b.JPG"), "JPG");
    EXPECT_EQ(KVUsageReport::extensionOf("archive"), "archive");
    EXPECT_EQ(KVUsageReport::extensionOf("/x/y."), "");
    // fileUrl() only builds a string, so nothing has to listen on this port.
    core::Settings::instance().set(KVUsageReport::kHostSetting, "http://127.0.0.1:9");
    KVUsageReport::FileReport f;
    // Left as it is, this value would end u7 early and add a second u1 to the query.
    f.extension = "a&u1=evil";
    f.batchId = "x y";
    const std::string url = KVUsageReport::fileUrl({"p&q", "os 1", "v/2"}, f);
    // The id is encoded before "000V" is added: "p&q" becomes p%26q000V. The slash in the version
    // becomes %2F.
    EXPECT_EQ(url.rfind("http://127.0.0.1:9/?u=vexmor_base_action_25_v&u1=p%26q000V&u2=25&u3=v%2F2&u4=10011&", 0), 0u);
    EXPECT_NE(url.find("&u7=a%26u1%3Devil&"), std::string::npos);
    EXPECT_NE(url.find("&u10=x%20y&"), std::string::npos);
    // This test has no fixture behind it, so it takes the process-wide host setting back itself.
    core::Settings::instance().unset(KVUsageReport::kHostSetting);
}

}  // namespace
