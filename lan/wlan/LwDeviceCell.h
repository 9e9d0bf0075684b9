#pragma once
// One device reported by the pairing server: the peer's id and display name plus the id the
// server gave it (dev_id) and its ability figure. mPeerId is the peer's own id when the server
// names it, else (for pushed lists) the device name.
#include <cstdint>
#include <memory>
#include <string>

class LwDeviceCell;
using LwDeviceCellPtr = std::shared_ptr<LwDeviceCell>;

class LwDeviceCell {
public:
    static LwDeviceCellPtr create() { return std::make_shared<LwDeviceCell>(); }
    virtual ~LwDeviceCell() = default;

    const std::string& getdev_id() const { return dev_id; }
    int32_t getability() const { return ability; }

    std::string mPeerId;
    std::string mDeviceName;
    std::string dev_id;
    int32_t ability = 0;
};
