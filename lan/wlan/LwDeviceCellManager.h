#pragma once
// The devices the pairing server reported, under the list's lock (each operation takes it;
// getDevices() answers a snapshot). A device's dev_id is its key: adding one whose dev_id is
// already listed changes nothing.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lan/wlan/LwDeviceCell.h"

class LwDeviceCellManager {
public:
    void cleanDevice();
    void addDevice(const LwDeviceCellPtr& device);
    void removeDevice(const LwDeviceCellPtr& device);
    LwDeviceCellPtr deviceWithPeerID(const std::string& peerId) const;
    LwDeviceCellPtr deviceWithDevID(const std::string& devId) const;
    std::vector<LwDeviceCellPtr> getDevices() const;

private:
    mutable std::mutex mLock;
    std::vector<LwDeviceCellPtr> mDevices;
};

using LwDeviceCellManagerPtr = std::shared_ptr<LwDeviceCellManager>;
