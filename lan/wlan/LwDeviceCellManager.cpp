/*
 * Keeps the reported devices in arrival order and finds them by linear search, with each operation
 * under the list's lock.
 */
#include "lan/wlan/LwDeviceCellManager.h"

#include <algorithm>

void LwDeviceCellManager::cleanDevice() {
    std::lock_guard<std::mutex> lock(mLock);
    mDevices.clear();
}

void LwDeviceCellManager::addDevice(const LwDeviceCellPtr& device) {
    if (!device) return;
    std::lock_guard<std::mutex> lock(mLock);
    // Search and insertion share one lock, so two threads cannot both add the same dev_id. The
    // first record stays, even if the later one differs in other fields.
    for (const auto& d : mDevices)
        if (d->dev_id == device->dev_id) return;
    mDevices.push_back(device);
}

void LwDeviceCellManager::removeDevice(const LwDeviceCellPtr& device) {
    std::lock_guard<std::mutex> lock(mLock);
    // Compares pointers, not dev_id: another object with the same id removes nothing.
    mDevices.erase(std::remove(mDevices.begin(), mDevices.end(), device), mDevices.end());
}

LwDeviceCellPtr LwDeviceCellManager::deviceWithPeerID(const std::string& peerId) const {
    std::lock_guard<std::mutex> lock(mLock);
    // Peer ids are not kept unique, so the earliest match wins.
    for (const auto& d : mDevices)
        if (d->mPeerId == peerId) return d;
    return nullptr;
}

LwDeviceCellPtr LwDeviceCellManager::deviceWithDevID(const std::string& devId) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& d : mDevices)
        if (d->dev_id == devId) return d;
    return nullptr;
}

std::vector<LwDeviceCellPtr> LwDeviceCellManager::getDevices() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDevices;
}
