// The settings page and the sound settings page inside the running application: what a fresh
// installation shows, the transfer and album switches with their notifications, logging in and
// out from the first row, and the two sound switches with the preferences they write.
#include <gtest/gtest.h>

#include <vector>

#include "SettingsFixture.h"
#include "app/base/CKSystem.h"
#include "app/root/SoundSettingViewController.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "common/kv_common.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"

namespace {

// Works the settings page and the sound page by tapping, and compares what a switch shows with the
// preference it writes and the notification it posts. Changes also come from the other side: a
// test stores a value or posts a notification itself, and the page has to follow. listen()
// collects notifications in heard from the moment it is called, so it comes after the preparations
// and before the action under test. logIn() prepares a complete session but posts nothing.
class SettingsPage : public kvtest::SettingsFixture {
protected:
    std::vector<std::string> heard;
    // Records each notification by name in the order of arrival, so comparing the list also checks
    // the sequence. If the user info is an object, its "Mode" is appended after a colon, as in
    // name:ON; a missing mode leaves just the colon.
    void listen(const std::vector<std::string>& names) {
        for (const auto& n : names) {
            core::NotificationCenter::defaultCenter().addObserver(n, [this](const core::Notification& note) {
                std::string entry = note.name;
                if (note.userInfo.is_object()) entry += ":" + note.userInfo.value("Mode", "");
                heard.push_back(entry);
            }, this);
        }
    }
    // Sets the current user and writes the user, account and session records, the three that a
    // logout has to remove again. An open page does not change through this; it needs the login
    // notification as well.
    static void logIn(const std::string& nick) {
        auto u = std::make_shared<cloud::User>();
        u->mUserId = "1001";
        u->mUserName = "alice";
        u->mNickName = nick;
        CKSystem::setUser(u);
        CKSystem::writeUserInfoToPlist(u);
        CKSystem::writeAccountInfoToPlist("alice", "secret");
        auto v = std::make_shared<cloud::Vantrel>();
        v->mSessionID = std::string("disk-session");
        v->mYondraID = std::string("y-1001");
        // 10ull << 30 is 10737418240 bytes, or 10 GB. The shift needs the 64-bit literal, since
        // the result does not fit into 32 bits.
        v->mAllSize = 10ull << 30;
        v->mTotalBandwidth = 2ull << 30;
        CKSystem::writeVantrelInfoToPlist(v);
    }
};

TEST_F(SettingsPage, AFreshInstallationShowsLoginTransfersOnAndBothSoundsOff) {
    auto page = openSettings();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleLayerTitleLabel->text(), "设置");
    for (const char* text : {"登录", "传输开关", "相册自动上传", "网盘设置", "声音设置", "邀请好友使用", "意见反馈", "关于"})
        EXPECT_TRUE(shown(text)) << text;
    auto transfer = switchOfRow("传输开关");
    ASSERT_TRUE(transfer);
    EXPECT_TRUE(transfer->isOn());
    // The switch found by the row's text is the very object the page keeps, so tapping the row's
    // switch works the page's own control.
    EXPECT_EQ(transfer, page->mSwitchControl);
    ASSERT_TRUE(switchOfRow("相册自动上传"));
    EXPECT_FALSE(switchOfRow("相册自动上传")->isOn());
    // The login row in the first section is taller, 50, than the first row of the next section,
    // 40.
    EXPECT_EQ(page->mTableView->rectForRow({0, 0}).size.height, 50);
    EXPECT_EQ(page->mTableView->rectForRow({1, 0}).size.height, 40);
    EXPECT_GT(snapshot("settings_page"), 8);

    tapText("声音设置");
    advance(0.5);
    auto sound = top<SoundSettingViewController>();
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->titleLayerTitleLabel->text(), "声音设置");
    ASSERT_TRUE(switchOfRow("传输完成声音"));
    ASSERT_TRUE(switchOfRow("收到接收请求时震动"));
    EXPECT_FALSE(switchOfRow("传输完成声音")->isOn());
    EXPECT_FALSE(switchOfRow("收到接收请求时震动")->isOn());
    EXPECT_GT(snapshot("settings_sound_page"), 8);
}

TEST_F(SettingsPage, SoundSwitchesWriteTheirPreferencesAndTheBackButtonPops) {
    openSettings();
    tapText("声音设置");
    advance(0.5);
    tapView(switchOfRow("传输完成声音"));
    // The sound preferences store "1" for on and "0" for off.
    EXPECT_EQ(kv_common::getTransferFinishType(), "1");
    // The untouched preference may be absent or hold another value; the test only rules out that
    // the first switch turned on the second.
    EXPECT_FALSE(kv_common::getVibrateType().has_value() && *kv_common::getVibrateType() == "1");
    tapView(switchOfRow("收到接收请求时震动"));
    EXPECT_EQ(kv_common::getVibrateType(), "1");
    // Switching off writes "0" over the old value instead of removing it.
    tapView(switchOfRow("传输完成声音"));
    EXPECT_EQ(kv_common::getTransferFinishType(), "0");
    // A new visit shows the stored state.
    top<SoundSettingViewController>()->onBackBtnClick();
    advance(0.5);
    // The settings page lives inside the root container and is not pushed itself, so popping the
    // sound page leaves the container on top.
    EXPECT_TRUE(top<KVViewController>());
    tapText("声音设置");
    advance(0.5);
    EXPECT_FALSE(switchOfRow("传输完成声音")->isOn());
    EXPECT_TRUE(switchOfRow("收到接收请求时震动")->isOn());
}

TEST_F(SettingsPage, TheTransferSwitchWritesTheSettingAndASendTurnsItBackOn) {
    auto page = openSettings();
    auto transfer = switchOfRow("传输开关");
    tapView(transfer);
    EXPECT_FALSE(transfer->isOn());
    // This preference is the reverse of the sound ones: "1" means transfers are off and "0" means
    // they are on.
    EXPECT_EQ(kv_common::getTransferType(), "1");
    // A tap on the row beside the switch does nothing.
    tapText("传输开关");
    EXPECT_FALSE(transfer->isOn());
    EXPECT_EQ(kv_common::getTransferType(), "1");
    // The conversation writes "0" when it sends and tells the page.
    kv_common::setTransferType("0");
    // The value is stored before the post, so a page that reads the preference on hearing the
    // notification finds "0".
    core::NotificationCenter::defaultCenter().post(kTransferSwitchChangeNotification);
    EXPECT_TRUE(transfer->isOn());
    // Two taps, off and on again, must end at "0". That works only if the switch was in step with
    // the stored value after the notification.
    tapView(transfer);
    tapView(transfer);
    EXPECT_EQ(kv_common::getTransferType(), "0");
}

TEST_F(SettingsPage, TheAlbumSwitchFollowsTheRootContainerAndTheCloudAlbumScreen) {
    auto page = openSettings();
    // Listening starts once the page is open, so the list holds what the taps cause and nothing
    // from the launch.
    listen({kCloudAlbumSyncIsAutoNotification});
    auto album = switchOfRow("相册自动上传");
    // Logged out, the choice is stored; the backup itself waits for a login.
    tapView(album);
    EXPECT_TRUE(KVViewController::shared()->CloudAlbumAutoSyncOpenStatus());
    // The page also follows this notification, as the postings below show. A single entry means
    // that hearing its own posting does not make it post again.
    EXPECT_EQ(heard, (std::vector<std::string>{std::string(kCloudAlbumSyncIsAutoNotification) + ":ON"}));
    tapView(album);
    EXPECT_FALSE(KVViewController::shared()->CloudAlbumAutoSyncOpenStatus());
    EXPECT_EQ(heard.back(), std::string(kCloudAlbumSyncIsAutoNotification) + ":OFF");

    // The cloud album screen's posting moves the switch; an unknown mode changes nothing.
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.post(kCloudAlbumSyncIsAutoNotification, {}, core::Value{{"Mode", "ON"}});
    EXPECT_TRUE(album->isOn());
    // The unknown mode is sent while the switch is on, so treating it as off would be noticed.
    nc.post(kCloudAlbumSyncIsAutoNotification, {}, core::Value{{"Mode", "MAYBE"}});
    EXPECT_TRUE(album->isOn());
    nc.post(kCloudAlbumSyncIsAutoNotification, {}, core::Value{{"Mode", "OFF"}});
    EXPECT_FALSE(album->isOn());
}

TEST_F(SettingsPage, LogoutFromTheFirstRowAsksThenClearsTheSessionAndItsRecords) {
    // Logging in before the page opens puts the nickname into its first row without a
    // notification.
    logIn("Alice");
    auto page = openSettings();
    ASSERT_TRUE(shown("Alice"));
    // The session record is seen to exist first, so its absence at the end is the work of the
    // logout.
    ASSERT_TRUE(CKSystem::loadVantrelInfoFromPlist());
    listen({kUserWillLogoutNotification, kUserLogoutNotification});

    tapText("Alice");
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(KVAlertView::visibleAlerts().front()->mTitle, "是否注销？");
    EXPECT_EQ(KVAlertView::visibleAlerts().front()->mMsg, "（注销后您仍能使用传输功能）");
    EXPECT_GT(snapshot("settings_logout_question"), 8);
    // Cancelling must leave the session, the row and the list of notifications as they were.
    answerAlert("取消");
    EXPECT_TRUE(CKSystem::isLoged());
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(shown("Alice"));

    tapText("Alice");
    answerAlert("注销");
    EXPECT_FALSE(CKSystem::isLoged());
    // The announcement comes before the logout itself, and each is posted once.
    EXPECT_EQ(heard, (std::vector<std::string>{kUserWillLogoutNotification, kUserLogoutNotification}));
    // Clearing the current user is not enough: the user, session and account records must be gone
    // from storage too.
    EXPECT_FALSE(CKSystem::loadUserInfoFromPlist());
    EXPECT_FALSE(CKSystem::loadVantrelInfoFromPlist());
    EXPECT_FALSE(CKSystem::loadAccountInfoFromPlist().has_value());
    EXPECT_TRUE(shown("登录"));
    EXPECT_FALSE(shown("Alice"));
}

TEST_F(SettingsPage, ALoginNotificationShowsTheNicknameAndTheMenuAndSwipesToggleTheSideMenu) {
    auto page = openSettings();
    EXPECT_TRUE(shown("登录"));
    logIn("Bob");
    EXPECT_TRUE(shown("登录"));  // no reload by itself
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    advance(0.1);
    EXPECT_TRUE(shown("Bob"));

    auto root = KVViewController::shared();
    // Each swipe is tried in both states. Left leaves a hidden side menu hidden and later hides a
    // showing one; right brings it out and then leaves it out. The 0.4 seconds between them let
    // the slide finish.
    page->swipeLeft();
    EXPECT_FALSE(root->isTabbarShowing());
    page->swipeRight();
    advance(0.4);
    EXPECT_TRUE(root->isTabbarShowing());
    page->swipeRight();
    advance(0.4);
    EXPECT_TRUE(root->isTabbarShowing());
    page->swipeLeft();
    advance(0.4);
    EXPECT_FALSE(root->isTabbarShowing());
    // The menu is hidden at this point, so the button has to bring it out.
    page->onMenuBtnClick();
    advance(0.4);
    EXPECT_TRUE(root->isTabbarShowing());
}

}  // namespace
