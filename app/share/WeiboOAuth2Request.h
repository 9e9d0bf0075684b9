#pragma once
// WeiboOAuth2Request: one request of the OAuth 2.0 client of the Sina-style service. The
// parameters go as an ordinary form body (a GET puts them in the query); an access token, when
// given, is one more form field "access_token". Exactly one answer reaches the delegate on the
// run loop that started it: success with the reply parsed from JSON (2xx answers only), or
// failure with the transport's code or the HTTP status. stop() ends it without an answer.
// The delegate is held weakly. Tokens are never logged.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/UrlConnection.h"
#include "platform/foundation/Value.h"

class WeiboOAuth2Request;

class WeiboOAuth2RequestDelegate {
public:
    virtual ~WeiboOAuth2RequestDelegate() = default;
    virtual void requestDidFinishLoading(WeiboOAuth2Request& request, const core::Value& result) {}
    virtual void requestDidFailWithError(WeiboOAuth2Request& request, int error) {}
};

class WeiboOAuth2Request : public std::enable_shared_from_this<WeiboOAuth2Request> {
public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    // base with the parameters appended as an encoded query (the address builder).
    static std::string serializeURL(const std::string& base, const Params& params, const std::string& method);
    static std::shared_ptr<WeiboOAuth2Request> requestWithURL(const std::string& url, const std::string& method,
                                                              const Params& params,
                                                              const std::weak_ptr<WeiboOAuth2RequestDelegate>& delegate,
                                                              const std::string& accessToken = {});
    void start();
    void stop();
    bool isRunning() const { return mConnection != nullptr; }
    const std::string& url() const { return mUrl; }
    // The HTTP status of the answer (0 before one came).
    int statusCode() const { return mStatus; }

private:
    std::string mUrl, mMethod, mAccessToken;
    Params mParams;
    std::weak_ptr<WeiboOAuth2RequestDelegate> mDelegate;
    std::shared_ptr<core::UrlConnection> mConnection;
    std::string mBody;
    int mStatus = 0;
};
