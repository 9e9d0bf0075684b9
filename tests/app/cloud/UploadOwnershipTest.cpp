// Uploads belong to the account that queued them, against the reference service with two
// accounts: an entry goes only under the session of its own user, waits through an expired
// session and another user's login, and goes once its user is back; a backup run whose account
// logged out meanwhile queues nothing, for nobody and for the next user alike.
#include "CloudScreenFixture.h"

#include "app/cloud/CloudAlbumAutoSyncController.h"
#include "platform/graphics/Image.h"

namespace {

using kvtest::CloudScreenFixture;

struct Told : CloudAlbumAutoSyncDelegate {
    int calls = 0;
    void CloudAlbumAutoSyncCallback() override { ++calls; }
};

struct UploadOwnership : CloudScreenFixture {
    std::string bobId;

    void SetUp() override {
        CloudScreenFixture::SetUp();
        auto bob = service->accounts().createAccount("bob", 3, "Bob", cloud::Util::md5(cloud::Util::md5("bob-pw")));
        ASSERT_TRUE(bob.has_value());
        bobId = bob->userId;
        launch();
        app->setCurNetStatus(1);
        logIn();
    }
    void TearDown() override {
        CloudAlbumAutoSyncController::backupBatches().clear();
        CloudScreenFixture::TearDown();
    }

    // Fresh member and disk sessions of an account set on the client, as a login would, and the
    // notice a login screen posts.
    void logInAs(const std::string& name, const char* notice = kLoginSucceedMessage) {
        auto account = service->accounts().findByName(name);
        ASSERT_TRUE(account.has_value());
        auto member = service->accounts().openMemberSession(account->userId);
        auto disk = service->accounts().openDiskSession(account->userId, cloud::Util::getPeerId());
        auto user = std::make_shared<cloud::User>();
        user->mUserId = account->userId;
        user->mSessionId = member.sessionId;
        user->mUserName = name;
        auto vantrel = std::make_shared<cloud::Vantrel>();
        vantrel->mSessionID = disk.sessionId;
        vantrel->mYondraID = account->yondraId;
        cloud::CkFeedBox::instance().setUser(user);
        cloud::CkFeedBox::instance().setVantrel(vantrel);
        CKSystem::setUser(user);
        core::NotificationCenter::defaultCenter().post(notice);
    }
    // The service ends the account's sessions and the next request hears 403.
    void expire(const std::string& id) {
        service->accounts().expireSessionsOf(id);
        core::NotificationCenter::defaultCenter().post("app_session_expire");
    }
    std::shared_ptr<UploadManager> queue() { return app->getGlobalUploadManager(); }
    UploadInfoPtr entry(const std::string& name, size_t size) {
        auto info = UploadInfo::create();
        info->mLocalPath = home.path() + "/" + name;
        std::string body(size, 'u');
        body += name;
        EXPECT_TRUE(core::files::writeFile(info->mLocalPath, body.data(), body.size()));
        info->mCloudPath = "/手机相册/" + name;
        info->mUserID = CKSystem::getUserId().value_or("");
        info->mBatchID = "ABCDEF012345000V20261217080000";
        info->mFileSize = body.size();
        return info;
    }
    bool has(const std::string& account, const std::string& path) {
        auto node = disk().stat(account, path);
        return node && node->status == 0;
    }
    size_t albumSize(const std::string& account) {
        int total = 0;
        std::vector<cloudsvc::DiskNode> nodes;
        if (!disk().list(account, "/手机相册/", 0, -1, total, nodes)) return 0;
        return nodes.size();
    }
};

TEST_F(UploadOwnership, AnExpiredUsersUploadsWaitThroughAnotherLoginAndGoWhenTheUserIsBack) {
    // Two bodies the service holds a while, so that both still run when the session ends; a
    // third entry waits for the network.
    service->addFault({.match = "upload_body", .delayMs = 800, .times = 2});
    auto running1 = entry("r1.jpg", 3000), running2 = entry("r2.jpg", 3000);
    queue()->uploadFileWithInfo({running1, running2});
    ASSERT_TRUE(pump([&] { return disk().bodiesNow() == 2; }, 5));
    app->setCurNetStatus(2);  // held by the network policy from here on
    auto waiting = entry("w.jpg", 2000);
    queue()->uploadFileWithInfo({waiting});
    ASSERT_EQ(waiting->mUploadStatus, UploadInfo::kWaiting);

    expire(userId);
    // What ran under the ended session waits for its user, like what waited already.
    for (auto& e : {running1, running2, waiting}) EXPECT_EQ(e->mUploadStatus, UploadInfo::kWaiting) << e->mCloudPath;
    EXPECT_EQ(queue()->nUploadingCount, 0);

    logInAs("bob");
    app->setCurNetStatus(1);
    queue()->restartWaitingUploads();
    pumpWithClock([&] { return albumSize(bobId) > 0; }, 12);
    EXPECT_EQ(albumSize(bobId), 0u);
    for (auto& e : {running1, running2, waiting}) EXPECT_EQ(e->mUploadStatus, UploadInfo::kWaiting) << e->mCloudPath;

    // The user is back: the entries go, into that account.
    logInAs(CloudScreenFixture::kName, kSessionExpireReloginSucceedMessage);
    ASSERT_TRUE(pumpWithClock([&] { return has(userId, "/手机相册/r1.jpg") && has(userId, "/手机相册/r2.jpg") &&
                                           has(userId, "/手机相册/w.jpg"); }));
    EXPECT_EQ(albumSize(bobId), 0u);
}

TEST_F(UploadOwnership, AnEntryWithoutAUserIsNeverQueued) {
    auto nobody = entry("nobody.jpg", 100);
    nobody->mUserID.clear();
    queue()->uploadFileWithInfo({nobody});
    EXPECT_TRUE(queue()->getUPloadList().empty());
    EXPECT_EQ(countRequests("commit_req", 0), 0u);
}

TEST_F(UploadOwnership, ABackupRunWhoseAccountLoggedOutMeanwhileQueuesNothing) {
    const std::string library = home.path() + "/library";
    core::files::createDirectory(library, true);
    for (int i = 0; i < 2; ++i) {
        core::Bytes rgba(40 * 30 * 4, uint8_t(60 + 90 * i));
        for (size_t k = 3; k < rgba.size(); k += 4) rgba[k] = 255;
        auto jpeg = gfx::Image(40, 30, rgba).encodeJpeg(0.9);
        ASSERT_TRUE(jpeg && core::files::writeFile(library + "/p" + std::to_string(i) + ".jpg", jpeg->data(), jpeg->size()));
    }
    core::Settings::instance().set("media.photo_library_dir", library);
    // The album listing answers late; the user logs out and another logs in before it does.
    service->addFault({.match = "list_req", .delayMs = 500, .times = 1});
    auto told = std::make_shared<Told>();
    auto run = CloudAlbumAutoSyncController::create();
    run->setDelegate(told);
    run->beginBackup();
    ASSERT_TRUE(pump([&] { return run->mRequestId != 0; }, 5));
    // Logged out on this device (the service still answers the request already sent), and
    // another account logs in.
    CKSystem::logout();
    cloud::CkFeedBox::instance().setUser(nullptr);
    cloud::CkFeedBox::instance().setVantrel(nullptr);
    logInAs("bob");
    ASSERT_TRUE(pump([&] { return !run->onBackup; }));
    EXPECT_TRUE(queue()->getUPloadList().empty());
    pumpWithClock([&] { return albumSize(bobId) > 0; }, 12);
    EXPECT_EQ(albumSize(bobId), 0u);
    EXPECT_EQ(albumSize(userId), 0u);
}

}  // namespace
