// The album auto-backup against the reference service and a fixture photo library: the first run
// copies and queues every photo as one batch, a later run only the photos not in the cloud album,
// a failed listing is asked again after 30 s, ending the backup stops only its own uploads, and a
// library that refuses says why.
#include "CloudScreenFixture.h"

#include <set>

#include "app/cloud/CloudAlbumAutoSyncController.h"
#include "app/cloud/UploadTaskView.h"
#include "app/model/LocalAlbumManager.h"
#include "app/root/KVViewController.h"
#include "app/model/KvFileManager.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileTable.h"
#include "platform/graphics/Image.h"

namespace {

using kvtest::CloudScreenFixture;

struct Told : CloudAlbumAutoSyncDelegate {
    int calls = 0;
    void CloudAlbumAutoSyncCallback() override { ++calls; }
};

struct AlbumBackup : CloudScreenFixture {
    std::string library;
    std::shared_ptr<Told> told = std::make_shared<Told>();

    void SetUp() override {
        CloudScreenFixture::SetUp();
        library = home.path() + "/library";
        core::files::createDirectory(library, true);
        for (int i = 0; i < 3; ++i) photo("p" + std::to_string(i) + ".jpg", uint8_t(30 + 70 * i));
        core::Settings::instance().set("media.photo_library_dir", library);
        launch();
        app->setCurNetStatus(1);
        logIn();
    }
    void TearDown() override {
        media::PhotoLibrary::setInjectedError(std::nullopt);
        CloudAlbumAutoSyncController::backupBatches().clear();
        LocalAlbumManager::resetForTesting();
        CloudScreenFixture::TearDown();
    }
    void photo(const std::string& name, uint8_t shade) {
        core::Bytes rgba(40 * 30 * 4, shade);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        auto jpeg = gfx::Image(40, 30, rgba).encodeJpeg(0.9);
        ASSERT_TRUE(jpeg && core::files::writeFile(library + "/" + name, jpeg->data(), jpeg->size()));
    }
    std::shared_ptr<CloudAlbumAutoSyncController> run() {
        auto c = CloudAlbumAutoSyncController::create();
        c->setDelegate(told);
        c->beginBackup();
        return c;
    }
    std::shared_ptr<UploadManager> queue() { return app->getGlobalUploadManager(); }
    bool allFinished() {
        for (auto& e : queue()->getUPloadList())
            if (e->mUploadStatus != UploadInfo::kFinished) return false;
        return !queue()->getUPloadList().empty();
    }
};

TEST_F(AlbumBackup, OnlyPhotosNotYetInTheCloudAlbumAreExportedAndQueued) {
    auto first = run();
    ASSERT_TRUE(pump([&] { return told->calls == 1; }));
    ASSERT_EQ(queue()->getUPloadList().size(), 3u);
    std::set<std::string> batches;
    for (auto& e : queue()->getUPloadList()) {
        batches.insert(e->mBatchID);
        EXPECT_EQ(e->mCloudPath.rfind("/手机相册/", 0), 0u);
        EXPECT_EQ(e->mLocalPath.rfind(KvFileManager::getCloudAlbumBackupPath(), 0), 0u);
    }
    EXPECT_EQ(batches.size(), 1u);
    // The album is listed in full: from offset 0, not by pages.
    const auto journal = service->journal(0);
    bool listed = false;
    for (auto& e : journal["entries"]) {
        if (e.value("command", "") != "list_req") continue;
        const std::string plain = e.value("plain", "");
        listed = plain.find("offset=\"0\"") != std::string::npos && plain.find("max=\"16\"") == std::string::npos;
    }
    EXPECT_TRUE(listed);
    ASSERT_TRUE(pumpWithClock([&] { return allFinished(); }));
    // Confirmed copies are removed; their rows stay.
    for (auto& e : queue()->getUPloadList()) EXPECT_FALSE(core::files::exists(e->mLocalPath));
    DBSupport support;
    auto db = support.createDB();
    EXPECT_EQ(FileTable::getItems(db)->size(), 3u);

    // A new photo: only it goes up on the next run.
    photo("p9.jpg", 200);
    queue()->deleteUploadList();
    auto second = run();
    ASSERT_TRUE(pump([&] { return told->calls == 2; }));
    ASSERT_EQ(queue()->getUPloadList().size(), 1u);
    ASSERT_TRUE(pumpWithClock([&] { return allFinished(); }));

    // Nothing new: nothing is queued and the owner is told.
    queue()->deleteUploadList();
    auto third = run();
    ASSERT_TRUE(pump([&] { return told->calls == 3; }));
    EXPECT_TRUE(queue()->getUPloadList().empty());
}

TEST_F(AlbumBackup, AFailedListingIsAskedAgainEveryThirtySeconds) {
    service->addFault({.match = "list_req", .httpStatus = 500, .times = 2});
    auto c = run();
    ASSERT_TRUE(pump([&] { return countRequests("list_req", 1) == 1 && !c->onBackup; }));
    advance(29);
    EXPECT_EQ(countRequests("list_req", 0), 1u);
    advance(1.5);
    ASSERT_TRUE(pump([&] { return countRequests("list_req", 2) == 2 && !c->onBackup; }));
    EXPECT_EQ(told->calls, 0);
    advance(30.5);
    ASSERT_TRUE(pump([&] { return told->calls == 1; }));
    EXPECT_EQ(queue()->getUPloadList().size(), 3u);
}

TEST_F(AlbumBackup, EndingTheBackupStopsOnlyItsOwnUploads) {
    // Held by the network policy, so that every entry waits.
    app->setCurNetStatus(2);
    auto mine = UploadInfo::create();
    mine->mLocalPath = library + "/p0.jpg";
    mine->mCloudPath = "/mine.jpg";
    mine->mUserID = userId;
    mine->mBatchID = "USERBATCH";
    mine->mFileSize = static_cast<uint64_t>(core::files::fileSize(mine->mLocalPath));
    queue()->uploadFileWithInfo({mine});
    auto c = run();
    ASSERT_TRUE(pump([&] { return told->calls == 1; }));
    ASSERT_EQ(queue()->getUPloadList().size(), 4u);
    c->endBackup();
    for (auto& e : queue()->getUPloadList()) {
        if (e == mine) EXPECT_EQ(e->mUploadStatus, UploadInfo::kWaiting);
        else EXPECT_EQ(e->mUploadStatus, UploadInfo::kFailed);
    }
}

TEST_F(AlbumBackup, ARefusingLibrarySaysWhyAfterASecond) {
    media::PhotoLibrary::setInjectedError(media::LibraryError::withCode(media::kPhotoLibraryAccessUserDeniedError));
    auto c = run();
    core::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(c->onBackup);
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
    advance(1.1);
    ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->mMsg.value_or(""), "请从设置中开启定位服务");
    EXPECT_EQ(told->calls, 0);
    EXPECT_EQ(countRequests("list_req", 0), 0u);
}

// The upload page and the backup both upload the first photo: the page takes the copy the
// backup recorded for it. Deleting the user's row leaves the backup's entry, and the copy stays
// until the last upload that names it has finished.
TEST_F(AlbumBackup, ACopyAnotherUploadNamesIsKeptUntilThatUploadHasFinished) {
    app->setCurNetStatus(2);  // everything waits for the network
    auto c = run();
    ASSERT_TRUE(pump([&] { return told->calls == 1; }));
    ASSERT_EQ(queue()->getUPloadList().size(), 3u);
    const auto backupFirst = queue()->getUPloadList().front();
    const std::string copy = backupFirst->mLocalPath;
    DBSupport support;
    auto db = support.createDB();
    std::string url;
    auto rows = FileTable::getItems(db);
    ASSERT_TRUE(rows);
    for (auto& row : *rows)
        if (row->mLocalPath == copy && row->mUrl) url = *row->mUrl;
    ASSERT_FALSE(url.empty());

    // As the upload page does: the photo's copy, then one entry for it, twice.
    auto item = FileItem::init();
    item->mUrl = url;
    LocalAlbumManager::instance()->getFileImageWithArray({item}, true);
    ASSERT_TRUE(pump([&] { return !item->mLocalPath.empty(); }));
    ASSERT_EQ(item->mLocalPath, copy);
    auto mine = [&](const std::string& name) {
        auto info = UploadInfo::create();
        info->mCloudPath = "/我的上传/" + name;
        info->mLocalPath = item->mLocalPath;
        info->mCid = item->mCID;
        info->mFileSize = item->mFileSize;
        info->mUserID = userId;
        info->mBatchID = "USERBATCH";
        return info;
    };
    auto kept = mine("kept.jpg"), dropped = mine("dropped.jpg");
    queue()->uploadFileWithInfo({kept, dropped});

    // The user deletes one row in the upload list: only that entry goes.
    auto list = ui::makeController<UploadTaskView>();
    push(list);
    list->isSelectedInEditMode = {dropped};
    list->btnDelete();
    ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
    list->kvAlertViewClickedButtonAtIndex(*KVAlertView::visibleAlerts().back(), KVAlertView::kConfirmIndex);
    ASSERT_EQ(queue()->getUPloadList().size(), 4u);
    EXPECT_EQ(queue()->getUPloadList().front(), backupFirst);
    EXPECT_EQ(queue()->getUPloadList().back(), kept);

    // The backup's three go first; the user's upload still finds the copy when its turn comes.
    app->setCurNetStatus(1);
    queue()->restartWaitingUploads();
    ASSERT_TRUE(pumpWithClock([&] { return backupFirst->mUploadStatus == UploadInfo::kFinished; }));
    EXPECT_TRUE(core::files::exists(copy));
    ASSERT_TRUE(pumpWithClock([&] { return allFinished(); }));
    EXPECT_TRUE(disk().stat(userId, "/我的上传/kept.jpg"));
    // Every upload of it has finished: the copy goes, its record stays.
    EXPECT_FALSE(core::files::exists(copy));
    EXPECT_EQ(FileTable::getItems(db)->size(), 3u);
}

// Switching the backup off makes an engine only to end it; switching it on again runs a pass on
// that engine, whose end the root container hears: the next request asks first.
TEST_F(AlbumBackup, AnEngineMadeBySwitchingOffStillReportsTheEndOfItsPass) {
    auto root = KVViewController::shared();
    ASSERT_TRUE(root);
    root->CloudAlbumAutoSyncClose();
    ASSERT_TRUE(root->mCloudAlbumAutoSyncController);
    root->CloudAlbumAutoSyncOpen();
    ASSERT_TRUE(pump([&] { return root->hadAutoBackup; }));
    EXPECT_FALSE(root->mCloudAlbumAutoSyncController);
    EXPECT_EQ(queue()->getUPloadList().size(), 3u);
    root->beginBackup();
    bool asked = false;
    for (auto& a : KVAlertView::visibleAlerts())
        asked = asked || (a->tag() == KVViewController::kBackupAgainAlertTag &&
                          a->mMsg.value_or("") == "已经检查更新过相册,是否重新检查更新");
    EXPECT_TRUE(asked);
}

}  // namespace
