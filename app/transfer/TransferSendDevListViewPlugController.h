#pragma once
// TransferSendDevListViewPlugController: the 270-point device list panel that a host screen
// (the timeline, the net-box browser) keeps just off its right edge and slides in. It shows the
// device table, refreshed every second while shown (OutsideviewWillAppear .. Disappear); a tap on
// a device opens the photo picker for it, over the LAN or, for an own device that is not on the
// network, through the cloud relay. Under the table: the local file explorer (with a limiter
// against quick taps) and the transfer history. Main thread only.
#include <memory>

#include "app/base/KVAlertView.h"
#include "app/model/SendTargetPickers.h"
#include "app/transfer/TransferDeviceTable.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
}

class TransferSendDevListViewPlugController : public SendTargetPanel, public TransferDeviceTable, public KVAlertViewDelegate {
public:
    static constexpr const char* kRelayNotice = "当前网络下无法链接您的设备，将通过服务器中转";
    static constexpr double kQuickTapSeconds = 3.0;
    // The explorer and the history come in from the top over these times.
    static constexpr double kExplorerTransitionSeconds = 0.3;
    static constexpr double kHistoryTransitionSeconds = 0.4;

    TransferSendDevListViewPlugController() : TransferDeviceTable(270, 240) {}
    static std::shared_ptr<TransferSendDevListViewPlugController> init();
    ~TransferSendDevListViewPlugController() override;
    std::string className() const override { return "TransferSendDevListViewPlugController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void OutsideviewWillAppear() override;
    void OutsideviewWillDisappear() override;
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    void sendLocalFile(size_t index);
    void sendLocalboxFile(size_t index);
    void onMenuBtnClick();
    void showLocalFileExplorer();
    void stfpbtnPress();
    void showAlert(const std::string& message);
    void handleSwipeFrom();
    void DeviceeSearchFailViewRunTimer() { startTimer(1.5); }

    double timeInterval = -1.0;
    int quickClickCount = 0;

protected:
    std::shared_ptr<cloud::ICkSameUserPipeListener> pipeListener() override;

private:
    std::shared_ptr<TransferSendDevListViewPlugController> selfPtr() {
        return std::static_pointer_cast<TransferSendDevListViewPlugController>(shared_from_this());
    }
};
