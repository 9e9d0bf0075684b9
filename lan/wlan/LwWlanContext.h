#pragma once
// The device context of the pairing-server transport. Discovery, sending files and the server
// delegate do nothing here; a request is read as a command response and an offer in it is
// passed to sendFiles (which does nothing). LwDeviceContext::getContextByType never answers
// this context, and nothing in the application makes one.
#include <memory>

#include "lan/LwDeviceContext.h"
#include "lan/processor/LwShakeFileGroup.h"

class LwWlanContext : public LwDeviceContext {
public:
    void sendFiles(std::shared_ptr<LwShakeFileGroup> files, std::shared_ptr<LwDevice> device) {}
    void startDiscoverWithDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) override {}
    void stopDiscover() override {}
    void setServerDelegate(std::shared_ptr<ILwServerDelegate> delegate) override {}

    std::shared_ptr<ILwConnection> sendRequest(std::shared_ptr<LwClientRequestInfo> request,
                                               std::shared_ptr<LwDevice> device,
                                               std::shared_ptr<ILwConnectionDelegate> delegate) override;
    std::shared_ptr<ILwConnection> handleClientRequest(std::shared_ptr<LwClientRequestInfo> request,
                                                       std::shared_ptr<LwDevice> device,
                                                       std::shared_ptr<ILwConnectionDelegate> delegate);
};
