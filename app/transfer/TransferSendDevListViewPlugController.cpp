/*
 * Turns taps in a slide-in device panel into a photo picker aimed at the right device. Its base
 * classes supply the table, the polling and the two lists: devicesArray for the LAN and mpeerList
 * for the user's cloud devices. The host calls OutsideviewWillAppear and OutsideviewWillDisappear
 * around each showing, and a live timer marks the panel as shown. An own device that also answers
 * on the LAN is sent to over the LAN, otherwise through the relay. Login and logout notices keep
 * mpeerList in step with the user.
 */
#include "app/transfer/TransferSendDevListViewPlugController.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/transfer/DeviceHistoryRecordViewController.h"
#include "app/transfer/TransferGuides.h"
#include "app/transfer/TransferHooks.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "lan/LwPeer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {
// Fractions are kept for the comparison with kQuickTapSeconds. The result must not be negative,
// because a negative timeInterval means that there was no tap yet.
double nowSeconds() {
    return std::chrono::duration<double>(core::Clock::nowTime().time_since_epoch()).count();
}
}  // namespace

std::shared_ptr<TransferSendDevListViewPlugController> TransferSendDevListViewPlugController::init() {
    return ui::makeController<TransferSendDevListViewPlugController>();
}

TransferSendDevListViewPlugController::~TransferSendDevListViewPlugController() {
    stopTimer();
    // Observers and delayed calls are registered under this as their owner, so these two calls
    // withdraw them all. Their closures hold weak pointers, but the entries themselves would stay
    // behind.
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(this);
}

std::shared_ptr<cloud::ICkSameUserPipeListener> TransferSendDevListViewPlugController::pipeListener() {
    return std::static_pointer_cast<cloud::ICkSameUserPipeListener>(selfPtr());
}

void TransferSendDevListViewPlugController::loadView() {
    auto v = ui::View::create({0, 0, 270, 460});
    v->setBackgroundColor(ui::Color::fromPattern(gfx::Picture::named("tabbar_background.png")));
    setView(v);
}

void TransferSendDevListViewPlugController::viewDidLoad() {
    auto self = selfPtr();
    mtableView = ui::TableView::create({0, 0, 270, 413});
    mtableView->setBackgroundColor(ui::Color::clear());
    mtableView->separatorStyle = ui::CellSeparatorStyle::None;
    mtableView->setAutoresizingMask(ui::FlexibleHeight);
    mtableView->rowHeight = kRowHeight;
    mtableView->setTableDelegate(self);
    mtableView->setDataSource(self);
    view()->addSubview(mtableView);

    // The bar starts where the table ends: 413 + 47 fill the 460 of loadView. The buttons are
    // added after it and so lie on top of it.
    auto bar = ui::ImageView::create({0, 413, 270, 47});
    bar->setImageNamed("tr2_bottom_background.png");
    view()->addSubview(bar);
    auto explorer = ui::Button::create({4, 421, 129, 39});
    explorer->setBackgroundImageNamed("tr2_bottom_fold_normal.png", ui::Normal);
    explorer->setBackgroundImageNamed("tr2_bottom_fold_hover.png", ui::Highlighted);
    explorer->addTarget(self, &TransferSendDevListViewPlugController::onMenuBtnClick, ui::TouchUpInside);
    view()->addSubview(explorer);
    // Two buttons of 129 with gaps of 4 fill the width: 4 + 129 + 4 + 129 + 4 = 270.
    auto history = ui::Button::create({137, 421, 129, 39});
    history->setBackgroundImageNamed("tr2_bottom_talk_normal.png", ui::Normal);
    history->setBackgroundImageNamed("tr2_bottom_talk_hover.png", ui::Highlighted);
    history->addTarget(self, &TransferSendDevListViewPlugController::stfpbtnPress, ui::TouchUpInside);
    view()->addSubview(history);

    auto swipe = std::make_shared<ui::SwipeGestureRecognizer>();
    swipe->direction = ui::SwipeRight;
    swipe->addTarget(self, &TransferSendDevListViewPlugController::handleSwipeFrom);
    view()->addGestureRecognizer(swipe);

    auto& nc = core::NotificationCenter::defaultCenter();
    // The notification center outlives the panel. A strong pointer in its closures would keep the
    // panel alive, and the destructor that removes them would not run.
    std::weak_ptr<TransferSendDevListViewPlugController> weak = self;
    // Both roads that end a login (the login screen's, and the re-login after an expired
    // session) change what this page shows.
    for (const char* name : {kLoginSucceedMessage, kSessionExpireReloginSucceedMessage}) {
        nc.addObserver(name, [weak](const core::Notification&) {
            if (auto c = weak.lock()) c->askCloudDevices(false);
        }, this);
    }
    nc.addObserver("USER_WILL_LOGOUT_NOTIFICATION", [weak](const core::Notification&) {
        if (auto c = weak.lock()) {
            // The devices belong to the user who is leaving. The table is reloaded at once so that
            // it shows no rows for entries that are gone; the LAN devices stay.
            c->mpeerList.clear();
            if (c->mtableView) c->mtableView->reloadData();
        }
    }, this);
}

void TransferSendDevListViewPlugController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    OutsideviewWillAppear();
}

void TransferSendDevListViewPlugController::OutsideviewWillAppear() {
    // Searches go out on each call, even when the panel is already showing.
    sendTwoSearches();
    // viewWillAppear and the host may both announce the same showing. The second call ends here,
    // so the tick is not restarted and the cloud is not asked again; this relies on stopTimer
    // leaving timer null.
    if (timer) return;
    startTimer(1.0);
    askCloudDevices(true);
}

void TransferSendDevListViewPlugController::OutsideviewWillDisappear() { stopTimer(); }

void TransferSendDevListViewPlugController::didSelectRow(ui::TableView& tv, ui::IndexPath path) {
    tv.deselectRow(path, true);
    if (path.section == 0) {
        if (size_t(path.row) >= mpeerList.size()) return;
        // The index that comes back counts in devicesArray, not in mpeerList: cloud row 0 may be
        // LAN device 2. The LAN is tried first, which spares the upload to the relay.
        if (auto i = matchingLanPeer(*mpeerList[size_t(path.row)])) sendLocalFile(*i);
        else sendLocalboxFile(size_t(path.row));
    } else if (path.section == 1) {
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(TransferHotspotGuideView::init(), true);
    } else {
        sendLocalFile(size_t(path.row));
    }
}

void TransferSendDevListViewPlugController::sendLocalFile(size_t index) {
    // The index may come from a tap or from matchingLanPeer, and the list can shrink between two
    // polls, so it is checked here for both.
    if (index >= devicesArray.size()) return;
    auto& hooks = TransferHooks::shared();
    if (!hooks.makeSelectPhotoToSend) return;
    auto picker = hooks.makeSelectPhotoToSend(devicesArray[index], 1, nullptr);
    auto nav = KQUIManager::mainNavigationController();
    if (picker && nav) nav->pushViewController(picker, true);
}

void TransferSendDevListViewPlugController::sendLocalboxFile(size_t index) {
    if (index >= mpeerList.size() || !CKSystem::isLoged()) return;
    showAlert(kRelayNotice);
    const auto& entry = mpeerList[index];
    // The picker takes a LAN device, so one is filled in from the cloud record. The computer name
    // goes into mOsVersion, and without a user peer the fields keep their defaults.
    auto peer = LwPeer::create();
    if (entry->mSupUserPeer) {
        peer->mDeviceName = entry->mSupUserPeer->mDeviceName;
        peer->mPeerId = entry->mSupUserPeer->mPeerId;
        peer->mOsVersion = entry->mSupUserPeer->mComputerName;
    }
    peer->mProductType = 28;
    auto& hooks = TransferHooks::shared();
    if (!hooks.makeSelectPhotoToSend) return;
    // Mode 2 goes together with the cloud entry, which the picker needs to reach the peer through
    // the relay; the LAN road passes 1 and no entry.
    auto picker = hooks.makeSelectPhotoToSend(peer, 2, entry);
    auto nav = KQUIManager::mainNavigationController();
    if (picker && nav) nav->pushViewController(picker, true);
}

// Limits how often the explorer can be opened. Taps at 0, 1 and 2 s open it and bring
// quickClickCount to 2; a tap at 3 s makes it 3, so it warns and locks with -1. A tap at 5 s still
// warns, and one at 6 s unlocks and opens.
void TransferSendDevListViewPlugController::onMenuBtnClick() {
    const double now = nowSeconds();
    auto warn = [] {
        KVAlertView::initWithTitle("您的操作太频繁了", "请稍后再试", {}, "知道了", std::nullopt)->show();
    };
    if (timeInterval < 0) {
        timeInterval = now;
        showLocalFileExplorer();
        return;
    }
    if (quickClickCount == -1) {
        if (now - timeInterval < kQuickTapSeconds) {
            // A refused tap leaves timeInterval alone, so the lock ends 3 s after the tap that set
            // it, however often the user taps meanwhile.
            warn();
            return;
        }
        quickClickCount = 0;
    }
    // Must come before timeInterval is overwritten, since it measures the gap to the tap before. A
    // slow tap adds nothing.
    if (now - timeInterval < kQuickTapSeconds) ++quickClickCount;
    timeInterval = now;
    if (quickClickCount > 2) {
        warn();
        quickClickCount = -1;
        return;
    }
    showLocalFileExplorer();
}

void TransferSendDevListViewPlugController::showLocalFileExplorer() {
    auto& hooks = TransferHooks::shared();
    auto nav = KQUIManager::mainNavigationController();
    // The navigation controller is checked before the hook is called, so no explorer is built that
    // could not be shown.
    if (!hooks.makeLocalFileExplorer || !nav) return;
    if (auto explorer = hooks.makeLocalFileExplorer(0)) KQUIManager::pushFromTop(explorer, kExplorerTransitionSeconds);
}

void TransferSendDevListViewPlugController::stfpbtnPress() {
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    auto history = DeviceHistoryRecordViewController::init();
    KQUIManager::pushFromTop(history, kHistoryTransitionSeconds);
    history->view()->setTag(DeviceHistoryRecordViewController::kOpenedFromPanelTag);
}

void TransferSendDevListViewPlugController::showAlert(const std::string& message) {
    auto alert = KVAlertView::initWithTitle("提示", message, selfPtr(), std::nullopt, std::nullopt);
    alert->show();
    // The alert has no buttons, so this delayed call closes it after 1.5 s. The weak pointer makes
    // the call do nothing if the alert has already gone.
    std::weak_ptr<KVAlertView> weak = alert;
    core::RunLoop::main().postDelayed(1.5, this, [weak] {
        if (auto a = weak.lock()) a->hidden();
    });
}

void TransferSendDevListViewPlugController::handleSwipeFrom() {
    // The panel does not move itself: the host put it on screen and has to slide it out. Without a
    // host the swipe does nothing.
    if (auto d = delegate.lock()) d->TransferSendDevListViewPlugPop();
}
