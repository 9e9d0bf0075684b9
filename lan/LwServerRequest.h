#pragma once
// An incoming request as the command logic sees it. The transport's subclass fills the fields
// and sends or drops the answer; responseWithDevice()/interruptWithDevice() first write the
// given device's description as cookies into the response. Answer exactly once, from any thread.
#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lan/LwDevice.h"
#include "lan/LwProtocols.h"
#include "lan/LwServerResponse.h"

class LwServerRequest : public std::enable_shared_from_this<LwServerRequest> {
public:
    explicit LwServerRequest(int32_t deviceType);
    virtual ~LwServerRequest() = default;

    std::shared_ptr<LwServerResponse> mResponse;
    std::string mUrl;
    std::string mMethod;
    LwHeaderDictionary mHeaders;
    LwDictionary mCookies;
    int32_t mType;
    std::string mProxy;

    void setUserData(std::any data);
    std::any getUserData() const;

    virtual void responseWithDevice(std::shared_ptr<LwDevice> device);
    virtual void interruptWithDevice(std::shared_ptr<LwDevice> device);
    // The taker of a file body ends it by its own timer: the transport stops applying its read
    // deadline to this request. Call it from onClientRequest.
    virtual void keepReadingUntilAnswered() {}
    // The transport may write the rest of the body, up to body offset upTo, straight into the
    // file fd (at its position) instead of handing its bytes over; onClientData then hears of
    // them as stored pieces. The transport writes through its own duplicate of fd, so fd may be
    // closed at any time. Call it from onClientRequest; returns whether it will.
    virtual bool storeBodyIn(int fd, uint64_t upTo) {
        (void)fd;
        (void)upTo;
        return false;
    }

private:
    mutable std::mutex mUserDataMutex;
    std::any mUserData;
};
