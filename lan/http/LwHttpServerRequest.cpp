/*
 * Copies a request's parsed head into the record the command logic reads, and passes the answer on
 * to the connection's response object. Two pointers hold that object: mResponse is dropped once an
 * answer or interrupt went out, while mHttpResponse stays for the body-reading calls.
 */
#include "lan/http/LwHttpServerRequest.h"

#include <arpa/inet.h>

#include "lan/http/server/mg_server.h"
#include "lan/processor/LwValueText.h"

LwHttpServerRequest::LwHttpServerRequest(mg_connection* conn, const mg_request_info* info) : LwServerRequest(1) {
    mUrl = info->uri ? info->uri : "";
    mMethod = info->request_method ? info->request_method : "";
    for (int i = 0; i < info->num_headers; ++i) {
        std::string name = info->http_headers[i].name ? info->http_headers[i].name : "";
        std::string value = info->http_headers[i].value ? info->http_headers[i].value : "";
        // A later header with an empty value is skipped too, so it does not wipe the earlier one.
        if (name.empty() || value.empty() || !lwtext::isValidUtf8(name) || !lwtext::isValidUtf8(value)) continue;
        // Names match in any case ("COOKIE" is the Cookie); a later header replaces an earlier one.
        mHeaders[name] = value;
    }
    in_addr a{};
    a.s_addr = htonl(info->remote_ip);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    mRemoteIp = text;
    mHttpResponse = std::make_shared<LwHttpServerResponse>(conn);
    mResponse = mHttpResponse;
}

// A set mResponse means not yet answered, so a second answer, or one after an interrupt, returns
// before the base class runs.
void LwHttpServerRequest::responseWithDevice(std::shared_ptr<LwDevice> device) {
    auto response = mResponse;
    if (!response) return;
    LwServerRequest::responseWithDevice(device);
    response->response();
    mResponse.reset();
}

void LwHttpServerRequest::interruptWithDevice(std::shared_ptr<LwDevice> device) {
    auto response = mResponse;
    if (!response) return;
    LwServerRequest::interruptWithDevice(device);
    response->interrupt();
    mResponse.reset();
}

void LwHttpServerRequest::keepReadingUntilAnswered() { mHttpResponse->clearReadDeadline(); }

bool LwHttpServerRequest::storeBodyIn(int fd, uint64_t upTo) { return mHttpResponse->storeBodyIn(fd, upTo); }
