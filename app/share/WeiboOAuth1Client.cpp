/*
 * Signs the Tencent calls with OAuth 1.0 and HMAC-SHA1 and sends them. The calls for a request
 * token, an access token and a new post differ in path, form and extra OAuth parameters, and all
 * go through post. There authorizationHeader gathers the parameters, signatureBaseString turns
 * them with method and address into one canonical text, and signature signs it. The token calls
 * reduce the reply to one optional text, while publish hands on the caller's own callbacks. No
 * state is kept between calls.
 */
#include "app/share/WeiboOAuth1Client.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "app/share/WeiboManager.h"
#include "common/DataEncryption.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Crypto.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "%41" becomes 'A' (4 * 16 + 1 = 65), and "+" becomes a space as in form data. A broken
        // escape such as "%4" or "%zz" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

std::string formBody(const WeiboOAuth1Client::Params& form) {
    std::string body;
    for (const auto& [k, v] : form)
        body += (body.empty() ? "" : "&") + WeiboOAuth1Client::percentEncode(k) + "=" + WeiboOAuth1Client::percentEncode(v);
    return body;
}

// Collects a short reply and answers it once.
core::UrlConnection::Callbacks textCallbacks(WeiboOAuth1Client::TextCompletion done) {
    struct State {
        int status = 0;
        std::string body;
    };
    // The three callbacks share this state, which lives as long as one of them does.
    auto state = std::make_shared<State>();
    core::UrlConnection::Callbacks cb;
    cb.onResponse = [state](const core::UrlResponse& r) { state->status = r.statusCode; };
    cb.onData = [state](const uint8_t* d, size_t n) {
        if (state->body.size() + n <= 64 * 1024) state->body.append(reinterpret_cast<const char*>(d), n);
    };
    cb.onComplete = [state, done = std::move(done)](int code) {
        if (!done) return;
        // Needs both code 0 and a 2xx status: a 401 with a body still answers nullopt.
        if (code == 0 && state->status >= 200 && state->status < 300)
            done(state->body);
        else
            done(std::nullopt);
    };
    return cb;
}

}  // namespace

std::string WeiboOAuth1Client::percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 127 positive, so c >> 4 stays within the 16 digits. A slash,
    // 0x2F, becomes "%2F"; upper case matters because the signature covers the exact text.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string WeiboOAuth1Client::signatureBaseString(const std::string& method, const std::string& url, Params params) {
    std::string base = url.substr(0, url.find_first_of("?#"));
    // Query parameters of the address are signed like the others.
    if (size_t q = url.find('?'); q != std::string::npos) {
        std::string query = url.substr(q + 1, url.find('#', q) == std::string::npos ? std::string::npos : url.find('#', q) - q - 1);
        for (const auto& [k, v] : parseQueryString(query)) params.emplace_back(k, v);
    }
    // The scheme and host compare without regard to case; a default port is left out.
    size_t hostStart = base.find("://");
    if (hostStart != std::string::npos) {
        size_t hostEnd = base.find('/', hostStart + 3);
        if (hostEnd == std::string::npos) {
            hostEnd = base.size();
            base += "/";
        }
        std::transform(base.begin(), base.begin() + static_cast<long>(hostEnd), base.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        std::string authority = base.substr(hostStart + 3, hostEnd - hostStart - 3);
        const bool http = base.rfind("http://", 0) == 0;
        if ((http && authority.size() > 3 && authority.compare(authority.size() - 3, 3, ":80") == 0) ||
            (!http && authority.size() > 4 && authority.compare(authority.size() - 4, 4, ":443") == 0))
            base.erase(base.find(':', hostStart + 3), hostEnd - base.find(':', hostStart + 3));
    }
    for (auto& [k, v] : params) {
        k = percentEncode(k);
        v = percentEncode(v);
    }
    // Sorted after the encoding, as OAuth orders by encoded name and then by encoded value, which
    // is how pairs compare. The caller's order therefore does not affect the signature.
    std::sort(params.begin(), params.end());
    std::string normalised;
    for (const auto& [k, v] : params) normalised += (normalised.empty() ? "" : "&") + k + "=" + v;
    std::string upper = method;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The parameters are encoded a second time here: a space in a value is "%20" in normalised and
    // "%2520" in the result, and the "=" and "&" between them become "%3D" and "%26".
    return upper + "&" + percentEncode(base) + "&" + percentEncode(normalised);
}

std::string WeiboOAuth1Client::signature(const std::string& baseString, const std::string& consumerSecret,
                                         const std::string& tokenSecret) {
    // The "&" stays when the token secret is empty, as in the request-token call: the key is then
    // the consumer secret followed by "&".
    core::Bytes mac = core::Crypto::hmacSha1(percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret), baseString);
    return DataEncryption::base64encode(std::string(mac.begin(), mac.end()));
}

std::string WeiboOAuth1Client::authorizationHeader(const std::string& method, const std::string& url, const Params& form,
                                                   const Credentials& c, const Params& oauthExtra, std::string nonce,
                                                   long long timestamp) {
    // An empty nonce and a zero timestamp ask for fresh values; given ones make the header
    // repeatable.
    if (nonce.empty()) nonce = core::Crypto::hexLower(core::Crypto::randomBytes(16));
    if (timestamp == 0)
        timestamp = std::chrono::duration_cast<std::chrono::seconds>(core::Clock::wallTime().time_since_epoch()).count();
    Params oauth = {{"oauth_consumer_key", c.consumerKey},
                    {"oauth_nonce", nonce},
                    {"oauth_signature_method", "HMAC-SHA1"},
                    {"oauth_timestamp", std::to_string(timestamp)},
                    {"oauth_version", "1.0"}};
    if (!c.token.empty()) oauth.emplace_back("oauth_token", c.token);
    oauth.insert(oauth.end(), oauthExtra.begin(), oauthExtra.end());
    Params all = oauth;
    // Form fields are signed but stay out of the header, as they travel in the body.
    all.insert(all.end(), form.begin(), form.end());
    // Added last, because the signature is not part of the text it signs.
    oauth.emplace_back("oauth_signature", signature(signatureBaseString(method, url, all), c.consumerSecret, c.tokenSecret));
    std::string header = "OAuth ";
    for (size_t i = 0; i < oauth.size(); ++i)
        header += (i ? ", " : "") + percentEncode(oauth[i].first) + "=\"" + percentEncode(oauth[i].second) + "\"";
    return header;
}

std::map<std::string, std::string> WeiboOAuth1Client::parseQueryString(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        // Split first and decoded afterwards, so an encoded "%26" or "%3D" stays inside its field.
        // The first "=" alone divides: "a=b=c" gives a the value "b=c". For a repeated name
        // emplace keeps the first value.
        std::string part = text.substr(pos, end - pos);
        size_t eq = part.find('=');
        if (!part.empty()) {
            if (eq == std::string::npos)
                out.emplace(decode(part), "");
            else
                out.emplace(decode(part.substr(0, eq)), decode(part.substr(eq + 1)));
        }
        pos = end + 1;
    }
    return out;
}

std::shared_ptr<core::UrlConnection> WeiboOAuth1Client::post(const std::string& url, const Params& form,
                                                             const Credentials& c, const Params& oauthExtra,
                                                             core::UrlConnection::Callbacks callbacks) {
    core::UrlRequest request;
    request.url = url;
    request.method = "POST";
    request.timeoutInterval = 30;
    // Header and body are built from the same form; a field that differed between them would make
    // the signature wrong.
    request.setHeader("Authorization", authorizationHeader("POST", url, form, c, oauthExtra));
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    const std::string body = formBody(form);
    request.setPostBody(core::Bytes(body.begin(), body.end()));
    return core::UrlConnection::start(std::move(request), std::move(callbacks));
}

std::shared_ptr<core::UrlConnection> WeiboOAuth1Client::requestToken(const std::string& callback, const Credentials& c,
                                                                     TextCompletion done) {
    // The callback goes as an OAuth parameter into the header and the signature, and the body
    // stays empty.
    return post(WeiboManager::qqWeiboHost() + "/cgi-bin/request_token", {}, c, {{"oauth_callback", callback}},
                textCallbacks(std::move(done)));
}

std::shared_ptr<core::UrlConnection> WeiboOAuth1Client::accessToken(const std::string& verifier, const Credentials& c,
                                                                    TextCompletion done) {
    // At this step of OAuth 1.0, c has to carry the request token and its secret, which the
    // verifier belongs to.
    return post(WeiboManager::qqWeiboHost() + "/cgi-bin/access_token", {}, c, {{"oauth_verifier", verifier}},
                textCallbacks(std::move(done)));
}

std::shared_ptr<core::UrlConnection> WeiboOAuth1Client::publish(const std::string& text, const Credentials& c,
                                                                core::UrlConnection::Callbacks callbacks) {
    // The text travels as a form field, so it is signed with the rest and encoded in the body: "a
    // b" is sent as "content=a%20b".
    return post(WeiboManager::qqWeiboHost() + "/api/t/add", {{"format", "json"}, {"content", text}}, c, {},
                std::move(callbacks));
}
