// The same-account pipe against the reference service: two devices of one account (peer ids
// switched through the device facts), records handed out once.
#include <gtest/gtest.h>

#include "../file/DiskTestService.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "common/kv_common.h"
#include "platform/foundation/DeviceFacts.h"

using namespace cloud;

namespace {

// Collects whichever answer arrives. The starting values -99 and -1 differ from what the tests
// expect, so a callback that never came can't pass for a result.
struct Recorder : ICkSameUserPipeListener {
    int calls = 0;
    int32_t code = -99;
    int32_t interval = -1;
    std::vector<std::shared_ptr<CkSupLiveUserPeer>> peers;
    std::vector<std::shared_ptr<CkSupFile>> files;
    void onLoginSupRet(int32_t c, const std::any&, int32_t) override { code = c, ++calls; }
    void onLogoutSupRet(int32_t c, const std::any&, int32_t) override { code = c, ++calls; }
    void onAddSupFileRet(int32_t c, const std::any&, int32_t) override { code = c, ++calls; }
    void onGetSupPeerListRet(int32_t c, const std::vector<std::shared_ptr<CkSupLiveUserPeer>>& p, const std::any&,
                             int32_t) override {
        // The call count is raised last, because run() waits on it and then reads the other
        // fields.
        code = c, peers = p, ++calls;
    }
    void onGetSupFileListRet(int32_t c, const std::vector<std::shared_ptr<CkSupFile>>& f, const std::any&, int32_t,
                             int32_t t) override {
        code = c, files = f, interval = t, ++calls;
    }
};

class Pipe : public ::testing::Test {
protected:
    Pipe() {
        // Members are built before this body runs, so the service and its settings are already up.
        // The interface name has to match the key used in become(), since that entry supplies the
        // address.
        core::Settings::instance().set("device.wifi_interface", "wtest0");
        become(1);
    }
    // The override outlives the fixture object, so it is taken back here to keep later tests from
    // running as one of these devices.
    ~Pipe() override { core::DeviceFacts::setMacAddressesForTesting(std::nullopt); }
    // Switches the device by changing the last byte of the address. The peer id follows from it:
    // 02:00:00:00:00:01 gives "020000000001" plus "000V", and device 2 ends in "02000V".
    void become(uint8_t device) {
        core::DeviceFacts::setMacAddressesForTesting(
            std::map<std::string, core::DeviceFacts::MacAddress>{{"wtest0", {0x02, 0, 0, 0, 0, device}}});
    }
    std::shared_ptr<Recorder> run(const std::function<int32_t(CkFeedBox&, std::shared_ptr<Recorder>)>& call) {
        auto r = std::make_shared<Recorder>();
        // A positive return means that the request was taken on; its outcome comes later through
        // the recorder.
        EXPECT_GT(call(CkFeedBox::instance(), r), 0);
        EXPECT_TRUE(env.pump([&] { return r->calls > 0; }));
        EXPECT_EQ(r->calls, 1);
        return r;
    }
    kvtest::DiskTestService env;
};

}  // namespace

TEST_F(Pipe, ARecordFromOneDeviceReachesTheOtherOnce) {
    // The file must exist on the disk service before a record can name it, as the missing path
    // further down shows.
    ASSERT_EQ(env.disk().addFile(env.userId, "/share/x.txt", "", "", 0, true).status, 0);
    std::string a = Util::getPeerId();
    EXPECT_EQ(a, "020000000001000V");
    EXPECT_EQ(run([](CkFeedBox& b, auto r) { return b.loginSupWithObserver(r, {}); })->code, 0);
    become(2);
    std::string bId = Util::getPeerId();
    EXPECT_EQ(run([](CkFeedBox& b, auto r) { return b.loginSupWithObserver(r, {}); })->code, 0);

    auto devices = run([](CkFeedBox& b, auto r) { return b.getSupPeerListWithObserver(r, {}); });
    EXPECT_EQ(devices->code, 0);
    ASSERT_EQ(devices->peers.size(), 2u);
    // Devices are listed in the order in which they logged in.
    EXPECT_EQ(devices->peers[0]->mSupUserPeer->mPeerId, a);
    EXPECT_EQ(devices->peers[1]->mSupUserPeer->mComputerName, "iPhone");

    become(1);
    auto file = std::make_shared<CkSupFile>();
    file->mSourUser = std::make_shared<CkSupUserPeer>(env.userId, a, "phone", "iPhone");
    file->mDestUser = std::make_shared<CkSupUserPeer>(env.userId, bId, "other", "iPhone");
    file->mFilePath = "/share/x.txt";
    EXPECT_EQ(run([&](CkFeedBox& b, auto r) { return b.addSupFile(file, r, {}); })->code, 0);
    file->mFilePath = "/share/missing.txt";
    // The refused record leaves nothing behind, which is why the other device later finds exactly
    // one file.
    EXPECT_NE(run([&](CkFeedBox& b, auto r) { return b.addSupFile(file, r, {}); })->code, 0);

    // The sender sees nothing meant for the other device.
    auto own = run([](CkFeedBox& b, auto r) { return b.getSupFileListForFileStatus(0, false, r, {}); });
    EXPECT_EQ(own->code, 0);
    EXPECT_TRUE(own->files.empty());
    EXPECT_EQ(own->interval, 60);

    become(2);
    auto got = run([](CkFeedBox& b, auto r) { return b.getSupFileListForFileStatus(0, false, r, {}); });
    ASSERT_EQ(got->files.size(), 1u);
    EXPECT_EQ(got->files[0]->mFilePath, "/share/x.txt");
    EXPECT_EQ(got->files[0]->mSourUser->mPeerId, a);
    // Equal although device and computer name differ, so those two take no part in the comparison
    // and a renamed device still matches.
    EXPECT_TRUE(*got->files[0]->mDestUser == CkSupUserPeer(env.userId, bId, "renamed", "x"));
    // rfind() with position 0 can match only at the start, so this checks the prefix of the share
    // address.
    EXPECT_EQ(got->files[0]->mShareUrl.rfind(env.service->baseUrl() + "/disk/file/", 0), 0u);
    // Fetching a record uses it up, so a caller that loses the first answer will not get the
    // record again.
    auto again = run([](CkFeedBox& b, auto r) { return b.getSupFileListForFileStatus(0, false, r, {}); });
    EXPECT_TRUE(again->files.empty());

    // Logs out device 2, the current one, which leaves only the first in the list.
    EXPECT_EQ(run([](CkFeedBox& b, auto r) { return b.logoutSupWithObserver(r, {}); })->code, 0);
    auto left = run([](CkFeedBox& b, auto r) { return b.getSupPeerListWithObserver(r, {}); });
    ASSERT_EQ(left->peers.size(), 1u);
    EXPECT_EQ(left->peers[0]->mSupUserPeer->mPeerId, a);
}

TEST_F(Pipe, FailedListDeliversAnEmptyListAndNoInterval) {
    // Makes the next file list command fail with status 500, which reaches the listener as its
    // code.
    env.service->addFault({"list_trans_file_req", 500, 0, 0, false, 1});
    auto r = run([](CkFeedBox& b, auto rec) { return b.getSupFileListForFileStatus(0, false, rec, {}); });
    EXPECT_EQ(r->code, 500);
    EXPECT_TRUE(r->files.empty());
    // The callback sets 0, which differs both from the recorder's -1 for no call and from the 60
    // of a successful list.
    EXPECT_EQ(r->interval, 0);
}
