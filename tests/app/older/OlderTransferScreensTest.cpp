// The older transfer screens that the running application does not open, driven through their
// own interfaces over the LAN engine of the test process (peers met as discovery meets them):
// the full-screen target list with its 40-tick search and no-device panel, the three-tab
// container, the combined nearby-devices page with its device grid, and the video picker with
// its thumbnails and camera. Snapshots of each.
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "app/root/KVViewController.h"
#include "app/transfer/DeviceHistoryRecordViewController.h"
#include "app/transfer/DeviceSearchFailView.h"
#include "app/transfer/DeviceTransferPageViewController.h"
#include "app/transfer/KvTransferEditPhotoVIewController.h"
#include "app/transfer/TransferController.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/transfer/TransferFixture.h"
#include "app/transfer/TransferGuides.h"
#include "app/transfer/TransferSendDevListViewController.h"
#include "app/transfer/TransferSendDevListViewPlugController.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "app/transfer/TransferVideoSelectViewCtroller.h"
#include "common/kv_common.h"
#include "lan/LwSpider.h"
#include "lan/util/LwFileManager.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/ScrollView.h"

namespace {

// Peers are met and missed through the calls that discovery itself makes, so the screens learn of
// them in their usual way. The waiting in SetUp has to come before the first meeting, or the peers
// would be forgotten again.
struct OlderScreens : kvtest::TransferFixture {
    void SetUp() override {
        kvtest::TransferFixture::SetUp();
        // The start-up network checks restart discovery (forgetting every peer) in the first
        // seconds; meet peers after them.
        advance(5);
    }
    // The default product 25 reads as "iPhone". The loop is run until idle so that what the
    // meeting queued has been delivered when the caller goes on.
    void meet(const std::string& id, const std::string& name, int product = 25) {
        LwSpider::defaultSpider().onMeetDevice(peer(id, name, product));
        core::RunLoop::main().runUntilIdle();
    }
    // The name is left empty, because a peer is recognised by its id.
    void miss(const std::string& id) {
        LwSpider::defaultSpider().onMissDevice(peer(id, ""));
        core::RunLoop::main().runUntilIdle();
    }
    // Gives ids of twelve characters, such as "a1b2c3d4e507" for 7. Numbers from 0 to 99 keep that
    // length.
    static std::string id(int i) {
        char text[16];
        std::snprintf(text, sizeof text, "a1b2c3d4e5%02d", i);
        return text;
    }
    std::shared_ptr<ui::ViewController> top() { return nav()->topViewController(); }
    // Reads the alert shown last. An empty string stands both for no alert and for an alert
    // without a message.
    std::string alertMessage() {
        auto alerts = KVAlertView::visibleAlerts();
        return alerts.empty() ? std::string() : alerts.back()->mMsg.value_or("");
    }
    // Checks for an alert first, so that a missing one is reported as such and the text "确定" is
    // not sought elsewhere on the screen.
    void confirmAlert() {
        ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
        tapText("确定");
        advance(0.6);
    }
};

// ---------------------------------------------------------------- full-screen target list

struct TargetList : OlderScreens {
    std::shared_ptr<TransferSendDevListViewController> screen;
    // The page type is set before the push, so the screen has it when it loads. With 0 a touched
    // device gets the conversation, with 1 the photo picker.
    void open(int32_t pageType = 0) {
        screen = TransferSendDevListViewController::init();
        screen->nPageType = pageType;
        push(screen);
    }
    // Looks through the direct subviews of the screen. Null means that the panel is not shown,
    // which the tests use as a check of its own.
    std::shared_ptr<DeviceSearchFailView> panel() {
        for (const auto& v : screen->view()->subviews())
            if (auto p = std::dynamic_pointer_cast<DeviceSearchFailView>(v)) return p;
        return nullptr;
    }
};

TEST_F(TargetList, ListsTheOwnDeviceThenEachPeerWithItsProductAndASearchingRow) {
    core::Settings::instance().set("device.wifi_name", "");
    meet(id(1), "Droid", 26);
    meet(id(2), "Desk", 24);
    meet(id(3), "Odd", 30);
    open();
    EXPECT_EQ(screen->titleLayerTitleText.value_or(""), "QuorelKalverno");
    EXPECT_EQ(screen->tableView->numberOfRows(0), 1);
    // Section 0 holds the own device; section 1 holds the three peers and then the searching row,
    // so its count is the number of peers plus one.
    EXPECT_EQ(screen->tableView->numberOfRows(1), 4);
    EXPECT_EQ(countShown("我的设备"), 1u);
    EXPECT_EQ(countShown("simulor"), 1u);
    // The products 26, 24 and 30 read as Android, PC and Web. Each text must appear once, so a
    // product shown on the wrong row or twice fails here.
    for (const char* text : {"Android", "PC", "Web", "Droid", "Desk", "Odd"}) EXPECT_EQ(countShown(text), 1u) << text;
    auto me = LwSpider::defaultSpider().getMyDevice();
    EXPECT_EQ(countShown(me->getDeviceName()), 1u);
    // The product sits 6 points right of the name's end.
    auto name = viewWithText("Droid");
    auto product = viewWithText("Android");
    EXPECT_DOUBLE_EQ(product->frame().x(), name->frame().maxX() + 6);
    EXPECT_EQ(TransferSendDevListViewController::productName(25), "iPhone");
    EXPECT_GT(snapshot("older_target_list"), 8);

    core::Settings::instance().set("device.wifi_name", "HomeNet");
    // The rows take up the new network name when the table is drawn again.
    screen->tableView->reloadData();
    EXPECT_EQ(countShown("HomeNet"), 1u);
}

// A tick comes each 1.5 seconds, so forty of them make a minute. The checks sit on both sides of
// the limit: no panel after 39 ticks, the panel after one more.
TEST_F(TargetList, FortyEmptyTicksInARowShowTheNoDevicePanelAndAnyAnswerRestartsTheSearch) {
    open();
    EXPECT_TRUE(screen->isTimerRunning());
    advance(1.5 * 39);
    EXPECT_EQ(screen->mSearch, 39);
    meet(id(1), "Back");  // a device at any tick resets the count
    // The device is present at this tick, so the count of 39 falls to 0 instead of reaching 40.
    // The following 39 ticks after its loss then start from zero.
    advance(1.5);
    EXPECT_EQ(screen->mSearch, 0);
    miss(id(1));
    advance(1.5 * 39);
    EXPECT_FALSE(panel());
    advance(1.5);
    ASSERT_TRUE(panel());
    // Showing the panel stops the timer and clears the count, so the next search gets its full
    // forty ticks.
    EXPECT_FALSE(screen->isTimerRunning());
    EXPECT_EQ(screen->mSearch, 0);
    EXPECT_EQ(panel()->frame(), ui::Rect(30, 70, 260, 340));
    EXPECT_EQ(countShown("找不到可连接设备"), 1u);
    EXPECT_GT(snapshot("older_no_device_panel"), 8);
    advance(30);  // no tick runs while the panel shows
    EXPECT_EQ(screen->mSearch, 0);

    tapText("重试");
    EXPECT_FALSE(panel());
    EXPECT_TRUE(screen->isTimerRunning());
    // The timer starts anew at the tap, and the fortieth tick falls exactly on 60 seconds. The
    // extra 0.05 makes sure that it is included.
    advance(1.5 * 40 + 0.05);
    ASSERT_TRUE(panel());
    tapText("取消");
    EXPECT_FALSE(panel());
    // Cancelling closes the panel and goes on searching, just as retrying does.
    EXPECT_TRUE(screen->isTimerRunning());

    // Leaving stops the ticking.
    nav()->popViewControllerAnimated(false);
    advance(0.5);
    // The test still holds the screen, so it can be asked. The timer must have been stopped by
    // leaving, not by the destruction of the screen.
    EXPECT_FALSE(screen->isTimerRunning());
}

TEST_F(TargetList, ThePanelsBluetoothButtonAsksBeforeSwitchingDiscovery) {
    auto& spider = LwSpider::defaultSpider();
    // Type 1 is discovery over Bluetooth. The test needs another type at the start, or the button
    // would have nothing to change.
    ASSERT_NE(spider.getDiscoverDeviceType(), 1u);
    open();
    advance(1.5 * 40);
    ASSERT_TRUE(panel());
    tapText("开启蓝牙传输");
    EXPECT_EQ(alertMessage(), "请当前用户确认在系统设置已经打开蓝牙设备");
    // The button alone must not switch the transport: the type changes after the user has
    // confirmed.
    EXPECT_NE(spider.getDiscoverDeviceType(), 1u);
    confirmAlert();
    EXPECT_EQ(spider.getDiscoverDeviceType(), 1u);
    EXPECT_FALSE(panel());
    EXPECT_TRUE(screen->isTimerRunning());

    // Already on Bluetooth: the button changes nothing and the panel stays.
    advance(1.5 * 40);
    ASSERT_TRUE(panel());
    tapText("开启蓝牙传输");
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
    EXPECT_TRUE(panel());
    // The engine is one object for the whole process, so the type is put back to 2. The
    // nearby-devices test asserts that value at its start.
    spider.setDiscoverDeviceType(2);
}

TEST_F(TargetList, ATouchedDeviceGetsTheConversationWithTheHandedPathsOrThePhotoPicker) {
    // The second name contains a blank, which shows that paths reach the task without being split
    // or escaped.
    const std::string a = home.path() + "/a.txt", b = home.path() + "/b b.txt";
    core::files::writeFile(a, "a", 1);
    core::files::writeFile(b, "b", 1);
    meet(id(1), "Bob");
    open(0);
    // The paths are handed over before the touch, as the screen passes them on when a device is
    // chosen.
    screen->toSendFileList.mSendFileList = {a, b};
    settle();
    screen->didSelectRow(*screen->tableView, {0, 0});      // the own device
    screen->didSelectRow(*screen->tableView, {1, 1});      // the searching row
    // Neither the own device nor the searching row may open anything. With one peer in section 1,
    // the searching row has index 1.
    EXPECT_EQ(top(), screen);
    tapText("Bob");
    auto conversation = std::dynamic_pointer_cast<TransferDevInteractionViewController>(top());
    ASSERT_TRUE(conversation);
    advance(0.1);
    auto tasks = LwSpider::defaultSpider().getTaskListForDevice(peer(id(1), ""));
    ASSERT_EQ(tasks.size(), 1u);
    std::vector<std::string> sent;
    for (const auto& f : tasks[0]->mFileInfoList) sent.push_back(f->mLocalPath);
    // Sorted because the order of the files within the task is not part of what is checked.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{a, b}));

    // Page type 1: the photo picker for the device.
    nav()->popToRootViewControllerAnimated(false);
    std::shared_ptr<LwDevice> pickedFor;
    int32_t pickedType = -1;
    // Records the device and the type, and returns an empty screen so that the push has something
    // to show. The third argument is accepted as it comes and ignored.
    TransferHooks::shared().makeSelectPhotoToSend = [&](std::shared_ptr<LwDevice> d, int32_t type, auto) {
        pickedFor = d;
        pickedType = type;
        return std::make_shared<TwoLayerViewController>();
    };
    open(1);
    tapText("Bob");
    ASSERT_TRUE(pickedFor);
    EXPECT_EQ(pickedFor->getPeerId(), id(1));
    EXPECT_EQ(pickedType, 1);
}

// ---------------------------------------------------------------- three-tab container

TEST_F(OlderScreens, TheContainerShowsOneChildBelowItsBarAndMarksItsTab) {
    // The hook is replaced before the container is made, so that the container takes this explorer
    // and the test can see the height passed to it.
    auto explorer = std::make_shared<TwoLayerViewController>();
    double explorerBottom = -1;
    TransferHooks::shared().makeLocalFileExplorer = [&](double bottomHeight) {
        explorerBottom = bottomHeight;
        return explorer;
    };
    auto box = TransferController::init();
    push(box);
    EXPECT_EQ(explorerBottom, 41);  // the explorer's lists end above the tab bar
    EXPECT_EQ(box->view()->frame(), ui::Rect(0, 0, 320, 460));
    // The bar fills the lowest 41 points of the page: 419 + 41 = 460. The same 41 goes to the
    // explorer as its bottom height.
    EXPECT_EQ(box->_bottomSwitchView->frame(), ui::Rect(0, 419, 320, 41));
    // A reference, not a copy, so the checks after each switch see the current subviews.
    const auto& kids = box->view()->subviews();
    // Asks whether the view is loaded before touching it, because reading the view would load it
    // and change what is being tested.
    auto showing = [&](const std::shared_ptr<ui::ViewController>& child) {
        return child->isViewLoaded() && child->view()->superview() == box->view();
    };
    // The last subview is drawn on top. A child added by a switch must go below the bar, or it
    // would cover the tabs.
    auto barOnTop = [&] { return kids.back() == box->_bottomSwitchView; };
    EXPECT_TRUE(showing(box->_transferSendDevListViewController));
    EXPECT_TRUE(barOnTop());
    EXPECT_TRUE(box->_transferSendDevListBtn->isSelected());
    EXPECT_GT(snapshot("older_tab_container"), 8);

    box->switchToLocalFileExplorer();
    EXPECT_TRUE(showing(explorer));
    EXPECT_FALSE(showing(box->_transferSendDevListViewController));
    EXPECT_TRUE(barOnTop());
    EXPECT_TRUE(box->_localFileBtn->isSelected());
    EXPECT_FALSE(box->_transferSendDevListBtn->isSelected());

    box->switchToDeviceHistoryRecordView();
    EXPECT_TRUE(showing(box->_deviceHistoryRecordViewController));
    EXPECT_FALSE(showing(explorer));
    EXPECT_TRUE(barOnTop());
    // Here a copy is needed: it is compared with the subviews after the second call, and shows
    // that the child was not taken out and added again.
    const auto before = kids;
    box->switchToDeviceHistoryRecordView();  // the tab already shown changes nothing
    EXPECT_EQ(box->view()->subviews(), before);
    EXPECT_TRUE(box->_deviceHistoryRecordBtn->isSelected());
    // One child and the bar. A child left behind by an earlier switch would make three.
    EXPECT_EQ(box->view()->subviews().size(), 2u);
    EXPECT_TRUE(box->shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(box->shouldAutorotateToInterfaceOrientation(3));
}

// ---------------------------------------------------------------- nearby-devices page

struct NearbyPage : OlderScreens {
    std::shared_ptr<DeviceTransferPageViewController> page;
    // Has to be set before open(), which otherwise turns a missing network into Wi-Fi so that the
    // overlay stays away.
    bool offline = false;
    void open(bool backToMenu = false) {
        if (app->getCurNetStatus() == 0 && !offline) app->setCurNetStatus(1);  // on Wi-Fi
        page = DeviceTransferPageViewController::initWithIsBackToMenu(backToMenu);
        push(page);
    }
    // Collects the device tiles and also the how-to tile, whose tag is 599. A result of one tile
    // can therefore mean no device, and the tests then look at the tag.
    std::vector<ui::ViewPtr> tiles() {
        std::vector<ui::ViewPtr> out;
        for (const auto& v : page->scrollview->subviews())
            if (v->tag() > 598) out.push_back(v);
        return out;
    }
    // Goes through two tags: the button in the scroll view, then the label inside it. The "?"
    // marks a missing view and cannot be mistaken for a caption or for an empty text.
    std::string bluetoothCaption() {
        auto button = page->scrollview->viewWithTag(5);
        auto l = std::dynamic_pointer_cast<ui::Label>(button ? button->viewWithTag(1) : nullptr);
        return l ? l->text() : "?";
    }
    std::string countText() {
        auto l = std::dynamic_pointer_cast<ui::Label>(page->scrollview->viewWithTag(8));
        return l ? l->text() : "?";
    }
};

TEST_F(NearbyPage, NineDevicesMakeThreeRowsOfTilesFourWide) {
    for (int i = 0; i < 9; ++i) meet(id(i), "Dev" + std::to_string(i), i % 2 ? 24 : 26);
    open();
    auto t = tiles();
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(countText(), "(9)");
    // Tile i lies at x = (i % 4) * 80 and y = 320 + (i / 4) * 100. Tile 8 is thus the first of the
    // third row, at (0, 520).
    EXPECT_EQ(t[0]->frame(), ui::Rect(0, 320, 80, 100));
    EXPECT_EQ(t[3]->frame(), ui::Rect(240, 320, 80, 100));
    EXPECT_EQ(t[4]->frame(), ui::Rect(0, 420, 80, 100));
    EXPECT_EQ(t[8]->frame(), ui::Rect(0, 520, 80, 100));
    // The tiles start at 320, three rows take 300, and 50 points follow: 670. One row gives 470,
    // as in the next test.
    EXPECT_DOUBLE_EQ(page->scrollview->contentSize().height, 670);
    EXPECT_GT(snapshot("older_nearby_page"), 8);

    // A touch on a tile opens the conversation with the device at that place.
    auto button = page->scrollview->viewWithTag(300 + 5);
    ASSERT_TRUE(button);
    tapView(button);
    auto conversation = std::dynamic_pointer_cast<TransferDevInteractionViewController>(top());
    ASSERT_TRUE(conversation);
    // Compares with the page's own array and not with id(5), since the order in which the engine
    // lists its peers is not assumed.
    EXPECT_EQ(conversation->mTargetDevice->getPeerId(), page->devicesArray[5]->getPeerId());
}

TEST_F(NearbyPage, TheGridIsRebuiltWhenTheCountChangesOrOnTheRefreshButton) {
    meet(id(1), "First");
    meet(id(2), "Second");
    open();
    EXPECT_EQ(tiles().size(), 2u);
    EXPECT_DOUBLE_EQ(page->scrollview->contentSize().height, 470);
    // Same count, other members: unchanged at the next 60 s refresh.
    miss(id(2));
    meet(id(3), "Third");
    // The count is 2 before and after, and the timed refresh compares nothing but the count. The
    // old tiles therefore stay, and the button is the way to see the exchange.
    advance(60);
    EXPECT_EQ(countShown("Second"), 1u);
    EXPECT_EQ(countShown("Third"), 0u);

    // The refresh button: cleared at once, the icon spins, rebuilt 0.5 s later.
    page->clickRefreshDevicesView();
    EXPECT_TRUE(tiles().empty());
    EXPECT_EQ(countText(), "");
    EXPECT_TRUE(DeviceTransferPageViewController::isSpinning());
    // Stops inside the half second of the spin to catch the icon turned. Together with the next
    // step 0.6 seconds have passed, which is after the rebuild.
    advance(0.2);
    EXPECT_NE(page->myAnimatedView->transform(), ui::AffineTransform::identity());
    advance(0.4);
    EXPECT_FALSE(DeviceTransferPageViewController::isSpinning());
    EXPECT_EQ(countShown("Third"), 1u);
    EXPECT_EQ(countShown("Second"), 0u);

    // Every device gone: the how-to tile; they come back at the next refresh whatever their number.
    miss(id(1));
    miss(id(3));
    advance(60);
    // With no devices the grid is not empty: the how-to tile takes the place, and the count label
    // is blank instead of showing "(0)".
    ASSERT_EQ(tiles().size(), 1u);
    EXPECT_EQ(tiles()[0]->tag(), 599);
    EXPECT_EQ(countShown("如何传输"), 1u);
    EXPECT_EQ(countText(), "");
    meet(id(4), "Fourth");
    advance(60);
    EXPECT_EQ(countShown("Fourth"), 1u);
    EXPECT_EQ(countText(), "(1)");
    // Device buttons are tagged 300 plus their place, so this is the first one. The how-to button
    // has 299, just below that range.
    tapView(page->scrollview->viewWithTag(300));
    EXPECT_TRUE(std::dynamic_pointer_cast<TransferDevInteractionViewController>(top()));

    // No refresh while another screen covers the page.
    nav()->popToRootViewControllerAnimated(false);
    advance(0.5);
    // Leaving drops the timer, so a hidden page does not rebuild its grid. Its own object is still
    // alive in the fixture.
    EXPECT_FALSE(page->timer);
}

TEST_F(NearbyPage, CardSendAndBluetoothControls) {
    kv_common::setNickName("Kalle");
    auto& spider = LwSpider::defaultSpider();
    // The rest of the test depends on this starting type, since the caption and the need for the
    // question follow from it.
    ASSERT_EQ(spider.getDiscoverDeviceType(), 2u);
    open();
    EXPECT_EQ(countShown("Kalle"), 1u);
    EXPECT_EQ(bluetoothCaption(), "关闭蓝牙");
    // How-to tile with no devices.
    tapView(page->scrollview->viewWithTag(299));
    EXPECT_TRUE(std::dynamic_pointer_cast<TransferGuideView>(top()));
    nav()->popViewControllerAnimated(false);
    advance(0.5);

    // Off: only the label changes; discovery stays on its Wi-Fi transport.
    page->connectbtnPress();
    // The caption names what the next press does, so switching off turns "关闭蓝牙" into "连接蓝牙".
    EXPECT_EQ(bluetoothCaption(), "连接蓝牙");
    EXPECT_EQ(spider.getDiscoverDeviceType(), 2u);
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
    // From another discovery type: asked first, then on.
    spider.setDiscoverDeviceType(1);
    // The type is now other than 2, so this press asks first, and both caption and type change
    // after the confirmation.
    page->connectbtnPress();
    EXPECT_EQ(alertMessage(), "请当前用户确认在系统设置已经打开蓝牙设备");
    confirmAlert();
    EXPECT_EQ(bluetoothCaption(), "关闭蓝牙");
    EXPECT_EQ(spider.getDiscoverDeviceType(), 2u);

    // The card entry hands the name label to the device card.
    page->editbtnPress();
    auto card = std::dynamic_pointer_cast<KvTransferEditPhotoVIewController>(top());
    ASSERT_TRUE(card);
    // The card holds the page's own label, not a copy of the text, so it can change the name in
    // place.
    ASSERT_TRUE(card->lable);
    EXPECT_EQ(card->lable->text(), "Kalle");
    nav()->popViewControllerAnimated(false);
    advance(0.5);

    page->historybtnPress();
    EXPECT_TRUE(std::dynamic_pointer_cast<DeviceHistoryRecordViewController>(top()));
    nav()->popViewControllerAnimated(false);
    // Each pop gets half a second to finish, so that the page is on top again when the next button
    // is pressed.
    advance(0.5);
    page->movbtnPress();
    EXPECT_TRUE(std::dynamic_pointer_cast<TransferVideoSelectViewCtroller>(top()));
    nav()->popViewControllerAnimated(false);
    advance(0.5);

    int32_t pickedType = -1;
    TransferHooks::shared().makeSelectPhotoToSend = [&](std::shared_ptr<LwDevice>, int32_t type, auto) {
        pickedType = type;
        return std::make_shared<TwoLayerViewController>();
    };
    page->picbtnPress();
    // From this page the picker is asked for with type 0, whereas the target list uses 1.
    EXPECT_EQ(pickedType, 0);

    // Back pops, or opens the side menu when the page was made for the menu.
    nav()->popToRootViewControllerAnimated(false);
    // The same page object is pushed a second time. It was made with backToMenu false, so the back
    // button pops it.
    push(page);
    page->backbtnPress();
    advance(0.5);
    EXPECT_NE(top(), page);
}

TEST_F(NearbyPage, WithoutNetworkAnOverlayCoversThePageUntilClosed) {
    offline = true;
    app->setCurNetStatus(0);
    open();
    auto overlay = page->view()->viewWithTag(7);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->frame(), ui::Rect(0, 0, 320, 460));
    EXPECT_GT(snapshot("older_nearby_no_wifi"), 4);
    // The closing control is the last subview of the overlay. The tap must take the overlay out,
    // as a hidden one would still be found by its tag.
    tapView(overlay->subviews().back());
    EXPECT_FALSE(page->view()->viewWithTag(7));
}

// ---------------------------------------------------------------- video picker

struct VideoPicker : OlderScreens {
    std::shared_ptr<TransferVideoSelectViewCtroller> picker;
    // Makes the folder, as a fresh home may not have it, and cuts the trailing slashes. Adding
    // "/clip.mp4" then gives a path with a single slash, which can be compared exactly with the
    // one that is sent. The size check keeps a lone "/" from becoming empty.
    std::string videoFolder() {
        std::string folder = LwFileManager::manager()->getSpiderHomePathForType(1);
        core::files::createDirectory(folder);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    void open() {
        picker = TransferVideoSelectViewCtroller::init();
        push(picker);
    }
    std::shared_ptr<TransferVideoSelectViewTableViewCell> cell(int row) {
        settle();
        return std::dynamic_pointer_cast<TransferVideoSelectViewTableViewCell>(picker->mTableView->cellForRow({0, row}));
    }
};

TEST_F(VideoPicker, AnEmptyFolderSaysSoAndThumbnailFramesFollowTheShape) {
    open();
    EXPECT_EQ(countShown("没有找到视频"), 1u);
    EXPECT_EQ(picker->mTableView->numberOfRows(0), 0);
    EXPECT_GT(snapshot("older_video_picker_empty"), 4);
    using P = TransferVideoSelectViewCtroller;
    // The longer side becomes 50 and the other follows the shape: 60 by 80 gives 60 * 50 / 80 =
    // 37.5 in width. A square is treated as a wide picture and gets the 50 by 37.5 frame.
    EXPECT_EQ(P::getVideoThumbnailViewFrameWithImageSize({60, 80}), ui::Rect(12, 3, 37.5, 50));
    EXPECT_EQ(P::getVideoThumbnailViewFrameWithImageSize({80, 60}), ui::Rect(6, 9, 50, 37.5));
    EXPECT_EQ(P::getVideoThumbnailViewFrameWithImageSize({60, 60}), ui::Rect(6, 9, 50, 37.5));
}

TEST_F(VideoPicker, ListedVideosGetThumbnailsAndAChosenOneGoesToTheConversationUnchanged) {
    const std::string folder = videoFolder();
    const std::string clip = folder + "/clip.mp4";
    ASSERT_TRUE(kvtest::makeMovie(clip, kvtest::MovieClip{}));
    const std::string longName = folder + "/a-very-long-video-file-name-that-cannot-fit-the-row-at-all.mp4";
    // The text is 11 bytes long. The file is listed by virtue of its name, yet no thumbnail can be
    // taken from it.
    ASSERT_TRUE(core::files::writeFile(longName, "not a movie", 11));
    open();
    EXPECT_EQ(countShown("没有找到视频"), 0u);
    ASSERT_EQ(picker->mTableView->numberOfRows(0), 2);
    EXPECT_EQ(countShown("本地视频"), 1u);
    auto named = cell(0);
    ASSERT_TRUE(named);
    // A long name loses its middle, so both its start and its extension stay readable.
    EXPECT_EQ(named->mVideoNameLabel->lineBreakMode(), gfx::LineBreak::TruncateMiddle);
    EXPECT_EQ(named->mVideoNameLabel->frame(), ui::Rect(62, 15, 230, 26));
    // Placeholders until the queue has made the thumbnails, one at a time.
    EXPECT_EQ(named->mVideoThumbnailView->frame(), ui::Rect(16, 18, 18.5, 20));
    // Finds the row by its text, since the order of the folder's entries is not assumed.
    const int clipRow = cell(0)->mVideoNameLabel->text() == "clip.mp4" ? 0 : 1;
    // Fetches the cell again on each turn, because the table may have replaced it. The frame
    // changes from the placeholder's to that of a wide picture once the thumbnail has been made.
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] { return cell(clipRow)->mVideoThumbnailView->frame() == ui::Rect(6, 9, 50, 37.5); },
        std::chrono::seconds(20)));
    EXPECT_TRUE(core::files::exists(*LwFileManager::manager()->getThumbPathForFullPath(clip)));
    auto other = cell(1 - clipRow);
    EXPECT_EQ(other->mVideoThumbnailView->frame(), ui::Rect(16, 18, 18.5, 20));  // no picture in it
    // A report for a row not on screen changes no row.
    picker->getVideoThumbnailOperationCompleted(7, clip);
    // The list has rows 0 and 1, so row 7 has no cell. The report must be dropped even though it
    // names a real file.
    EXPECT_EQ(other->mVideoThumbnailView->frame(), ui::Rect(16, 18, 18.5, 20));
    EXPECT_GT(snapshot("older_video_picker"), 8);

    // To the conversation that opened the picker: the full path, and the picker leaves.
    meet(id(1), "Bob");
    auto conversation = TransferDevInteractionViewController::initWithDevice(peer(id(1), "Bob"));
    push(conversation);
    open();
    // Set after the push and before a row is chosen: its presence decides whether the path goes to
    // this conversation or to the send picker.
    picker->interactionView = conversation;
    picker->didSelectRow(*picker->mTableView, {0, clipRow});
    advance(0.6);
    EXPECT_EQ(top(), conversation);
    // The test itself keeps the conversation alive, so an expired pointer proves that the picker
    // let go of it.
    EXPECT_TRUE(picker->interactionView.expired());
    auto tasks = LwSpider::defaultSpider().getTaskListForDevice(peer(id(1), ""));
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(tasks[0]->mFileInfoList.size(), 1u);
    EXPECT_EQ(tasks[0]->mFileInfoList[0]->mLocalPath, clip);

    // Without a conversation: the send picker with a request of that one path.
    open();
    // This picker was opened with no conversation set, so the choice leads to the send picker with
    // a request.
    picker->didSelectRow(*picker->mTableView, {0, clipRow});
    advance(0.6);
    auto sendPicker = std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(top());
    ASSERT_TRUE(sendPicker);
    ASSERT_TRUE(sendPicker->mfilesDict);
    EXPECT_EQ(sendPicker->mfilesDict->localFileList, std::vector<std::string>{clip});
    EXPECT_TRUE(sendPicker->mfilesDict->boxFileList.empty());
}

TEST_F(VideoPicker, TheCameraRecordsIntoTheVideoFolderOrSaysItCannot) {
    // All three settings are emptied, as any of them might supply a picture or movie for the
    // camera. Where one is available in spite of this, the refusal cannot be tested and the test
    // is skipped.
    core::Settings::instance().set("camera.picture", "");
    core::Settings::instance().set("camera.front_picture", "");
    core::Settings::instance().set("camera.movie", "");
    open();
    picker->OnTakePicClicked();
    if (media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) GTEST_SKIP();
    EXPECT_EQ(alertMessage(), "设备不能拍摄");
    KVAlertView::hideAll();

    const std::string source = home.path() + "/recorded.mp4";
    ASSERT_TRUE(kvtest::makeMovie(source, kvtest::MovieClip{}));
    core::Settings::instance().set("camera.movie", source);
    if (!media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera))
        GTEST_SKIP() << "no camera";
    auto conversation = TransferDevInteractionViewController::initWithDevice(peer(id(1), "Bob"));
    meet(id(1), "Bob");
    // Clears the first picker from the stack, so that the second one lies directly on the
    // conversation and returning there can be checked.
    nav()->popToRootViewControllerAnimated(false);
    push(conversation);
    open();
    picker->interactionView = conversation;
    picker->OnTakePicClicked();
    auto camera = std::dynamic_pointer_cast<media::ImagePickerController>(picker->modalViewController());
    ASSERT_TRUE(camera);
    // Movies are the sole kind asked for, so the camera cannot hand back a still picture.
    EXPECT_EQ(camera->mediaTypes, std::vector<std::string>{"movie"});
    camera->startVideoCapture();
    advance(0.6);
    const auto files = core::files::listDirectory(videoFolder());
    ASSERT_EQ(files.size(), 1u);
    // The recording is stored under a new name with the extension MOV although its source is an
    // mp4. The equal size below shows that the content was taken over at its full length.
    EXPECT_EQ(core::files::pathExtension(files[0]), "MOV");
    EXPECT_EQ(core::files::fileSize(videoFolder() + "/" + files[0]), core::files::fileSize(source));
    auto tasks = LwSpider::defaultSpider().getTaskListForDevice(peer(id(1), ""));
    ASSERT_EQ(tasks.size(), 1u);
    // The path that is sent is the one in the video folder, not the camera's own file, so the task
    // does not depend on a temporary source.
    EXPECT_EQ(tasks[0]->mFileInfoList[0]->mLocalPath, videoFolder() + "/" + files[0]);
    EXPECT_EQ(top(), conversation);

    // A cancelled camera leaves the picker.
    open();
    picker->OnTakePicClicked();
    camera = std::dynamic_pointer_cast<media::ImagePickerController>(picker->modalViewController());
    ASSERT_TRUE(camera);
    camera->cancel();
    advance(0.6);
    // Cancelling closes the camera and the picker beneath it as well, so the user is back in the
    // conversation without another step.
    EXPECT_EQ(top(), conversation);
}

}  // namespace
