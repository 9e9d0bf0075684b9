#pragma once
// kalverno-cloud: the reference cloud service the client is tested against and a person runs
// beside the app. One HTTP server (cpp-httplib) on a loopback port serves the member login,
// verify-code images, registration, member information and the portal's enciphered XML
// commands; state lives in SQLite and files under the data folder.
//
// Growing it from other files (the extension points):
//   - Portal commands: registerCommand("xyz_req", handler, options) adds a command of the
//     portal's XML protocol. The frame deciphers and parses the body, checks the member session
//     (cookie "sessionid") and, unless options.needsDiskSession is false, the Request's
//     "sessionid" attribute against the member's disk sessions and its "userid" against the
//     member; it answers Command status 403 itself when they do not hold. The handler gets a
//     PortalRequest and answers a PortalReply (status and Response element); the frame writes
//     the reply document and enciphers it. Commands are found by type on both endpoints
//     ("/wireless_interface_netdisk" and "/wireless_interface_vantrel"); req.endpoint says which.
//   - HTTP routes: http() is the cpp-httplib server; add GET routes to it before start(). Routes
//     that take a body are added with post() (the handler sees the whole body, read raw whatever
//     its Content-Type) or postStreaming() (the handler reads it), each with its body limit:
//     a body past it gets 413 before it is read when its length is declared, else as soon as
//     it passes the limit. A body sent to any other route is held to kSmallBodyLimit and must
//     declare its length. A route added with BodyFrom::Members takes a body larger than
//     kSmallBodyLimit only from a live member session (cookie "sessionid"); anyone else gets 401
//     before the body is read. Bodies read whole by post() routes share kBodyBudget: one that
//     would take more than is left while others are read gets 503 before it is read. Every route is journalled and takes path faults automatically; a
//     route that needs the member calls memberFromRequest().
//   - Modules: each file that adds commands or routes has an install function, called from
//     installModules() in Modules.cpp (one line per module): static libraries drop
//     self-registering objects that nothing references, so the list is explicit.
//   - Shared state: component<T>(key, make) answers one object per key for the service's life
//     (a disk store, a thumbnail cache), made on first use.
//   - usedSpace: a module that stores files sets it so that "account_req" reports used space.
//
// Test support through the admin path "/_admin/..." (answered only to loopback peers): the
// journal of requests (headers, cookies, bodies, deciphered portal documents; capped in entries
// and in bytes of memory; any text that is not UTF-8 appears as {"base64": ...}; secrets appear
// as their marks, see ServiceJournal.h and journalMark()), faults (a Command
// status, an HTTP status, a delay, a dropped connection, a refused login), verify and text-message
// codes, session expiry and account creation. See installAdminRoutes in CloudService.cpp; the disk
// module adds "/_admin/file", which stores a file, makes a folder or removes a node in an
// account's disk.
//
// Threads: the server's front thread reads request heads and cpp-httplib serves each request
// whose head is whole on a worker of its pool; handlers, stores and the journal are safe from any
// of them. stop() interrupts delays and joins the listener. A request head must be whole within
// headDeadlineMs of its first byte (HttpServer). Files and folders it
// makes are private (0600, 0700) whatever the umask.
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <deque>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "services/cloud/AccountStore.h"
#include "services/cloud/HttpServer.h"
#include "services/cloud/ServiceJournal.h"
#include "services/cloud/SvcXml.h"

namespace cloudsvc {

class CloudService;

struct PortalRequest {
    std::string endpoint;  // "netdisk" or "vantrel"
    std::string type;      // the Command's type
    const XmlNode* document = nullptr;  // the whole Vantrel element
    const XmlNode* request = nullptr;   // its Command's Request element (an empty one when absent)
    MemberSession member;               // the member of the session cookie
    std::optional<DiskSession> disk;    // checked when the command needs it
    const httplib::Request* http = nullptr;
};

struct PortalReply {
    int status = 200;
    XmlNode response{"Response"};
    std::string type;  // reply type; empty gives the request type with "_req" turned into "_resp"
    bool omitResponse = false;
};

using PortalHandler = std::function<PortalReply(CloudService&, const PortalRequest&)>;

struct CommandOptions {
    bool needsDiskSession = true;
};

struct Fault {
    std::string match;      // a command type ("account_req") or a path prefix ("/check/")
    int commandStatus = 0;  // portal commands: answer this Command status (0: no change)
    int httpStatus = 0;     // answer this HTTP status with an empty body (0: no change)
    int delayMs = 0;        // hold the answer this long (interrupted by stop())
    bool drop = false;      // answer 200 with a declared length, send part of it, close
    int times = -1;         // how many requests it applies to; -1 for ever
    // Portal commands: only a command whose deciphered document holds this text (one folder's
    // listing among others); empty for any.
    std::string documentContains;
};

class CloudService {
public:
    struct Options {
        std::string dataDir;
        std::string host = "127.0.0.1";
        int port = 0;  // 0 picks a free port
        bool seedDemo = false;
        int headDeadlineMs = 30000;            // a request head must be whole this long after its first byte
        size_t journalMaxBytes = 32u << 20;    // older journal entries go past this many bytes
    };

    static constexpr int kListenBacklog = 1024;
    static constexpr size_t kSmallBodyLimit = 64 * 1024;          // member, registration, admin
    static constexpr size_t kDocumentBodyLimit = 4 * 1024 * 1024;  // enveloped documents (up to 2 MiB plain)
    static constexpr uint64_t kUploadBodyLimit = 64ull << 30;      // streamed to disk
    static constexpr size_t kBodyBudget = 64 * 1024 * 1024;       // post() bodies in memory at once
    // Who may send a route a body larger than kSmallBodyLimit.
    enum class BodyFrom { Anyone, Members };

    static constexpr const char* kDemoAccount = "demo";
    static constexpr const char* kDemoPassword = "demo1234";

    explicit CloudService(Options options);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    // Binds and starts serving on a thread of its own; false when the port cannot be had.
    bool start();
    void stop();
    int port() const { return mPort; }
    std::string baseUrl() const { return "http://" + mOptions.host + ":" + std::to_string(mPort); }
    const std::string& dataDir() const { return mOptions.dataDir; }

    httplib::Server& http() { return mServer; }
    AccountStore& accounts() { return *mAccounts; }

    void registerCommand(const std::string& type, PortalHandler handler, CommandOptions options = {});
    // Routes with a body (see the top of this file).
    void post(const std::string& pattern, httplib::Server::Handler handler, size_t maxBytes = kSmallBodyLimit,
              BodyFrom from = BodyFrom::Anyone);
    void postStreaming(const std::string& pattern, httplib::Server::HandlerWithContentReader handler, uint64_t maxBytes);

    template <class T>
    std::shared_ptr<T> component(const std::string& key, const std::function<std::shared_ptr<T>()>& make) {
        std::lock_guard<std::mutex> lock(mComponentsMutex);
        auto& slot = mComponents[key];
        if (!slot.has_value()) slot = std::shared_ptr<T>(make());
        return std::any_cast<std::shared_ptr<T>>(slot);
    }

    std::function<uint64_t(const std::string& userId)> usedSpace;

    // The member of the request's "sessionid" cookie, when it is a live session.
    std::optional<MemberSession> memberFromRequest(const httplib::Request& req);
    static std::map<std::string, std::string> cookiesOf(const httplib::Request& req);
    // Form fields of an "a=b&c=d" text as this system's clients write them (values not decoded).
    static std::map<std::string, std::string> rawFormFields(const std::string& body);
    static std::string percentDecode(const std::string& text);
    static std::string percentEncode(const std::string& text);

    // Faults.
    void addFault(Fault fault);
    void clearFaults();
    std::optional<Fault> takeFault(const std::string& key, const std::string& document = {});
    void setRefusedLogin(std::optional<int> code);
    std::optional<int> refusedLogin() const;
    // Sleeps up to ms; returns early (false) when the service stops.
    bool pause(int ms);
    // Applies a fault to an answer: false when the request must not be handled further.
    bool applyFault(const Fault& fault, httplib::Response& res);

    // Journal.
    void noteForJournal(const std::string& key, const nlohmann::json& value);  // on the handling thread
    nlohmann::json journal(uint64_t since) const;
    void clearJournal();
    size_t journalBytes() const;
    // What stands for a secret (a session id, a password digest) in this run's journal.
    std::string journalMark(const std::string& secret) const { return mJournal.mark(secret); }

private:
    void installRoutes();
    void installAdminRoutes();
    void installMemberRoutes();
    void installPortalRoutes();
    void installUserCenterCommands();
    void handlePortal(const httplib::Request& req, httplib::Response& res, const std::string& endpoint);
    void record(const httplib::Request& req, const httplib::Response& res);
    // The body limit of a route, and whether the route reads its body in pieces (then a body
    // without a declared length is acceptable).
    struct BodyRule {
        uint64_t limit = kSmallBodyLimit;
        bool readsInPieces = false;
        BodyFrom from = BodyFrom::Anyone;
    };
    BodyRule bodyRuleOf(const std::string& path) const;
    bool admitBody(const httplib::Request& req, httplib::Response& res) const;
    // What the pre-routing handler and a request for "100 Continue" both check before a body
    // is read; false when res holds the refusal.
    bool admitRequest(const httplib::Request& req, httplib::Response& res) const;
    // Takes n bytes of kBodyBudget for a body about to be read; false when they are not there.
    bool takeBodyBudget(size_t n);
    void giveBodyBudget(size_t n);
    void seedDemo();

    Options mOptions;
    int mPort = 0;
    HttpServer mServer;
    std::thread mListener;
    std::unique_ptr<AccountStore> mAccounts;

    struct Command {
        PortalHandler handler;
        CommandOptions options;
    };
    std::mutex mCommandsMutex;
    std::map<std::string, Command> mCommands;

    std::mutex mComponentsMutex;
    std::map<std::string, std::any> mComponents;

    mutable std::mutex mFaultsMutex;
    std::vector<Fault> mFaults;
    std::optional<int> mRefusedLogin;

    std::mutex mStopMutex;
    std::condition_variable mStopCv;
    bool mStopping = false;

    struct BodyRoute {
        std::regex pattern;
        uint64_t limit;
        bool readsInPieces;
        BodyFrom from;
    };
    std::mutex mBudgetMutex;
    size_t mBodyBytesInFlight = 0;  // of kBodyBudget (mBudgetMutex)
    mutable std::mutex mBodyRoutesMutex;
    std::vector<BodyRoute> mBodyRoutes;

    ServiceJournal mJournal;
};

// Every module's install function, in Modules.cpp.
void installModules(CloudService& service);

}  // namespace cloudsvc
