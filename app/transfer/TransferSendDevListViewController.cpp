/*
 * Polls for nearby devices and lets the user send to one of them. A repeating timer, alive between
 * viewWillAppear and viewWillDisappear, reloads the table, and the reload pulls the current list
 * from LwSpider into devicesArray. Cells and taps index that copy, so the row that is drawn and
 * the row that is tapped mean the same device even if the spider's list has changed since. The
 * same timer counts empty polls in mSearch and gives way to a search-fail panel, whose delegate
 * call starts it again. nPageType and toSendFileList are read at the moment of the tap, so they
 * must be set before it.
 */
#include "app/transfer/TransferSendDevListViewController.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/transfer/TransferHooks.h"
#include "cloud/protocol/CkFeedBox.h"
#include "lan/LwSpider.h"
#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

const ui::Color kNameGrey = ui::Color::rgb255(76, 76, 76);

// Falls back to the stock head in two cases: no avatar file is stored for the peer, or the file is
// there but fromFile yields no picture from it.
gfx::PicturePtr avatarOf(const std::string& peerId) {
    auto files = LwFileManager::manager();
    if (files && files->isAvatarExist(peerId)) {
        if (auto p = gfx::Picture::fromFile(files->getAvatarPath(peerId))) return p;
    }
    return gfx::Picture::named("head_default.png");
}

std::shared_ptr<ui::ImageView> rowBackground() {
    auto bg = ui::ImageView::create(ui::Rect(6, 0, 307, 60));
    bg->setImageNamed("tr2_device_background.png");
    return bg;
}

}  // namespace

std::shared_ptr<TransferSendDevListViewController> TransferSendDevListViewController::init() {
    return ui::makeController<TransferSendDevListViewController>();
}

// The controller may go away while the timer still ticks, so the timer is invalidated here as well
// as in viewWillDisappear.
TransferSendDevListViewController::~TransferSendDevListViewController() { stopTimer(); }

void TransferSendDevListViewController::startTimer() {
    // Both viewWillAppear and the fail panel start the timer, so an older one is dropped first.
    // With two running, mSearch would rise twice per period and reach 40 after about 30 s instead
    // of 60.
    stopTimer();
    // The controller owns the timer and the timer owns this closure; a strong pointer here would
    // close the circle and the destructor would not run.
    std::weak_ptr<TransferSendDevListViewController> weak = selfPtr();
    timer = core::Timer::scheduled(kTickSeconds, true, [weak] {
        if (auto self = weak.lock()) self->handleTimer();
    });
}

void TransferSendDevListViewController::stopTimer() {
    if (timer && timer->isValid()) timer->invalidate();
    // isTimerRunning() looks at the pointer alone, so it has to be cleared and not just
    // invalidated.
    timer.reset();
}

std::string TransferSendDevListViewController::networkHeader() {
    const std::string name = core::DeviceFacts::wifiNetworkName();
    return name.empty() ? "simulor" : name;
}

std::string TransferSendDevListViewController::productName(int32_t productType) {
    switch (productType) {
    case 26: return "Android";
    case 25: return "iPhone";
    case 24: return "PC";
    // Any id without a case of its own reads as "Web", so a new product needs a case here to get
    // its own name.
    default: return "Web";
    }
}

void TransferSendDevListViewController::onMenuBtnClick() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void TransferSendDevListViewController::DeviceeSearchFailViewRunTimer() { startTimer(); }

void TransferSendDevListViewController::stfpbtnPress() {
    // Sends no new search: the reload calls numberOfRows, which reads the spider's list again at
    // once instead of at the next tick.
    if (tableView) tableView->reloadData();
}

void TransferSendDevListViewController::handleTimer() {
    const size_t n = LwSpider::defaultSpider().getDeviceList().size();
    // Counts empty polls in a row: 39 empty ticks followed by one with a device bring it back to
    // 0. The panel therefore needs 40 x 1.5 s = 60 s without any device.
    mSearch = n == 0 ? mSearch + 1 : 0;
    if (mSearch >= kEmptyTicksBeforePanel) {
        // The ticking ends before the panel goes up; if it went on, another 40 empty ticks would
        // lay a second panel over the first.
        stopTimer();
        auto panel = DeviceSearchFailView::initWithFrame();
        panel->mDelegate = selfPtr();
        view()->addSubview(panel);
        // The restart through DeviceeSearchFailViewRunTimer does not touch the counter, so it is
        // cleared here to give the next round its full 40 ticks.
        mSearch = 0;
    }
    if (tableView) tableView->reloadData();
}

void TransferSendDevListViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = selfPtr();
    setTitleLayerTitle("QuorelKalverno");
    // The cloud calls need a user. Without one they are skipped, and the table still works because
    // its rows come from LwSpider.
    if (CKSystem::isLoged()) {
        auto& box = cloud::CkFeedBox::instance();
        box.loginSupWithObserver(self, {});
        box.getSupPeerListWithObserver(self, {});
    }

    auto menu = ui::Button::create(ui::Rect(12, 3, 38, 38));
    menu->setBackgroundImageNamed("main_menu_normal.png", ui::Normal);
    menu->setBackgroundImageNamed("main_menu_hover.png", ui::Highlighted);
    menu->addTarget(self, &TransferSendDevListViewController::onMenuBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(menu);
    auto refresh = ui::Button::create(ui::Rect(270, 3, 38, 38));
    refresh->setBackgroundImageNamed("tr2_bt_refresh_normal.png", ui::Normal);
    refresh->setBackgroundImageNamed("tr2_bt_refresh_hover.png", ui::Highlighted);
    refresh->addTarget(self, &TransferSendDevListViewController::stfpbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(refresh);

    tableView = ui::TableView::create(ui::Rect(0, 0, 320, 400));
    tableView->setBackgroundColor(ui::Color::clear());
    tableView->separatorStyle = ui::CellSeparatorStyle::None;
    tableView->setAutoresizingMask(ui::FlexibleHeight);
    tableView->setDataSource(self);
    tableView->setTableDelegate(self);
    contentLayerView->addSubview(tableView);
}

void TransferSendDevListViewController::viewWillAppear(bool animated) {
    TwoLayerViewController::viewWillAppear(animated);
    startTimer();
    // Sent once per appearance; the ticks that follow just read what LwSpider has gathered.
    OvSsdpInterface::instance().sendRequsetPacket();
}

void TransferSendDevListViewController::viewWillDisappear(bool animated) {
    TwoLayerViewController::viewWillDisappear(animated);
    stopTimer();
}

ui::ViewPtr TransferSendDevListViewController::viewForHeader(ui::TableView&, int section) {
    auto header = ui::ImageView::create(ui::Rect(6, 0, 300, 25.5));
    header->setImageNamed("transfer_table_head.png");
    auto label = ui::Label::create(header->bounds());
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(ui::Color::rgb255(57, 79, 121));
    label->setFont(ui::Font::system(16));
    label->setText(section == 0 ? "我的设备" : networkHeader());
    header->addSubview(label);
    return header;
}

int TransferSendDevListViewController::numberOfRows(ui::TableView&, int section) {
    if (section == 0) return 1;
    // The copy is taken here because a table asks for its row counts before its cells. cellForRow
    // and didSelectRow must use this copy and not ask the spider again, or their indexes could
    // point at another device.
    devicesArray = LwSpider::defaultSpider().getDeviceList();
    return int(devicesArray.size()) + 1;  // the last row is the searching row
}

void TransferSendDevListViewController::getMyInfoTableView(ui::TableViewCell& cell, ui::IndexPath) {
    auto bg = rowBackground();
    // There may be no own device yet; the name then stays blank and the avatar is looked up with
    // an empty id.
    auto me = LwSpider::defaultSpider().getMyDevice();
    auto head = ui::ImageView::create(ui::Rect(10, 12, 36, 36));
    head->setImage(avatarOf(me ? me->getPeerId() : std::string()));
    bg->addSubview(head);
    auto name = ui::Label::create(ui::Rect(60, 12, 150, 36));
    name->setText(me ? me->getDeviceName() : std::string());
    name->setTextColor(kNameGrey);
    name->setFont(ui::Font::system(18));
    name->setBackgroundColor(ui::Color::clear());
    bg->addSubview(name);
    cell.contentView()->addSubview(bg);
}

std::shared_ptr<ui::TableViewCell> TransferSendDevListViewController::cellForRow(ui::TableView&, ui::IndexPath path) {
    // A new cell is built on each call, so there are no old subviews to remove before filling it.
    auto cell = ui::TableViewCell::create();
    cell->selectionStyle = ui::CellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::clear());
    if (path.section == 0) {
        getMyInfoTableView(*cell, path);
        return cell;
    }
    const auto& content = cell->contentView();
    // The bound also tells the row kinds apart: with 3 devices, rows 0 to 2 are devices and row 3
    // falls through to the searching row.
    if (size_t(path.row) < devicesArray.size()) {
        const auto& device = devicesArray[size_t(path.row)];
        auto bg = rowBackground();
        auto head = ui::ImageView::create(ui::Rect(10, 12, 36, 36));
        head->setImage(avatarOf(device->getPeerId()));
        bg->addSubview(head);
        auto arrow = ui::ImageView::create(ui::Rect(290, 22, 9, 13));
        arrow->setImageNamed("tr2_arrow.png");
        bg->addSubview(arrow);

        auto name = ui::Label::create(ui::Rect(60, 22, 150, 36));
        name->setFont(ui::Font::system(18));
        name->setTextColor(kNameGrey);
        name->setBackgroundColor(ui::Color::clear());
        name->setNumberOfLines(0);
        name->setLineBreakMode(gfx::LineBreak::WordWrap);
        name->setText(device->getDeviceName());
        // The name is measured first so that the product label can follow it directly. A name 80
        // wide puts the product at 80 + 66 = 146, which is the left edge 60, the name and a gap of
        // 6; a name 200 wide is held to 150 and puts it at 216.
        const ui::Size fit = name->sizeThatFits({150, 36});
        const ui::Size size{std::min(150.0, fit.width), std::min(36.0, fit.height)};
        name->setFrame(ui::Rect(60, 22, size.width, size.height));
        bg->addSubview(name);

        auto product = ui::Label::create(ui::Rect(size.width + 66, 22, 80, size.height));
        product->setFont(ui::Font::boldSystem(18));
        product->setTextColor(ui::Color::rgb255(154, 153, 153));
        product->setBackgroundColor(ui::Color::clear());
        product->setText(productName(device->getProductType()));
        bg->addSubview(product);
        content->addSubview(bg);
        return cell;
    }
    // The searching row.
    auto bottom = ui::ImageView::create(ui::Rect(6, 0, 307, 85));
    bottom->setImageNamed("tr2_refresh_bottom.png");
    auto spinner = ui::ImageView::create(ui::Rect(80, 30, 16, 16));
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        // Gives tr2refresh-01.png to tr2refresh-12.png. A picture that cannot be loaded is left
        // out, and the animation runs with the rest.
        std::snprintf(name, sizeof name, "tr2refresh-%02d.png", i);
        if (auto p = gfx::Picture::named(name)) spinner->animationImages.push_back(p);
    }
    // Twelve frames in 1.5 s are 0.125 s each. One pass is as long as kTickSeconds, after which
    // the reload builds this row anew.
    spinner->animationDuration = 1.5;
    spinner->animationRepeatCount = 0;
    spinner->startAnimating();
    bottom->addSubview(spinner);
    content->addSubview(bottom);
    return cell;
}

void TransferSendDevListViewController::didSelectRow(ui::TableView&, ui::IndexPath path) {
    // Leaves out the own device and the searching row, whose index equals the size of
    // devicesArray.
    if (path.section == 0 || devicesArray.empty() || size_t(path.row) >= devicesArray.size()) return;
    // Held by value, because a reload replaces devicesArray while the pushed screen still needs
    // the device.
    auto device = devicesArray[size_t(path.row)];
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    if (nPageType == 1) {
        // The picker comes through a hook; when the hook is unset or returns nothing, the tap has
        // no effect. The 1 is what the slide-in panel passes for a LAN device too, where its relay
        // road passes 2 and the cloud entry.
        if (auto& make = TransferHooks::shared().makeSelectPhotoToSend) {
            if (auto picker = make(device, 1, nullptr)) nav->pushViewController(picker, true);
        }
    } else if (nPageType == 0) {
        auto conversation = TransferDevInteractionViewController::initWithDevice(device);
        nav->pushViewController(conversation, true);
        // File type 0 takes the list of local paths, any other type the box file list; the list
        // not chosen is ignored.
        if (toSendFileList.mFileType == 0) {
            conversation->sendFileWithPaths(toSendFileList.mSendFileList);
        } else {
            conversation->sendFileWithBoxFileList(toSendFileList.mSendBoxFileList);
        }
    }
}
