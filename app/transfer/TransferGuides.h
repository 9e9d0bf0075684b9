#pragma once
// The static help screens of the transfer road: the two-page personal-hotspot guide (set up /
// join, with tabs that follow the pages), the "如何传输" page, and the "设备连接" panel with its
// do-not-show-again box (written to "DeviceGuideValue"). None of them changes a transfer.
// Main thread only.
#include <memory>

#include "app/base/TwoLayerViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui

class TransferHotspotGuideView : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static std::shared_ptr<TransferHotspotGuideView> init() { return ui::makeController<TransferHotspotGuideView>(); }
    std::string className() const override { return "TransferHotspotGuideView"; }

    void backbtnPress();
    void switchToSetupViewWithScroll(bool scroll);
    void setupHotspotBtnClick();
    void switchToAddViewWIthScroll(bool scroll);
    void addHotspotBtnClick();
    void loadView() override;
    void viewDidLoad() override;
    void scrollViewWillBeginDragging(ui::ScrollView& sv) override;
    void scrollViewDidScroll(ui::ScrollView& sv) override;

    std::shared_ptr<ui::Button> setupBtn;
    std::shared_ptr<ui::Button> addBtn;
    std::shared_ptr<ui::ImageView> whiteLine;
    std::shared_ptr<ui::ScrollView> scrollView;
    ui::Point dragPoint{-1, -1};
    ui::Rect contentLayerView;
};

class TransferGuideView : public TwoLayerViewController {
public:
    static std::shared_ptr<TransferGuideView> init() { return ui::makeController<TransferGuideView>(); }
    std::string className() const override { return "TransferGuideView"; }
    void backbtnPress();
    // The page is built once the base has made its title and content layers (in viewDidLoad).
    void viewDidLoad() override;
    static constexpr const char* kFirstCaption =
        "1、你可以从我们的手机网站下载电脑客户端，通过Wi-Fi在电脑和手机之间互传文件。";
};

class DeviceGuideControllerRequestSuperViewExitDelegate {
public:
    virtual ~DeviceGuideControllerRequestSuperViewExitDelegate() = default;
    virtual void DeviceGuideControllerSuperViewExit() {}
};

class DeviceGuideController : public ui::View {
public:
    DeviceGuideController() : ui::View({0, 0, 320, 460}) {}
    static std::shared_ptr<DeviceGuideController> init();
    std::string className() const override { return "DeviceGuideController"; }
    void backbtnPress();
    void sendbtnPress();
    void checkboxClick(ui::Control& box);
    void makeUI();
    std::weak_ptr<DeviceGuideControllerRequestSuperViewExitDelegate> mDelegate;
};
