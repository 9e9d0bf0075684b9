#pragma once
// The seams of the LAN engine: discovery, the transport contexts, the server and its delegate,
// outgoing connections and the application lifecycle.
//
// Optional operations have empty default bodies; the callers call them unconditionally, which is
// the same as "only when the receiver implements it". Threads: ILwDiscoveraDelegate runs on the
// thread that reports the peer (the discovery receiver or an HTTP worker) and must not block on
// discovery's own work; ILwServerDelegate runs on the HTTP worker of the connection
// (onKillRequest on whatever thread ended it); ILwConnectionDelegate runs on the run loop of the
// thread that started the connection.
#include <strings.h>

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

class LwDevice;
class LwPeer;
class LwProxyDevice;
class LwServerRequest;
class LwClientRequestInfo;

using LwDictionary = std::map<std::string, std::string>;

// HTTP header names compare without regard to case ("Cookie", "COOKIE" and "cookie" are one
// header), so no lookup in a header map can miss a header for its spelling.
struct LwHeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
using LwHeaderDictionary = std::map<std::string, std::string, LwHeaderNameLess>;

// A piece of a request body as the server read it (a core::Bytes converts to it). For a body its
// taker had stored straight into its file (LwServerRequest::storeBodyIn) the piece holds no
// bytes: storedBytes() says how many went into the file, and storeFailed() that they were taken
// from the connection but did not all reach it.
class LwBodyPiece : public std::span<const uint8_t> {
public:
    using std::span<const uint8_t>::span;
    LwBodyPiece() = default;
    LwBodyPiece(std::span<const uint8_t> bytes) : std::span<const uint8_t>(bytes) {}

    static LwBodyPiece stored(uint64_t count, bool failed) {
        LwBodyPiece piece;
        piece.mStored = count;
        piece.mStoreFailed = failed;
        return piece;
    }
    uint64_t storedBytes() const { return mStored; }
    bool storeFailed() const { return mStoreFailed; }
    // Bytes of the body this piece stands for, whether handed over or stored.
    uint64_t bodyBytes() const { return mStored > 0 ? mStored : size(); }

private:
    uint64_t mStored = 0;
    bool mStoreFailed = false;
};

class ILwDiscoveraDelegate {
public:
    virtual ~ILwDiscoveraDelegate() = default;
    virtual void onMeetDevice(std::shared_ptr<LwPeer> peer) = 0;
    virtual void onUpdateDevice(std::shared_ptr<LwPeer> peer) = 0;
    virtual void onMissDevice(std::shared_ptr<LwPeer> peer) = 0;
};

class ILwDiscovera {
public:
    virtual ~ILwDiscovera() = default;
    // The listener is not owned: keep it alive while discovery runs.
    virtual void startDiscoverWithDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) = 0;
    virtual void stopDiscover() = 0;
    virtual std::shared_ptr<LwPeer> getCurrentPeer() = 0;
};

class ILwConnection {
public:
    virtual ~ILwConnection() = default;
    virtual void cancel() = 0;
    virtual void setUserData(std::any data) = 0;
    virtual std::any getUserData() = 0;
};

class ILwConnectionDelegate {
public:
    virtual ~ILwConnectionDelegate() = default;
    virtual void onResponseWithStatus(int status, const LwHeaderDictionary& headers, std::shared_ptr<ILwConnection> connection) = 0;
    virtual void onDataSent(uint64_t sent, uint64_t allSize, std::shared_ptr<ILwConnection> connection) = 0;
    virtual void onDataReceived(const core::Bytes& data, std::shared_ptr<ILwConnection> connection) = 0;
    virtual void onCompletedWitErr(int error, std::shared_ptr<ILwConnection> connection) = 0;
};

class ILwClient {
public:
    virtual ~ILwClient() = default;
    virtual std::shared_ptr<ILwConnection> sendRequest(std::shared_ptr<LwClientRequestInfo> request,
                                                       std::shared_ptr<LwDevice> device,
                                                       std::shared_ptr<ILwConnectionDelegate> delegate) = 0;
};

class ILwServerDelegate {
public:
    virtual ~ILwServerDelegate() = default;
    // A request head has arrived. true: the delegate takes the request.
    virtual bool onClientRequest(std::shared_ptr<LwServerRequest> request) { return false; }
    // One piece of the body, valid during the call only (it is the server's read buffer: a
    // delegate keeps a copy of what it needs). request may be null (a body the server refused
    // to hand on).
    virtual bool onClientData(LwBodyPiece data, std::shared_ptr<LwServerRequest> request) { return false; }
    virtual bool onCompletedRequest(std::shared_ptr<LwServerRequest> request) { return false; }
    // The connection has ended (after every answer too).
    virtual void onKillRequest(std::shared_ptr<LwServerRequest> request) {}
};

class ILwServer {
public:
    virtual ~ILwServer() = default;
    virtual void setServerDelegate(std::shared_ptr<ILwServerDelegate> delegate) = 0;
    // Optional: told of peers that the server learns of. Not owned.
    virtual void setDiscoverDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) {}
};

class ILwSpiderApp {
public:
    virtual ~ILwSpiderApp() = default;
    virtual void onAppWillEnterForeground() = 0;
    virtual void onAppDidEnterBackground() = 0;
    virtual void onAppWillTerminate() = 0;
};

// Declares no operation of its own; its holder is sent onIconUpdate when a peer's information
// has been fetched.
class ILwDeviceUpdateDelegate {
public:
    virtual ~ILwDeviceUpdateDelegate() = default;
    virtual void onIconUpdate(std::shared_ptr<LwDevice> device) {}
};

class ILwSpiderDiscovera {
public:
    virtual ~ILwSpiderDiscovera() = default;
    virtual void startDiscover() = 0;
    virtual void restartDiscover() = 0;
    virtual void stopDiscover() = 0;
    virtual void setDeviceUpdateDelegate(std::shared_ptr<ILwDeviceUpdateDelegate> delegate) = 0;
    virtual std::vector<std::shared_ptr<LwProxyDevice>> getDeviceList() = 0;
    virtual void setDiscoverDeviceType(unsigned mask) = 0;
    virtual unsigned getDiscoverDeviceType() = 0;
};
