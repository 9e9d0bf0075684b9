// The cloud relay receiver against the reference service in the test process: another device of
// the account leaves two files in the relay folder for this phone; the next 60 s poll brings them
// down one after another into the mirror and records each as a received relay task. Records not
// for this device or outside the relay folder are dropped; a failed download waits for the next
// poll; the service's interval replaces 60 s when it lies from 1 to 3599.
#include <gtest/gtest.h>

#include <set>

#include "../../cloud/file/DiskTestService.h"
#include "app/base/CKSystem.h"
#include "app/transfer/TransferLocalBoxInterface.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/db/TaskInfoTable.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/FileManager.h"

using namespace cloud;

namespace {

// Counts the receiver's "queue drained" callback. The tests wait on the count because downloads
// finish asynchronously, and its exact value matters: one call covers a whole batch, not one call
// per file.
struct Drained : TransferLocalBoxInterfaceDelegate {
    int calls = 0;
    void TransferonGetSupFileListRet() override { ++calls; }
};

// Holds the answer to addSupFile. The code starts at -1, so a 0 can only have come from the
// callback itself.
struct PipeRecorder : ICkSameUserPipeListener {
    int calls = 0;
    int32_t code = -1;
    void onAddSupFileRet(int32_t c, const std::any&, int32_t) override { code = c, ++calls; }
};

// Plays both devices of one account in a single process. The device identity, the logged-in user
// and the database are process-wide, so the fixture sets them up for each test and the destructor
// puts them back.
class RelayReceiver : public ::testing::Test {
protected:
    kvtest::DiskTestService env;
    // Installed as a member, so it is in place before any test creates a receiver. The 60 s
    // interval then runs out when a test advances the clock, not after a real minute.
    std::shared_ptr<core::ManualClock> clock = core::ManualClock::install();
    // The first twelve digits are the MAC address that become() sets: become(1) gives
    // 02:00:00:00:00:01, hence 020000000001 followed by 000V. Changing the bytes there means
    // changing both ids here.
    const std::string desk = "020000000001000V";
    const std::string phone = "020000000002000V";

    RelayReceiver() {
        // Must be the same interface name that become() uses as its map key, since the device id
        // is taken from that interface's address.
        core::Settings::instance().set("device.wifi_interface", "wtest0");
        SMPDbUtil::defaultSMPDb().createDatabase();
        auto user = std::make_shared<User>();
        user->mUserId = env.userId;
        user->mUserName = std::string("alice");
        CKSystem::setUser(user);
    }
    ~RelayReceiver() override {
        CKSystem::resetForTesting();
        SMPDbUtil::releaseDefault();
        core::DeviceFacts::setMacAddressesForTesting(std::nullopt);
    }
    // Switches which device this process is. The argument is the last MAC byte: 1 for the desk, 2
    // for the phone.
    static void become(uint8_t device) {
        core::DeviceFacts::setMacAddressesForTesting(
            std::map<std::string, core::DeviceFacts::MacAddress>{{"wtest0", {0x02, 0, 0, 0, 0, device}}});
    }
    // Stores a file in the account's cloud disk directly through the service, with no client
    // involved. A failed ASSERT in this helper or in relay() leaves only the helper, not the
    // calling test.
    void put(const std::string& path, const std::string& text) {
        auto grant = env.disk().addFile(env.userId, path, "", "", text.size(), true);
        ASSERT_EQ(grant.status, 0);
        // The service can answer that it needs no body, in which case there is nothing to send and
        // the file is already complete.
        if (grant.needUpload) {
            env.disk().receiveBody(env.userId, grant.transactionId, grant.nodeId, text.size(),
                                   [&text](const std::function<bool(const char*, size_t)>& sink) {
                                       return sink(text.data(), text.size());
                                   });
        }
    }
    // The desk leaves a relay record for a device.
    void relay(const std::string& path, const std::string& to) {
        // The record has to be sent as the desk, since the tests later look up tasks and devices
        // under the desk's id. The last step turns the process back into the phone, and tests that
        // use relay() rely on that instead of calling become(2) themselves.
        become(1);
        auto file = std::make_shared<CkSupFile>();
        file->mSourUser = std::make_shared<CkSupUserPeer>(env.userId, desk, "Desk", "PC-1");
        file->mDestUser = std::make_shared<CkSupUserPeer>(env.userId, to, "Phone", "iPhone");
        file->mFilePath = path;
        auto r = std::make_shared<PipeRecorder>();
        CkFeedBox::instance().addSupFile(file, r, {});
        ASSERT_TRUE(env.pump([&] { return r->calls > 0; }));
        ASSERT_EQ(r->code, 0);
        become(2);
    }
    std::string mirror(const std::string& cloudPath) const {
        return *CkFileManager::manager()->getUserFilePath(env.userId, cloudPath);
    }
    // Builds a record as the service would list it, share address included, so that a test can
    // hand it straight to the receiver without a poll. Both peers get the same user, so one
    // argument is enough to make a record of another account.
    static std::shared_ptr<CkSupFile> record(const std::string& path, const std::string& url, const std::string& to,
                                             const std::string& user) {
        auto f = std::make_shared<CkSupFile>();
        f->mSourUser = std::make_shared<CkSupUserPeer>(user, "020000000001000V", "Desk", "PC-1");
        f->mDestUser = std::make_shared<CkSupUserPeer>(user, to, "Phone", "iPhone");
        f->mFilePath = path;
        f->mShareUrl = url;
        return f;
    }
};

TEST_F(RelayReceiver, TwoFilesComeDownOneAfterTheOtherAtTheNextPollAndAreRecorded) {
    put("/.transport/one.txt", "first file");
    put("/.transport/two.jpg", "second");
    put("/share/elsewhere.txt", "not relayed");
    relay("/.transport/one.txt", phone);
    relay("/share/elsewhere.txt", phone);
    relay("/.transport/two.jpg", phone);

    auto receiver = TransferLocalBoxInterface::init();
    auto drained = std::make_shared<Drained>();
    receiver->delegate = drained;
    EXPECT_EQ(receiver->mtimeInterval, 60.0);
    // Nothing before the first interval has passed.
    clock->advanceSeconds(59.9);
    core::RunLoop::main().runUntilIdle();
    // Gives a poll sent too early the time to be answered. Without this wait the two checks below
    // could pass merely because the answer was still on its way.
    core::RunLoop::main().runFor(core::seconds(0.2));
    EXPECT_EQ(receiver->mDownloadTask, 0u);
    EXPECT_TRUE(receiver->mFileList.empty());

    // 59.9 + 0.1 reaches exactly 60 s, so the timer is due now. The poll's answer arrives later,
    // which is why the next step pumps until a download has begun.
    clock->advanceSeconds(0.1);
    core::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(env.pump([&] { return receiver->mDownloadTask != 0; }));
    // One at a time: the second waits in the queue; the record outside the relay folder is gone.
    EXPECT_EQ(receiver->mFileList.size(), 1u);
    EXPECT_EQ(receiver->mFile->mFilePath, "/.transport/one.txt");
    ASSERT_TRUE(env.pump([&] { return drained->calls > 0; }));
    // Two files came down but the delegate was told once, after the last of them.
    EXPECT_EQ(drained->calls, 1);

    EXPECT_EQ(core::files::readText(mirror("/.transport/one.txt")), std::optional<std::string>("first file"));
    EXPECT_EQ(core::files::readText(mirror("/.transport/two.jpg")), std::optional<std::string>("second"));
    EXPECT_FALSE(core::files::exists(mirror("/share/elsewhere.txt")));

    auto tasks = TaskInfoTable::selectItemWherePeerId(desk);
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->size(), 2u);
    // A set, because the order in which the table returns tasks is not what is tested. Each file
    // has its own task with a single file row.
    std::set<std::string> paths;
    for (const auto& t : *tasks) {
        EXPECT_EQ(t->mType, 6);
        auto rows = FileInfoTable::selectItemWhereTaskId(t->mToken.getInnerToken());
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front()->mStatus, 1u);
        EXPECT_EQ(rows->front()->mType, 6);
        paths.insert(rows->front()->mLocalPath);
    }
    EXPECT_EQ(paths, (std::set<std::string>{mirror("/.transport/one.txt"), mirror("/.transport/two.jpg")}));
    auto devices = DeviceInfoTable::selectItemWherePeerId(desk);
    ASSERT_TRUE(devices);
    // Both files came from the desk, yet it is stored as one device.
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ(devices->front()->getProductType(), 28);
    EXPECT_EQ(devices->front()->getDeviceName(), "Desk");
}

TEST_F(RelayReceiver, RecordsNotForThisDeviceAndAccountOrOutsideTheRelayFolderAreDropped) {
    become(2);
    // Each refused case differs from the accepted first one in a single field, so a failure points
    // at the one check that broke. The "climbing out" path starts with the relay folder but
    // resolves to /docs/a.txt, so comparing the prefix alone would not be enough.
    struct Case {
        const char* what;
        std::shared_ptr<CkSupFile> file;
        bool taken;
    };
    // Never fetched here, as only the filter is called. It just has to be non-empty, because a
    // record without an address is refused.
    const std::string url = "http://127.0.0.1:1/x";
    const std::vector<Case> cases = {
        {"for this phone", record("/.transport/a.txt", url, phone, env.userId), true},
        {"another device", record("/.transport/a.txt", url, "020000000009000V", env.userId), false},
        {"another account", record("/.transport/a.txt", url, phone, "someone-else"), false},
        {"outside the relay folder", record("/docs/a.txt", url, phone, env.userId), false},
        {"climbing out", record("/.transport/../docs/a.txt", url, phone, env.userId), false},
        {"the folder itself", record("/.transport/", url, phone, env.userId), false},
        {"no address", record("/.transport/a.txt", "", phone, env.userId), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TransferLocalBoxInterface::isForThisDevice(*c.file), c.taken);
    }
    // The very record accepted above is refused once nobody is logged in, as there is no account
    // left to match it against.
    CKSystem::setUser(nullptr);
    EXPECT_FALSE(TransferLocalBoxInterface::isForThisDevice(*cases[0].file));
}

TEST_F(RelayReceiver, AFailedDownloadWaitsForTheNextPoll) {
    become(2);
    auto receiver = TransferLocalBoxInterface::init();
    // Feeds the answer in directly, as a poll would. The download starts inside this call, so the
    // task can be checked right after it. The address is one where no server is expected to
    // answer, which makes the download fail.
    receiver->onGetSupFileListRet(0, {record("/.transport/a.txt", "http://127.0.0.1:1/x", phone, env.userId)}, {}, 1, 0);
    ASSERT_NE(receiver->mDownloadTask, 0u);
    ASSERT_TRUE(env.pump([&] { return receiver->mDownloadTask == 0; }));
    // Back in the queue, not fetched again at once.
    EXPECT_EQ(receiver->mFileList.size(), 1u);
    core::RunLoop::main().runFor(core::seconds(0.2));
    EXPECT_EQ(receiver->mDownloadTask, 0u);
    // Calls the timer's handler directly instead of advancing the clock. It takes the waiting file
    // out of the queue and starts it again within the call.
    receiver->handleTimer();
    EXPECT_NE(receiver->mDownloadTask, 0u);
    EXPECT_TRUE(receiver->mFileList.empty());
    ASSERT_TRUE(env.pump([&] { return receiver->mDownloadTask == 0; }));
    // Logged out: queued files stay queued and nothing is fetched.
    CKSystem::setUser(nullptr);
    receiver->handleTimer();
    EXPECT_EQ(receiver->mDownloadTask, 0u);
    EXPECT_EQ(receiver->mFileList.size(), 1u);
}

TEST_F(RelayReceiver, TheServiceIntervalReplacesSixtySecondsWhenItIsUsable) {
    CKSystem::setUser(nullptr);  // polls do nothing: only the timer is watched
    auto receiver = TransferLocalBoxInterface::init();
    // Kept to compare identity: an unusable or unchanged interval must leave this same timer
    // running, not restart it.
    auto first = receiver->timer;
    // 0 and 3600 lie just outside the accepted range of 1 to 3599. 60 is inside it but equals the
    // current interval, so the timer is not replaced either.
    for (int interval : {0, 3600, 4000, 60, -5}) {
        receiver->onGetSupFileListRet(500, {}, {}, 1, interval);
        EXPECT_EQ(receiver->mtimeInterval, 60.0);
        EXPECT_EQ(receiver->timer, first);
    }
    // The interval is taken over even though the answer itself carries the error status 500.
    receiver->onGetSupFileListRet(500, {}, {}, 1, 30);
    EXPECT_EQ(receiver->mtimeInterval, 30.0);
    EXPECT_NE(receiver->timer, first);
    // The old timer has to be stopped when the new one starts, otherwise both would go on polling.
    EXPECT_FALSE(first->isValid());
    receiver->onGetSupFileListRet(0, {}, {}, 1, 3599);
    EXPECT_EQ(receiver->mtimeInterval, 3599.0);
}

// A relayed file whose name came before: the older file stays as it was, the new one comes down
// beside it as "name (1).ext" and is recorded as itself.
TEST_F(RelayReceiver, ANameReceivedBeforeKeepsItsFileAndTheNewOneComesDownBesideIt) {
    put("/.transport/same.txt", "the first");
    relay("/.transport/same.txt", phone);
    auto receiver = TransferLocalBoxInterface::init();
    auto drained = std::make_shared<Drained>();
    receiver->delegate = drained;
    clock->advanceSeconds(60);
    core::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(env.pump([&] { return drained->calls == 1; }));

    // Same cloud path, different text: 9 bytes before, 17 now. The different lengths let the size
    // check further down notice a row that points at the wrong one of the two files.
    put("/.transport/same.txt", "the second, newer");
    relay("/.transport/same.txt", phone);
    clock->advanceSeconds(60);
    core::RunLoop::main().runUntilIdle();
    // The count carries on from the first round, so 2 means the second batch has drained as well.
    ASSERT_TRUE(env.pump([&] { return drained->calls == 2; }));

    EXPECT_EQ(core::files::readText(mirror("/.transport/same.txt")), std::optional<std::string>("the first"));
    EXPECT_EQ(core::files::readText(mirror("/.transport/same (1).txt")),
              std::optional<std::string>("the second, newer"));
    auto tasks = TaskInfoTable::selectItemWherePeerId(desk);
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->size(), 2u);
    std::set<std::string> names, paths;
    for (const auto& t : *tasks) {
        auto rows = FileInfoTable::selectItemWhereTaskId(t->mToken.getInnerToken());
        ASSERT_TRUE(rows && rows->size() == 1u);
        // The recorded name is the one the file got on this phone, "same (1).txt" for the second,
        // not the name in the cloud path.
        names.insert(rows->front()->mName);
        paths.insert(rows->front()->mLocalPath);
        EXPECT_EQ(int64_t(rows->front()->mSize), core::files::fileSize(rows->front()->mLocalPath));
    }
    EXPECT_EQ(names, (std::set<std::string>{"same.txt", "same (1).txt"}));
    EXPECT_EQ(paths, (std::set<std::string>{mirror("/.transport/same.txt"), mirror("/.transport/same (1).txt")}));
}

// The service may list a record again before this phone has it: a record that waits in the
// queue or comes down now is not queued a second time.
TEST_F(RelayReceiver, ARecordListedAgainWhileQueuedOrComingDownIsFetchedOnce) {
    put("/.transport/one.txt", "first file");
    put("/.transport/two.txt", "second file");
    become(2);
    // Unlike the failing address used elsewhere, this one leads to the real file, so the downloads
    // succeed. An unknown path gives an empty address, and the receiver would drop such a record.
    auto urlOf = [&](const std::string& path) {
        auto node = env.disk().stat(env.userId, path);
        return node ? env.service->baseUrl() + "/disk/file/" + node->nodeId : std::string();
    };
    // Builds new record objects on every call, as a new answer from the service would. The
    // receiver therefore has to recognise a repeat by its contents, not by its pointer.
    auto listing = [&] {
        return std::vector<std::shared_ptr<CkSupFile>>{
            record("/.transport/one.txt", urlOf("/.transport/one.txt"), phone, env.userId),
            record("/.transport/two.txt", urlOf("/.transport/two.txt"), phone, env.userId)};
    };
    auto receiver = TransferLocalBoxInterface::init();
    receiver->onGetSupFileListRet(0, listing(), {}, 1, 0);
    ASSERT_NE(receiver->mDownloadTask, 0u);
    ASSERT_EQ(receiver->mFileList.size(), 1u);
    // At this point one.txt is coming down and two.txt is waiting, so the repeated listing tests
    // both states at once. The queue stays at 1 instead of growing to 2 or 3.
    receiver->onGetSupFileListRet(0, listing(), {}, 2, 0);
    EXPECT_EQ(receiver->mFileList.size(), 1u);
    // Both conditions are needed: the queue is already empty while the last file is still coming
    // down.
    ASSERT_TRUE(env.pump([&] { return receiver->mDownloadTask == 0 && receiver->mFileList.empty(); }));

    auto tasks = TaskInfoTable::selectItemWherePeerId(desk);
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->size(), 2u);
    // A second fetch would not overwrite the first file but land beside it under a "(1)" name, so
    // these paths would give it away.
    EXPECT_FALSE(core::files::exists(mirror("/.transport/one (1).txt")));
    EXPECT_FALSE(core::files::exists(mirror("/.transport/two (1).txt")));
}

}  // namespace
