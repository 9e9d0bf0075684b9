/*
 * Answers HTTP requests for two microblog sign-in schemes, one with signed OAuth 1.0a requests and
 * one with OAuth 2.0 codes, and keeps the resulting posts in memory. A client moves through
 * short-lived grants: request token or code, user approval, access token, then posting. Each step
 * looks up what the previous one stored, so the calls must come in that order. Handlers run on
 * several worker threads and share the maps, posts and journal under mMutex, which is not
 * recursive. They release it before calling a helper that locks it again, such as verifySigned or
 * posts.
 */
#include "services/microblog/MicroblogService.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "services/microblog/OAuth1Signature.h"

namespace mbsvc {
namespace {

using SteadyClock = std::chrono::steady_clock;
using SystemClock = std::chrono::system_clock;
// Compared with steady_clock times, so a change of the wall clock neither shortens nor prolongs a
// grant.
constexpr auto kGrantLife = std::chrono::minutes(10);  // request tokens and authorization codes

// Accepts the whole 127.x.x.x range in plain IPv4 form, but in the IPv4-mapped IPv6 form just
// 127.0.0.1.
bool isLoopback(const std::string& addr) {
    return addr == "::1" || addr == "::ffff:127.0.0.1" || addr.rfind("127.", 0) == 0;
}

// Escapes both kinds of quote as well, because the result is also placed inside attribute values.
// One pass over the input means the "&" of an inserted entity is not escaped again.
std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Escapes the title but inserts the body as it stands, since the body is markup. Callers must
// escape any request value they put into the body.
std::string pageOf(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) + "</title></head><body>\n" +
           body + "</body></html>\n";
}

// Pages carry live tokens in hidden fields, so they are marked no-store to keep them out of
// caches.
void sendPage(httplib::Response& res, int status, const std::string& title, const std::string& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(pageOf(title, body), "text/html; charset=utf-8");
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& j) {
    res.status = status;
    res.set_content(j.dump(), "application/json; charset=utf-8");
}

void sendText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "text/plain; charset=utf-8");
}

// The Location may carry a verifier or a code, hence no-store here too.
void redirect(httplib::Response& res, const std::string& to) {
    res.status = 302;
    res.set_header("Location", to);
    res.set_header("Cache-Control", "no-store");
}

// Matches by prefix so that a suffix such as "; charset=utf-8" is still accepted. Bodies of other
// types add no parameters.
bool isFormBody(const httplib::Request& req) {
    return req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
}

// The query's and the form body's parameters in order (the library's own parsing would merge
// them and treat "+" differently per source).
Params requestParams(const httplib::Request& req) {
    Params out;
    // Works on the raw target, where the query is still encoded, so parseForm does the decoding
    // for query and body alike.
    size_t q = req.target.find('?');
    if (q != std::string::npos) out = parseForm(req.target.substr(q + 1));
    if (req.method == "POST" && isFormBody(req)) {
        Params body = parseForm(req.body);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// First value of each name.
std::map<std::string, std::string> firstValues(const Params& params) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : params) out.emplace(k, v);
    return out;
}

// A missing name and an empty value look the same to callers, so one empty() test covers both.
std::string valueOf(const std::map<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

bool isHttpAddress(const std::string& url) {
    return (url.rfind("http://", 0) == 0 && url.size() > 7) || (url.rfind("https://", 0) == 0 && url.size() > 8);
}

std::string withQuery(const std::string& url, const std::string& query) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

// The limit of 12 digits keeps the later std::stoll from overflowing, and refusing an empty string
// keeps it from throwing.
bool allDigits(const std::string& s) {
    return !s.empty() && s.size() <= 12 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

MicroblogService::MicroblogService(Options options) : mOptions(std::move(options)) {
    // Up to eight handlers can run at once, which is why state shared between them needs mMutex.
    // The server takes ownership of the pool.
    mServer.new_task_queue = [] { return new httplib::ThreadPool(8); };
    mServer.set_keep_alive_timeout(5);
    mServer.set_read_timeout(30, 0);
    mServer.set_payload_max_length(kBodyLimit);
    mServer.setHeadDeadline(std::chrono::milliseconds(mOptions.headDeadlineMs));
    installRoutes();
}

MicroblogService::~MicroblogService() { stop(); }

// Binds before the listener thread starts, so a port that cannot be had is reported to the caller
// as false and mPort is known before any request arrives.
bool MicroblogService::start() {
    if (mOptions.port == 0) {
        mPort = mServer.bind_to_any_port(mOptions.host);
        if (mPort <= 0) return false;
    } else {
        if (!mServer.bind_to_port(mOptions.host, mOptions.port)) return false;
        mPort = mOptions.port;
    }
    mServer.setListenBacklog(256);
    // listen_after_bind blocks until the server is stopped, so it gets a thread of its own, which
    // stop() joins.
    mListener = std::thread([this] { mServer.listen_after_bind(); });
    // Waits in 1 ms steps, at most 5000 of them, for the listener thread to get going.
    for (int i = 0; i < 5000 && !mServer.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Can be called again, as the destructor does after an explicit stop: the joinable test skips a
// thread that was never started or is already joined. The server must stop first, or the join
// would wait forever.
void MicroblogService::stop() {
    mServer.stop();
    if (mListener.joinable()) mListener.join();
}

// Gives two hex digits per byte, so randomToken(16) is 32 characters long. Hex digits need no
// escaping in a query, form or page, and callers rely on that when they append tokens directly.
std::string MicroblogService::randomToken(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    // Ends the process if no random bytes can be had, rather than hand out a predictable token.
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) std::abort();
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        // High half first: byte 0xA7 becomes "a7".
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// The caller must hold the mutex guarding both containers, and must then add the new key to the
// map and to the order list. With 10000 entries the oldest is erased, leaving 9999, and the insert
// brings the map back to 10000. Erasing a key that is already gone does nothing.
template <class Map>
void MicroblogService::makeRoom(Map& map, std::deque<std::string>& order) {
    // Keys already used and erased are still in the order list; they are skipped here.
    while (!order.empty() && (map.size() >= kMaxTokens || !map.count(order.front()))) {
        map.erase(order.front());
        order.pop_front();
    }
}

void MicroblogService::installRoutes() {
    mServer.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        cloudsvc::HttpServer::headComplete();
        // Returning Handled ends the request here, so the admin handlers never run for a peer that
        // is not on loopback.
        if (req.path.rfind("/_admin/", 0) == 0 && !isLoopback(req.remote_addr)) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    mServer.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        // Admin calls are left out so that reading the journal does not change it.
        if (req.path.rfind("/_admin/", 0) != 0) record(req, res);
    });
    installTencent();
    installSina();
    installAdmin();
}

void MicroblogService::record(const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mMutex);
    // req.path holds no query string, unlike req.target, so parameters stay out of the journal.
    mJournal.push_back({{"method", req.method}, {"path", req.path}, {"status", res.status}});
    while (mJournal.size() > kMaxJournal) mJournal.pop_front();
}

// Looking up and inserting happen under one lock; otherwise two copies of the same request
// arriving together could both be accepted. Returns false for a repeated nonce and also when the
// store is full.
bool MicroblogService::takeNonce(const std::string& consumer, const std::string& timestamp, const std::string& nonce) {
    const auto now = SteadyClock::now();
    // A nonce need only be remembered while its timestamp can still pass the window check.
    const auto keep = std::chrono::seconds(2 * mOptions.timestampWindowSeconds + 1);
    std::lock_guard<std::mutex> lock(mMutex);
    // Entries are queued as they are accepted, so expired ones are at the front. With a window of
    // 300 seconds they are kept for 601: a timestamp 300 seconds ahead when first seen still
    // passes the window check 600 seconds later.
    while (!mNonceOrder.empty() && now - mNonceOrder.front().first > keep) {
        mNonces.erase(mNonceOrder.front().second);
        mNonceOrder.pop_front();
    }
    // The same nonce with another timestamp is a different key. The timestamp has been checked to
    // be digits, so the line breaks keep the three parts apart.
    const std::string key = consumer + "\n" + timestamp + "\n" + nonce;
    if (mNonces.count(key)) return false;
    if (mNonces.size() >= kMaxNonces) return false;  // a flood of signed requests: refuse rather than forget
    mNonces.insert(key);
    mNonceOrder.emplace_back(now, key);
    return true;
}

// Runs the cheap checks on form, key, token and time first, then the signature, and records the
// nonce last. Status stays at the default 401 unless the request is malformed, which gives 400.
// The tokenSecret callback locks mMutex itself, so the caller must not hold it; it may be null
// when needsToken is false.
MicroblogService::SignedRequest MicroblogService::verifySigned(
    const httplib::Request& req, bool needsToken,
    const std::function<std::optional<std::string>(const std::string&)>& tokenSecret) {
    SignedRequest out;
    Params params = requestParams(req);
    Params header = parseAuthorizationHeader(req.get_header_value("Authorization"));
    // The order is query, body, header, so where a name is repeated firstValues prefers the query.
    params.insert(params.end(), header.begin(), header.end());

    std::optional<std::string> signature;
    Params signedParams;
    for (auto& p : params) {
        // The signature cannot cover itself, so it is kept apart. All other parameters, duplicates
        // included, go into the base string, and two signatures are refused because it would be
        // unclear which one counts.
        if (p.first == "oauth_signature") {
            if (signature) {
                out.status = 400;
                out.problem = "duplicated_signature";
                return out;
            }
            signature = p.second;
        } else {
            signedParams.push_back(p);
        }
    }
    out.params = firstValues(signedParams);
    const std::string consumer = valueOf(out.params, "oauth_consumer_key");
    const std::string method = valueOf(out.params, "oauth_signature_method");
    const std::string timestamp = valueOf(out.params, "oauth_timestamp");
    const std::string nonce = valueOf(out.params, "oauth_nonce");
    const std::string version = valueOf(out.params, "oauth_version");
    out.token = valueOf(out.params, "oauth_token");
    // The limit of 64 characters also bounds the size of each entry in the nonce store.
    if (!signature || consumer.empty() || timestamp.empty() || nonce.empty() || nonce.size() > 64) {
        out.status = 400;
        out.problem = "parameter_absent";
        return out;
    }
    // The version may be left out, but if present it must be "1.0".
    if (method != "HMAC-SHA1" || (!version.empty() && version != "1.0")) {
        out.status = 400;
        out.problem = "signature_method_rejected";
        return out;
    }
    // The test for an empty configured key is what switches this service off by default.
    if (mOptions.tencentKey.empty() || !equalInConstantTime(consumer, mOptions.tencentKey)) {
        out.problem = "consumer_key_unknown";
        return out;
    }
    // Stays empty when no token is needed; the signing key then has an empty token part.
    std::string secretOfToken;
    if (needsToken) {
        auto s = out.token.empty() ? std::nullopt : tokenSecret(out.token);
        if (!s) {
            out.problem = "token_rejected";
            return out;
        }
        secretOfToken = *s;
    }
    if (!allDigits(timestamp)) {
        out.status = 400;
        out.problem = "timestamp_refused";
        return out;
    }
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(SystemClock::now().time_since_epoch()).count();
    const long long ts = std::stoll(timestamp);
    // Both ends are included: with a window of 300 and now at 1000000, timestamps from 999700 to
    // 1000300 pass.
    if (ts < now - mOptions.timestampWindowSeconds || ts > now + mOptions.timestampWindowSeconds) {
        out.problem = "timestamp_refused";
        return out;
    }
    std::string host = req.get_header_value("Host");
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host.size() > 3 && host.compare(host.size() - 3, 3, ":80") == 0) host.resize(host.size() - 3);
    const std::string base = signatureBaseString(req.method, "http://" + host + req.path, signedParams);
    if (!equalInConstantTime(hmacSha1Signature(base, mOptions.tencentSecret, secretOfToken), *signature)) {
        out.problem = "signature_invalid";
        return out;
    }
    // Only a request that proved itself takes room in the nonce store.
    if (!takeNonce(consumer, timestamp, nonce)) {
        out.problem = "nonce_used";
        return out;
    }
    out.ok = true;
    out.status = 200;
    return out;
}

// A request token starts with an empty verifier, gains one when the user allows it, and is erased
// when denied or exchanged. The access token that replaces it has no expiry and goes when makeRoom
// needs its place.
void MicroblogService::installTencent() {
    auto requestToken = [this](const httplib::Request& req, httplib::Response& res) {
        auto s = verifySigned(req, false, nullptr);
        if (!s.ok) return sendText(res, s.status, "oauth_problem=" + s.problem);
        const std::string callback = valueOf(s.params, "oauth_callback");
        // Makes sure each stored callback is non-empty, which the authorize handler relies on when
        // it uses an empty callback to mean failure.
        if (!isHttpAddress(callback)) return sendText(res, 400, "oauth_problem=parameter_rejected");
        const std::string token = randomToken(16), secret = randomToken(16);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            makeRoom(mRequestTokens, mRequestTokenOrder);
            // The empty fourth field is the verifier; while it is empty the token counts as not
            // yet approved.
            mRequestTokens[token] = RequestToken{secret, valueOf(s.params, "oauth_consumer_key"), callback, "",
                                                 SteadyClock::now()};
            mRequestTokenOrder.push_back(token);
        }
        sendText(res, 200, "oauth_token=" + token + "&oauth_token_secret=" + secret + "&oauth_callback_confirmed=true");
    };
    mServer.Post("/cgi-bin/request_token", requestToken);
    mServer.Get("/cgi-bin/request_token", requestToken);

    mServer.Get("/cgi-bin/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string token = valueOf(firstValues(requestParams(req)), "oauth_token");
        bool live = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mRequestTokens.find(token);
            // A token that already has a verifier has been allowed once, so the page is not
            // offered for it again.
            live = it != mRequestTokens.end() && it->second.verifier.empty() &&
                   SteadyClock::now() - it->second.issued < kGrantLife;
        }
        if (!live) return sendPage(res, 400, "腾讯微博", "<p>授权请求无效或已过期</p>\n");
        sendPage(res, 200, "腾讯微博",
                 "<p>腾讯微博 授权</p>\n<p>应用请求使用你的微博帐号 " + std::string(kUserName) +
                     " 发表微博。</p>\n<form method=\"post\" action=\"/cgi-bin/authorize\">\n"
                     "<input type=\"hidden\" name=\"oauth_token\" value=\"" + htmlEscape(token) + "\">\n"
                     "<button type=\"submit\" name=\"action\" value=\"allow\">授权</button>\n"
                     "<button type=\"submit\" name=\"action\" value=\"deny\">拒绝</button>\n</form>\n");
    });

    mServer.Post("/cgi-bin/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        auto f = firstValues(requestParams(req));
        const std::string token = valueOf(f, "oauth_token"), action = valueOf(f, "action");
        std::string callback, verifier;
        {
            // The checks and the change of state share one lock, so two answers for the same token
            // cannot both take effect.
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mRequestTokens.find(token);
            if (it == mRequestTokens.end() || !it->second.verifier.empty() ||
                SteadyClock::now() - it->second.issued >= kGrantLife || (action != "allow" && action != "deny")) {
                callback.clear();
            } else {
                callback = it->second.callback;
                if (action == "allow") {
                    verifier = randomToken(8);
                    it->second.verifier = verifier;
                } else {
                    // Leaves verifier empty, which selects the access_denied redirect below.
                    mRequestTokens.erase(it);
                }
            }
        }
        if (callback.empty()) return sendPage(res, 400, "腾讯微博", "<p>授权请求无效或已过期</p>\n");
        if (verifier.empty())
            return redirect(res, withQuery(callback, "oauth_token=" + oauthEncode(token) + "&error=access_denied"));
        redirect(res, withQuery(callback, "oauth_token=" + oauthEncode(token) + "&oauth_verifier=" + verifier));
    });

    mServer.Post("/cgi-bin/access_token", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string consumer = mOptions.tencentKey;
        auto s = verifySigned(req, true, [this](const std::string& token) -> std::optional<std::string> {
            std::lock_guard<std::mutex> lock(mMutex);
            // This lock is released before the handler takes its own, so another request may use
            // up the token in between. That is why the handler looks it up again.
            auto it = mRequestTokens.find(token);
            if (it == mRequestTokens.end()) return std::nullopt;
            return it->second.secret;
        });
        if (!s.ok) return sendText(res, s.status, "oauth_problem=" + s.problem);
        const std::string verifier = valueOf(s.params, "oauth_verifier");
        std::string accessToken, accessSecret;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mRequestTokens.find(s.token);
            if (it == mRequestTokens.end()) return sendText(res, 401, "oauth_problem=token_rejected");
            // A request token is exchanged once, whatever the outcome: a wrong verifier cannot be retried.
            RequestToken rt = it->second;
            mRequestTokens.erase(it);
            // The empty test must come first: for a token nobody approved, a request without
            // oauth_verifier would otherwise compare equal, empty to empty.
            if (rt.verifier.empty() || !equalInConstantTime(rt.verifier, verifier))
                return sendText(res, 401, "oauth_problem=verifier_invalid");
            // The ten minutes run from the issue of the request token, not from the user's
            // approval.
            if (SteadyClock::now() - rt.issued >= kGrantLife) return sendText(res, 401, "oauth_problem=token_expired");
            accessToken = randomToken(16);
            accessSecret = randomToken(16);
            makeRoom(mAccessTokens, mAccessTokenOrder);
            mAccessTokens[accessToken] = AccessToken{accessSecret, rt.consumer, kUserId};
            mAccessTokenOrder.push_back(accessToken);
        }
        sendText(res, 200, "oauth_token=" + accessToken + "&oauth_token_secret=" + accessSecret + "&name=" + kUserName);
    });

    mServer.Post("/api/t/add", [this](const httplib::Request& req, httplib::Response& res) {
        auto s = verifySigned(req, true, [this](const std::string& token) -> std::optional<std::string> {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mAccessTokens.find(token);
            if (it == mAccessTokens.end()) return std::nullopt;
            return it->second.secret;
        });
        if (!s.ok) return sendJson(res, s.status, {{"ret", 3}, {"errcode", s.status}, {"msg", s.problem}});
        const std::string content = valueOf(s.params, "content");
        // An application error is reported as HTTP 200 with a non-zero "ret", so clients must look
        // at "ret" and not just at the status.
        if (content.empty()) return sendJson(res, 200, {{"ret", 1}, {"errcode", 0}, {"msg", "content is empty"}});
        uint64_t id = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Taking the number and adding the post under one lock keeps mPosts in rising id
            // order. The counter is shared with the other service, so an id names one post across
            // both.
            id = mNextPostId++;
            mPosts.push_back({{"service", "tencent"}, {"text", content}, {"uid", kUserId}, {"id", id}});
            while (mPosts.size() > kMaxPosts) mPosts.pop_front();
        }
        const long long now = std::chrono::duration_cast<std::chrono::seconds>(SystemClock::now().time_since_epoch()).count();
        sendJson(res, 200, {{"ret", 0}, {"errcode", 0}, {"msg", "ok"}, {"data", {{"id", std::to_string(id)}, {"time", now}}}});
    });
}

void MicroblogService::installSina() {
    // The page is shown only for the registered application and its registered redirect
    // address: anything else gets an error page and is never redirected.
    auto registered = [this](const std::map<std::string, std::string>& f) {
        // Without the empty tests, a request lacking client_id would match an unset key. The
        // redirect address is compared as an exact string, so even a trailing slash makes a
        // difference.
        return !mOptions.sinaKey.empty() && !mOptions.sinaRedirectUri.empty() &&
               equalInConstantTime(valueOf(f, "client_id"), mOptions.sinaKey) &&
               valueOf(f, "redirect_uri") == mOptions.sinaRedirectUri && valueOf(f, "response_type") == "code";
    };

    // Captures the check by value, because the local lambda is gone by the time a request arrives.
    mServer.Get("/oauth2/authorize", [registered](const httplib::Request& req, httplib::Response& res) {
        auto f = firstValues(requestParams(req));
        if (!registered(f)) return sendPage(res, 400, "新浪微博", "<p>授权请求无效 (redirect_uri_mismatch)</p>\n");
        std::string hidden;
        // Carries the request's parameters through the form so that the POST can check them again.
        // A missing state stays missing instead of becoming an empty one.
        for (const char* k : {"client_id", "redirect_uri", "response_type", "state"})
            if (f.count(k))
                hidden += "<input type=\"hidden\" name=\"" + std::string(k) + "\" value=\"" + htmlEscape(f[k]) + "\">\n";
        sendPage(res, 200, "新浪微博",
                 "<p>新浪微博 授权</p>\n<p>应用请求使用你的微博帐号 " + std::string(kUserName) +
                     " 发表微博。</p>\n<form method=\"post\" action=\"/oauth2/authorize\">\n" + hidden +
                     "<button type=\"submit\" name=\"action\" value=\"allow\">授权</button>\n"
                     "<button type=\"submit\" name=\"action\" value=\"deny\">取消</button>\n</form>\n");
    });

    mServer.Post("/oauth2/authorize", [this, registered](const httplib::Request& req, httplib::Response& res) {
        auto f = firstValues(requestParams(req));
        const std::string action = valueOf(f, "action");
        // Repeats the full check, since a POST can be sent without the page ever having been
        // shown.
        if (!registered(f) || (action != "allow" && action != "deny"))
            return sendPage(res, 400, "新浪微博", "<p>授权请求无效</p>\n");
        // The leading "&" is right because an error or code parameter precedes it: state "xyz"
        // ends in "?code=...&state=xyz" when the redirect address has no query.
        const std::string state = f.count("state") ? "&state=" + oauthEncode(f["state"]) : "";
        if (action == "deny")
            return redirect(res, withQuery(mOptions.sinaRedirectUri, "error=access_denied&error_code=21330" + state));
        const std::string code = randomToken(16);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            makeRoom(mCodes, mCodeOrder);
            // Client and redirect address are stored with the code so that the exchange can demand
            // the same ones.
            mCodes[code] = Code{mOptions.sinaKey, mOptions.sinaRedirectUri, SteadyClock::now()};
            mCodeOrder.push_back(code);
        }
        redirect(res, withQuery(mOptions.sinaRedirectUri, "code=" + code + state));
    });

    mServer.Post("/oauth2/access_token", [this](const httplib::Request& req, httplib::Response& res) {
        auto f = firstValues(requestParams(req));
        const std::string request = "/oauth2/access_token";
        // Checked before the code is looked up, so a caller with wrong credentials does not use up
        // somebody's code.
        if (mOptions.sinaKey.empty() || !equalInConstantTime(valueOf(f, "client_id"), mOptions.sinaKey) ||
            !equalInConstantTime(valueOf(f, "client_secret"), mOptions.sinaSecret))
            return sendJson(res, 401, {{"error", "invalid_client"}, {"error_code", 21324}, {"request", request}});
        if (valueOf(f, "grant_type") != "authorization_code")
            return sendJson(res, 400, {{"error", "unsupported_grant_type"}, {"error_code", 21328}, {"request", request}});
        std::string token;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mCodes.find(valueOf(f, "code"));
            std::optional<Code> code;
            if (it != mCodes.end()) {
                // Copied before the erase, which invalidates the iterator. Both happen under the
                // lock, so two exchanges of one code cannot both succeed.
                code = it->second;
                mCodes.erase(it);  // a code is used once, whatever the outcome
            }
            if (!code || code->redirect != valueOf(f, "redirect_uri") || code->client != valueOf(f, "client_id") ||
                SteadyClock::now() - code->issued >= kGrantLife)
                return sendJson(res, 400, {{"error", "invalid_grant"}, {"error_code", 21325}, {"request", request}});
            token = randomToken(16);
            makeRoom(mBearerTokens, mBearerTokenOrder);
            // Expiry is a wall-clock time here; the default lifetime is 604800 seconds, or seven
            // days.
            mBearerTokens[token] =
                BearerToken{code->client, kUserId, SystemClock::now() + std::chrono::seconds(mOptions.sinaExpiresIn)};
            mBearerTokenOrder.push_back(token);
        }
        // The same lifetime is sent twice, as text in remind_in and as a number in expires_in.
        sendJson(res, 200, {{"access_token", token},
                            {"remind_in", std::to_string(mOptions.sinaExpiresIn)},
                            {"expires_in", mOptions.sinaExpiresIn},
                            {"uid", kUserId}});
    });

    mServer.Post("/2/statuses/update.json", [this](const httplib::Request& req, httplib::Response& res) {
        auto f = firstValues(requestParams(req));
        const std::string request = "/2/statuses/update.json";
        std::string token = valueOf(f, "access_token");
        const std::string auth = req.get_header_value("Authorization");
        // The parameter takes precedence over the header. "OAuth2 " is 7 characters long, so
        // substr(7) leaves the bare token.
        if (token.empty() && auth.rfind("OAuth2 ", 0) == 0) token = auth.substr(7);
        std::string uid;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = token.empty() ? mBearerTokens.end() : mBearerTokens.find(token);
            if (it == mBearerTokens.end())
                return sendJson(res, 401, {{"error", "invalid_access_token"}, {"error_code", 21332}, {"request", request}});
            // An expired token is refused but stays in the map until makeRoom drops it, so the
            // client is told "expired_token" and not "invalid_access_token".
            if (SystemClock::now() >= it->second.expires)
                return sendJson(res, 401, {{"error", "expired_token"}, {"error_code", 21327}, {"request", request}});
            // Copied out because the entry may be erased by another thread once the lock is
            // released.
            uid = it->second.uid;
        }
        const std::string status = valueOf(f, "status");
        if (status.empty())
            return sendJson(res, 400,
                            {{"error", "miss required parameter (status)"}, {"error_code", 10016}, {"request", request}});
        uint64_t id = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            id = mNextPostId++;
            mPosts.push_back({{"service", "sina"}, {"text", status}, {"uid", uid}, {"id", id}});
            while (mPosts.size() > kMaxPosts) mPosts.pop_front();
        }
        sendJson(res, 200, {{"id", id}, {"idstr", std::to_string(id)}, {"text", status},
                            {"user", {{"id", uid}, {"screen_name", kUserName}}}});
    });
}

void MicroblogService::installAdmin() {
    mServer.Get("/_admin/posts", [this](const httplib::Request&, httplib::Response& res) { sendJson(res, 200, posts()); });
    mServer.Get("/_admin/journal", [this](const httplib::Request&, httplib::Response& res) { sendJson(res, 200, journal()); });
    mServer.Post("/_admin/clear", [this](const httplib::Request&, httplib::Response& res) {
        // Clears just the two lists. Tokens and nonces stay valid, and post ids continue from
        // where they were.
        std::lock_guard<std::mutex> lock(mMutex);
        mPosts.clear();
        mJournal.clear();
        sendJson(res, 200, {{"ok", true}});
    });
}

nlohmann::json MicroblogService::posts() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Starts as an explicit array so that an empty list is sent as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : mPosts) list.push_back(p);
    return {{"posts", list}};
}

// Returns a copy made under the lock, so the caller can serialise it while other threads go on
// recording.
nlohmann::json MicroblogService::journal() const {
    std::lock_guard<std::mutex> lock(mMutex);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : mJournal) list.push_back(e);
    return {{"entries", list}};
}

}  // namespace mbsvc
