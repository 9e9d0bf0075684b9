// The application delegate in the test process: the start-up order and what a fresh home holds,
// the session restored only from both records, the network alerts and their gating, stored paths
// after a home change, the upload strip's phases and the lifecycle events.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "app/base/TwoLayerViewController.h"
#include "app/model/UploadStatusBar.h"
#include "app/root/KVViewController.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/FileTable.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// Start-up reads its inputs while launch() runs, so a test puts login records, stored rows or
// network flags in place first. It then moves the manual clock with advance and reads the outcome
// from the delegate, from the texts on screen and from the databases.
class Startup : public kvtest::AppFixture {
protected:
    // Each record is written on its own, so a test can leave one half of the session missing. A
    // failed ASSERT returns from this helper and not from the calling test, which goes on with the
    // record unwritten.
    static void saveSession(bool user, bool vantrel) {
        if (user) {
            auto u = std::make_shared<cloud::User>();
            u->mUserId = "1001";
            u->mUserName = "alice";
            u->mNickName = "Alice";
            u->mJumpKey = "jump";
            u->mSessionId = "sess";
            ASSERT_EQ(CKSystem::writeUserInfoToPlist(u), 0);
        }
        if (vantrel) {
            auto v = std::make_shared<cloud::Vantrel>();
            v->mYondraID = "y1";
            v->mSessionID = "disk-sess";
            // This number comes back as getAllSpace() == 1000 in the restore test, which shows
            // that the value travelled through the stored record.
            v->mAllSize = 1000;
            v->mTotalBandwidth = 2000;
            ASSERT_EQ(CKSystem::writeVantrelInfoToPlist(v), 0);
        }
    }
    // Counts what is on screen now, not what was ever raised. The count falls back to 0 once an
    // alert is dismissed, and the gating test depends on that.
    size_t alerts(const char* message) { return countText(message); }
};

// Records what the earlier steps left when the root container is made.
struct Probe : AppDelegate {
    // Each field starts at the value its expectation rejects, so a launch that never called
    // makeRootController would fail all four checks.
    bool sessionRestored = false, databaseThere = false, discoveryRunning = false, windowKeyYet = true;
    // Runs in the middle of launch and samples the state there. It must end in the base call,
    // because the remaining steps need the real root controller that the test inspects afterwards.
    std::shared_ptr<ui::ViewController> makeRootController() override {
        sessionRestored = CKSystem::isLoged() && cloud::CkFeedBox::instance().getVantrel() != nullptr;
        databaseThere = core::files::exists(core::AppHome::documents() + "/Kalverno/Cache/Spider/DB/Spider.db");
        discoveryRunning = LwSpider::defaultSpider().mSpiderStatus != 0;
        windowKeyYet = window && window->isKeyWindow();
        return AppDelegate::makeRootController();
    }
};

TEST_F(Startup, StepsRunInOrderAndAFreshHomeHoldsTheDatabases) {
    saveSession(true, true);
    auto probe = std::make_shared<Probe>();
    launch(probe);
    EXPECT_TRUE(probe->sessionRestored);
    EXPECT_TRUE(probe->databaseThere);
    EXPECT_TRUE(probe->discoveryRunning);
    // The window exists while the root controller is being made but becomes key later; the next
    // check sees it as key once launch has returned.
    EXPECT_FALSE(probe->windowKeyYet);

    EXPECT_TRUE(probe->window->isKeyWindow());
    EXPECT_EQ(KQUIManager::mainNavigationController(), probe->navigationController);
    EXPECT_EQ(KQUIManager::rootController(), probe->viewController);
    EXPECT_EQ(probe->navigationController->topViewController(), probe->viewController);
    EXPECT_TRUE(probe->navigationController->isNavigationBarHidden());
    // The navigation view starts at 20 and is 460 high, so it ends at 480. Inside it the page
    // content starts at 44 and takes the remaining 416 of the 460.
    EXPECT_EQ(probe->navigationController->view()->frame(), ui::Rect(0, 20, 320, 460));
    auto root = std::dynamic_pointer_cast<KVViewController>(probe->viewController);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isViewLoaded());
    auto page = std::dynamic_pointer_cast<TwoLayerViewController>(root->mSelectedViewController);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->contentLayerView->frame(), ui::Rect(0, 44, 320, 416));
    ASSERT_TRUE(probe->mUploadStatusBar);
    EXPECT_FALSE(probe->mUploadStatusBar->isOnWindow());
    // Two calls must give the same manager, since a progress delegate set through one call has to
    // be found through the next.
    EXPECT_EQ(probe->getGlobalUploadManager(), probe->getGlobalUploadManager());

    // The network check comes 2.0 s after start.
    EXPECT_FALSE(probe->hostReach);
    // The check just after launch found hostReach empty, and 2.05 s steps barely past the delay,
    // so the two checks together bracket the moment it is created.
    advance(2.05);
    EXPECT_TRUE(probe->hostReach);
    EXPECT_TRUE(probe->gprs3GReach);
    EXPECT_FALSE(probe->wifiReach);
    // The clock now stands at 4.15 s. The cellular test places the first status alert between 3.9
    // and 4.1 s, so the status has been read by here, and on Wi-Fi it must raise no alert.
    advance(2.1);
    EXPECT_EQ(probe->getCurNetStatus(), 1);
    EXPECT_EQ(probe->getCurNetDescription(), "WiFi");
    EXPECT_EQ(alerts(AppDelegate::kCellularMessage) + alerts(AppDelegate::kNoNetworkMessage), 0u);

    const std::string db = core::AppHome::documents() + "/Kalverno/Cache/Spider/DB/";
    EXPECT_TRUE(core::files::isRegularFile(db + "Spider.db"));
    EXPECT_TRUE(core::files::isRegularFile(db + "old.db"));
    // The session id must not reach the defaults file. A missing file passes, and the short
    // circuit keeps readText from being dereferenced in that case. Searching for "sess" also
    // catches "disk-sess", so one search covers both records.
    EXPECT_FALSE(core::files::exists(core::UserDefaults::filePath()) &&
                 core::files::readText(core::UserDefaults::filePath())->find("sess") != std::string::npos);
    EXPECT_GT(snapshot("app-first-frame"), 3);
}

TEST_F(Startup, SessionIsRestoredOnlyFromBothRecords) {
    // Covers each record alone and then the two together; a half session has to leave the user
    // logged out with no ids in the feed box.
    for (auto [user, vantrel] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(std::to_string(user) + std::to_string(vantrel));
        CKSystem::cleanUserInfoFromPlist();
        CKSystem::cleanVantrelInfoFromPlist();
        saveSession(user, vantrel);
        launch();
        const bool both = user && vantrel;
        EXPECT_EQ(CKSystem::isLoged(), both);
        EXPECT_EQ(cloud::CkFeedBox::instance().getUserId().has_value(), both);
        EXPECT_EQ(cloud::CkFeedBox::instance().getVantrelSessionId().has_value(), both);
        if (both) {
            EXPECT_EQ(cloud::CkFeedBox::instance().getAllSpace(), 1000u);
            EXPECT_EQ(CKSystem::loginStatus(), 1);
        }
        // One test body makes three separate starts, so the fixture is torn down and set up by
        // hand after each. The last SetUp is matched by the TearDown that the framework itself
        // calls when the test ends.
        TearDown();
        SetUp();
    }
}

TEST_F(Startup, CellularAtStartGivesOneAlertAboutFourSecondsAfterLaunch) {
    // Injected before launch so that the first status the delegate reads is already cellular, with
    // no change of network in between.
    core::Reachability::injectFlagsForTesting(kvtest::kCellularFlags);
    launch();
    // Nothing may show at 3.9 s and one alert must show at 4.1 s, which pins the first check to
    // about 4 s after launch.
    advance(3.9);
    EXPECT_EQ(alerts(AppDelegate::kCellularMessage), 0u);
    advance(0.2);
    EXPECT_EQ(alerts(AppDelegate::kCellularMessage), 1u);
    EXPECT_TRUE(app->isAlertViewShowing);
    EXPECT_GT(snapshot("network-alert-cellular"), 3);
    advance(3);  // the second scheduled check saw the same status
    EXPECT_EQ(alerts(AppDelegate::kCellularMessage), 1u);
    EXPECT_TRUE(app->getCurNetStatus() == 2 || app->getCurNetStatus() == 3);
}

// Times counted from the first "none" change: the alert shows by 0.1 s, Wi-Fi returns at 1.1,
// "none" repeats at 1.2, cellular comes at 1.9 and stays silent, and "none" at 5.5 alerts again
// because the 5.0 s have passed.
TEST_F(Startup, NetworkAlertsAreGatedForFiveSeconds) {
    launch();
    advance(4.2);
    ASSERT_EQ(app->getCurNetStatus(), 1);
    // Two "none" changes a second apart give one alert.
    core::Reachability::injectFlagsForTesting(kvtest::kNoNetworkFlags);
    advance(0.1);
    EXPECT_EQ(alerts(AppDelegate::kNoNetworkMessage), 1u);
    advance(1);
    // The return to Wi-Fi is needed because a status that repeats is not a change; without it the
    // second "none" would prove nothing about the gate.
    core::Reachability::injectFlagsForTesting(kvtest::kWifiFlags);
    advance(0.1);
    core::Reachability::injectFlagsForTesting(kvtest::kNoNetworkFlags);
    advance(0.1);
    EXPECT_EQ(alerts(AppDelegate::kNoNetworkMessage), 1u);
    // Answered at once, the alert goes; the next change alerts only after the 5.0 s.
    window()->tap(host::windowRect(*viewWithText("确定")).center());
    EXPECT_FALSE(app->isAlertViewShowing);
    // The flag drops with the tap itself, while the alert's text is looked for 0.6 s later. With
    // no alert left on screen, the silence after the cellular change below can come from the time
    // gate alone.
    advance(0.6);
    EXPECT_EQ(alerts(AppDelegate::kNoNetworkMessage), 0u);
    core::Reachability::injectFlagsForTesting(kvtest::kCellularFlags);
    advance(0.1);
    EXPECT_EQ(alerts(AppDelegate::kCellularMessage), 0u);
    advance(3.5);  // past 5.0 s from the first alert
    core::Reachability::injectFlagsForTesting(kvtest::kNoNetworkFlags);
    advance(0.1);
    EXPECT_EQ(alerts(AppDelegate::kNoNetworkMessage), 1u);
}

TEST_F(Startup, StoredPathsFollowAMovedHome) {
    const std::string home = core::AppHome::path();
    SMPDbUtil::defaultSMPDb().createDatabase();
    // The rows share one task id, and two of them share a name as well, so the path is what tells
    // those two apart.
    auto row = [](const std::string& name, const std::string& path) {
        LwFileInfo f;
        f.mName = name;
        f.mTaskId = "t1";
        f.mLocalPath = path;
        f.mStatus = 1;
        return FileInfoTable::insertItem(f);
    };
    // The part before "/Documents" is what gets replaced: "/old/home" gives way to the current
    // home, and the rest of the path, from Documents on, stays as stored.
    row("a.jpg", "/old/home/Documents/Kalverno/Cache/Spider/Home/image/a.jpg");
    row("a.jpg", "/old/home/Documents/Kalverno/Cache/Spider/Home/image/a (1).jpg");  // same name, own row
    row("x.txt", "/elsewhere/x.txt");                                               // no Documents: kept
    row("p.txt", "/old/Documents/../../../etc/p.txt");                             // leaves the home: kept
    {
        // The album table has its own row to be moved. The block ends the use of this connection
        // before launch opens the databases itself.
        DBSupport support;
        auto db = support.createDB();
        support.createTables(db, 2);
        auto item = FileTableItem::create();
        item->mUrl = "assets-library://asset/1.JPG";
        item->mLocalPath = "/old/home/Documents/Kalverno/Cache/Spider/Alumb/1.jpg";
        FileTable::insertItem(item, db);
    }
    launch();
    // Keyed by path and not by name, because the two "a.jpg" rows would otherwise fall together
    // into one entry.
    auto paths = [] {
        std::map<std::string, std::string> out;
        auto rows = FileInfoTable::selectItem({});
        for (auto& f : rows.value()) out[f->mLocalPath] = f->mName;
        return out;
    };
    auto albumPath = [] {
        DBSupport support;
        auto db = support.createDB();
        auto items = FileTable::getItems(db);
        return items.value().front()->mLocalPath.value_or("");
    };
    const std::string image = home + "/Documents/Kalverno/Cache/Spider/Home/image/";
    auto after = paths();
    EXPECT_EQ(after.count(image + "a.jpg"), 1u);
    EXPECT_EQ(after.count(image + "a (1).jpg"), 1u);
    EXPECT_EQ(after.count("/elsewhere/x.txt"), 1u);
    EXPECT_EQ(after.count("/old/Documents/../../../etc/p.txt"), 1u);
    EXPECT_EQ(albumPath(), home + "/Documents/Kalverno/Cache/Spider/Alumb/1.jpg");
    // A second start changes nothing.
    app->appReInstallupdateAllDbFilePath();
    // The moved paths already have the current home in front of Documents, so the rule maps each
    // to itself. Comparing the whole map also catches a row that went missing.
    EXPECT_EQ(paths(), after);
    EXPECT_EQ(albumPath(), home + "/Documents/Kalverno/Cache/Spider/Alumb/1.jpg");
}

TEST_F(Startup, PathRule) {
    EXPECT_EQ(AppDelegate::rewrittenPath("/a/Documents/K/x.jpg", "/h"), "/h/Documents/K/x.jpg");
    // Documents must be a whole path component; a name that merely ends in it does not count, and
    // with no other match there is no new path.
    EXPECT_EQ(AppDelegate::rewrittenPath("/a/MyDocuments/x.jpg", "/h"), std::nullopt);
    // The search passes over MyDocuments and takes the real component after it, and the "." step
    // is dropped from the result.
    EXPECT_EQ(AppDelegate::rewrittenPath("/a/MyDocuments/Documents/./x.jpg", "/h"), "/h/Documents/x.jpg");
    // From the home, Documents goes one level down, the first ".." returns to the home and the
    // second climbs above it, so the path is refused.
    EXPECT_EQ(AppDelegate::rewrittenPath("/a/Documents/../../x", "/h"), std::nullopt);
    EXPECT_EQ(AppDelegate::rewrittenPath("x.jpg", "/h"), std::nullopt);
}

TEST_F(Startup, UploadPhasesShowAndHideTheStrip) {
    launch();
    auto& nc = core::NotificationCenter::defaultCenter();
    // The posted bool tells the phases apart: false means uploads are waiting for Wi-Fi and shows
    // the hint, true means they are running.
    nc.post(kUploadBeginNotification, false);
    auto bar = app->mUploadStatusBar;
    EXPECT_TRUE(bar->isOnWindow());
    EXPECT_EQ(bar->_hintLabel->text(), "非WiFi网络，切换到WiFi后上传");
    // While uploads wait, the strip is on screen but not tied to the manager's progress; it
    // becomes the delegate in the running phase below.
    EXPECT_FALSE(app->getGlobalUploadManager()->totalProgressDelegate());
    nc.post(kUploadFinishNotification);
    EXPECT_FALSE(bar->isOnWindow());
    nc.post(kUploadBeginNotification, true);
    EXPECT_TRUE(bar->isOnWindow());
    EXPECT_EQ(app->getGlobalUploadManager()->totalProgressDelegate(), bar);
    EXPECT_GT(snapshot("app-upload-strip"), 3);
    nc.post(kUploadFinishNotification);
    EXPECT_FALSE(bar->isOnWindow());
}

TEST_F(Startup, WaitingUploadsGoWhenWifiComesBack) {
    core::Reachability::injectFlagsForTesting(kvtest::kCellularFlags);
    saveSession(true, true);
    launch();
    advance(4.2);  // the cellular alert came and went from the checks
    auto queue = app->getGlobalUploadManager();
    auto info = UploadInfo::create();
    info->mLocalPath = home.path() + "/photo.jpg";
    core::files::writeFile(info->mLocalPath, "jpeg", 4);
    info->mCloudPath = "/手机相册/photo.jpg";
    // The same id as in the saved session, so the user is logged in and the network is the one
    // thing holding the upload back. The lifecycle test uses this id without a session, and there
    // the entry waits for its user.
    info->mUserID = "1001";
    std::vector<bool> begins;
    // Added before the upload is queued, because the first begin is posted inside that call and
    // checked straight after it. The cast throws if the notification carries anything but a bool.
    core::NotificationCenter::defaultCenter().addObserver(
        kUploadBeginNotification, [&](const core::Notification& n) { begins.push_back(std::any_cast<bool>(n.object)); });
    queue->uploadFileWithInfo({info});
    EXPECT_EQ(begins, std::vector<bool>{false});
    EXPECT_EQ(info->mUploadStatus, UploadInfo::kWaiting);  // "WIFI" policy on cellular
    EXPECT_TRUE(app->mUploadStatusBar->isOnWindow());      // with the hint to switch to Wi-Fi
    core::Reachability::injectFlagsForTesting(kvtest::kWifiFlags);
    advance(0.1);
    EXPECT_EQ(app->getCurNetStatus(), 1);
    // Admitted (no service listens here, so the upload may already have failed by now).
    ASSERT_GE(begins.size(), 2u);
    EXPECT_TRUE(begins[1]);
    EXPECT_NE(info->mUploadStatus, UploadInfo::kWaiting);
    EXPECT_EQ(app->getGlobalUploadManager()->totalProgressDelegate(), app->mUploadStatusBar);
    // Stops whatever the return of Wi-Fi started, so that no upload is still running when the
    // fixture is taken down.
    queue->stopAllUpload();
}

TEST_F(Startup, LifecycleReachesTheEngineAndTheQueue) {
    launch();
    auto& application = ui::Application::shared();
    auto queue = app->getGlobalUploadManager();
    auto waiting = UploadInfo::create();
    waiting->mLocalPath = home.path() + "/w.bin";
    core::files::writeFile(waiting->mLocalPath, "x", 1);
    waiting->mUserID = "1001";
    queue->uploadFileWithInfo({waiting});  // its user is logged out: it waits
    ASSERT_EQ(waiting->mUploadStatus, UploadInfo::kWaiting);

    // Losing the active state fails even an entry that had not started; becoming active again puts
    // it back to waiting, since its user is still logged out.
    application.sendLifecycle(ui::LifecycleEvent::ResignActive);
    EXPECT_EQ(waiting->mUploadStatus, UploadInfo::kFailed);
    application.sendLifecycle(ui::LifecycleEvent::Background);
    // A status of 0 means the engine is stopped. Background must bring it there and Foreground
    // must take it away again.
    EXPECT_EQ(LwSpider::defaultSpider().mSpiderStatus, 0);
    application.sendLifecycle(ui::LifecycleEvent::Foreground);
    EXPECT_NE(LwSpider::defaultSpider().mSpiderStatus, 0);
    application.sendLifecycle(ui::LifecycleEvent::BecomeActive);
    EXPECT_EQ(waiting->mUploadStatus, UploadInfo::kWaiting);  // admitted again

    // The wait lets the status become 1 first, so that the zeros expected after Terminate are a
    // real reset and not the initial values.
    advance(4.2);
    ASSERT_EQ(app->getCurNetStatus(), 1);
    int terminated = 0;
    core::NotificationCenter::defaultCenter().addObserver(kAppTerminateNotification,
                                                          [&](const core::Notification&) { ++terminated; });
    application.sendLifecycle(ui::LifecycleEvent::Terminate);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(app->getCurNetStatus(), 0);
    EXPECT_EQ(app->getPrevNetStatus(), 0);
    app.reset();
}

}  // namespace
