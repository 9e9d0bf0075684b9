#pragma once
// The discovery singleton: the sender, the receiver thread and the record of this device.
//
// instance() creates it on first use (call it first from the main thread) and builds the local
// record; nothing listens yet. The receiver thread starts with the first
// startDiscoverWithDelegate(), which also rebuilds the record, empties the peer table, sends three
// rounds of alive and M-SEARCH and installs the listener (not owned; keep it alive); stopDiscover()
// sends three byebyes and removes it, while the receiver keeps answering M-SEARCH until
// shutdown() stops and joins it. getCurrentPeer() is built once, at creation, and starts nothing.
#include <memory>
#include <mutex>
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
    // Whether the receiver thread runs (tests).
    bool isReceiverRunning();
    // Stops and joins the receiver thread, if the shared instance has one (engine shutdown).
    static void shutdown();

    std::shared_ptr<OvSsdpServer> svr;
    std::shared_ptr<OvSsdpClient> cle;
    std::shared_ptr<LwPeer> lwcurPeer;

    // Stops the receiver thread and drops the singleton, so the next instance() starts afresh.
    static void resetForTesting();

private:
    OvSsdpInterface() = default;
    void startReceiver();
    void stopReceiver();
    std::mutex mThreadMutex;
    std::thread mThread;
};
