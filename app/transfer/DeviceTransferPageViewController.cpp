/*
 * Builds the file transfer page and keeps its grid of nearby devices in step with LwSpider.
 * viewDidLoad starts discovery and lays out a scroll view whose parts are later found again by
 * tag. While the page is visible a repeating timer calls refreshDevicesView, which copies the
 * device list, rebuilds the tiles and has layoutTopScrollImages place them; the tag of a tile's
 * button leads back to its entry in devicesArray. A manual refresh empties the grid, spins the
 * icon and refreshes after a delay. The spin state is global to the file, while timers and delayed
 * calls hold the page weakly.
 */
#include "app/transfer/DeviceTransferPageViewController.h"

#include <cmath>
#include <cstdio>

#include "app/base/KQUIManager.h"
#include "app/base/KVAppContext.h"
#include "app/base/KVRootContainer.h"
#include "app/transfer/DeviceHistoryRecordViewController.h"
#include "app/transfer/KvTransferEditPhotoVIewController.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/transfer/TransferGuides.h"
#include "app/transfer/TransferHooks.h"
#include "app/transfer/TransferVideoSelectViewCtroller.h"
#include "common/kv_common.h"
#include "lan/LwSpider.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// The refresh icon's spin is shared by every page, as one icon turns at a time.
bool gSpinning = false;
// True while a chain of run() steps is pending. gSpinning says the icon should turn; this flag
// keeps showActivity from starting a second chain beside the first.
bool gRunning = false;
double gAngle = 0;
// Its address, not its value, is the key under which spin steps are queued and cancelled.
const int gSpinKey = 0;

const ui::Color kTitleBlue = ui::Color::rgba(0.22, 0.309, 0.47, 1);
const ui::Color kNameBlue = ui::Color::rgba(0.435, 0.56, 0.792, 1);

std::shared_ptr<ui::Label> label(ui::Rect frame, const std::string& text, const ui::Color& colour, double size) {
    auto l = ui::Label::create(frame);
    l->setText(text);
    l->setTextColor(colour);
    l->setFont(ui::Font::system(size));
    l->setBackgroundColor(ui::Color::clear());
    return l;
}

std::shared_ptr<ui::ImageView> picture(ui::Rect frame, const std::string& name) {
    auto v = ui::ImageView::create(frame);
    v->setImageNamed(name);
    return v;
}

// Returns null when there is no file manager or no stored avatar for the peer; the callers then
// fall back to a stock head picture.
gfx::PicturePtr avatarFile(const std::string& peerId) {
    auto files = LwFileManager::manager();
    if (!files || !files->isAvatarExist(peerId)) return nullptr;
    return gfx::Picture::fromFile(files->getAvatarPath(peerId));
}

}  // namespace

std::shared_ptr<DeviceTransferPageViewController> DeviceTransferPageViewController::initWithIsBackToMenu(bool backToMenu) {
    auto page = ui::makeController<DeviceTransferPageViewController>();
    page->_isBackMenu = backToMenu;
    return page;
}

DeviceTransferPageViewController::~DeviceTransferPageViewController() { stopTimer(); }

bool DeviceTransferPageViewController::isSpinning() { return gSpinning; }
double DeviceTransferPageViewController::spinAngle() { return gAngle; }

// Can be called repeatedly: the pointer is cleared after invalidating, so a second call finds
// nothing to stop.
void DeviceTransferPageViewController::stopTimer() {
    if (timer && timer->isValid()) timer->invalidate();
    timer.reset();
}

void DeviceTransferPageViewController::backbtnPress() {
    if (_isBackMenu) {
        if (auto root = KVRootContainer::shared()) root->menuAction(true);
    } else if (auto nav = KQUIManager::mainNavigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void DeviceTransferPageViewController::historybtnPress() {
    if (auto nav = KQUIManager::mainNavigationController())
        nav->pushViewController(DeviceHistoryRecordViewController::init(), true);
}

void DeviceTransferPageViewController::editbtnPress() {
    auto card = KvTransferEditPhotoVIewController::init();
    // The card gets a pointer to the nickname label shown on this page, or null if the tag finds
    // no label.
    card->lable = std::dynamic_pointer_cast<ui::Label>(bodyViewWithTag(kNameLabelTag));
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(card, true);
}

void DeviceTransferPageViewController::picbtnPress() {
    auto& make = TransferHooks::shared().makeSelectPhotoToSend;
    if (!make) return;
    if (auto picker = make(nullptr, 0, nullptr)) {
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(picker, true);
    }
}

void DeviceTransferPageViewController::movbtnPress() {
    if (auto nav = KQUIManager::mainNavigationController())
        nav->pushViewController(TransferVideoSelectViewCtroller::init(), true);
}

// Null until viewDidLoad has created the scroll view, so callers must allow for a null result.
ui::ViewPtr DeviceTransferPageViewController::bodyViewWithTag(int tag) const {
    return scrollview ? scrollview->viewWithTag(tag) : nullptr;
}

void DeviceTransferPageViewController::connectbtnPress() {
    auto& spider = LwSpider::defaultSpider();
    // The caption sits inside the Bluetooth button, so it is looked up in two steps; a missing
    // button gives a null caption.
    auto caption = std::dynamic_pointer_cast<ui::Label>(bodyViewWithTag(kBluetoothButtonTag)
                                                            ? bodyViewWithTag(kBluetoothButtonTag)->viewWithTag(kBluetoothLabelTag)
                                                            : nullptr);
    if (spider.getDiscoverDeviceType() == kWifiDiscovery) {
        // Off: discovery stays on the Wi-Fi transport, only the label changes.
        if (caption) caption->setText("连接蓝牙");
        spider.setDiscoverDeviceType(kWifiDiscovery);
        return;
    }
    auto alert = KVAlertView::initWithTitle("提示", "请当前用户确认在系统设置已经打开蓝牙设备", selfPtr(), "取消", "确定");
    alert->setTag(kBluetoothAlertTag);
    alert->show();
}

// Cancel, or an alert with another tag, leaves both the discovery type and the caption as they
// were. The type is read again because it may have changed while the alert was open.
void DeviceTransferPageViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    if (alertView.tag() != kBluetoothAlertTag || buttonIndex != KVAlertView::kConfirmIndex) return;
    auto& spider = LwSpider::defaultSpider();
    if (spider.getDiscoverDeviceType() == kWifiDiscovery) return;
    if (auto button = bodyViewWithTag(kBluetoothButtonTag)) {
        if (auto caption = std::dynamic_pointer_cast<ui::Label>(button->viewWithTag(kBluetoothLabelTag)))
            caption->setText("关闭蓝牙");
    }
    spider.setDiscoverDeviceType(kWifiDiscovery);
}

void DeviceTransferPageViewController::usrDevBtnAction(ui::Control& button) {
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    if (button.tag() == kHowToButtonTag) {
        nav->pushViewController(TransferGuideView::init(), true);
        return;
    }
    // Button tags are kDeviceButtonTag plus the index in devicesArray, so base + 2 opens the third
    // device. A tag with no entry behind it is ignored.
    const int index = button.tag() - kDeviceButtonTag;
    if (index < 0 || size_t(index) >= devicesArray.size()) return;
    nav->pushViewController(TransferDevInteractionViewController::initWithDevice(devicesArray[size_t(index)]), true);
}

// Places the tiles four to a row, in cells 80 wide and 100 high, starting at y 320. A tile is a
// direct image view child with a tag above 598, so other pictures in the scroll view must keep
// lower tags. The fifth tile has placed = 4 and lands at x 0, y 420; the sixth lands at x 80, y
// 420.
void DeviceTransferPageViewController::layoutTopScrollImages() {
    if (!scrollview) return;
    int placed = 0;
    for (const auto& v : scrollview->subviews()) {
        if (v->tag() <= 598 || !std::dynamic_pointer_cast<ui::ImageView>(v)) continue;
        const ui::Rect f = v->frame();
        v->setFrame(ui::Rect((placed % 4) * 80.0, 320 + (placed / 4) * 100.0, f.width(), f.height()));
        ++placed;
    }
    // q is the index of the last row, and half a row is left free below it. Five tiles give q = 1
    // and a height of 2.5 * 100 + 320 = 570; no tiles give 470.
    const int q = placed > 0 ? (placed - 1) / 4 : 0;
    scrollview->setContentSize({scrollview->bounds().width(), (q + 1.5) * 100 + 320});
}

// Collects first and removes afterwards, so the child list is not changed while it is being
// walked.
void DeviceTransferPageViewController::removeTiles() {
    if (!scrollview) return;
    std::vector<ui::ViewPtr> tiles;
    for (const auto& v : scrollview->subviews())
        if (v->tag() > 598) tiles.push_back(v);
    for (const auto& v : tiles) v->removeFromSuperview();
}

void DeviceTransferPageViewController::refreshDevicesView() {
    if (!scrollview) return;
    auto list = LwSpider::defaultSpider().getDeviceList();
    auto count = std::dynamic_pointer_cast<ui::Label>(bodyViewWithTag(kCountLabelTag));
    auto self = selfPtr();
    if (!list.empty()) {
        const int n = int(list.size());
        // An equal count ends the call early and leaves devicesArray and the tiles as one matching
        // pair. clickRefreshDevicesView sets curdevcount to 0 to get past this test.
        if (n == curdevcount) return;
        devicesArray = list;
        curdevcount = n;
        if (count) {
            char text[32];
            std::snprintf(text, sizeof text, "(%d)", n);
            count->setText(text);
        }
        removeTiles();
        auto files = LwFileManager::manager();
        for (int i = 0; i < n; ++i) {
            const auto& device = devicesArray[size_t(i)];
            auto tile = ui::ImageView::create(ui::Rect(0, 0, 80, 100));
            // The tile's tag must exceed 598 for layoutTopScrollImages and removeTiles to find it;
            // the button's tag is the one usrDevBtnAction turns into an index.
            tile->setTag(kDeviceTileTag + i);
            auto button = ui::Button::create(ui::Rect(8, 1, 63, 63));
            button->setTag(kDeviceButtonTag + i);
            button->addTarget(self, &DeviceTransferPageViewController::usrDevBtnAction, ui::TouchUpInside);
            if (auto avatar = avatarFile(device->getPeerId())) button->setBackgroundImage(avatar, ui::Normal);
            else button->setBackgroundImageNamed("tr_middle_head.png", ui::Normal);
            button->setBackgroundImageNamed("tr_middle_head_hover.png", ui::Highlighted);
            tile->addSubview(button);
            auto frame = picture(ui::Rect(8, 1, 63, 63), "tr_middle_head_z.png");
            // This picture covers the button exactly, so it must let touches through.
            frame->setUserInteractionEnabled(false);
            tile->addSubview(frame);
            const int product = device->getProductType();
            // 24 gets the pc picture, 25 and 26 the phone picture, and other types no icon; the
            // name label keeps its position in each case.
            if (product == 25 || product == 26 || product == 24) {
                tile->addSubview(picture(ui::Rect(10, 69, 14, 12), product == 24 ? "tr_bottom_pc.png" : "tr_bottom_phone.png"));
            }
            auto name = label(ui::Rect(24, 55, 60, 40), device->getDeviceName(), kNameBlue, 11);
            name->setTextAlignment(ui::TextAlignment::Left);
            tile->addSubview(name);
            tile->setUserInteractionEnabled(true);
            scrollview->addSubview(tile);
        }
    } else {
        // This branch has no early exit: each call with an empty list clears the tiles and puts
        // back the single how-to tile. Zeroing curdevcount makes the next non-empty list rebuild
        // the grid, whatever its size.
        if (count) count->setText("");
        removeTiles();
        curdevcount = 0;
        devicesArray.clear();
        auto tile = ui::ImageView::create(ui::Rect(0, 0, 80, 100));
        tile->setTag(kHowToTileTag);
        auto button = ui::Button::create(ui::Rect(10, 1, 58, 59));
        button->setTag(kHowToButtonTag);
        button->setBackgroundImageNamed("how_to_trans.png", ui::Normal);
        button->setBackgroundImageNamed("how_to_trans.png", ui::Highlighted);
        button->addTarget(self, &DeviceTransferPageViewController::usrDevBtnAction, ui::TouchUpInside);
        tile->addSubview(button);
        tile->addSubview(label(ui::Rect(18, 55, 50, 40), "如何传输", kNameBlue, 11));
        tile->setUserInteractionEnabled(true);
        scrollview->addSubview(tile);
    }
    // Both branches create tiles at 0,0; their real positions and the scroll height are set here.
    layoutTopScrollImages();
}

// Runs when the manual refresh delay is over. The spinner stops even if refreshDevicesView
// returned early because the timer had already rebuilt the grid.
void DeviceTransferPageViewController::buttonRefreshDevicesView() {
    refreshDevicesView();
    hideActivity();
}

// Empties the grid at once, then refreshes after kManualRefreshDelay. devicesArray is kept
// meanwhile, but no device button is left to index it. A running refresh timer goes on and may
// fill the grid before the delay ends.
void DeviceTransferPageViewController::clickRefreshDevicesView() {
    curdevcount = 0;
    showActivity();
    if (auto count = std::dynamic_pointer_cast<ui::Label>(bodyViewWithTag(kCountLabelTag))) count->setText("");
    removeTiles();
    layoutTopScrollImages();
    std::weak_ptr<DeviceTransferPageViewController> weak = selfPtr();
    core::RunLoop::main().postDelayed(kManualRefreshDelay, this, [weak] {
        if (auto self = weak.lock()) self->buttonRefreshDevicesView();
    });
}

// Stops an earlier timer first, so repeated appearances do not leave two running. The callback
// holds the page weakly, so the timer does not keep the page alive and the destructor can still
// stop it.
void DeviceTransferPageViewController::startRefresh() {
    stopTimer();
    std::weak_ptr<DeviceTransferPageViewController> weak = selfPtr();
    timer = core::Timer::scheduled(kRefreshSeconds, true, [weak] {
        if (auto self = weak.lock()) self->refreshDevicesView();
    });
}

void DeviceTransferPageViewController::closeModView() {
    if (auto overlay = view()->viewWithTag(kNoWifiOverlayTag)) overlay->removeFromSuperview();
}

// Does one step of the spin and queues the next. The chain ends when gSpinning is false or the
// page is gone.
void DeviceTransferPageViewController::run() {
    if (!gSpinning) {
        gRunning = false;
        return;
    }
    if (gAngle > 2 * M_PI) gAngle = 0;
    if (myAnimatedView) myAnimatedView->setTransform(ui::AffineTransform::rotation(gAngle));
    gAngle += kSpinStepRadians;
    std::weak_ptr<DeviceTransferPageViewController> weak = selfPtr();
    // If the page is gone when the step fires, gRunning is cleared so that showActivity on another
    // page can start a chain of its own.
    core::RunLoop::main().postDelayed(kSpinStepSeconds, &gSpinKey, [weak] {
        if (auto self = weak.lock()) self->run();
        else gRunning = false;
    });
}

void DeviceTransferPageViewController::showActivity() {
    gSpinning = true;
    if (!gRunning) {
        gRunning = true;
        run();
    }
}

// The queued step is cancelled as well as the flags cleared. Without that, a showActivity soon
// after would start a new chain while the old step was still due, and the icon would turn twice as
// fast.
void DeviceTransferPageViewController::hideActivity() {
    gSpinning = false;
    gRunning = false;
    core::RunLoop::main().cancel(&gSpinKey);
}

void DeviceTransferPageViewController::viewWillAppear(bool animated) {
    TwoLayerViewController::viewWillAppear(animated);
    startRefresh();
}

// Stops the list timer but not the spin, which buttonRefreshDevicesView ends after its delay.
void DeviceTransferPageViewController::viewWillDisappear(bool animated) {
    TwoLayerViewController::viewWillDisappear(animated);
    stopTimer();
}

void DeviceTransferPageViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = selfPtr();

    auto menu = ui::Button::create(ui::Rect(6, 6, 61, 31));
    menu->setBackgroundImageNamed("bt_normal_back.png", ui::Normal);
    menu->setBackgroundImageNamed("bt_press_back.png", ui::Highlighted);
    menu->setTitle(" menu", ui::Normal);
    menu->titleLabel()->setFont(ui::Font::system(14));
    menu->addTarget(self, &DeviceTransferPageViewController::backbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(menu);
    setTitleLayerTitle("文件传输");
    auto history = ui::Button::create(ui::Rect(253, (titleLayerView->frame().height() - 31) / 2, 61, 31));
    history->setImageNamed("head_history_btn.png", ui::Normal);
    history->setImageNamed("head_history_btn_press.png", ui::Selected);
    history->addTarget(self, &DeviceTransferPageViewController::historybtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(history);

    scrollview = ui::ScrollView::create(ui::Rect(0, 0, 320, 416));
    scrollview->canCancelContentTouches = false;
    scrollview->setClipsToBounds(true);
    scrollview->scrollEnabled = true;
    scrollview->pagingEnabled = false;
    scrollview->showsHorizontalScrollIndicator = false;
    scrollview->indicatorStyle = ui::ScrollView::IndicatorStyle::White;
    scrollview->setDelegate(self);

    // The own card.
    scrollview->addSubview(picture(ui::Rect(0, 0, 320, 86), "tr_middle_backgroud1.png"));
    auto editIcon = picture(ui::Rect(287, 29, 21, 21), "tr_middle_edit.png");
    scrollview->addSubview(editIcon);
    auto editButton = ui::Button::create(ui::Rect(278, 19, 40, 41));
    editButton->setBackgroundColor(ui::Color::clear());
    editButton->addTarget(self, &DeviceTransferPageViewController::editbtnPress, ui::TouchUpInside);
    scrollview->addSubview(editButton);
    imgview = ui::ImageView::create(ui::Rect(6, 11, 63, 63));
    auto me = LwSpider::defaultSpider().getMyDevice();
    if (auto own = me ? avatarFile(me->getPeerId()) : nullptr) imgview->setImage(own);
    else imgview->setImageNamed("tr_middle_head_press.png");
    scrollview->addSubview(imgview);
    scrollview->addSubview(picture(ui::Rect(6, 11, 63, 63), "tr_middle_head_z.png"));
    auto avatarButton = ui::Button::create(ui::Rect(6, 11, 63, 63));
    avatarButton->setBackgroundColor(ui::Color::clear());
    avatarButton->addTarget(self, &DeviceTransferPageViewController::editbtnPress, ui::TouchUpInside);
    scrollview->addSubview(avatarButton);
    auto nick = label(ui::Rect(75, 20, 160, 40), kv_common::getNickName().value_or(""), kTitleBlue, 18);
    nick->setTag(kNameLabelTag);
    scrollview->addSubview(nick);
    scrollview->bringSubviewToFront(editIcon);
    // Started before refreshDevicesView reads the device list near the end of this method.
    LwSpider::defaultSpider().startDiscover();

    // Sending pictures.
    auto pictures = ui::Button::create(ui::Rect(90, 142, 140, 112));
    pictures->setImageNamed("tr_middle_pic.png", ui::Normal);
    pictures->setImageNamed("tr_middle_pic_press.png", ui::Selected);
    pictures->addTarget(self, &DeviceTransferPageViewController::picbtnPress, ui::TouchUpInside);
    scrollview->addSubview(pictures);
    scrollview->addSubview(label(ui::Rect(10, 96, 80, 40), "发送", kTitleBlue, 20));

    // The Bluetooth switch.
    auto bluetooth = ui::Button::create(ui::Rect(244, 100, 64, 28));
    bluetooth->setTag(kBluetoothButtonTag);
    bluetooth->setImageNamed("tr_middle_connect.png", ui::Normal);
    bluetooth->setImageNamed("tr_middle_connect_press.png", ui::Selected);
    bluetooth->addTarget(self, &DeviceTransferPageViewController::connectbtnPress, ui::TouchUpInside);
    auto caption = label(ui::Rect(8, 2, 56, 24),
                         LwSpider::defaultSpider().getDiscoverDeviceType() == kWifiDiscovery ? "关闭蓝牙" : "连接蓝牙",
                         ui::Color::rgba(0.435, 0.56, 0.792, 1), 12);
    caption->setTag(kBluetoothLabelTag);
    caption->setUserInteractionEnabled(false);
    bluetooth->addSubview(caption);
    scrollview->addSubview(bluetooth);

    // The devices nearby.
    scrollview->addSubview(picture(ui::Rect(8, 270, 303, 2), "tr_middle_split.png"));
    scrollview->addSubview(label(ui::Rect(10, 280, 120, 40), "附近的人", kTitleBlue, 20));
    myAnimatedView = picture(ui::Rect(280, 284, 28, 28), "trans_dev_search1.png");
    scrollview->addSubview(myAnimatedView);
    // A clear 50 by 48 touch area over the 28 by 28 icon; the icon is a separate view, so run()
    // can rotate it without turning the button.
    auto refresh = ui::Button::create(ui::Rect(270, 274, 50, 48));
    refresh->setBackgroundColor(ui::Color::clear());
    refresh->addTarget(self, &DeviceTransferPageViewController::clickRefreshDevicesView, ui::TouchUpInside);
    scrollview->addSubview(refresh);
    auto count = label(ui::Rect(95, 277, 100, 40), "", ui::Color::rgba(0.545, 0.784, 0.023, 1), 17);
    // The label must be in the scroll view before the refreshDevicesView call below, which looks
    // it up by this tag to show the count.
    count->setTag(kCountLabelTag);
    scrollview->addSubview(count);

    contentLayerView->addSubview(scrollview);
    // Sets the scroll height even if refreshDevicesView then returns early without laying out.
    layoutTopScrollImages();
    refreshDevicesView();

    // Checked once, on loading: a later change of network neither adds nor removes the overlay.
    if (KVAppContext::currentNetStatus() == 0 && KVAppContext::shared()) {
        auto overlay = ui::View::create(ui::Rect(0, 0, 320, 460));
        overlay->setTag(kNoWifiOverlayTag);
        auto bg = picture(ui::Rect(0, 40, 320, 155), "download_bg.png");
        bg->setContentMode(ui::ContentMode::ScaleToFill);
        overlay->addSubview(bg);
        overlay->addSubview(picture(ui::Rect(82, 40, 155, 101), "tanrs_no_wifi.png"));
        overlay->addSubview(picture(ui::Rect(283, 150, 37, 36), "close_mode_view.png"));
        auto close = ui::Button::create(ui::Rect(270, 140, 50, 50));
        close->setBackgroundColor(ui::Color::clear());
        close->addTarget(self, &DeviceTransferPageViewController::closeModView, ui::TouchUpInside);
        overlay->addSubview(close);
        // Added to the page's view and not to the scroll view, so it stays put while the content
        // scrolls, and closeModView looks for it there.
        view()->addSubview(overlay);
    }
}
