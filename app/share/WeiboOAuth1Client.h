#pragma once
// WeiboOAuth1Client: the OAuth 1.0a client of the Tencent-style service (RFC 5849, HMAC-SHA1).
// Every request goes as a form POST whose oauth_ fields travel in the Authorization header,
// signed over the method, the address without its query, the query's and the form's
// parameters and the oauth_ fields. Requests run on the calling thread's run loop and answer
// there; nothing here blocks. Secrets and tokens are never logged.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/UrlConnection.h"

class WeiboOAuth1Client {
public:
    using Params = std::vector<std::pair<std::string, std::string>>;
    struct Credentials {
        std::string consumerKey, consumerSecret;
        std::string token, tokenSecret;  // empty for the request-token call
    };
    // The reply body of a 2xx answer, or nullopt (transport failure or another status).
    using TextCompletion = std::function<void(const std::optional<std::string>& body)>;

    // RFC 3986: unreserved characters stay, every other byte is %XX in upper-case hex.
    static std::string percentEncode(const std::string& text);
    static std::string signatureBaseString(const std::string& method, const std::string& url, Params params);
    static std::string signature(const std::string& baseString, const std::string& consumerSecret,
                                 const std::string& tokenSecret);
    // The Authorization header for a request; oauthExtra adds oauth_callback or oauth_verifier.
    // nonce and timestamp are drawn when empty or 0.
    static std::string authorizationHeader(const std::string& method, const std::string& url, const Params& form,
                                           const Credentials& c, const Params& oauthExtra = {},
                                           std::string nonce = {}, long long timestamp = 0);
    // "a=b&c=d" as a dictionary of decoded names and values (first value of a name wins).
    static std::map<std::string, std::string> parseQueryString(const std::string& text);

    // A signed form POST; the connection's events go to callbacks.
    static std::shared_ptr<core::UrlConnection> post(const std::string& url, const Params& form, const Credentials& c,
                                                     const Params& oauthExtra, core::UrlConnection::Callbacks callbacks);
    // The request-token call and the access-token exchange, answering the reply text.
    static std::shared_ptr<core::UrlConnection> requestToken(const std::string& callback, const Credentials& c,
                                                             TextCompletion done);
    static std::shared_ptr<core::UrlConnection> accessToken(const std::string& verifier, const Credentials& c,
                                                            TextCompletion done);
    // Publishes a text ("/api/t/add"); the events go to callbacks.
    static std::shared_ptr<core::UrlConnection> publish(const std::string& text, const Credentials& c,
                                                        core::UrlConnection::Callbacks callbacks);
};
