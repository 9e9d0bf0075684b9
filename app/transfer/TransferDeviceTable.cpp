/*
 * Fills the three sections of the send-target table and keeps them current. Each timer tick
 * reloads the table, and the reload takes a fresh copy of the LAN peers in numberOfRows, which
 * cellForRow then draws from. The cloud devices take a slower path: askCloudDevices sends a
 * request, and onGetSupPeerListRet later replaces mpeerList and reloads. matchingLanPeer links the
 * two lists by peer id, so its result depends on the current copy of the LAN peers.
 */
#include "app/transfer/TransferDeviceTable.h"

#include <cctype>

#include "app/base/CKSystem.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "lan/LwSpider.h"
#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

ui::ViewPtr line(double y, double width, int grey) {
    auto v = ui::View::create({0, y, width, 1});
    v->setBackgroundColor(ui::Color::rgb255(grey, grey, grey));
    return v;
}

// The label is first made at its largest size so that the text can be measured, then shrunk to
// fit. Both sides are capped: with maxWidth 150, a name measuring 200 by 18 ends as 150 by 18, and
// a short one of 40 by 18 keeps its own width.
std::shared_ptr<ui::Label> nameLabel(const std::string& text, double maxWidth, gfx::LineBreak wrap) {
    auto label = ui::Label::create({60, 14, maxWidth, 26});
    label->setFont(ui::Font::system(15));
    label->setLineBreakMode(wrap);
    label->setNumberOfLines(0);
    label->setTextColor(ui::Color::rgb255(221, 221, 221));
    label->setBackgroundColor(ui::Color::clear());
    label->setText(text);
    ui::Size fit = label->sizeThatFits({maxWidth, 26});
    label->setFrame({60, 14, std::min(maxWidth, fit.width), std::min(26.0, fit.height)});
    return label;
}

}  // namespace

TransferDeviceTable::~TransferDeviceTable() {
    // The timer callback captures a raw this, so it must not fire once the object is gone.
    if (timer) timer->invalidate();
}

std::string TransferDeviceTable::fileTo16HwAddress(const std::string& peerId) {
    std::string up = peerId;
    // The cast to unsigned char is required: toupper has undefined behaviour for negative values,
    // which a plain char can hold for non-ASCII bytes. An id "a1b2" comes back from this method as
    // "A1B2000V".
    for (auto& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    return up + "000V";
}

// Returns the first match, or nothing when the cloud entry has no peer record. The index refers to
// devicesArray as it stands now. The next row count for section 2 replaces that array, so use the
// index at once and don't store it.
std::optional<size_t> TransferDeviceTable::matchingLanPeer(const cloud::CkSupLiveUserPeer& cloudDevice) const {
    if (!cloudDevice.mSupUserPeer) return std::nullopt;
    for (size_t i = 0; i < devicesArray.size(); ++i) {
        std::string id = devicesArray[i]->getPeerId();
        // Peers of product type 25 need their LAN id converted before it can equal the cloud id;
        // other types are compared unchanged.
        if (devicesArray[i]->getProductType() == 25) id = fileTo16HwAddress(id);
        if (id == cloudDevice.mSupUserPeer->mPeerId) return i;
    }
    return std::nullopt;
}

std::string TransferDeviceTable::currentNetworkHeader() {
    std::string name = core::DeviceFacts::wifiNetworkName();
    if (name.empty()) name = "无";
    return "当前网络( " + name + " )";
}

int TransferDeviceTable::numberOfRows(ui::TableView&, int section) {
    if (section == 0) return int(mpeerList.size());
    if (section == 1) return 1;
    // The copy is taken here, where the row count is given, so that the count and the cells drawn
    // afterwards come from the same list.
    devicesArray = LwSpider::defaultSpider().getDeviceList();
    return int(devicesArray.size());
}

ui::ViewPtr TransferDeviceTable::viewForHeader(ui::TableView&, int section) {
    auto header = ui::ImageView::create({0, 0, mTableWidth, kHeaderHeight});
    header->setImageNamed("tr2_table_separate.png");
    auto label = ui::Label::create({0, 0, mTableWidth, kHeaderHeight});
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(ui::Color::rgb255(221, 221, 221));
    label->setFont(ui::Font::system(14));
    label->setText(section == 0 ? "我的设备" : section == 1 ? "Kalverno热点" : currentNetworkHeader());
    header->addSubview(label);
    // The two one-point lines fill the last two points of the 24-point header, at y 22 and 23.
    header->addSubview(line(22, mTableWidth, 56));
    header->addSubview(line(23, mTableWidth, 97));
    return header;
}

std::shared_ptr<ui::TableViewCell> TransferDeviceTable::cellForRow(ui::TableView&, ui::IndexPath path) {
    // Made anew on every reload, as the list changes under it every second.
    auto cell = ui::TableViewCell::create();
    cell->setBackgroundColor(ui::Color::clear());
    auto pressed = ui::View::create({0, 0, mTableWidth, kRowHeight});
    pressed->setBackgroundColor(ui::Color::fromPattern(gfx::Picture::named("tr2_blue.png")));
    cell->setSelectedBackgroundView(pressed);
    const auto& content = cell->contentView();
    content->setFrame({0, 0, mTableWidth, 60});
    content->addSubview(line(43, mTableWidth, 56));
    content->addSubview(line(44, mTableWidth, 97));
    auto addArrow = [&] {
        auto arrow = ui::ImageView::create({mArrowX, 17, 9, 13});
        arrow->setImageNamed("tr2_arrow.png");
        content->addSubview(arrow);
    };
    if (path.section == 0) {
        // A row beyond the list gets a bare cell with its background and lines, not an
        // out-of-range read. The LAN branch below has the same guard.
        if (size_t(path.row) >= mpeerList.size()) return cell;
        const auto& entry = mpeerList[size_t(path.row)];
        auto head = ui::ImageView::create({10, 4.5, 36, 36});
        head->setImageNamed("default_user_patrait.png");
        content->addSubview(head);
        content->addSubview(nameLabel(entry->mSupUserPeer ? entry->mSupUserPeer->mDeviceName : "", 180,
                                      gfx::LineBreak::CharWrap));
        addArrow();
    } else if (path.section == 1) {
        auto icon = ui::ImageView::create({10, 15, 29, 21});
        icon->setImageNamed("tr2_hotpot.png");
        content->addSubview(icon);
        auto title = ui::Label::create({60, 4, 150, 24});
        title->setFont(ui::Font::system(15));
        title->setTextColor(ui::Color::rgb255(221, 221, 221));
        title->setBackgroundColor(ui::Color::clear());
        title->setText("建立热点");
        content->addSubview(title);
        auto hint = ui::Label::create({60, 26, 180, 20});
        hint->setFont(ui::Font::system(12));
        hint->setTextColor(ui::Color::rgba(154 / 255.0, 153 / 255.0, 153 / 255.0, 1));
        hint->setBackgroundColor(ui::Color::clear());
        hint->setText("你可以建立热点让朋友连接传输");
        content->addSubview(hint);
    } else {
        if (size_t(path.row) >= devicesArray.size()) return cell;
        const auto& peer = devicesArray[size_t(path.row)];
        LwFileManager fm;
        auto head = ui::ImageView::create({10, 4.5, 36, 36});
        const std::string id = peer->getPeerId();
        if (fm.isAvatarExist(id)) head->setImage(gfx::Picture::fromFile(fm.getAvatarPath(id)));
        else head->setImageNamed("default_user_patrait.png");
        content->addSubview(head);
        addArrow();
        content->addSubview(nameLabel(peer->getDeviceName(), 150, gfx::LineBreak::WordWrap));
    }
    return cell;
}

void TransferDeviceTable::onGetSupPeerListRet(int32_t code,
                                              const std::vector<std::shared_ptr<cloud::CkSupLiveUserPeer>>& peers,
                                              const std::any&, int32_t) {
    // Codes 0 and 200 both count as success. After any other code the section is emptied, so
    // devices from an earlier answer don't stay on show.
    if (code == 0 || code == 200) mpeerList = peers;
    else mpeerList.clear();
    if (mtableView) mtableView->reloadData();
}

void TransferDeviceTable::handleTimer() {
    // Counting up before the test makes the 60th tick the one that asks. The counter restarts even
    // when nobody is logged in and askCloudDevices returns without a request.
    if (++mNetLocalRefresh >= kCloudListTicks) {
        askCloudDevices(false);
        mNetLocalRefresh = 0;
    }
    if (mtableView) mtableView->reloadData();
}

void TransferDeviceTable::startTimer(double seconds) {
    // A second start keeps the running timer and its interval; call stopTimer first to change the
    // interval.
    if (timer) return;
    // The owner is a controller that stops the timer before it goes (and its destructor does).
    timer = core::Timer::scheduled(seconds, true, [this] { handleTimer(); });
}

void TransferDeviceTable::stopTimer() {
    if (timer) timer->invalidate();
    // Dropping the pointer makes isTimerRunning false and lets startTimer work again.
    // mNetLocalRefresh is kept: stopped at 40, the cloud list is asked again 20 ticks after the
    // restart.
    timer.reset();
}

void TransferDeviceTable::askCloudDevices(bool alsoRegister) {
    if (!CKSystem::isLoged()) return;
    auto& box = cloud::CkFeedBox::instance();
    // When registration is wanted, it is issued before the list request. Both calls name the owner
    // as listener.
    if (alsoRegister) box.loginSupWithObserver(pipeListener(), {});
    box.getSupPeerListWithObserver(pipeListener(), {});
}

void TransferDeviceTable::sendTwoSearches() {
    // SSDP runs over UDP, which doesn't guarantee delivery, so the second search gives another
    // chance to a peer that missed the first.
    OvSsdpInterface::instance().sendRequsetPacket();
    OvSsdpInterface::instance().sendRequsetPacket();
}
