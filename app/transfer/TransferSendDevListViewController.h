#pragma once
// TransferSendDevListViewController: the older full-screen list of send targets: the own device
// on top, then every device on the local network with its product, refreshed every 1.5 s while
// shown. A touched device gets, by page type, the conversation with what was handed to the
// screen (0) or the photo picker (1). After 40 refreshes in a row without any device the ticking
// pauses and DeviceSearchFailView is shown; any answer of the panel restarts it. The running
// application creates the live panel and picker instead; this screen is reached by its own
// interface. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/base/TwoLayerViewController.h"
#include "app/model/SendFilesDictionary.h"
#include "app/transfer/DeviceSearchFailView.h"
#include "cloud/protocol/ICkSameUserPipeListener.h"
#include "lan/LwProxyDevice.h"
#include "platform/ui/TableView.h"

namespace core {
class Timer;
}

class TransferSendDevListViewController : public TwoLayerViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate,
                                          public DeviceeSearchFailViewRunTimerDelegate,
                                          public cloud::ICkSameUserPipeListener {
public:
    static constexpr double kTickSeconds = 1.5;
    static constexpr int32_t kEmptyTicksBeforePanel = 40;
    static constexpr double kRowHeight = 60;
    static constexpr double kHeaderHeight = 25.5;

    static std::shared_ptr<TransferSendDevListViewController> init();
    ~TransferSendDevListViewController() override;
    std::string className() const override { return "TransferSendDevListViewController"; }

    void onMenuBtnClick();
    void DeviceeSearchFailViewRunTimer() override;
    void stfpbtnPress();
    void handleTimer();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    int numberOfSections(ui::TableView& tv) override { return 2; }
    ui::ViewPtr viewForHeader(ui::TableView& tv, int section) override;
    // The header picture's own height.
    double heightForHeader(ui::TableView& tv, int section) override { return kHeaderHeight; }
    int numberOfRows(ui::TableView& tv, int section) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return kRowHeight; }
    void getMyInfoTableView(ui::TableViewCell& cell, ui::IndexPath path);
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;

    // The section 1 header: the Wi-Fi network's name, or "simulor" when there is none.
    static std::string networkHeader();
    // "Android", "iPhone", "PC" or "Web" by product id.
    static std::string productName(int32_t productType);
    bool isTimerRunning() const { return timer != nullptr; }

    std::shared_ptr<ui::TableView> tableView;
    SendFileInfo toSendFileList;
    std::shared_ptr<core::Timer> timer;
    int32_t mSearch = 0;
    int32_t mNetType = 0;
    std::vector<std::shared_ptr<LwProxyDevice>> devicesArray;
    int32_t nPageType = 0;

private:
    void startTimer();
    void stopTimer();
    std::shared_ptr<TransferSendDevListViewController> selfPtr() {
        return std::static_pointer_cast<TransferSendDevListViewController>(shared_from_this());
    }
};
