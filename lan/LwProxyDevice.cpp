/*
 * Merges up to three peers of one device behind the LwDevice getters. setPeer() fills or empties a
 * slot and then chooses which slot answers; the getters read that slot through preferred() and
 * fall back to an empty string, 0 or null when it holds nothing.
 */
#include "lan/LwProxyDevice.h"

void LwProxyDevice::setPeer(std::shared_ptr<LwPeer> peer, int type) {
    if (type < 0 || type > 2) return;
    mProxy[static_cast<size_t>(type)] = std::move(peer);
    // Slot 0 wins over slot 1. With both filled the flag is 0; emptying slot 0 moves it to 1;
    // emptying slot 1 as well leaves it at 1, where preferred() is now null.
    for (uint32_t i = 0; i < 2; ++i) {
        if (mProxy[i]) {
            mPreferenceFlag = i;
            return;
        }
    }
}

std::shared_ptr<LwProxyDevice> LwProxyDevice::copy() const {
    auto d = std::make_shared<LwProxyDevice>();
    d->setPeer(mProxy[0], 0);
    d->setPeer(mProxy[1], 1);
    return d;
}

std::string LwProxyDevice::getPeerId() const { return preferred() ? preferred()->getPeerId() : std::string(); }
std::string LwProxyDevice::getDeviceName() const { return preferred() ? preferred()->getDeviceName() : std::string(); }
std::string LwProxyDevice::getUserName() const { return preferred() ? preferred()->getUserName() : std::string(); }
int32_t LwProxyDevice::getProductType() const { return preferred() ? preferred()->getProductType() : 0; }
int32_t LwProxyDevice::getDeviceType() const { return preferred() ? preferred()->getDeviceType() : 0; }
std::string LwProxyDevice::getIp() const { return preferred() ? preferred()->getIp() : std::string(); }
std::string LwProxyDevice::getPort() const { return preferred() ? preferred()->getPort() : std::string(); }
std::string LwProxyDevice::getOsVersion() const { return preferred() ? preferred()->getOsVersion() : std::string(); }
std::string LwProxyDevice::getUiVersion() const { return preferred() ? preferred()->getUiVersion() : std::string(); }
std::string LwProxyDevice::getIconPath() const { return preferred() ? preferred()->getIconPath() : std::string(); }
// Null is the sign that no peer answers any more; LwSpider erases a table entry on it.
LwDeviceContext* LwProxyDevice::getContext() const { return preferred() ? preferred()->getContext() : nullptr; }
std::string LwProxyDevice::getIconPathModifyTime() const {
    return preferred() ? preferred()->getIconPathModifyTime() : std::string();
}
