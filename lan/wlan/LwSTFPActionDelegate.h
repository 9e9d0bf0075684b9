#pragma once
// What the pairing action reports, on the socket thread. Status of ShowDeviceList: 0 the
// server's list replaced ours, 1 the server reported no devices, 2 pushed devices were added,
// 604 the server answered 604 (no list). CompleteReceiveShake: 1 when the server's
// pair_result was not 0, else 0 after the download URLs were stored. CompleteSendShake: 1.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lan/wlan/LwDeviceCell.h"

class LwSTFPActionDelegate {
public:
    virtual ~LwSTFPActionDelegate() = default;
    virtual void ShowDeviceList(const std::optional<std::vector<LwDeviceCellPtr>>& devices, int32_t status) = 0;
    virtual void ShowWantPairPlayDevice(const std::string& sendDevId, const std::string& seq) = 0;
    virtual void CompleteReceiveShake(const std::string& sessionId, int32_t stauts) = 0;
    virtual void CompleteSendShake(const std::string& sessionId, const std::string& uploadUrl, int32_t status) = 0;
};
