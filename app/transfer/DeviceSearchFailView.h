#pragma once
// DeviceSearchFailView: the panel the older full-screen send-target picker shows after a minute
// without any device: "找不到可连接设备" with three buttons. Retry and cancel both ask the delegate
// to restart the search and close the panel; the Bluetooth button switches discovery to
// Bluetooth after a confirmation (or at once when it is already selected). Main thread only.
#include <memory>

#include "app/base/KVAlertView.h"
#include "platform/ui/View.h"

class DeviceeSearchFailViewRunTimerDelegate {
public:
    virtual ~DeviceeSearchFailViewRunTimerDelegate() = default;
    // Restart the search.
    virtual void DeviceeSearchFailViewRunTimer() {}
};

class DeviceSearchFailView : public ui::View, public KVAlertViewDelegate {
public:
    static constexpr int32_t kBluetoothAlertTag = 1;
    static constexpr unsigned kBluetoothDiscovery = 1;

    // The frame given is replaced by the panel's own.
    static std::shared_ptr<DeviceSearchFailView> initWithFrame(ui::Rect frame = {});
    explicit DeviceSearchFailView(ui::Rect frame) : ui::View(frame) {}
    std::string className() const override { return "DeviceSearchFailView"; }
    void didCreate() override;

    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void bluetoochbtnPress();
    void tryagainbtnPress();
    void cancelbtnPress();
    void makeUI();

    std::weak_ptr<DeviceeSearchFailViewRunTimerDelegate> mDelegate;

private:
    void restartAndClose();
};
