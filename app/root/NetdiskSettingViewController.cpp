/*
 * Draws the cloud settings page and the page that picks the allowed network, both as tables whose
 * cells read the current values from CkFeedBox, CKSystem and CkFileManager when they are built.
 * Neither page keeps a copy, so reloadData is enough to show a change. Clearing the cache goes
 * from a row tap to a question, from its answer to KvFileManager, and ends in
 * onCompletedWithStatus. In between, mModelview is both the blocking overlay and the flag that a
 * clearing is running.
 */
#include "app/root/NetdiskSettingViewController.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/root/SettingsCells.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkFileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {

std::string sizeText(uint64_t bytes) { return KvFileManager::formattedFileSize(bytes).value_or(""); }

void popAnimated() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace

std::string NetdiskSettingViewController::usedOfTotal(uint64_t used, uint64_t total) {
    return sizeText(used) + "/" + sizeText(total);
}

// Matches the registration in viewDidLoad, which passed this as the observer. viewDidUnload
// doesn't undo it, so notifications can still arrive while the page has no table.
NetdiskSettingViewController::~NetdiskSettingViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

void NetdiskSettingViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<NetdiskSettingViewController>(shared_from_this());
    settings_ui::setGreyTitle(*this, "网盘设置");
    settings_ui::makeBackButton(*this)->addTarget(self, &NetdiskSettingViewController::onBackBtnClick, ui::TouchUpInside);
    mTableView = settings_ui::groupedTable(*this);
    mTableView->setTableDelegate(self);
    mTableView->setDataSource(self);
    // The notification centre keeps the lambda. A strong pointer in it would keep the page alive,
    // and the destructor that removes the observer would never run.
    std::weak_ptr<NetdiskSettingViewController> weak = self;
    core::NotificationCenter::defaultCenter().addObserver(kNetworkChangeNotify, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->netTypeChange();
    }, this);
}

void NetdiskSettingViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mTableView.reset();
}

// The tests run in order and lean on the counts from numberOfRows: after rows 0 and 1 of section 0
// the third test can take row 2 unchecked, and the final return is left with row 1 of section 1.
std::shared_ptr<ui::TableViewCell> NetdiskSettingViewController::cellForRow(ui::TableView&, ui::IndexPath path) {
    auto& box = cloud::CkFeedBox::instance();
    if (path.section == 0 && path.row == 0) {
        auto cell = settings_ui::plainCell("网盘流量");
        cell->setAccessoryView(settings_ui::valueLabel(usedOfTotal(box.getUsedBandwidth(), box.getAllBandwidth())));
        return cell;
    }
    if (path.section == 0 && path.row == 1) {
        auto cell = settings_ui::plainCell("网盘空间");
        cell->setAccessoryView(settings_ui::valueLabel(usedOfTotal(box.getUsedSpace(), box.getAllSpace())));
        return cell;
    }
    if (path.section == 0) {
        auto cell = settings_ui::plainCell("允许传输的网络");
        auto label = ui::Label::create(ui::Rect(200, -4, 80, cell->contentView()->frame().size.height));
        label->setBackgroundColor(ui::Color::clear());
        label->setTag(kNetTypeLabelTag);
        // Policy 1 allows all networks; any other value is shown as Wi-Fi only.
        label->setText(CKSystem::getCurNetType() == 1 ? "所有网络" : "WIFI网络");
        cell->contentView()->addSubview(label);
        cell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
        return cell;
    }
    if (path.row == 0) {
        auto cell = settings_ui::plainCell("缓存使用空间");
        auto mirror = cloud::CkFileManager::manager();
        cell->setAccessoryView(settings_ui::valueLabel(sizeText(mirror ? mirror->getCacheSize() : 0)));
        return cell;
    }
    return settings_ui::plainCell("清除缓存");
}

void NetdiskSettingViewController::didSelectRow(ui::TableView&, ui::IndexPath path) {
    if (mModelview) return;
    if (path.section == 0 && path.row == 2) {
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(SetNetworkViewController::init(), true);
    } else if (path.section == 1 && path.row == 1) {
        KVAlertView::initWithTitle("", "是否清空缓存",
                                   std::static_pointer_cast<NetdiskSettingViewController>(shared_from_this()), "取消", "确定")
            ->show();
    }
}

// Cancelling ends here. The second test stops a repeated confirmation: a new overlay would
// overwrite mModelview, and the first would stay on screen with nothing left to remove it.
void NetdiskSettingViewController::kvAlertViewClickedButtonAtIndex(KVAlertView&, int32_t buttonIndex) {
    if (buttonIndex != KVAlertView::kConfirmIndex || mModelview) return;
    // The overlay covers both layers and takes every touch until the clearing reports back.
    mModelview = ui::View::create(ui::Rect(0, 0, 320, 460));
    mModelview->setBackgroundColor(ui::Color::clear());
    auto bg = ui::ImageView::create(ui::Rect(0, 0, 320, 155));
    bg->setImageNamed("download_bg.png");
    mModelview->addSubview(bg);
    auto label = ui::Label::create(ui::Rect(40, 34, 240, 40));
    label->setText("正在清除缓存文件，请稍候");
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::system(16));
    label->setBackgroundColor(ui::Color::clear());
    mModelview->addSubview(label);
    view()->addSubview(mModelview);
    // Started last, so that a report coming back before this call returns would already find the
    // overlay to remove.
    KvFileManager::clearCacheWithListener(std::static_pointer_cast<NetdiskSettingViewController>(shared_from_this()));
}

// The status isn't looked at: the overlay comes down on failure too, and the reload reads the
// cache size again. The table is tested because the view may have been unloaded meanwhile.
void NetdiskSettingViewController::onCompletedWithStatus(int) {
    if (mModelview) mModelview->removeFromSuperview();
    mModelview.reset();
    if (mTableView) mTableView->reloadData();
}

void NetdiskSettingViewController::onBackBtnClick() { popAnimated(); }

void NetdiskSettingViewController::netTypeChange() {
    if (mTableView) mTableView->reloadData();
}

void SetNetworkViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<SetNetworkViewController>(shared_from_this());
    settings_ui::setGreyTitle(*this, "允许使用的网络");
    settings_ui::makeBackButton(*this)->addTarget(self, &SetNetworkViewController::onBackBtnClick, ui::TouchUpInside);
    mTableView = settings_ui::groupedTable(*this);
    mTableView->setTableDelegate(self);
    mTableView->setDataSource(self);
}

void SetNetworkViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mTableView.reset();
}

// Rows and policy values run opposite ways: row 0 stands for policy 1, row 1 for policy 0. Any
// other policy gets no tick.
std::shared_ptr<ui::TableViewCell> SetNetworkViewController::cellForRow(ui::TableView&, ui::IndexPath path) {
    auto cell = settings_ui::plainCell(path.row == 0 ? "所有网络" : "仅Wifi网络");
    const int32_t policy = CKSystem::getCurNetType();
    if ((path.row == 0 && policy == 1) || (path.row == 1 && policy == 0)) {
        auto mark = ui::ImageView::create(ui::Rect(250, 8, 24, 24));
        mark->setImageNamed("guide_check_select.png");
        cell->addSubview(mark);
    }
    return cell;
}

// Writes just on a real change. With policy 0, a tap on row 0 stores 1 and the reload moves the
// tick there; a second tap on that row matches neither test and returns.
void SetNetworkViewController::didSelectRow(ui::TableView&, ui::IndexPath path) {
    const int32_t policy = CKSystem::getCurNetType();
    if (path.row == 0 && policy == 0) CKSystem::setCurNetType(1);
    else if (path.row == 1 && policy == 1) CKSystem::setCurNetType(0);
    else return;
    if (mTableView) mTableView->reloadData();
}

void SetNetworkViewController::onBackBtnClick() { popAnimated(); }
