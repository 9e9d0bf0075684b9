#pragma once
// The one embedded server of the LAN engine and its binding to the transport-neutral model: the
// five server hooks become ILwServerDelegate calls with LwHttpServerRequest records, kept in a
// map from connection to request from the head until the connection ends.
//
// The port is the setting "lan.http.port" ("2146"; tests on loopback may give "127.0.0.1:0" and
// read listeningPort()). Delegate calls run on the server's worker threads, several at once for
// different connections; the map lock is never held while a delegate runs. Command bodies
// ("/ov_server_info?cmd") over 4 MiB are answered 400 here and never reach the delegate.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lan/LwProtocols.h"
#include "lan/http/LwHttpServerRequest.h"

struct mg_context;
struct mg_connection;
struct mg_request_info;

class LwHttpInterface : public ILwServer {
public:
    static LwHttpInterface& instance();

    void startServer();
    void stopServer();
    // The same, for the end of the engine: connections still open are finished at once.
    void stopServerNow();
    bool setPorts();
    void setCallbacks();
    void setServerDelegate(std::shared_ptr<ILwServerDelegate> delegate) override;
    void setDiscoverDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) override;

    void resciveRequest(mg_connection* conn, const mg_request_info* info, void* userData);
    void resciveRequest(mg_connection* conn, const mg_request_info* info, const char* data, int length);
    // Body bytes the server wrote into the taker's file itself (mg_store_body_in).
    void resciveStoredData(mg_connection* conn, uint64_t length, bool failed);
    void resciveRequestFinished(mg_connection* conn, const mg_request_info* info);
    void over_request(mg_connection* conn, const mg_request_info* info);
    void closeConnection(mg_connection* conn);
    static std::string localIPAddress();

    static std::string keyOf(const mg_connection* conn);
    bool isRunning() const;
    int listeningPort() const;
    size_t requestCount() const;
    // Stops the server and forgets delegates and requests (tests).
    static void resetForTesting();

    static constexpr const char* kCommandPath = "/ov_server_info?cmd";
    static constexpr uint64_t kMaxCommandBody = 4u * 1024u * 1024u;

private:
    LwHttpInterface();
    std::shared_ptr<LwHttpServerRequest> find(const mg_connection* conn) const;
    std::shared_ptr<ILwServerDelegate> listener() const;

    mutable std::mutex mMutex;  // ctx and delegates
    mg_context* ctx = nullptr;
    std::shared_ptr<ILwServerDelegate> mListener;
    std::weak_ptr<ILwDiscoveraDelegate> mDiscoverListener;
    mutable std::mutex mRequestsMutex;
    std::map<std::string, std::shared_ptr<LwHttpServerRequest>> mRequests;
};
