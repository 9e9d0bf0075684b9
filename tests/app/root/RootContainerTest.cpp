// The root container in the test process: its frames with the side menu closed and open, the
// gestures that open and close the menu, the pages and the login guide, the expiry prompt, the
// transfer-end sound, and what it answers to the LAN engine when transfers are switched off.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVNotifications.h"
#include "app/base/TwoLayerViewController.h"
#include "app/root/KVPagePlaceholder.h"
#include "app/root/KVViewController.h"
#include "app/root/TableBarButtonView.h"
#include "common/kv_common.h"
#include "lan/task/LwTaskInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// Leaves `launch` to each test, because several of them must set the nickname, the login or the
// backup setting before the root container is built and reads them.
class RootContainer : public kvtest::AppFixture {
protected:
    std::shared_ptr<KVViewController> root() const { return KVViewController::shared(); }
    ui::Rect menuFrame() const { return root()->mTabBar->frame(); }
    ui::Rect contentFrame() const { return root()->mContentView->frame(); }
    // Relies on the menu holding its rows first, in page order, so that row i belongs to page i.
    // `at` throws for an index with no subview.
    std::shared_ptr<TableBarButtonView> row(size_t i) const {
        return std::dynamic_pointer_cast<TableBarButtonView>(root()->mTabBar->subviews().at(i));
    }
    // The page's view is the one on top of the content area.
    ui::ViewPtr shownView() const { return root()->mContentView->subviews().back(); }
    // Sets the user directly and posts nothing. A test that wants the running screens to react to
    // the login must post `kLoginSucceedMessage` itself, after this call.
    static void logIn() {
        auto u = std::make_shared<cloud::User>();
        u->mUserId = "1001";
        u->mUserName = "alice";
        CKSystem::setUser(u);
    }
};

// Records the answers given to the engine. The unnamed namespace keeps this type apart from the
// one with the same name in the offer card's tests.
struct Session : ILwServerMonitorSession {
    std::vector<bool> answers;
    bool responseWithChooise(bool accept) override {
        answers.push_back(accept);
        return true;
    }
};

TEST_F(RootContainer, StartsOnTheTimelineWithTheMenuClosedAndFivePages) {
    launch();
    auto r = root();
    ASSERT_TRUE(r);
    EXPECT_EQ(r, KQUIManager::mainNavigationController()->viewControllers().front());
    EXPECT_EQ(r->view()->frame(), ui::Rect(0, 0, 320, 460));
    // Closed, the menu lies just outside the left edge, from -274 to 0. Opening moves both views
    // right by 274; the content keeps its width of 320, so its right part leaves the screen.
    EXPECT_EQ(menuFrame(), ui::Rect(-274, 0, 274, 460));
    EXPECT_EQ(contentFrame(), ui::Rect(0, 0, 320, 460));
    EXPECT_FALSE(r->mTabbarShowing);
    ASSERT_EQ(r->mViewControllers.size(), 5u);
    // Page 1 is the start page, and -1 says that no page was selected before it.
    EXPECT_EQ(r->mSelectedViewControllerIndex, 1);
    EXPECT_EQ(r->mPreViewControllerIndex, -1);
    EXPECT_EQ(app->getTimeline(), r->mViewControllers[1]);
    EXPECT_EQ(shownView(), r->mViewControllers[1]->view());

    // Rows in page order, then the edge shadow.
    ASSERT_EQ(r->mTabBar->subviews().size(), 6u);
    // The nickname can be absent. The first row then has an empty title, but its page gets two
    // spaces instead, as checked near the end of this test.
    const std::string nick = kv_common::getNickName().value_or("");
    const std::string titles[] = {nick, "首页", "云相册", "网盘", "设置"};
    const char* icons[] = {"head_default.png", "icon_homepage.png", "icon_netbox.png", "icon_backup.png", "icon_setting.png"};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto rw = row(i);
        ASSERT_TRUE(rw);
        EXPECT_EQ(rw->frame(), ui::Rect(0, 45.0 * double(i), 274, 45));
        EXPECT_EQ(rw->tag(), int(i));
        EXPECT_EQ(rw->mTitleLabel->text(), titles[i]);
        EXPECT_EQ(rw->mTitleLabel->frame(), ui::Rect(67, 9, 120, 25));
        EXPECT_EQ(rw->mIconImageView->pictureForDump(), icons[i]);
        EXPECT_EQ(rw->mSelected, i == 1);
    }
    // The first row shows a 40 point head picture, and the settings for the other icons are
    // sampled on row 2, with 18 points. The shadow below covers the menu's last 25 points, since
    // 249 + 25 = 274.
    EXPECT_EQ(row(0)->mIconImageView->frame(), ui::Rect(15, 1.5, 40, 40));
    EXPECT_EQ(row(2)->mIconImageView->frame(), ui::Rect(26, 12, 18, 18));
    EXPECT_EQ(r->mTabBar->subviews().back()->frame(), ui::Rect(249, 0, 25, 460));
    EXPECT_EQ(r->mViewControllers[0]->title(), nick.empty() ? "  " : nick);
    EXPECT_GT(snapshot("root_container"), 8);
}

TEST_F(RootContainer, MenuOpensFromThePageButtonClosesBySwipeAndARowTapSelectsItsPage) {
    // Both calls come before `launch`, so the nickname is there when the root is built, and the
    // user is logged in from the start.
    kv_common::setNickName("Kitchen");
    logIn();
    launch();
    auto r = root();
    auto w = window();
    // The page's menu button (top left, under the status bar).
    w->tap(ui::Point{22, 20 + 22});
    advance(0.3);
    EXPECT_TRUE(r->mTabbarShowing);
    EXPECT_EQ(menuFrame(), ui::Rect(0, 0, 274, 460));
    EXPECT_EQ(contentFrame(), ui::Rect(274, 0, 320, 460));
    EXPECT_EQ(row(0)->mTitleLabel->text(), "Kitchen");
    EXPECT_EQ(r->mViewControllers[0]->title(), "Kitchen");
    EXPECT_GT(snapshot("root_container_menu_open"), 8);

    // A leftward swipe on the menu closes it.
    w->drag(ui::Point{200, 220}, ui::Point{60, 225});
    advance(0.3);
    EXPECT_FALSE(r->mTabbarShowing);
    EXPECT_EQ(menuFrame(), ui::Rect(-274, 0, 274, 460));
    EXPECT_EQ(contentFrame(), ui::Rect(0, 0, 320, 460));
    // A rightward swipe does not.
    r->showTabBar(false);
    w->drag(ui::Point{60, 220}, ui::Point{200, 225});
    advance(0.3);
    EXPECT_TRUE(r->mTabbarShowing);

    // Tapping the settings row selects page 4 and closes the menu.
    w->tap(ui::Point{100, 20 + 45 * 4 + 20});
    advance(0.3);
    EXPECT_EQ(r->mSelectedViewControllerIndex, 4);
    EXPECT_EQ(r->mPreViewControllerIndex, 1);
    EXPECT_FALSE(r->mTabbarShowing);
    EXPECT_TRUE(row(4)->mSelected);
    EXPECT_FALSE(row(1)->mSelected);
    EXPECT_EQ(shownView(), r->mViewControllers[4]->view());

    // Out of range: nothing changes.
    r->setViewControllerIndex(7, true);
    r->setViewControllerIndex(-1, true);
    EXPECT_EQ(r->mSelectedViewControllerIndex, 4);
    // Opening and closing twice in a row is the same as once.
    r->showTabBar(false);
    r->showTabBar(true);
    EXPECT_EQ(menuFrame(), ui::Rect(0, 0, 274, 460));
    r->hideTabBar(false);
    r->hideTabBar(true);
    EXPECT_EQ(contentFrame(), ui::Rect(0, 0, 320, 460));
}

TEST_F(RootContainer, CloudPagesShowTheLoginGuideUntilALogin) {
    launch();
    auto r = root();
    // Nobody is logged in, so the guide's view takes the place of the page's own view, although
    // the page still counts as selected. One guide serves both cloud pages and changes its title
    // with the selection.
    r->setViewControllerIndex(3, true);
    ASSERT_TRUE(r->mProductGuideView);
    EXPECT_EQ(shownView(), r->mProductGuideView->view());
    EXPECT_EQ(r->mProductGuideView->titleLayerTitleText, std::optional<std::string>("网盘"));
    r->setViewControllerIndex(2, true);
    EXPECT_EQ(r->mProductGuideView->titleLayerTitleText, std::optional<std::string>("云相册"));
    // Goes back to the disk page, so the login below has to reveal page 3 and not the album that
    // was shown last.
    r->setViewControllerIndex(3, true);

    // The user is set before the notification, so observers find a login when they are called.
    // They run inside `post`, which is why the guide is gone without an `advance`.
    logIn();
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    EXPECT_FALSE(r->mProductGuideView);
    EXPECT_EQ(shownView(), r->mViewControllers[3]->view());
    EXPECT_EQ(countText("网盘"), 2u);  // the page's title and its menu row
}

TEST_F(RootContainer, TwoExpiriesGiveOneAlertAndBothLogOut) {
    // With a user present at launch, selecting the album shows the page itself and not the login
    // guide.
    logIn();
    launch();
    auto r = root();
    r->setViewControllerIndex(2, true);
    int logouts = 0;
    // The callback holds a reference to the local counter, so it is removed at the end of the
    // test, with `this` as the key.
    core::NotificationCenter::defaultCenter().addObserver("USER_LOGOUT_NOTIFICATION",
                                                          [&](const core::Notification&) { ++logouts; }, this);
    core::NotificationCenter::defaultCenter().post("app_session_expire");
    EXPECT_FALSE(CKSystem::isLoged());
    // Logs in again so that the second expiry has a session to end. The first alert is still open,
    // so this post must log out but must not add a second prompt.
    logIn();
    core::NotificationCenter::defaultCenter().post("app_session_expire");
    EXPECT_FALSE(CKSystem::isLoged());
    EXPECT_EQ(logouts, 2);
    // The album page, shown with its backup off, asks about the backup as well.
    std::vector<std::shared_ptr<KVAlertView>> expiry;
    // Filters by tag, because the question about the backup may be on screen at the same time and
    // must not be counted.
    for (auto& a : KVAlertView::visibleAlerts())
        if (a->tag() == KVViewController::kExpiryAlertTag) expiry.push_back(a);
    ASSERT_EQ(expiry.size(), 1u);
    auto alert = expiry.front();
    EXPECT_EQ(alert->tag(), KVViewController::kExpiryAlertTag);
    EXPECT_EQ(alert->mMsg, std::optional<std::string>("长时间未登录，需要重新登录"));
    EXPECT_EQ(alert->mCancelTitle, std::optional<std::string>("取消"));
    EXPECT_EQ(alert->mConfirmTitle, std::optional<std::string>("登录"));
    EXPECT_TRUE(KVViewController::isExpiryAlertShowing());

    // "取消" on the cloud album goes back to the timeline; the next expiry may prompt again.
    r->kvAlertViewClickedButtonAtIndex(*alert, KVAlertView::kCancelIndex);
    EXPECT_EQ(r->mSelectedViewControllerIndex, 1);
    EXPECT_FALSE(KVViewController::isExpiryAlertShowing());
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(RootContainer, TransferEndSoundPlaysOncePerTaskWhenSwitchedOn) {
    launch();
    media::SystemSound::resetForTesting();
    auto& nc = core::NotificationCenter::defaultCenter();
    auto task = std::make_shared<LwTaskInfo>();
    // Counts by name, since the history can hold other entries than this sound; each matching
    // entry adds 1 through the comparison's bool.
    auto tocks = [] {
        size_t n = 0;
        for (const auto& p : media::SystemSound::history()) n += p.name == "Tock.aiff";
        return n;
    };
    // Nothing has switched the sound on yet, so this end of a transfer stays silent. The `advance`
    // that follows gives a delayed sound the chance to show up.
    nc.post("kv_app_file_transfer_finish", task);
    advance(0.1);
    EXPECT_EQ(tocks(), 0u);  // switched off

    kv_common::setTransferFinishType("1");
    nc.post("kv_app_file_transfer_finish", task);
    nc.post("kv_app_file_transfer_outtime", task->clone());
    nc.post("kv_app_file_transfer_reject", task->clone());
    // A refused incoming offer has no task: nothing to report and no sound.
    nc.post("kv_app_file_transfer_reject");
    // A null task pointer is a different case from no object at all as in the line above, and both
    // must be ignored.
    nc.post("kv_app_file_transfer_reject", LwTaskInfoPtr());
    // Posted from another thread, heard on the main thread.
    std::thread([&] { nc.post("kv_app_file_transfer_finish", task->clone()); }).join();
    advance(0.1);
    // Finish, time-out, refusal and the finish from the other thread make four; the two posts
    // without a task add nothing.
    EXPECT_EQ(tocks(), 4u);
}

TEST_F(RootContainer, TransfersSwitchedOffAreRefusedAtOnceWithoutVibration) {
    launch();
    media::SystemSound::resetForTesting();
    // Here "1" means that transfers are off, while the "1" in the next line means that vibration
    // is on. With vibration on, an empty history shows that the refusal comes before the phone
    // would have vibrated.
    kv_common::setTransferType("1");
    kv_common::setVibrateType("1");
    auto session = std::make_shared<Session>();
    root()->onReceivedUploadFilesRequest(std::make_shared<LwShakeFileGroup>(), LwSpider::defaultSpider().getMyDevice(),
                                         session);
    // There is no `advance` before this check, so the refusal must be given inside the request
    // call, and no offer may be left pending.
    EXPECT_EQ(session->answers, std::vector<bool>{false});
    EXPECT_EQ(root()->pendingOfferCount(), 0u);
    EXPECT_TRUE(media::SystemSound::history().empty());
}

TEST_F(RootContainer, AlbumBackupSettingDefaultsToClosed) {
    launch();
    auto r = root();
    EXPECT_FALSE(r->CloudAlbumAutoSyncOpenStatus());
    // The test has stored nothing itself, so the default is written to the settings and not merely
    // assumed when the key is absent.
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("CloudAlbumAutoSync"), std::optional<std::string>("CLOSE"));
    r->CloudAlbumAutoSyncOpen();
    EXPECT_TRUE(r->CloudAlbumAutoSyncOpenStatus());
    r->CloudAlbumAutoSyncClose();
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("CloudAlbumAutoSync"), std::optional<std::string>("CLOSE"));
}

// Counts starts and stops without doing any backup. It never calls its delegate, so a test reports
// the end of a pass itself. The delegate is held weakly because the root owns the engine, and a
// strong pointer back would keep both alive.
struct FakeBackup : CloudAlbumAutoSyncEngine {
    int begins = 0, ends = 0;
    std::weak_ptr<CloudAlbumAutoSyncDelegate> delegate;
    void setDelegate(std::weak_ptr<CloudAlbumAutoSyncDelegate> d) override { delegate = std::move(d); }
    void beginBackup() override { ++begins; }
    void endBackup() override { ++ends; }
};

TEST_F(RootContainer, BackupRunsFifteenSecondsAfterStartAndASecondPassAsksFirst) {
    // The setting and the login must be in place for the check 15 s after launch to start a
    // backup. The engine can be put in later, as long as it is there before the check runs.
    core::UserDefaults::standard().setString("CloudAlbumAutoSync", "OPEN");
    logIn();
    launch();
    auto r = root();
    auto engine = std::make_shared<FakeBackup>();
    r->mCloudAlbumAutoSyncController = engine;
    engine->setDelegate(r);
    // The check is due at 15 s: nothing has started at 14.8 s, and one start is counted at 15.1 s.
    advance(14.8);
    EXPECT_EQ(engine->begins, 0);
    advance(0.3);
    EXPECT_EQ(engine->begins, 1);

    // The pass ends: the engine is dropped; a new request with the same engine asks first.
    r->CloudAlbumAutoSyncCallback();
    EXPECT_TRUE(r->hadAutoBackup);
    EXPECT_FALSE(r->mCloudAlbumAutoSyncController);
    r->mCloudAlbumAutoSyncController = engine;
    // `hadAutoBackup` is set by the finished pass, so this request only asks. The engine's count
    // stays at 1 until the alert is confirmed, which clears the flag and starts the second pass.
    r->beginBackup();
    EXPECT_EQ(engine->begins, 1);
    ASSERT_EQ(KVAlertView::visibleAlerts().size(), 1u);
    auto alert = KVAlertView::visibleAlerts().front();
    EXPECT_EQ(alert->tag(), KVViewController::kBackupAgainAlertTag);
    EXPECT_EQ(alert->mMsg, std::optional<std::string>("已经检查更新过相册,是否重新检查更新"));
    r->kvAlertViewClickedButtonAtIndex(*alert, KVAlertView::kConfirmIndex);
    EXPECT_FALSE(r->hadAutoBackup);
    EXPECT_EQ(engine->begins, 2);
    // Switching the backup off does two things: it stops the running engine and stores the closed
    // setting.
    r->CloudAlbumAutoSyncClose();
    EXPECT_EQ(engine->ends, 1);
    EXPECT_FALSE(r->CloudAlbumAutoSyncOpenStatus());
}

TEST_F(RootContainer, OpenInRecordsTheRequestAndSaysWhenNoApplicationTakesTheFile) {
    launch();
    ui::DocumentInteractionController::resetForTesting();
    // A missing path and an empty one are both dropped before a request is recorded.
    root()->openLocalFileWithOtherApp(std::nullopt);
    root()->openLocalFileWithOtherApp(std::string());
    EXPECT_TRUE(ui::DocumentInteractionController::requests().empty());
    const std::string file = home.path() + "/a.txt";
    core::files::writeFile(file, "a", 1);
    root()->openLocalFileWithOtherApp(file);
    ASSERT_EQ(ui::DocumentInteractionController::requests().size(), 1u);
    EXPECT_EQ(ui::DocumentInteractionController::requests()[0].path, file);
    EXPECT_EQ(countText(KVViewController::kNoAppMessage), 0u);

    // Makes the platform report that no application takes the file, so the same valid path now
    // leads to the message.
    core::Settings::instance().set("ui.open_in_available", "0");
    root()->openLocalFileWithOtherApp(file);
    EXPECT_GE(countText(KVViewController::kNoAppMessage), 1u);
    auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(host::findView(window(), core::Value{{"class", "ActionSheet"}}));
    ASSERT_TRUE(sheet);
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    // The settings object is shared by the whole process, so the value is put back for the tests
    // that run later.
    core::Settings::instance().set("ui.open_in_available", "1");
}

// A memory warning unloads the root's view while a screen covers it, and the pop back builds it
// again: every event the root observes still has one effect, not one per build.
TEST_F(RootContainer, AfterAMemoryWarningAndAPopBackEachEventActsOnce) {
    core::UserDefaults::standard().setString("CloudAlbumAutoSync", "OPEN");
    launch();
    auto r = root();
    auto nav = KQUIManager::mainNavigationController();
    // The root's view can only be unloaded while another screen covers it. The wait lets the
    // change of screens settle before the memory warning.
    nav->pushViewController(std::make_shared<TwoLayerViewController>(), false);
    advance(0.5);
    ui::Application::shared().sendLifecycle(ui::LifecycleEvent::MemoryWarning);
    EXPECT_FALSE(r->isViewLoaded());
    nav->popViewControllerAnimated(false);
    advance(0.5);
    ASSERT_TRUE(r->isViewLoaded());
    advance(16);  // the checks each build schedules find nobody logged in

    // A login: one backup check, 15 s later.
    auto engine = std::make_shared<FakeBackup>();
    // The engine is put in only after the earlier checks have run out, so a start counted below
    // must come from this login.
    r->mCloudAlbumAutoSyncController = engine;
    engine->setDelegate(r);
    logIn();
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.post(kLoginSucceedMessage);
    advance(15.1);
    // A second observer left over from the first build of the view would start the engine twice
    // here; the logout and sound counts below guard the same rule.
    EXPECT_EQ(engine->begins, 1);

    // A 403: one logout.
    int logouts = 0;
    nc.addObserver("USER_LOGOUT_NOTIFICATION", [&](const core::Notification&) { ++logouts; }, this);
    nc.post("app_session_expire");
    EXPECT_EQ(logouts, 1);
    nc.removeObserver(this);

    // A transfer end: one sound.
    kv_common::setTransferFinishType("1");
    media::SystemSound::resetForTesting();
    nc.post("kv_app_file_transfer_finish", std::make_shared<LwTaskInfo>());
    advance(0.1);
    size_t tocks = 0;
    for (const auto& p : media::SystemSound::history()) tocks += p.name == "Tock.aiff";
    EXPECT_EQ(tocks, 1u);
}

}  // namespace
