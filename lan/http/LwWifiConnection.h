#pragma once
// An outgoing command or file-body request to a peer: a URL loader whose events go to an
// ILwConnectionDelegate (held until the last event) on the run loop of the thread that started
// it. It never has a loader delegate. Create it with create().
#include <memory>

#include "lan/LwProtocols.h"
#include "lan/http/LwURLLoader.h"

class LwWifiConnection : public LwURLLoader, public ILwConnection {
public:
    explicit LwWifiConnection(std::shared_ptr<ILwConnectionDelegate> delegate);
    static std::shared_ptr<LwWifiConnection> initWithDelegate(std::shared_ptr<ILwConnectionDelegate> delegate) {
        return std::make_shared<LwWifiConnection>(std::move(delegate));
    }

    void cancel() override;
    void setUserData(std::any data) override { LwURLLoader::setUserData(std::move(data)); }
    std::any getUserData() override { return LwURLLoader::getUserData(); }
    void setMDelegate(std::shared_ptr<LwURLLoaderDelegate>) override { mDelegate.reset(); }

protected:
    void handleResponse(int status, const LwHeaderDictionary& headers) override;
    void handleReceive(const core::Bytes& data) override;
    void handleSent(int64_t step, int64_t allSent, int64_t total) override;
    void handleComplete(int code) override;

private:
    std::shared_ptr<LwWifiConnection> self() { return std::static_pointer_cast<LwWifiConnection>(shared_from_this()); }
    std::shared_ptr<ILwConnectionDelegate> mListener;
};
