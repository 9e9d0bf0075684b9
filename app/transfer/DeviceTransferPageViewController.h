#pragma once
// DeviceTransferPageViewController: the older combined "文件传输" page: the own card (avatar and
// name, with an edit entry), a send-pictures entry, a Bluetooth switch and a grid of the devices
// nearby, four to a row. The grid is rebuilt every 60 s while the page shows, but only when the
// number of devices changed, and at once by the refresh button (whose icon spins meanwhile).
// Touching a device opens the conversation with the device at that place of the list last drawn.
// The running application shows the device list panel instead; this page is reached by its own
// interface. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "lan/LwProxyDevice.h"
#include "platform/ui/ScrollView.h"

namespace core {
class Timer;
}
namespace ui {
class Button;
class Control;
class ImageView;
}  // namespace ui

class DeviceTransferPageViewController : public TwoLayerViewController,
                                         public KVAlertViewDelegate,
                                         public ui::ScrollViewDelegate {
public:
    static constexpr double kRefreshSeconds = 60.0;
    static constexpr double kManualRefreshDelay = 0.5;
    static constexpr double kSpinStepSeconds = 0.01;
    static constexpr double kSpinStepRadians = 0.15708;
    static constexpr unsigned kWifiDiscovery = 2;
    static constexpr int kBluetoothLabelTag = 1;
    static constexpr int kNameLabelTag = 2;
    static constexpr int kBluetoothButtonTag = 5;
    static constexpr int kNoWifiOverlayTag = 7;
    static constexpr int kCountLabelTag = 8;
    static constexpr int kHowToButtonTag = 299;
    static constexpr int kDeviceButtonTag = 300;
    static constexpr int kHowToTileTag = 599;
    static constexpr int kDeviceTileTag = 600;
    static constexpr int32_t kBluetoothAlertTag = 1;

    static std::shared_ptr<DeviceTransferPageViewController> initWithIsBackToMenu(bool backToMenu);
    ~DeviceTransferPageViewController() override;
    std::string className() const override { return "DeviceTransferPageViewController"; }

    void backbtnPress();
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void historybtnPress();
    void editbtnPress();
    void picbtnPress();
    void movbtnPress();
    void connectbtnPress();
    void usrDevBtnAction(ui::Control& button);
    void layoutTopScrollImages();
    void refreshDevicesView();
    void buttonRefreshDevicesView();
    void clickRefreshDevicesView();
    void startRefresh();
    void closeModView();
    void run();
    void showActivity() override;
    void hideActivity() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLoad() override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override {}

    // The class-wide spinning state of the refresh icon.
    static bool isSpinning();
    static double spinAngle();

    std::shared_ptr<ui::ScrollView> scrollview;
    std::shared_ptr<core::Timer> timer;
    int32_t curdevcount = 0;
    std::vector<std::shared_ptr<LwProxyDevice>> devicesArray;
    std::shared_ptr<ui::ImageView> imgview;
    std::shared_ptr<ui::ImageView> myAnimatedView;
    std::shared_ptr<ui::Button> refreshbtn;
    bool _isBackMenu = false;

private:
    ui::ViewPtr bodyViewWithTag(int tag) const;
    void removeTiles();
    void stopTimer();
    std::shared_ptr<DeviceTransferPageViewController> selfPtr() {
        return std::static_pointer_cast<DeviceTransferPageViewController>(shared_from_this());
    }
};
