#pragma once
// kalverno-microblog: the stand-in for the two microblog services the app can post to, run on
// loopback beside kalverno-cloud. One HTTP server (the cloud service's, with its whole-head
// deadline) serves both:
//
//   Tencent-style OAuth 1.0a (HMAC-SHA1 only; the signature, a timestamp within the window and
//   a nonce not seen before are checked on every signed request):
//     POST /cgi-bin/request_token   signed by the consumer; needs oauth_callback; answers
//                                   "oauth_token=..&oauth_token_secret=..&oauth_callback_confirmed=true"
//     GET  /cgi-bin/authorize       the authorisation page for ?oauth_token=, a simple HTML form;
//     POST /cgi-bin/authorize       its answer: redirects to the token's callback with
//                                   oauth_token and oauth_verifier, or with error=access_denied
//     POST /cgi-bin/access_token    signed by the consumer and the request token; the verifier
//                                   must be the one issued for that token; answers the access
//                                   token pair as a query text; a request token is used once
//     POST /api/t/add               signed by the consumer and the access token; "content" is
//                                   posted; JSON with "ret" 0, else "ret" non-zero
//   Sina-style OAuth 2.0 authorization code:
//     GET  /oauth2/authorize        the page for client_id, response_type=code and the
//                                   registered redirect_uri (anything else: an error page, never
//                                   a redirect); state is passed back untouched
//     POST /oauth2/authorize        redirects with code (or error=access_denied and
//                                   error_code=21330) and state
//     POST /oauth2/access_token     client_id, client_secret, grant_type=authorization_code,
//                                   redirect_uri and code (once, within 10 minutes); JSON with
//                                   access_token, expires_in, remind_in and uid
//     POST /2/statuses/update.json  access_token and status; JSON of the new status
//   Test support, answered only to loopback peers:
//     GET  /_admin/posts            {"posts":[{"service","text","uid"}...]}
//     GET  /_admin/journal          {"entries":[{"method","path","status"}...]} (no parameters:
//                                   they carry secrets)
//     POST /_admin/clear            forgets posts and the journal
//
// The registered applications (consumer key and secret, app key and secret, redirect address)
// are options, empty by default: with an empty key that service refuses every request.
// Everything it keeps is bounded (tokens, codes, nonces, posts, the journal, bodies of 64 KiB)
// and lives in memory; no token or secret is printed. Safe from the server's worker threads.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/cloud/HttpServer.h"

namespace mbsvc {

class MicroblogService {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;  // 0 picks a free port
        std::string tencentKey, tencentSecret;
        std::string sinaKey, sinaSecret, sinaRedirectUri;
        int timestampWindowSeconds = 300;
        int sinaExpiresIn = 7 * 24 * 3600;
        int headDeadlineMs = 30000;
    };

    static constexpr size_t kBodyLimit = 64 * 1024;
    static constexpr size_t kMaxTokens = 10000;   // request tokens, codes and access tokens, each
    static constexpr size_t kMaxNonces = 100000;  // within the timestamp window
    static constexpr size_t kMaxPosts = 1000;
    static constexpr size_t kMaxJournal = 2000;
    // The one account that grants access at the pages.
    static constexpr const char* kUserId = "2000001";
    static constexpr const char* kUserName = "kalverno";

    explicit MicroblogService(Options options);
    ~MicroblogService();
    MicroblogService(const MicroblogService&) = delete;
    MicroblogService& operator=(const MicroblogService&) = delete;

    bool start();
    void stop();
    int port() const { return mPort; }
    std::string baseUrl() const { return "http://" + mOptions.host + ":" + std::to_string(mPort); }

    nlohmann::json posts() const;
    nlohmann::json journal() const;

private:
    struct RequestToken {
        std::string secret, consumer, callback, verifier;
        std::chrono::steady_clock::time_point issued;
    };
    struct AccessToken {
        std::string secret, consumer, uid;
    };
    struct Code {
        std::string client, redirect;
        std::chrono::steady_clock::time_point issued;
    };
    struct BearerToken {
        std::string client, uid;
        std::chrono::system_clock::time_point expires;
    };
    // A request whose OAuth 1.0a signature held: its parameters and the token it named.
    struct SignedRequest {
        bool ok = false;
        int status = 401;
        std::string problem;
        std::map<std::string, std::string> params;
        std::string token;
    };

    void installRoutes();
    void installTencent();
    void installSina();
    void installAdmin();
    SignedRequest verifySigned(const httplib::Request& req, bool needsToken,
                               const std::function<std::optional<std::string>(const std::string&)>& tokenSecret);
    bool takeNonce(const std::string& consumer, const std::string& timestamp, const std::string& nonce);
    void record(const httplib::Request& req, const httplib::Response& res);
    static std::string randomToken(size_t bytes);
    // Drops the oldest entries of a map kept in issue order until it has room for one more.
    template <class Map>
    static void makeRoom(Map& map, std::deque<std::string>& order);

    Options mOptions;
    int mPort = 0;
    cloudsvc::HttpServer mServer;
    std::thread mListener;

    mutable std::mutex mMutex;
    std::map<std::string, RequestToken> mRequestTokens;
    std::deque<std::string> mRequestTokenOrder;
    std::map<std::string, AccessToken> mAccessTokens;
    std::deque<std::string> mAccessTokenOrder;
    std::map<std::string, Code> mCodes;
    std::deque<std::string> mCodeOrder;
    std::map<std::string, BearerToken> mBearerTokens;
    std::deque<std::string> mBearerTokenOrder;
    std::set<std::string> mNonces;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> mNonceOrder;
    std::deque<nlohmann::json> mPosts;
    std::deque<nlohmann::json> mJournal;
    uint64_t mNextPostId = 1;
};

}  // namespace mbsvc
