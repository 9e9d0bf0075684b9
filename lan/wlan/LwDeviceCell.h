#pragma once
// One device reported by the pairing server: a peer record (mPeerId, mDeviceName) plus the id
// the server gave it (dev_id) and its ability figure. mPeerId is the peer's own id when the
// server names it, else (for pushed lists) the device name.
#include <cstdint>
#include <memory>
#include <string>

#include "lan/LwPeer.h"

class LwDeviceCell;
using LwDeviceCellPtr = std::shared_ptr<LwDeviceCell>;

class LwDeviceCell : public LwPeer {
public:
    static LwDeviceCellPtr create() { return std::make_shared<LwDeviceCell>(); }

    const std::string& getdev_id() const { return dev_id; }
    int32_t getability() const { return ability; }

    std::string dev_id;
    int32_t ability = 0;
};
