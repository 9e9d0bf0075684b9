#pragma once
// TransferDeviceTable: the three-section list of send targets shared by the device list panel
// and the send picker: the own devices of the cloud account (section 0, from the same-account
// device pipe), the personal-hotspot entry (section 1) and the peers on the local network
// (section 2, read afresh from the LAN engine each time the table asks). It also keeps the
// 1.0 s refresh (the cloud list is asked again every 60 ticks) and matches an own cloud device
// to a LAN peer. The owning screen answers the row taps. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/protocol/ICkSameUserPipeListener.h"
#include "lan/LwProxyDevice.h"
#include "platform/ui/TableView.h"

namespace core {
class Timer;
}
namespace cloud {
class CkSupLiveUserPeer;
}

class TransferDeviceTable : public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public cloud::ICkSameUserPipeListener {
public:
    static constexpr double kRowHeight = 45;
    static constexpr double kHeaderHeight = 24;
    static constexpr int kCloudListTicks = 60;

    TransferDeviceTable(double tableWidth, double arrowX) : mTableWidth(tableWidth), mArrowX(arrowX) {}
    ~TransferDeviceTable() override;

    // The peer id upper-cased with "000V" appended.
    static std::string fileTo16HwAddress(const std::string& peerId);
    // The index in devicesArray of the LAN peer that is the cloud device, if any.
    std::optional<size_t> matchingLanPeer(const cloud::CkSupLiveUserPeer& cloudDevice) const;
    // "当前网络( name )", or with "无" when the phone is on no Wi-Fi network.
    static std::string currentNetworkHeader();

    int numberOfSections(ui::TableView& tv) override { return 3; }
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return kRowHeight; }
    double heightForHeader(ui::TableView& tv, int section) override { return kHeaderHeight; }
    ui::ViewPtr viewForHeader(ui::TableView& tv, int section) override;

    void onGetSupPeerListRet(int32_t code, const std::vector<std::shared_ptr<cloud::CkSupLiveUserPeer>>& peers,
                             const std::any& userData, int32_t taskId) override;

    // One refresh tick: the cloud list every 60 ticks (when logged in), then a table reload.
    void handleTimer();
    void startTimer(double seconds);
    void stopTimer();
    bool isTimerRunning() const { return timer != nullptr; }
    // Asks the pipe for the account's devices when a user is logged in.
    void askCloudDevices(bool alsoRegister);
    // Two discovery searches.
    static void sendTwoSearches();

    std::shared_ptr<ui::TableView> mtableView;
    std::shared_ptr<core::Timer> timer;
    int32_t mNetLocalRefresh = 0;
    std::vector<std::shared_ptr<LwProxyDevice>> devicesArray;
    std::vector<std::shared_ptr<cloud::CkSupLiveUserPeer>> mpeerList;

protected:
    // The owner as a pipe listener (weak hold by the cloud client is not possible: the owner
    // outlives nothing it does not hold).
    virtual std::shared_ptr<cloud::ICkSameUserPipeListener> pipeListener() = 0;
    double mTableWidth;
    double mArrowX;
};
