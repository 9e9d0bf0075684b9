#pragma once
// The abstract device record of the LAN engine: the interface of every peer the engine knows,
// the local device included. The base answers none (empty texts) for every text, product id 25
// and transport type 2, and so no transport context.
#include <memory>
#include <string>

class LwDeviceContext;

class LwDevice : public std::enable_shared_from_this<LwDevice> {
public:
    virtual ~LwDevice() = default;

    virtual std::string getPeerId() const { return {}; }
    virtual std::string getDeviceName() const { return {}; }
    virtual std::string getUserName() const { return {}; }
    virtual int32_t getProductType() const { return 25; }
    virtual int32_t getDeviceType() const { return 2; }
    virtual std::string getIp() const { return {}; }
    virtual std::string getPort() const { return {}; }
    virtual std::string getAuth() const { return {}; }
    virtual std::string getOsVersion() const { return {}; }
    virtual std::string getUiVersion() const { return {}; }
    virtual std::string getIconPath() const { return {}; }
    // The transport context of this device's transport type (the Wi-Fi context for 1), or null.
    virtual LwDeviceContext* getContext() const;
    virtual std::string getIconPathModifyTime() const { return {}; }
};
