#pragma once
// A response being prepared for one incoming request. The transport's subclass writes it
// (response()) or drops the connection (interrupt()); the base does neither.
#include <cstdint>
#include <memory>
#include <string>

#include "lan/LwProtocols.h"

class LwServerResponse {
public:
    virtual ~LwServerResponse() = default;

    int32_t mResponseStatus = 0;
    std::string mResponseMessage;
    LwHeaderDictionary mResponseHeaders;
    core::Bytes mResponseData;
    std::string mResponseFilePath;
    LwDictionary mCookies;

    // The transport's subclass also sets the reason phrase of 200 and 400.
    virtual void setMResponseStatus(int32_t status) { mResponseStatus = status; }
    virtual void response() {}
    virtual void interrupt() {}
};
