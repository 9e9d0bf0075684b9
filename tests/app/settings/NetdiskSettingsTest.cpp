// The net-disk settings and allowed-network pages inside the running application: the figures
// of the cloud session, the network policy and its notification, and clearing the cache, which
// empties the cloud mirror and keeps the received files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "SettingsFixture.h"
#include "app/base/CKSystem.h"
#include "app/root/NetdiskSettingViewController.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/scheduler/CkThread.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"

namespace {

// Opens the net-disk page the way a user does and reads its rows back as text, while the tests
// change what lies beneath: the cloud session in the feed box, the network type, files on disk.
// openNetdisk leads in and valueOf leads out; the latter lays the window out through shown before
// it looks, so a row is read in its current state. The session and the network type are held
// outside the page, so the tests can change them without going through it.
class NetdiskSettings : public kvtest::SettingsFixture {
protected:
    // The half second lets the push finish before top looks at the navigation stack. A function
    // that returns a value cannot use ASSERT, so a wrong page is recorded as a failure and null is
    // returned; tests that use the pointer assert it again.
    std::shared_ptr<NetdiskSettingViewController> openNetdisk() {
        openSettings();
        tapText("网盘设置");
        advance(0.5);
        auto page = top<NetdiskSettingViewController>();
        EXPECT_TRUE(page);
        return page;
    }
    // Finds the label with rowText and climbs its superviews to the table cell. The value is the
    // accessory label if there is one, otherwise the label tagged kNetTypeLabelTag inside the
    // cell. A lookup that fails returns a bracketed marker, so a failed comparison tells which
    // step found nothing.
    std::string valueOf(const std::string& rowText) const {
        auto label = shown(rowText);
        if (!label) return "<no row>";
        for (auto v = label->superview(); v; v = v->superview()) {
            if (auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(v)) {
                auto value = std::dynamic_pointer_cast<ui::Label>(cell->accessoryView());
                if (value) return value->text();
                auto policy = std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(NetdiskSettingViewController::kNetTypeLabelTag));
                return policy ? policy->text() : "<no value>";
            }
        }
        return "<no cell>";
    }
    // The path must contain a slash, since everything before the last one is created as the
    // directory. The stream is a temporary, so the file is flushed and closed when the statement
    // ends and can be measured right after.
    static void writeFile(const std::string& path, const std::string& text) {
        core::files::createDirectory(path.substr(0, path.rfind('/')));
        std::ofstream(path) << text;
    }
};

TEST_F(NetdiskSettings, LoggedOutTheFiguresAreNoughtOfNought) {
    auto page = openNetdisk();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleLayerTitleLabel->text(), "网盘设置");
    EXPECT_EQ(valueOf("网盘流量"), "0/0");
    EXPECT_EQ(valueOf("网盘空间"), "0/0");
    EXPECT_EQ(valueOf("允许传输的网络"), "WIFI网络");
    EXPECT_TRUE(shown("缓存使用空间"));
    EXPECT_TRUE(shown("清除缓存"));
    EXPECT_GT(snapshot("settings_netdisk_logged_out"), 8);
}

TEST_F(NetdiskSettings, FiguresOfTheSessionAreShownAsSizeTexts) {
    // A value below 1024 is written as a bare number, so 1023 has no unit while 1024 becomes 1.0K.
    // Larger sizes get one decimal: 1610612736 / 1073741824 = 1.5, hence 1.5G.
    struct Case {
        uint64_t used, total;
        const char* text;
    } cases[] = {
        {1610612736ull, 10737418240ull, "1.5G/10.0G"},
        {1023, 1024, "1023/1.0K"},
        {0, 5ull * 1024 * 1024, "0/5.0M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NetdiskSettingViewController::usedOfTotal(c.used, c.total), c.text);
    }
    // The session is in place before the page opens, so its first rows already carry the figures
    // and no reload is needed. 512 MB of bandwidth stays below one G and therefore reads 512.0M.
    auto v = std::make_shared<cloud::Vantrel>();
    v->mUsedSize = 1610612736ull;
    v->mAllSize = 10737418240ull;
    v->mUsedBandwidth = 512ull * 1024 * 1024;
    v->mTotalBandwidth = 2ull * 1024 * 1024 * 1024;
    cloud::CkFeedBox::instance().setVantrel(v);
    openNetdisk();
    EXPECT_EQ(valueOf("网盘空间"), "1.5G/10.0G");
    EXPECT_EQ(valueOf("网盘流量"), "512.0M/2.0G");
    EXPECT_GT(snapshot("settings_netdisk_figures"), 8);
}

TEST_F(NetdiskSettings, ChoosingAllNetworksPostsOnceAndThePageBelowFollows) {
    auto netdisk = openNetdisk();
    int posts = 0;
    // Counting starts before the choosing page opens, so a post made merely by opening that page
    // would push the count below past 1.
    core::NotificationCenter::defaultCenter().addObserver(kNetworkChangeNotify, [&](const core::Notification&) { ++posts; }, this);
    tapText("允许传输的网络");
    advance(0.5);
    auto choose = top<SetNetworkViewController>();
    ASSERT_TRUE(choose);
    EXPECT_EQ(choose->titleLayerTitleLabel->text(), "允许使用的网络");
    // Counts the check marks by their picture name, after a layout because tables make their rows
    // then. A count of one both before and after the choice shows that the mark moved and was not
    // added to a second row.
    auto marks = [&] {
        window()->layoutIfNeeded();
        return host::findViews(choose->view(), core::Value{{"picture", "guide_check_select.png"}}).size(); };
    EXPECT_EQ(marks(), 1u);
    EXPECT_GT(snapshot("settings_allowed_network_wifi"), 8);

    tapText("所有网络");
    EXPECT_EQ(posts, 1);
    // The choice has to arrive in two places besides the notification: the current type, where 1
    // stands for all networks, and the stored preference, which holds a word instead of the
    // number.
    EXPECT_EQ(CKSystem::getCurNetType(), 1);
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("networkType"), "ALLNET");
    EXPECT_EQ(marks(), 1u);
    // The marked row again: nothing changes, nothing is posted.
    tapText("所有网络");
    EXPECT_EQ(posts, 1);
    EXPECT_GT(snapshot("settings_allowed_network_all"), 8);

    choose->onBackBtnClick();
    advance(0.5);
    // The same page object is on top again, so its row took the new text while it was covered, not
    // by being built anew.
    EXPECT_EQ(top<NetdiskSettingViewController>(), netdisk);
    EXPECT_EQ(valueOf("允许传输的网络"), "所有网络");
}

TEST_F(NetdiskSettings, AnEarlierVisitHearsNothingOnceItIsGone) {
    // Only a weak pointer is kept, and each lock() lives for one statement. A shared pointer held
    // by the test would keep the page alive and make the expiry check below fail.
    std::weak_ptr<NetdiskSettingViewController> first = openNetdisk();
    first.lock()->onBackBtnClick();
    advance(0.5);
    // Expiry means that no shared owner is left, neither the navigation stack nor a callback
    // registered by the page.
    EXPECT_TRUE(first.expired());
    tapText("网盘设置");
    advance(0.5);
    auto second = top<NetdiskSettingViewController>();
    ASSERT_TRUE(second);
    // The type is set directly, with no choosing page involved. A callback still registered for
    // the first page would now run on a destroyed object, while the second page has to show the
    // new text.
    CKSystem::setCurNetType(1);
    EXPECT_EQ(valueOf("允许传输的网络"), "所有网络");
}

TEST_F(NetdiskSettings, ClearingTheCacheEmptiesTheCloudMirrorAndKeepsReceivedFiles) {
    auto page = openNetdisk();
    auto mirror = cloud::CkFileManager::manager();
    ASSERT_TRUE(mirror);
    // The mirror itself names the path for user 1001, so the file lies where the clearing looks
    // for it.
    const std::string cached = *mirror->getUserFilePath("1001", "/photos/cached.jpg");
    writeFile(cached, std::string(4096, 'x'));
    const std::string received = LwFileManager::manager()->getSpiderFilePath("kept.txt", 3);
    writeFile(received, "received over the LAN");
    // The page was opened before the files were written, so its rows are rebuilt to measure the
    // cache again.
    page->mTableView->reloadData();
    EXPECT_NE(valueOf("缓存使用空间"), "0");

    tapText("清除缓存");
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(KVAlertView::visibleAlerts().front()->mMsg, "是否清空缓存");
    answerAlert("取消");
    EXPECT_TRUE(core::files::exists(cached));
    EXPECT_FALSE(page->mModelview);

    // The clearing runs on the cloud worker thread: it is held there until the overlay has been
    // looked at, or a fast clearing would take the overlay away within the tap.
    auto hold = std::make_shared<std::atomic<bool>>(true);
    // Frees the worker on every way out of the test. A failing ASSERT returns early, and without
    // this the worker would spin on the flag for ever. The flag is shared, so it outlives the test
    // body for as long as the worker's closure still reads it.
    struct Release {
        std::shared_ptr<std::atomic<bool>> hold;
        ~Release() { *hold = false; }
    } release{hold};
    // This must be queued before the clearing is confirmed, so that the clearing has to wait
    // behind it.
    cloud::CkThread::instance().perform([hold] {
        while (*hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    tapText("清除缓存");
    // A plain tap instead of answerAlert, which would also advance the clock by 0.6 seconds before
    // the overlay is checked.
    tapText("确定");
    ASSERT_TRUE(page->mModelview);
    EXPECT_TRUE(shown("正在清除缓存文件，请稍候"));
    EXPECT_GT(snapshot("settings_clearing_cache"), 8);
    *hold = false;
    // The overlay going away marks the end of the clearing, so the files are examined only after
    // it. The main loop has to run meanwhile for the page to take the overlay down.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return !page->mModelview; }, core::seconds(20)));
    EXPECT_FALSE(core::files::exists(cached));
    EXPECT_TRUE(core::files::exists(received));
    // No reloadData comes before this reading, unlike the one above: the page has to refresh the
    // row itself when the clearing is done.
    EXPECT_EQ(valueOf("缓存使用空间"), "0");
}

}  // namespace
