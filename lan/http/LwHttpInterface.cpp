/*
 * Connects the C callbacks of the embedded HTTP server to the delegate objects of the application.
 * An arriving request is registered under its connection and announced; body pieces and the finish
 * callback look it up again, and the over callback removes it. mMutex guards the server context
 * and the delegates, mRequestsMutex the request map and the body byte counts. Delegates are called
 * with neither lock held, so they may call back into this class without deadlock.
 */
#include "lan/http/LwHttpInterface.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

#include "lan/LwPeer.h"
#include "lan/http/server/mg_server.h"
#include "lan/processor/LwPeerInfo.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace {

// The server takes plain function pointers, so these functions reach the object through the
// singleton; the user data registered with them is null.
void get_callback(mg_connection* conn, const mg_request_info* info, void* userData) {
    LwHttpInterface::instance().resciveRequest(conn, info, userData);
}
void post_callback(mg_connection* conn, const mg_request_info* info, void* userData) {
    LwHttpInterface::instance().resciveRequest(conn, info, userData);
}
void post_data_callback(mg_connection* conn, const mg_request_info* info, void* arg) {
    auto* pd = static_cast<mg_post_data*>(arg);
    // A non-zero stored value means that the piece is reported by length alone, with a negative
    // value marking failure. Otherwise the bytes themselves are passed on, and a null argument
    // becomes an empty piece.
    if (pd && pd->stored != 0) {
        LwHttpInterface::instance().resciveStoredData(conn, static_cast<uint64_t>(pd->length), pd->stored < 0);
        return;
    }
    LwHttpInterface::instance().resciveRequest(conn, info, pd ? pd->data : nullptr, pd ? pd->length : 0);
}
void post_finished_callback(mg_connection* conn, const mg_request_info* info, void*) {
    LwHttpInterface::instance().resciveRequestFinished(conn, info);
}
void over_callback(mg_connection* conn, const mg_request_info* info, void*) {
    LwHttpInterface::instance().over_request(conn, info);
}

std::string dotted(uint32_t hostOrder) {
    in_addr a{};
    // inet_ntop reads the address in network byte order, while the server supplies it in host
    // order.
    a.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string portsSetting() { return core::Settings::instance().get("lan.http.port", "2146"); }

void answer400(mg_connection* conn) {
    static const char kReply[] = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
    // The minus 1 keeps the terminating zero of the literal off the wire.
    mg_write(conn, kReply, sizeof kReply - 1);
    finish_connection(conn);
}

}  // namespace

LwHttpInterface& LwHttpInterface::instance() {
    // The constructor starts the server, so a callback on another thread may ask for the instance
    // before it is complete. Initialization of a local static makes that thread wait until the
    // constructor has returned.
    static LwHttpInterface* sInstance = new LwHttpInterface();  // lives as long as the process
    return *sInstance;
}

LwHttpInterface::LwHttpInterface() { startServer(); }

void LwHttpInterface::startServer() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (ctx == nullptr) {
        ctx = mg_start();
        // On failure ctx stays null, so a later startServer tries again from the beginning.
        if (ctx == nullptr) return;
        mg_set_option(ctx, "ports", portsSetting().c_str());
        mg_set_get_callback(ctx, get_callback, nullptr);
        mg_set_post_callback(ctx, post_callback, nullptr);
        mg_set_post_data_callback(ctx, post_data_callback, nullptr);
        mg_set_post_finished_callback(ctx, post_finished_callback, nullptr);
        mg_set_over_callback(ctx, over_callback, nullptr);
        return;
    }
    std::string version = core::DeviceFacts::osVersion();
    if (!version.empty() && version[0] == '5') {
        mg_context* c = ctx;
        // A running server only gets its ports set again, and only when the system version begins
        // with 5. A zero result schedules a single retry through the run loop. The retry cannot be
        // called directly here, because setPorts locks mMutex, which this function already holds
        // and which is not recursive.
        if (mg_set_ports(c, portsSetting().c_str()) == 0) {
            core::RunLoop::current().postDelayed(5.0, nullptr, [] { LwHttpInterface::instance().setPorts(); });
        }
    }
}

void LwHttpInterface::stopServer() {
    mg_context* c;
    {
        // The context is taken out under the lock but stopped outside it. Callbacks lock mMutex
        // through listener(), so stopping with it held would deadlock if the stop waits for them.
        // Clearing ctx first also means that of two concurrent calls only one stops the server.
        std::lock_guard<std::mutex> lock(mMutex);
        c = ctx;
        ctx = nullptr;
    }
    if (c) mg_stop(c);
}

void LwHttpInterface::stopServerNow() {
    mg_context* c;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        c = ctx;
        ctx = nullptr;
    }
    if (c) mg_stop_now(c);
}

bool LwHttpInterface::setPorts() {
    std::lock_guard<std::mutex> lock(mMutex);
    // False covers both a stopped server and a refused port, so the delayed retry does no harm
    // after a stop.
    return ctx && mg_set_ports(ctx, portsSetting().c_str()) == 1;
}

void LwHttpInterface::setCallbacks() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!ctx) return;
    // The same five registrations as in startServer; a callback added to one list belongs in the
    // other too.
    mg_set_get_callback(ctx, get_callback, nullptr);
    mg_set_post_callback(ctx, post_callback, nullptr);
    mg_set_post_data_callback(ctx, post_data_callback, nullptr);
    mg_set_post_finished_callback(ctx, post_finished_callback, nullptr);
    mg_set_over_callback(ctx, over_callback, nullptr);
}

void LwHttpInterface::setServerDelegate(std::shared_ptr<ILwServerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mMutex);
    mListener = std::move(delegate);
}

void LwHttpInterface::setDiscoverDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The discover delegate is held weakly, so it may disappear while registered and is locked
    // before use. The server delegate above is held strongly and lives at least until it is
    // replaced or reset.
    mDiscoverListener = delegate;
}

std::shared_ptr<ILwServerDelegate> LwHttpInterface::listener() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Returning a shared pointer keeps the delegate alive for the caller's call even if another
    // thread replaces it meanwhile.
    return mListener;
}

std::string LwHttpInterface::keyOf(const mg_connection* conn) {
    // The key is the connection's address, which can be reused once the connection is gone.
    // Entries must therefore be erased when a request is over.
    return std::to_string(reinterpret_cast<intptr_t>(conn));
}

std::shared_ptr<LwHttpServerRequest> LwHttpInterface::find(const mg_connection* conn) const {
    std::lock_guard<std::mutex> lock(mRequestsMutex);
    auto it = mRequests.find(keyOf(conn));
    return it == mRequests.end() ? nullptr : it->second;
}

void LwHttpInterface::resciveRequest(mg_connection* conn, const mg_request_info* info, void* /*userData*/) {
    // Commands only ever come as POSTs; a GET there would otherwise wait for a body that never
    // comes and hold a worker until the read time-out.
    if (info->request_method && std::strcmp(info->request_method, "GET") == 0 && info->uri &&
        std::strcmp(info->uri, kCommandPath) == 0) {
        // Answered before anything is registered, so the delegate never hears of this request.
        send_error(conn, 404, "Not Found", "%s", "File not found");
        finish_connection(conn);
        return;
    }
    if (info->request_method && std::strcmp(info->request_method, "POST") == 0 && info->uri &&
        std::strcmp(info->uri, kCommandPath) == 0) {
        // Refuses a declared oversize before the body is read. A length equal to the limit passes.
        // A missing header, or one that understates the body, gets through here and is caught by
        // the running count in the data callback.
        const char* length = mg_get_header(conn, "Content-Length");
        if (length && std::strtoull(length, nullptr, 10) > kMaxCommandBody) {
            answer400(conn);
            return;
        }
    }
    auto request = std::make_shared<LwHttpServerRequest>(conn, info);
    {
        std::lock_guard<std::mutex> lock(mRequestsMutex);
        // Registered before the delegate is told, so the request can already be found while
        // onClientRequest runs. An older entry for the same connection is replaced.
        mRequests[keyOf(conn)] = request;
    }
    if (auto l = listener()) l->onClientRequest(request);
}

void LwHttpInterface::resciveRequest(mg_connection* conn, const mg_request_info* info, const char* data, int length) {
    auto request = find(conn);
    if (request && request->mUrl == kCommandPath) {
        bool tooLong;
        {
            std::lock_guard<std::mutex> lock(mRequestsMutex);
            // Counts across pieces: with a limit of 100, pieces of 90 and 20 bytes make 110, and
            // the second is refused although each alone would fit. A negative length adds nothing.
            request->mBodyBytes += static_cast<uint64_t>(length > 0 ? length : 0);
            tooLong = request->mBodyBytes > kMaxCommandBody;
        }
        if (tooLong) {
            // Only the first piece over the limit sends the 400; later ones find the request
            // answered and are dropped. Clearing mResponse makes httpResponse() supply another
            // object, so the refusal does not go out on one that was already being filled. No
            // refused piece reaches the delegate.
            if (!request->httpResponse()->isAnswered()) {
                request->mResponse = nullptr;
                auto response = request->httpResponse();
                response->setMResponseStatus(400);
                response->response();
            }
            return;
        }
        auto it = request->mHeaders.find("Cookie");
        if (it != request->mHeaders.end()) {
            auto peer = LwPeerInfo::createPeerFromCookies(it->second);
            std::string remote = dotted(info->remote_ip);
            // The cookie states the peer's own idea of its address. Only when that differs from
            // the address the connection came from is the discover delegate told, with a copy
            // carrying the observed one. The check runs for each accepted piece of a command, so
            // one request can report the same peer repeatedly.
            if (peer && peer->mProductType == 24 && !peer->mIp.empty() && !peer->mPeerId.empty() && peer->mIp != remote) {
                std::shared_ptr<ILwDiscoveraDelegate> discover;
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    // The weak pointer is locked under mMutex, but onMeetDevice runs after the
                    // mutex is released.
                    discover = mDiscoverListener.lock();
                }
                if (discover) {
                    auto copy = peer->copy();
                    copy->mIp = remote;
                    copy->mDeviceType = 1;
                    discover->onMeetDevice(copy);
                }
            }
        }
    }
    // Listeners take a piece synchronously and keep only copies, so they are handed the server's
    // own read buffer: a large body is not copied once more on its way to the file.
    const LwBodyPiece piece = data && length > 0 ? LwBodyPiece(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length))
                                                 : LwBodyPiece();
    // Unlike the stored and finished paths, this one does not stop when no request is registered,
    // so onClientData has to cope with a null request.
    if (auto l = listener()) l->onClientData(piece, request);
}

void LwHttpInterface::resciveStoredData(mg_connection* conn, uint64_t length, bool failed) {
    // Only a file body's taker has its body stored, never a command.
    auto request = find(conn);
    if (!request || length == 0) return;
    // The piece carries only a length and a failure mark, because the bytes have already been
    // stored by the server.
    if (auto l = listener()) l->onClientData(LwBodyPiece::stored(length, failed), request);
}

void LwHttpInterface::resciveRequestFinished(mg_connection* conn, const mg_request_info* /*info*/) {
    auto request = find(conn);
    if (!request) return;
    // The entry stays in the map: the body is complete, but the request remains findable until
    // over_request.
    if (auto l = listener()) l->onCompletedRequest(request);
}

void LwHttpInterface::over_request(mg_connection* conn, const mg_request_info* /*info*/) {
    auto request = find(conn);
    if (!request) return;
    // Detached first, so that a holder of the request who outlives the connection does not use it
    // afterwards. The local pointer keeps the request alive until the delegate has been told and
    // the entry erased.
    request->httpResponse()->detachConnection();
    if (auto l = listener()) l->onKillRequest(request);
    std::lock_guard<std::mutex> lock(mRequestsMutex);
    mRequests.erase(keyOf(conn));
}

void LwHttpInterface::closeConnection(mg_connection* conn) {
    // Runs before the lock is taken, since over_request needs the same mutex if finishing triggers
    // it. Once the entry is gone, a later over callback finds nothing and sends no onKillRequest.
    finish_connection(conn);
    std::lock_guard<std::mutex> lock(mRequestsMutex);
    mRequests.erase(keyOf(conn));
}

std::string LwHttpInterface::localIPAddress() {
    char host[256] = "";
    // The last byte of the buffer is left out of the size, so a truncated host name still ends in
    // zero.
    if (gethostname(host, sizeof host - 1) != 0) return {};
    std::string name = std::string(host) + ".local";
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the later cast to sockaddr_in valid. Only the
    // first result is used.
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        KV_LOG("resolv %s", gai_strerror(rc));
        return {};
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(res);
    return text;
}

bool LwHttpInterface::isRunning() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return ctx != nullptr;
}

int LwHttpInterface::listeningPort() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return ctx ? mg_get_listening_port(ctx) : -1;
}

size_t LwHttpInterface::requestCount() const {
    std::lock_guard<std::mutex> lock(mRequestsMutex);
    return mRequests.size();
}

void LwHttpInterface::resetForTesting() {
    LwHttpInterface& i = instance();
    // Stops the server before clearing what its callbacks use. The two mutexes are taken one after
    // the other, never nested. The instance itself remains and stays stopped until startServer is
    // called.
    i.stopServer();
    {
        std::lock_guard<std::mutex> lock(i.mMutex);
        i.mListener.reset();
        i.mDiscoverListener.reset();
    }
    std::lock_guard<std::mutex> lock(i.mRequestsMutex);
    i.mRequests.clear();
}
