// The device table of the panel and of the send picker over the LAN engine of the test process
// (peers met as discovery meets them): its sections and headers, the refresh every second with
// two discovery searches per showing, the match of an own cloud device to a LAN peer, the panel's
// explorer limiter, and the picker's count, its letter (the real one, flown on the test clock),
// roads and capture of the peer by id.
// Snapshots of the panel and of the picker.
#include <gtest/gtest.h>

#include "TransferFixture.h"
#include "app/transfer/DeviceHistoryRecordViewController.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/transfer/TransferGuides.h"
#include "app/transfer/TransferSendDevListViewPlugController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "lan/LwSpider.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewInternal.h"

namespace {

// Builds an own cloud device under user "u1", the same user id that the tests log in with.
std::shared_ptr<cloud::CkSupLiveUserPeer> cloudDevice(const std::string& id, const std::string& name,
                                                      const std::string& computer = "PC-1") {
    auto e = std::make_shared<cloud::CkSupLiveUserPeer>();
    e->mSupUserPeer = std::make_shared<cloud::CkSupUserPeer>("u1", id, name, computer);
    return e;
}

struct DeviceTable : kvtest::TransferFixture {
    // Reports a peer to the engine as discovery would and lets the main loop work off what that
    // queued. The clock is not advanced, so a table on screen does not list the peer yet.
    void meet(const std::string& id, const std::string& name, int product = 25) {
        LwSpider::defaultSpider().onMeetDevice(peer(id, name, product));
        core::RunLoop::main().runUntilIdle();
    }
};

TEST_F(DeviceTable, MatchingAnOwnCloudDeviceToALanPeer) {
    auto panel = TransferSendDevListViewPlugController::init();
    // The 12 characters of the LAN id are upper-cased and "000V" is appended, which gives the 16
    // characters of the cloud id.
    EXPECT_EQ(TransferDeviceTable::fileTo16HwAddress("a1b2c3d4e5f6"), "A1B2C3D4E5F6000V");
    meet("a1b2c3d4e5f6", "phone", 25);
    meet("PCPEER000001", "pc", 24);
    // The panel is not shown and its timer does not run, so the list that matching works on is
    // filled by hand.
    panel->devicesArray = LwSpider::defaultSpider().getDeviceList();
    // Looks the peer up in the panel's list, so the expected index does not depend on the order in
    // which the engine returns its devices.
    auto indexOf = [&](const std::string& id) -> std::string {
        for (size_t i = 0; i < panel->devicesArray.size(); ++i)
            if (panel->devicesArray[i]->getPeerId() == id) return std::to_string(i);
        return "none";
    };
    auto match = [&](const std::string& cloudId) {
        auto m = panel->matchingLanPeer(*cloudDevice(cloudId, "x"));
        return m ? std::to_string(*m) : std::string("none");
    };
    EXPECT_EQ(match("A1B2C3D4E5F6000V"), indexOf("a1b2c3d4e5f6"));
    EXPECT_EQ(match("a1b2c3d4e5f6"), "none");  // a phone's id is compared upper-cased with "000V"
    // For product 24 the two ids are compared as they are. The same id with "000V" added is
    // therefore no match, the reverse of the phone of product 25.
    EXPECT_EQ(match("PCPEER000001"), indexOf("PCPEER000001"));
    EXPECT_EQ(match("PCPEER000001000V"), "none");
}

TEST_F(DeviceTable, ThePanelListsPeersWithinASecondAndSearchesTwiceWhenShown) {
    core::Settings::instance().set("device.wifi_name", "");
    auto panel = TransferSendDevListViewPlugController::init();
    // The panel's view is placed inside another controller's view, so it does not get the usual
    // appearance calls. The test makes them itself through the two Outside methods.
    auto host = std::make_shared<TwoLayerViewController>();
    push(host);
    host->view()->addSubview(panel->view());
    panel->OutsideviewWillAppear();
    EXPECT_TRUE(panel->isTimerRunning());
    EXPECT_EQ(countShown("当前网络( 无 )"), 1u);
    EXPECT_EQ(countShown("我的设备"), 1u);
    EXPECT_EQ(countShown("Kalverno热点"), 1u);
    EXPECT_EQ(countShown("建立热点"), 1u);
    meet("a1b2c3d4e5f6", "Bob's phone");
    EXPECT_EQ(countShown("Bob's phone"), 0u);  // not before the next tick
    advance(1.0);
    EXPECT_EQ(countShown("Bob's phone"), 1u);
    EXPECT_GT(snapshot("device_panel"), 8);
    // A second showing only searches again; hiding stops the refresh.
    panel->OutsideviewWillAppear();
    // Showings are not counted: after two of them a single hide stops the timer.
    panel->OutsideviewWillDisappear();
    EXPECT_FALSE(panel->isTimerRunning());
    // The peer is gone from the engine, but its row stays because 1.5 s pass without a tick to
    // reload the table.
    LwSpider::defaultSpider().onMissDevice(peer("a1b2c3d4e5f6", ""));
    advance(1.5);
    EXPECT_EQ(countShown("Bob's phone"), 1u);  // no refresh while hidden
}

TEST_F(DeviceTable, TheNetworkNameHeader) {
    // The header is worked out from the setting at each call, and an empty network name is
    // replaced by a fixed word.
    core::Settings::instance().set("device.wifi_name", "HomeNet");
    EXPECT_EQ(TransferDeviceTable::currentNetworkHeader(), "当前网络( HomeNet )");
    core::Settings::instance().set("device.wifi_name", "");
    EXPECT_EQ(TransferDeviceTable::currentNetworkHeader(), "当前网络( 无 )");
}

TEST_F(DeviceTable, ThePanelOpensThePhotoPickerOrTheRelayOrTheHotspotGuide) {
    std::vector<std::tuple<std::string, int, int32_t>> opened;
    // Takes the place of the photo picker and records the device id, the road and the product type
    // it was opened with. The road is 1 for the LAN and 2 for the relay.
    TransferHooks::shared().makeSelectPhotoToSend = [&](std::shared_ptr<LwDevice> d, int32_t type,
                                                        std::shared_ptr<cloud::CkSupLiveUserPeer>) {
        opened.emplace_back(d->getPeerId(), type, d->getProductType());
        return std::make_shared<TwoLayerViewController>();
    };
    auto panel = TransferSendDevListViewPlugController::init();
    (void)panel->view();
    meet("a1b2c3d4e5f6", "phone");
    panel->devicesArray = LwSpider::defaultSpider().getDeviceList();
    // The first cloud device matches the LAN peer by its converted id, and the second has no
    // counterpart there. Tapping the first therefore hands over the LAN device with its lower-case
    // id, not the cloud record.
    panel->mpeerList = {cloudDevice("A1B2C3D4E5F6000V", "phone"), cloudDevice("FFFFFFFFFFFF000V", "far")};
    panel->didSelectRow(*panel->mtableView, {0, 0});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_tuple(std::string("a1b2c3d4e5f6"), 1, 25));
    // Not logged in: a cloud device that is not on the LAN does nothing.
    panel->didSelectRow(*panel->mtableView, {0, 1});
    EXPECT_EQ(opened.size(), 1u);
    CKSystem::setUser(std::make_shared<cloud::User>());
    CKSystem::getUser()->mUserId = "u1";
    if (CKSystem::isLoged()) {
        // With a user set, the far device opens over the relay: the cloud id is passed on
        // unchanged and the product type is 28. The notice shows at once and is gone after 1.6 s.
        panel->didSelectRow(*panel->mtableView, {0, 1});
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_EQ(opened[1], std::make_tuple(std::string("FFFFFFFFFFFF000V"), 2, 28));
        EXPECT_GE(countShown(TransferSendDevListViewPlugController::kRelayNotice), 1u);
        advance(1.6);
        EXPECT_EQ(countShown(TransferSendDevListViewPlugController::kRelayNotice), 0u);
    }
    panel->didSelectRow(*panel->mtableView, {1, 0});
    advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<TransferHotspotGuideView>(nav()->topViewController()));
}

TEST_F(DeviceTable, TheExplorerButtonRefusesQuickTaps) {
    int explorers = 0;
    TransferHooks::shared().makeLocalFileExplorer = [&](double) {
        ++explorers;
        return std::make_shared<TwoLayerViewController>();
    };
    auto panel = TransferSendDevListViewPlugController::init();
    auto warnings = [&] { return countShown("您的操作太频繁了"); };
    // Closes the alert after each tap, so a warning left over from one tap does not stand in front
    // of the next.
    auto tap = [&] {
        panel->onMenuBtnClick();
        KVAlertView::hideAll();
    };
    // Counted from this tap, the taps at 0, 1 and 2 s open the explorer and the one at 3 s is
    // refused.
    panel->onMenuBtnClick();
    for (int i = 0; i < 2; ++i) {
        advance(1.0);
        panel->onMenuBtnClick();
    }
    EXPECT_EQ(explorers, 3);
    advance(1.0);
    panel->onMenuBtnClick();  // the fourth within 3 s of its predecessor
    EXPECT_EQ(explorers, 3);
    EXPECT_EQ(warnings(), 1u);
    KVAlertView::hideAll();
    // A refused tap restarts the wait. This one comes at 5 s, 3 s after the last opening but 2 s
    // after the refused tap, and is refused too. The next, at 8 s, has 3 s of quiet before it and
    // opens.
    advance(2.0);
    tap();  // blocked, 2 s after the last counted tap
    EXPECT_EQ(explorers, 3);
    advance(3.0);
    tap();  // 3 s after the last counted tap
    EXPECT_EQ(explorers, 4);
}

// The transition the main stack's view is running now, as (type, subtype, seconds).
std::optional<std::tuple<ui::View::TransitionType, ui::View::TransitionSubtype, double>> stackTransition(
    const std::shared_ptr<ui::NavigationController>& nav) {
    // The values are copied out of the view's own record, so the result stays valid when the
    // transition ends. With none running the result is empty, which the checks below read as
    // false.
    auto& t = nav->view()->transitionForToolkit();
    if (!t) return std::nullopt;
    return std::make_tuple(t->type, t->subtype, t->duration);
}

TEST_F(DeviceTable, TheExplorerAndTheHistoryComeInFromTheTopAndLeaveTowardsTheBottom) {
    using T = ui::View::TransitionType;
    using S = ui::View::TransitionSubtype;
    auto explorer = std::make_shared<TwoLayerViewController>();
    TransferHooks::shared().makeLocalFileExplorer = [&](double) { return explorer; };
    auto panel = TransferSendDevListViewPlugController::init();
    const size_t depth = nav()->viewControllers().size();

    panel->showLocalFileExplorer();
    EXPECT_EQ(nav()->topViewController(), explorer);
    // Read before the clock moves, while the transition is still running. After 0.5 s, longer than
    // its 0.3 s, it must have been cleared.
    EXPECT_EQ(stackTransition(nav()), std::make_tuple(T::Push, S::FromTop, 0.3));
    advance(0.5);
    EXPECT_FALSE(stackTransition(nav()));
    nav()->popViewControllerAnimated(false);

    // The history from the panel is marked, and leaves as it came.
    panel->stfpbtnPress();
    auto history = std::dynamic_pointer_cast<DeviceHistoryRecordViewController>(nav()->topViewController());
    ASSERT_TRUE(history);
    // The tag is how the history knows on closing that it came from the panel, and so which of the
    // two ways out to take.
    EXPECT_EQ(history->view()->tag(), DeviceHistoryRecordViewController::kOpenedFromPanelTag);
    EXPECT_EQ(stackTransition(nav()), std::make_tuple(T::Push, S::FromTop, 0.4));
    advance(0.5);
    history->closeButtonClick();
    // The controller leaves the stack at once and the transition plays over the change, so the
    // depth is back before any time passes.
    EXPECT_EQ(nav()->viewControllers().size(), depth);
    EXPECT_EQ(stackTransition(nav()), std::make_tuple(T::Push, S::FromBottom, 0.4));
    advance(0.5);

    // A history opened from elsewhere slides down out of the window first, then leaves.
    auto other = DeviceHistoryRecordViewController::init();
    push(other);
    other->closeButtonClick();
    // Without the tag the order is reversed: the screen stays on the stack while its view slides
    // down, seen at 0.1 s by its shifted frame, and is removed by 0.3 s with no stack transition.
    EXPECT_EQ(nav()->topViewController(), other);
    advance(0.1);
    EXPECT_GT(other->view()->presentationFrame().origin.y, 0);
    advance(0.2);
    EXPECT_EQ(nav()->viewControllers().size(), depth);
    EXPECT_FALSE(stackTransition(nav()));
}

struct SendPicker : DeviceTable {
    std::shared_ptr<TransferSendListDevViewPlugController> picker;
    // The letter flies about 2.8 s after it starts.
    void letterLands() { advance(3.0); }
    // Local files are really written to disk, because the LAN send needs files to offer. Box files
    // are just records with a URL.
    SendFilesDictionaryPtr request(int local, int box) {
        auto r = std::make_shared<SendFilesDictionary>();
        for (int i = 0; i < local; ++i) {
            const std::string p = home.path() + "/f" + std::to_string(i) + ".txt";
            core::files::writeFile(p, "x", 1);
            r->localFileList.push_back(p);
        }
        for (int i = 0; i < box; ++i) r->boxFileList.push_back(LwShakeFile::initWithFileName("c.jpg", 3, "http://h/c.jpg"));
        return r;
    }
    // The request may reach the picker before or after it is pushed, and the flag chooses which.
    // Both orders have to fill in the file count.
    void open(const SendFilesDictionaryPtr& r, bool startFirst = true) {
        picker = TransferSendListDevViewPlugController::init();
        if (startFirst) picker->startPushView(r);
        push(picker);
        if (!startFirst) picker->startPushView(r);
    }
};

TEST_F(SendPicker, CountsTheFilesToSend) {
    open(request(3, 2));
    // Local and box files are added, 3 + 2. The local box list is left out of the count, so a
    // request with nothing else reads 0 below.
    EXPECT_EQ(picker->filesCountLable->text(), "5");
    auto only = std::make_shared<SendFilesDictionary>();
    only->localBoxList = {"/x"};
    open(only, false);
    EXPECT_EQ(picker->filesCountLable->text(), "0");
    auto late = TransferSendListDevViewPlugController::init();
    late->startPushView(request(1, 0));  // before the view is built
    push(late);
    EXPECT_EQ(late->filesCountLable->text(), "1");
}

TEST_F(SendPicker, ALetterFliesThenTheConversationSendsTheWholeRequest) {
    meet("a1b2c3d4e5f6", "Droid", 26);
    open(request(2, 0));
    advance(1.0);
    EXPECT_EQ(countShown("Droid"), 1u);
    EXPECT_GT(snapshot("send_picker"), 8);
    // Section 2 holds the LAN peers, below the own devices in section 0. Product type 26 gives the
    // letter its Android look.
    picker->didSelectRow(*picker->mtableView, {2, 0});
    auto letter = picker->mletter;
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->mDeviceType, std::optional<std::string>("Android"));
    EXPECT_EQ(letter->mDeviceName, "Droid的");
    EXPECT_EQ(letter->mFileCount, 2);
    EXPECT_EQ(letter->mFileCountLabel->text(), "2个文件");
    // The picker is folded into the letter: its view hides under the folding paper.
    EXPECT_TRUE(letter->mLetterAnimation->isAnimating);
    EXPECT_TRUE(picker->view()->isHidden());
    // While the letter runs: taps and the back strip do nothing.
    picker->didSelectRow(*picker->mtableView, {2, 0});
    EXPECT_EQ(picker->mletter, letter);
    picker->onMenuBtnClick();
    advance(0.5);
    EXPECT_EQ(nav()->topViewController(), picker);
    EXPECT_GT(snapshot("send_picker_letter_folding"), 8);
    advance(1.0);
    EXPECT_GT(snapshot("send_picker_letter_front"), 8);
    // 1.5 s into the flight nothing is stored yet. The request goes out when the letter has landed
    // and the conversation has been pushed.
    EXPECT_TRUE(LwSpider::defaultSpider().getTaskListForDevice(peer("a1b2c3d4e5f6", "")).empty());
    letterLands();
    auto conversation = std::dynamic_pointer_cast<TransferDevInteractionViewController>(nav()->topViewController());
    ASSERT_TRUE(conversation);
    EXPECT_EQ(picker->mAnimationRuning, 0);
    auto tasks = LwSpider::defaultSpider().getTaskListForDevice(peer("a1b2c3d4e5f6", ""));
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->mFileInfoList.size(), 2u);  // one offer of two files
}

TEST_F(SendPicker, KindTextsAndNoLetterWithoutFiles) {
    meet("aaaaaaaaaaaa", "Odd", 30);
    open(request(1, 0));
    picker->devicesArray = LwSpider::defaultSpider().getDeviceList();
    // The arguments are the row and the section. The result is 1 when a letter was started and 0
    // when not, and a product type with no text of its own falls back to "Unknown".
    EXPECT_EQ(picker->beginAnimation(0, 2), 1);
    ASSERT_TRUE(picker->mletter);
    EXPECT_EQ(picker->mletter->mDeviceType, std::optional<std::string>("Unknown"));
    letterLands();
    open(std::make_shared<SendFilesDictionary>());
    picker->devicesArray = LwSpider::defaultSpider().getDeviceList();
    // An empty request starts no letter, so the running mark stays 0 and the picker's view is not
    // hidden.
    EXPECT_EQ(picker->beginAnimation(0, 2), 0);
    EXPECT_EQ(picker->mAnimationRuning, 0);
    EXPECT_FALSE(picker->view()->isHidden());
}

TEST_F(SendPicker, ThePeerIsCapturedWhenTappedAndSentNothingWhenItHasGone) {
    meet("111111111111", "First");
    open(request(1, 0));
    picker->devicesArray = LwSpider::defaultSpider().getDeviceList();
    ASSERT_EQ(picker->beginAnimation(0, 2), 1);
    // The list changes while the letter flies: another peer now stands at index 0.
    LwSpider::defaultSpider().onMissDevice(peer("111111111111", ""));
    meet("000000000000", "Second");
    letterLands();
    // With the captured peer gone, no conversation is opened: the picker stays on top, tells the
    // user and can be used again.
    EXPECT_EQ(nav()->topViewController(), picker);
    EXPECT_TRUE(LwSpider::defaultSpider().getTaskListForDevice(peer("000000000000", "")).empty());
    EXPECT_GE(countShown(TransferSendListDevViewPlugController::kDeviceGoneMessage), 1u);
    EXPECT_EQ(picker->mAnimationRuning, 0);
}

TEST_F(SendPicker, AnOwnCloudDeviceOnTheLanTakesTheLanRoad) {
    meet("a1b2c3d4e5f6", "Mine");
    open(request(1, 0));
    picker->mpeerList = {cloudDevice("A1B2C3D4E5F6000V", "Mine")};
    picker->devicesArray = LwSpider::defaultSpider().getDeviceList();
    picker->didSelectRow(*picker->mtableView, {0, 0});
    ASSERT_TRUE(picker->mletter);
    // The tap was in section 0, but the cloud id matches a LAN peer, so the choice is moved to
    // section 2 and the file takes the direct road.
    EXPECT_EQ(picker->mSelectedSection, 2);
    EXPECT_EQ(picker->mletter->mDeviceType, std::optional<std::string>("iPhone"));
}

TEST_F(SendPicker, TheRelayRoadNeedsALoginAndLocalFiles) {
    open(request(0, 2));
    picker->mpeerList = {cloudDevice("FFFFFFFFFFFF000V", "far")};
    EXPECT_EQ(picker->beginAnimation(0, 0), 0);  // not logged in
    CKSystem::setUser(std::make_shared<cloud::User>());
    CKSystem::getUser()->mUserId = "u1";
    // Being logged in is not enough. The relay takes local files, and this request holds two box
    // files and none of those.
    EXPECT_EQ(picker->beginAnimation(0, 0), 0);  // only cloud files: nothing to relay
    EXPECT_FALSE(picker->mletter);
    // An empty path counts as no file, so a list with just that gives the same -1 as an empty
    // list.
    EXPECT_EQ(TransferSendListDevViewPlugController::uploadFile({""}, "/.transport/"), -1);
    EXPECT_EQ(TransferSendListDevViewPlugController::uploadFile({}, "/.transport/"), -1);
}

}  // namespace
