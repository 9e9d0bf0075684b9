/*
 * Builds the settings table and turns taps, switch changes, swipes and notifications into calls on
 * the root container, the stored preferences and the session. Cells are built from the current
 * state when the table asks for them, so a changed login shows up through reloadData. Switches
 * work in two directions: onSwitchChange carries the user's change outward, while
 * synCloudAblumSwitch and transferSwitchChange bring a notified change back to the control.
 * Logging out goes from loginStatusSwitch through the alert's answer to doLogout, and the table is
 * reloaded after that.
 */
#include "app/root/SettingViewController.h"

#include <functional>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/model/UploadManager.h"
#include "app/root/AppDelegate.h"
#include "app/root/FeedbackViewController.h"
#include "app/root/KVRootPages.h"
#include "app/root/KVViewController.h"
#include "app/root/NetdiskSettingViewController.h"
#include "app/root/ReleaseNoteViewController.h"
#include "app/root/SettingsCells.h"
#include "app/root/ShareViewController.h"
#include "app/root/SoundSettingViewController.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "common/kv_common.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"

// Covers a page that is destroyed without its view having been unloaded. The key is the same
// object address that viewDidLoad passed to addObserver.
SettingViewController::~SettingViewController() { core::NotificationCenter::defaultCenter().removeObserver(this); }

void SettingViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = selfPtr();
    settings_ui::setGreyTitle(*this, "设置");

    auto menu = ui::Button::create(ui::Rect(12, (titleLayerView->frame().size.height - 38) / 2, 38, 38));
    menu->setBackgroundImageNamed("main_menu_normal.png", ui::Normal);
    menu->setBackgroundImageNamed("main_menu_hover.png", ui::Highlighted);
    menu->addTarget(self, &SettingViewController::onMenuBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(menu);

    mTableView = settings_ui::groupedTable(*this);
    mTableView->setTableDelegate(self);
    mTableView->setDataSource(self);

    // The observers hold the page weakly, so a registration does not keep it alive and a message
    // that comes after its end does nothing.
    std::weak_ptr<SettingViewController> weak = self;
    auto& nc = core::NotificationCenter::defaultCenter();
    for (const char* name : {kSessionExpireReloginSucceedMessage, kLoginSucceedMessage}) {
        nc.addObserver(name, [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->onLoginMessage();
        }, this);
    }
    // The mode is read only when the message carries an object. A missing "Mode" gives a default
    // that is neither "ON" nor "OFF", so the switch keeps its position.
    nc.addObserver(kCloudAlbumSyncIsAutoNotification, [weak](const core::Notification& n) {
        auto s = weak.lock();
        if (s && n.userInfo.is_object()) s->synCloudAblumSwitch(n.userInfo.value("Mode", ""));
    }, this);
    nc.addObserver(kTransferSwitchChangeNotification, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->transferSwitchChange();
    }, this);

    mAvatarImageView = ui::ImageView::create(ui::Rect(18, 6, 40, 40));

    auto left = std::make_shared<ui::SwipeGestureRecognizer>();
    left->direction = ui::SwipeLeft;
    left->addTarget(self, &SettingViewController::swipeLeft);
    mTableView->addGestureRecognizer(left);
    auto right = std::make_shared<ui::SwipeGestureRecognizer>();
    right->direction = ui::SwipeRight;
    right->addTarget(self, &SettingViewController::swipeRight);
    mTableView->addGestureRecognizer(right);
}

void SettingViewController::viewDidUnload() {
    // The observers go before the table does, and viewDidLoad registers them again if the view is
    // loaded once more.
    core::NotificationCenter::defaultCenter().removeObserver(this);
    TwoLayerViewController::viewDidUnload();
    mTableView.reset();
    mAvatarImageView.reset();
}

// Gives 1, 3, 1 and 3 rows for sections 0 to 3. cellForRow and didSelectRow choose by the same
// section and row numbers, so a row added or moved here has to be changed in all three.
int SettingViewController::numberOfRows(ui::TableView&, int section) { return section == 1 || section == 3 ? 3 : 1; }

std::shared_ptr<ui::TableViewCell> SettingViewController::cellForRow(ui::TableView&, ui::IndexPath path) {
    auto self = selfPtr();
    auto withSwitch = [&](const std::string& text, int tag, bool on) {
        auto cell = settings_ui::plainCell(text);
        auto sw = ui::Switch::create();
        sw->setTag(tag);
        sw->setOn(on);
        sw->addTarget(self, &SettingViewController::onSwitchChange, ui::ValueChanged);
        cell->setAccessoryView(sw);
        return std::make_pair(cell, sw);
    };
    auto withArrow = [](const std::string& text) {
        auto cell = settings_ui::plainCell(text);
        cell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
        return cell;
    };
    switch (path.section) {
        case 0: {
            const auto nick = CKSystem::getUserNickname();
            return withArrow(nick && !nick->empty() ? *nick : "登录");
        }
        case 1:
            if (path.row == 0) {
                // The stored text "1" means off. A missing value or another text, such as "0",
                // shows the switch on, which matches onSwitchChange writing "0" for on and "1" for
                // off.
                auto [cell, sw] = withSwitch("传输开关", kTransferSwitchTag, kv_common::getTransferType().value_or("") != "1");
                // Each request makes a new switch, so the pointer is replaced here to let
                // transferSwitchChange reach the latest one.
                mSwitchControl = sw;
                return cell;
            }
            if (path.row == 1) {
                // Without a root container the album switch is shown off.
                auto root = KVViewController::shared();
                return withSwitch("相册自动上传", kAlbumSwitchTag, root && root->CloudAlbumAutoSyncOpenStatus()).first;
            }
            return withArrow("网盘设置");
        case 2: return withArrow("声音设置");
        default: {
            static const char* kTexts[] = {"邀请好友使用", "意见反馈", "关于"};
            // A row number above 2 is held to the last text, so the array is not read past its
            // end.
            return withArrow(kTexts[std::min(path.row, 2)]);
        }
    }
}

// Does nothing for a null page or when there is no main navigation controller.
void SettingViewController::push(const std::shared_ptr<ui::ViewController>& page) {
    if (!page) return;
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(page, true);
}

// Rows 0 and 1 of section 1 match no branch: their switches report through onSwitchChange, and a
// tap on the row itself has no effect.
void SettingViewController::didSelectRow(ui::TableView&, ui::IndexPath path) {
    if (path.section == 0) loginStatusSwitch();
    else if (path.section == 1 && path.row == 2) push(NetdiskSettingViewController::init());
    else if (path.section == 2) push(SoundSettingViewController::init());
    else if (path.section == 3 && path.row == 0) push(ShareViewController::init());
    else if (path.section == 3 && path.row == 1) push(FeedbackViewController::init());
    else if (path.section == 3 && path.row == 2) {
        auto about = ReleaseNoteViewController::init();
        about->setContentFilePath("release.txt");
        push(about);
    }
}

void SettingViewController::onMenuBtnClick() {
    if (auto root = KVViewController::shared()) root->menuAction(true);
}

// Both swipes make the same menuAction call, so the test of isTabbarShowing gives them their
// direction: a right swipe acts only while the bar is hidden, a left swipe only while it is
// showing.
void SettingViewController::swipeRight() {
    auto root = KVViewController::shared();
    if (root && !root->isTabbarShowing()) root->menuAction(true);
}

void SettingViewController::swipeLeft() {
    auto root = KVViewController::shared();
    if (root && root->isTabbarShowing()) root->menuAction(true);
}

// When logged in, this only asks. The logout itself waits for kvAlertViewClickedButtonAtIndex,
// which receives the answer because the page is the alert's delegate.
void SettingViewController::loginStatusSwitch() {
    if (CKSystem::isLoged()) {
        KVAlertView::initWithTitle("是否注销？", "（注销后您仍能使用传输功能）", selfPtr(), "取消", "注销")->show();
        return;
    }
    auto login = KQUIManager::newLoginController();
    // Takes over when KQUIManager supplies no login page.
    if (!login) login = KVRootPages::makeLoginScreen();
    push(login);
}

void SettingViewController::kvAlertViewClickedButtonAtIndex(KVAlertView&, int32_t buttonIndex) {
    // Any button other than the confirming one leaves the session and the uploads untouched.
    if (buttonIndex != KVAlertView::kConfirmIndex) return;
    doLogout();
    if (mTableView) mTableView->reloadData();
}

// The order matters to listeners: the "will log out" message is posted before anything is stopped,
// and the second message only after CKSystem::logout has run. Uploads are stopped in between,
// ahead of the end of the local session.
void SettingViewController::doLogout() {
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.post(kUserWillLogoutNotification, std::static_pointer_cast<ui::ViewController>(selfPtr()));
    std::shared_ptr<UploadManager> queue;
    if (auto app = AppDelegate::shared()) queue = app->getGlobalUploadManager();
    if (queue) {
        // The queue is stopped before its list is deleted. It may be null when there is no
        // application delegate, and the remaining steps still run.
        queue->stopAllUpload();
        queue->deleteUploadList();
    }
    KVRootPages::resetPhotoLibrarySelections();
    cloud::CkTaskManager::stopAllUploadTask();
    // The service's answers are not awaited: the local session ends whatever they say.
    cloud::CkFeedBox::instance().logout({}, nullptr);
    CKSystem::logout();
    nc.post(kUserLogoutNotification, std::static_pointer_cast<ui::ViewController>(selfPtr()));
}

// The tag tells the two switches apart, so a new switch on this page needs a tag of its own and a
// branch here.
void SettingViewController::onSwitchChange(ui::Control& sender) {
    auto* sw = dynamic_cast<ui::Switch*>(&sender);
    if (!sw) return;
    if (sw->tag() == kTransferSwitchTag) {
        kv_common::setTransferType(sw->isOn() ? "0" : "1");
    } else if (sw->tag() == kAlbumSwitchTag) {
        const bool on = sw->isOn();
        if (auto root = KVViewController::shared()) {
            if (on) root->CloudAlbumAutoSyncOpen();
            else root->CloudAlbumAutoSyncClose();
        }
        // This page observes the message too, and its handler then sets the switch to the position
        // it already has. The message is posted even when there is no root container to open or
        // close the sync.
        core::NotificationCenter::defaultCenter().post(kCloudAlbumSyncIsAutoNotification, {},
                                                       core::Value{{"Mode", on ? "ON" : "OFF"}});
    }
}

void SettingViewController::synCloudAblumSwitch(const std::string& mode) {
    if (!contentLayerView) return;
    // The album switch is the switch tagged 1 inside the content layer; until the table has made
    // that row there is none.
    std::function<std::shared_ptr<ui::Switch>(const ui::ViewPtr&)> find = [&](const ui::ViewPtr& v) -> std::shared_ptr<ui::Switch> {
        auto s = std::dynamic_pointer_cast<ui::Switch>(v);
        if (s && s->tag() == kAlbumSwitchTag) return s;
        // Goes depth first through the subviews and stops at the first match.
        for (const auto& sub : v->subviews())
            if (auto f = find(sub)) return f;
        return nullptr;
    };
    auto sw = find(contentLayerView);
    if (!sw) return;
    // Other mode texts leave the switch as it is.
    if (mode == "ON") sw->setOn(true);
    else if (mode == "OFF") sw->setOn(false);
}

// Does not look at what the message carries: the outcome is always a switch that is on. Before the
// transfer row has been made there is nothing to set.
void SettingViewController::transferSwitchChange() {
    if (mSwitchControl) mSwitchControl->setOn(true);
}

void SettingViewController::onLoginMessage() {
    if (mTableView) mTableView->reloadData();
}
