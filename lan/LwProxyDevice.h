#pragma once
// One device as the screens see it: the peers that the transports (types 0, 1, 2) report for one
// peer id, answering from the preferred slot. The preference moves to the first filled slot of
// 0 and 1 and otherwise stays where it was, so a device whose transports are all gone answers
// no context (the facade drops it on that). No lock: the facade changes it under its table lock
// and hands out copies.
#include <array>
#include <cstdint>
#include <memory>

#include "lan/LwPeer.h"

class LwProxyDevice : public LwDevice {
public:
    static std::shared_ptr<LwProxyDevice> create() { return std::make_shared<LwProxyDevice>(); }

    uint32_t mPreferenceFlag = 2;
    std::array<std::shared_ptr<LwPeer>, 3> mProxy;

    // A type above 2 is ignored; a null peer empties the slot.
    void setPeer(std::shared_ptr<LwPeer> peer, int type);
    // A new merged device holding the same peer objects of slots 0 and 1.
    std::shared_ptr<LwProxyDevice> copy() const;

    std::string getPeerId() const override;
    std::string getDeviceName() const override;
    std::string getUserName() const override;
    int32_t getProductType() const override;
    int32_t getDeviceType() const override;
    std::string getIp() const override;
    std::string getPort() const override;
    std::string getOsVersion() const override;
    std::string getUiVersion() const override;
    std::string getIconPath() const override;
    LwDeviceContext* getContext() const override;
    std::string getIconPathModifyTime() const override;

private:
    const LwPeer* preferred() const { return mPreferenceFlag < 3 ? mProxy[mPreferenceFlag].get() : nullptr; }
};
