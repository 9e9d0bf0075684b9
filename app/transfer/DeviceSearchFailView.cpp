/*
 * Builds the no-device panel and turns its taps into calls on LwSpider and the delegate. Creation
 * runs didCreate and then makeUI, which lays out the pictures, caption and buttons once. Retry and
 * cancel go straight to restartAndClose, while the Bluetooth button can first raise an alert whose
 * answer arrives in kvAlertViewClickedButtonAtIndex and ends in the same place. The delegate is
 * held weakly, so the panel still closes when its owner is gone.
 */
#include "app/transfer/DeviceSearchFailView.h"

#include "lan/LwSpider.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

std::shared_ptr<DeviceSearchFailView> DeviceSearchFailView::initWithFrame(ui::Rect frame) {
    return ui::make<DeviceSearchFailView>(frame);
}

// The UI is built here and not in the constructor because makeUI calls shared_from_this(), which
// needs a shared_ptr to own the panel already.
void DeviceSearchFailView::didCreate() {
    ui::View::didCreate();
    makeUI();
}

void DeviceSearchFailView::makeUI() {
    setFrame(ui::Rect(30, 70, 260, 340));
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    auto self = std::static_pointer_cast<DeviceSearchFailView>(shared_from_this());

    // bounds() is read after setFrame, so the background fills the fixed 260 by 340 panel, and
    // being added first it lies behind the rest.
    auto background = ui::ImageView::create(bounds());
    background->setImageNamed("search_fail_bg.png");
    addSubview(background);
    auto title = ui::ImageView::create(ui::Rect(60, 40, 140, 64));
    title->setImageNamed("search_title.png");
    addSubview(title);
    auto caption = ui::Label::create(ui::Rect(50, 104, 160, 30));
    caption->setText("找不到可连接设备");
    caption->setTextColor(ui::Color::whiteColor());
    caption->setFont(ui::Font::system(20));
    caption->setTextAlignment(ui::TextAlignment::Center);
    caption->setBackgroundColor(ui::Color::clear());
    addSubview(caption);

    auto button = [&](double y, const std::string& text, const std::string& normal, const std::string& pressed,
                      void (DeviceSearchFailView::*action)()) {
        auto b = ui::Button::create(ui::Rect(40, y, 180, 50));
        b->setBackgroundImageNamed(normal, ui::Normal);
        // An empty pressed name leaves the highlighted image unset, as for the Bluetooth button.
        if (!pressed.empty()) b->setBackgroundImageNamed(pressed, ui::Highlighted);
        b->setTitle(text, ui::Normal);
        b->titleLabel()->setFont(ui::Font::system(20));
        b->setTitleColor(ui::Color::black(), ui::Normal);
        b->setTitleColor(ui::Color::whiteColor(), ui::Highlighted);
        b->addTarget(self, action, ui::TouchUpInside);
        addSubview(b);
    };
    button(145, "开启蓝牙传输", "search_bluetooch.png", "", &DeviceSearchFailView::bluetoochbtnPress);
    button(200, "重试", "search_tryagain.png", "search_tryagain_press.png", &DeviceSearchFailView::tryagainbtnPress);
    button(255, "取消", "search_cancel.png", "search_cancel_press.png", &DeviceSearchFailView::cancelbtnPress);
}

void DeviceSearchFailView::restartAndClose() {
    // Keep the panel alive through its own removal.
    auto self = shared_from_this();
    if (auto d = mDelegate.lock()) d->DeviceeSearchFailViewRunTimer();
    removeFromSuperview();
}

void DeviceSearchFailView::tryagainbtnPress() { restartAndClose(); }

void DeviceSearchFailView::cancelbtnPress() { restartAndClose(); }

void DeviceSearchFailView::bluetoochbtnPress() {
    auto& spider = LwSpider::defaultSpider();
    if (spider.getDiscoverDeviceType() == kBluetoothDiscovery) {
        spider.setDiscoverDeviceType(kBluetoothDiscovery);
        return;
    }
    auto alert = KVAlertView::initWithTitle("提示", "请当前用户确认在系统设置已经打开蓝牙设备",
                                            std::static_pointer_cast<DeviceSearchFailView>(shared_from_this()),
                                            "取消", "确定");
    alert->setTag(kBluetoothAlertTag);
    alert->show();
}

// Either answer restarts the search and closes the panel. On confirm the discovery type is set
// first, so the delegate's restart already finds Bluetooth selected.
void DeviceSearchFailView::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    if (alertView.tag() == kBluetoothAlertTag && buttonIndex == KVAlertView::kConfirmIndex) {
        auto& spider = LwSpider::defaultSpider();
        if (spider.getDiscoverDeviceType() != kBluetoothDiscovery) spider.setDiscoverDeviceType(kBluetoothDiscovery);
    }
    restartAndClose();
}
