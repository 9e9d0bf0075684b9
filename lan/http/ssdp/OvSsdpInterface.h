#pragma once
// The discovery singleton: the sender, the receiver thread and the record of this device.
//
// instance() creates it on first use (call it first from the main thread): the local record is
// built, the receiver thread starts and lives as long as the process. startDiscoverWithDelegate()
// rebuilds the record, empties the peer table, sends three rounds of alive and M-SEARCH and
// installs the listener (not owned; keep it alive); stopDiscover() sends three byebyes and removes
// it, while the receiver keeps answering M-SEARCH. getCurrentPeer() is built once, at creation.
#include <memory>
#include <thread>

#include "lan/LwPeer.h"
#include "lan/LwProtocols.h"
#include "lan/http/ssdp/OvSsdpClient.h"
#include "lan/http/ssdp/OvSsdpServer.h"

class OvSsdpInterface : public ILwDiscovera {
public:
    static OvSsdpInterface& instance();
    ~OvSsdpInterface() override;

    void startDiscoverWithDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) override;
    void stopDiscover() override;
    std::shared_ptr<LwPeer> getCurrentPeer() override { return lwcurPeer; }
    void sendRequsetPacket();
    void svrThread();
    void cleThread2() {}
    void setDevName(const char* name);
    void initSsdpBlock();

    std::shared_ptr<OvSsdpServer> svr;
    std::shared_ptr<OvSsdpClient> cle;
    std::shared_ptr<LwPeer> lwcurPeer;

    // Stops the receiver thread and drops the singleton, so the next instance() starts afresh.
    static void resetForTesting();

private:
    OvSsdpInterface() = default;
    std::thread mThread;
};
