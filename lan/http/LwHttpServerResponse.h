#pragma once
// The answer to one request of the embedded server: response() writes the status line, the
// headers, a "Cookie" line with the device cookies and the body (or a file), then ends the
// connection; interrupt() ends it with nothing written. Either runs at most once, from any
// thread; once the server has ended the connection on its own (the peer went, it stalled),
// both do nothing.
#include <mutex>
#include <string>

#include "lan/LwServerResponse.h"

struct mg_connection;

class LwHttpServerResponse : public LwServerResponse {
public:
    explicit LwHttpServerResponse(mg_connection* conn);
    ~LwHttpServerResponse() override;
    LwHttpServerResponse(const LwHttpServerResponse&) = delete;
    LwHttpServerResponse& operator=(const LwHttpServerResponse&) = delete;

    void setMResponseStatus(int32_t status) override;
    void response() override;
    void interrupt() override;
    void responseContent();
    void responseFile(const std::string& path);
    void sendFile(const std::string& path);
    std::string stringForResponse();

    // The server ended the connection: the record must not be touched any more.
    void detachConnection();
    // The rest of the body may take as long as the owner allows (it answers by its own timer).
    void clearReadDeadline();
    // mg_store_body_in on this connection while it is unanswered.
    bool storeBodyIn(int fd, uint64_t upTo);
    bool isAnswered() const;

private:
    // The connection if it is still ours to answer; marks it answered.
    mg_connection* takeConnection();

    mutable std::mutex mMutex;
    mg_connection* mConn;
    mg_connection* mRetained;  // held until this object goes
    bool mAnswered = false;
};
