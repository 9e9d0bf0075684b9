#pragma once
// The Wi-Fi transport context (transport type 1), one per process: discovery goes to the
// discovery singleton, outgoing requests go out as LwWifiConnection, the server delegate goes to
// the embedded server, and the lifecycle stops and starts the server.
#include "lan/LwDeviceContext.h"

class LwWifiContext : public LwDeviceContext {
public:
    static LwWifiContext& defaultContext();

    void startDiscoverWithDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) override;
    void stopDiscover() override;
    std::shared_ptr<LwPeer> getCurrentPeer() override;
    std::shared_ptr<ILwConnection> sendRequest(std::shared_ptr<LwClientRequestInfo> request, std::shared_ptr<LwDevice> device,
                                               std::shared_ptr<ILwConnectionDelegate> delegate) override;
    void setServerDelegate(std::shared_ptr<ILwServerDelegate> delegate) override;
    void setDiscoverDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) override;
    void onAppWillEnterForeground() override;
    void onAppDidEnterBackground() override;
    void onAppWillTerminate() override;
    // Stops the embedded server (open connections are finished), the discovery receiver and
    // every request of the URL loader in flight, and joins their threads.
    void shutdown() override;
};
