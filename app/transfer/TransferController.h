#pragma once
// TransferController: a full-screen container with a bottom bar of three tabs: the device list
// panel, the explorer of received files and the transfer history. The chosen child's view lies
// just below the bar (so the bar is always on top) and its tab is selected; one child view is
// on screen at a time, and the children live as long as the container. It turns only to the
// upright portrait orientation. The running application does not create it. Main thread only.
#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
}
class TransferSendDevListViewPlugController;
class DeviceHistoryRecordViewController;

class TransferController : public ui::ViewController {
public:
    static constexpr double kBarHeight = 41;

    static std::shared_ptr<TransferController> init() { return ui::makeController<TransferController>(); }
    std::string className() const override { return "TransferController"; }

    void switchToTransferSendDevList();
    void switchToLocalFileExplorer();
    void switchToDeviceHistoryRecordView();
    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    std::shared_ptr<TransferSendDevListViewPlugController> _transferSendDevListViewController;
    // The received-files explorer, made by the explorer's own part (none when it is not there).
    std::shared_ptr<ui::ViewController> _localFileExplorer;
    std::shared_ptr<DeviceHistoryRecordViewController> _deviceHistoryRecordViewController;
    std::shared_ptr<ui::Button> _transferSendDevListBtn;
    std::shared_ptr<ui::Button> _localFileBtn;
    std::shared_ptr<ui::Button> _deviceHistoryRecordBtn;
    ui::ViewPtr _bottomSwitchView;

private:
    void show(const std::shared_ptr<ui::ViewController>& child, const std::shared_ptr<ui::Button>& tab);
};
