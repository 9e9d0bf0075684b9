#pragma once
// One device as one transport sees it. Held through shared_ptr and shared between threads once
// built: whoever changes a peer that others may hold makes a copy() first.
//
// copy() is the record copy the engine relies on: it carries ten of the twelve fields and
// leaves mUserName and mUiVersion empty. (The C++ copy constructor copies everything; use it
// only where a full clone is meant.)
#include <cstdint>
#include <memory>
#include <string>

#include "lan/LwDevice.h"

class LwPeer : public LwDevice {
public:
    LwPeer() = default;
    static std::shared_ptr<LwPeer> create() { return std::make_shared<LwPeer>(); }

    std::string mPeerId;
    std::string mDeviceName;
    std::string mUserName;
    int32_t mProductType = 0;
    int32_t mDeviceType = 0;
    std::string mIp;
    std::string mPort;
    std::string mAuth = "0";
    std::string mOsVersion;
    std::string mUiVersion;
    std::string mIconPath;
    std::string mIconModifyTime;

    std::string getPeerId() const override { return mPeerId; }
    std::string getDeviceName() const override { return mDeviceName; }
    std::string getUserName() const override { return mUserName; }
    int32_t getProductType() const override { return mProductType; }
    int32_t getDeviceType() const override { return mDeviceType; }
    std::string getIp() const override { return mIp; }
    std::string getPort() const override { return mPort; }
    std::string getAuth() const override { return mAuth; }
    std::string getOsVersion() const override { return mOsVersion; }
    std::string getUiVersion() const override { return mUiVersion; }
    std::string getIconPath() const override { return mIconPath; }
    std::string getIconPathModifyTime() const override { return mIconModifyTime; }

    virtual std::shared_ptr<LwPeer> copy() const;
};
