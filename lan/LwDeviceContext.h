#pragma once
// A transport context: the one object behind discovery, outgoing requests, the server and the
// lifecycle events of one transport. The base does nothing and answers none; the Wi-Fi context
// (transport type 1) is the only concrete one that getContextByType() answers.
#include "lan/LwProtocols.h"

class LwDeviceContext : public ILwDiscovera, public ILwClient, public ILwServer, public ILwSpiderApp {
public:
    ~LwDeviceContext() override = default;

    // The Wi-Fi context singleton for 1, null for any other type. Never null-safe to delete.
    static LwDeviceContext* getContextByType(int type);

    void startDiscoverWithDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) override {}
    void stopDiscover() override {}
    std::shared_ptr<LwPeer> getCurrentPeer() override { return nullptr; }
    std::shared_ptr<ILwConnection> sendRequest(std::shared_ptr<LwClientRequestInfo> request, std::shared_ptr<LwDevice> device,
                                               std::shared_ptr<ILwConnectionDelegate> delegate) override {
        return nullptr;
    }
    void setServerDelegate(std::shared_ptr<ILwServerDelegate> delegate) override {}
    void setDiscoverDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) override {}
    void onAppWillEnterForeground() override {}
    void onAppDidEnterBackground() override {}
    void onAppWillTerminate() override {}
    // The engine is going away: every thread of the transport is stopped and joined.
    virtual void shutdown() {}
};
