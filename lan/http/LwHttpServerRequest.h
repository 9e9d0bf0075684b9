#pragma once
// An incoming request of the embedded server as the command logic sees it: transport type 1,
// the decoded target with its query, the method, the headers (names compare without regard to
// case, so "COOKIE" is found as "Cookie"; a later header replaces an earlier one of the same
// name). The device cookies are read from mHeaders["Cookie"]; mCookies stays empty.
#include <cstdint>
#include <memory>
#include <string>

#include "lan/LwServerRequest.h"
#include "lan/http/LwHttpServerResponse.h"

struct mg_connection;
struct mg_request_info;

class LwHttpServerRequest : public LwServerRequest {
public:
    LwHttpServerRequest(mg_connection* conn, const mg_request_info* info);

    void responseWithDevice(std::shared_ptr<LwDevice> device) override;
    void interruptWithDevice(std::shared_ptr<LwDevice> device) override;
    void keepReadingUntilAnswered() override;
    bool storeBodyIn(int fd, uint64_t upTo) override;

    // The response object of this connection, kept after it was answered (for detaching).
    std::shared_ptr<LwHttpServerResponse> httpResponse() const { return mHttpResponse; }
    std::string remoteIp() const { return mRemoteIp; }

    uint64_t mBodyBytes = 0;  // body bytes seen so far (guarded by the interface's map lock)

private:
    std::shared_ptr<LwHttpServerResponse> mHttpResponse;
    std::string mRemoteIp;
};
