/*
 * Shows the invite page as a table of two sections and starts the text message. The second row
 * leads to inviteByTextMessage, which either shows an alert or presents the composer with
 * invitationText as its body. The composer reports back through messageComposeDidFinish, which
 * closes it.
 */
#include "app/root/ShareViewController.h"

#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/root/SettingsCells.h"
#include "app/share/WeiboEntry.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

// The page path is appended to the setting as it stands and brings its own leading slash, so the
// setting should end without one.
std::string ShareViewController::invitationText() {
    return "QuorelKalverno真棒，快来下载试试吧!" +
           core::Settings::instance().get("invite.download_site", "http://www.quorel.example") + "/detail_zr_pc.html";
}

void ShareViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<ShareViewController>(shared_from_this());
    settings_ui::setGreyTitle(*this, "邀请好友使用");
    settings_ui::makeBackButton(*this)->addTarget(self, &ShareViewController::onBackBtnClick, ui::TouchUpInside);
    mTableView = settings_ui::groupedTable(*this);
    mTableView->setTableDelegate(self);
    mTableView->setDataSource(self);
}

void ShareViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mTableView.reset();
}

// Section 0 is the picture row, and any other section gets the text message row.
std::shared_ptr<ui::TableViewCell> ShareViewController::cellForRow(ui::TableView&, ui::IndexPath path) {
    if (path.section == 0) {
        auto cell = settings_ui::plainCell("");
        auto code = ui::ImageView::create(ui::Rect(0, 0, 300, 200));
        code->setImageNamed("setting_Two_dimensional_code.png");
        cell->contentView()->addSubview(code);
        // The caption runs from y 170 to 198, inside the 200-point picture and row. It is added
        // after the picture so that it lies on top of it.
        auto label = ui::Label::create(ui::Rect(50, 170, 200, 28));
        label->setBackgroundColor(ui::Color::clear());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setText("拍下二维码与好友分享");
        cell->contentView()->addSubview(label);
        return cell;
    }
    auto cell = settings_ui::plainCell("发送短信邀请");
    cell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
    return cell;
}

// The picture row does not react to a tap.
void ShareViewController::didSelectRow(ui::TableView&, ui::IndexPath path) {
    if (path.section == 1) inviteByTextMessage();
}

void ShareViewController::inviteByTextMessage() {
    // Asked before a composer is made. The alert has a single button and no delegate, so nothing
    // follows when it is closed.
    if (!ui::MessageComposeViewController::canSendText()) {
        KVAlertView::initWithTitle("提示", "该设备不支持短信功能", {}, "确定", std::nullopt)->show();
        return;
    }
    auto composer = ui::makeController<ui::MessageComposeViewController>();
    // The delegate has to be set, because this page does the dismissing when the composer is
    // finished.
    composer->messageComposeDelegate = std::static_pointer_cast<ShareViewController>(shared_from_this());
    composer->body = invitationText();
    presentModalViewController(composer, true);
}

// The result is not looked at: a sent, cancelled or failed message closes the composer in the same
// way.
void ShareViewController::messageComposeDidFinish(ui::MessageComposeViewController&, ui::MessageComposeResult) {
    dismissModalViewControllerAnimated(false);
}

void ShareViewController::onBackBtnClick() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void ShareViewController::goToQQShare() {
    KV_LOG("goToQQShare");
    WeiboEntry::goToQQShare();
    KV_LOG("finish");
}

void ShareViewController::goToSinaShare() {
    KV_LOG("goToSinaShare");
    WeiboEntry::goToSinaShare();
    KV_LOG("finish");
}
