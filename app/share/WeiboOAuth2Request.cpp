/*
 * Sends one HTTP request and turns its outcome into a delegate call. start() builds the request
 * anew from the stored address, method and parameters, so one object can be started again. The
 * connection's callbacks gather status and body in the object, and the completion callback judges
 * them in order: transport code, HTTP status, JSON. The callbacks hold the object weakly, so
 * whoever wants the answer must keep its shared_ptr until then.
 */
#include "app/share/WeiboOAuth2Request.h"

#include "app/share/WeiboOAuth1Client.h"

namespace {
// Names and values are encoded before joining, so an & or = inside a value cannot split a pair:
// {"a", "1&2"} gives a=1%262. An empty list gives an empty string.
std::string encodeParams(const WeiboOAuth2Request::Params& params) {
    std::string out;
    for (const auto& [k, v] : params)
        out += (out.empty() ? "" : "&") + WeiboOAuth1Client::percentEncode(k) + "=" + WeiboOAuth1Client::percentEncode(v);
    return out;
}
constexpr size_t kMaxReply = 1024 * 1024;
}  // namespace

std::string WeiboOAuth2Request::serializeURL(const std::string& base, const Params& params, const std::string& method) {
    if (method != "GET" || params.empty()) return base;
    // A base that already has a query is extended with &: "/x?a=1" with b=2 gives "/x?a=1&b=2".
    return base + (base.find('?') == std::string::npos ? "?" : "&") + encodeParams(params);
}

std::shared_ptr<WeiboOAuth2Request> WeiboOAuth2Request::requestWithURL(const std::string& url, const std::string& method,
                                                                       const Params& params,
                                                                       const std::weak_ptr<WeiboOAuth2RequestDelegate>& delegate,
                                                                       const std::string& accessToken) {
    auto r = std::make_shared<WeiboOAuth2Request>();
    r->mUrl = url;
    r->mMethod = method;
    r->mParams = params;
    r->mDelegate = delegate;
    r->mAccessToken = accessToken;
    return r;
}

void WeiboOAuth2Request::start() {
    // A restart first drops the connection of the earlier start, since both would write the same
    // mBody and mStatus.
    stop();
    // A copy, so the token added below does not pile up in mParams with each start.
    Params params = mParams;
    if (!mAccessToken.empty()) params.emplace_back("access_token", mAccessToken);
    core::UrlRequest request;
    request.method = mMethod;
    request.timeoutInterval = 30;
    if (mMethod == "GET") {
        request.url = serializeURL(mUrl, params, "GET");
    } else {
        request.url = mUrl;
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        const std::string body = encodeParams(params);
        request.setPostBody(core::Bytes(body.begin(), body.end()));
    }
    mBody.clear();
    mStatus = 0;
    std::weak_ptr<WeiboOAuth2Request> weak = weak_from_this();
    core::UrlConnection::Callbacks cb;
    cb.onResponse = [weak](const core::UrlResponse& r) {
        if (auto self = weak.lock()) self->mStatus = r.statusCode;
    };
    cb.onData = [weak](const uint8_t* d, size_t n) {
        auto self = weak.lock();
        if (self && self->mBody.size() + n <= kMaxReply) self->mBody.append(reinterpret_cast<const char*>(d), n);
    };
    cb.onComplete = [weak](int code) {
        auto self = weak.lock();
        if (!self) return;
        // Reset before the delegate hears anything, so isRunning() is already false there and the
        // delegate may call start() again from its callback.
        self->mConnection.reset();
        auto delegate = self->mDelegate.lock();
        if (!delegate) return;
        if (code != 0) return delegate->requestDidFailWithError(*self, code);
        if (self->mStatus < 200 || self->mStatus >= 300) return delegate->requestDidFailWithError(*self, self->mStatus);
        core::Value result = core::Value::parse(self->mBody, nullptr, false);
        // The parse does not throw; a body that is not JSON comes back discarded. An empty body
        // counts as that too, so a 204 without content ends as BadServerResponse.
        if (result.is_discarded()) return delegate->requestDidFailWithError(*self, core::UrlError::BadServerResponse);
        delegate->requestDidFinishLoading(*self, result);
    };
    mConnection = core::UrlConnection::start(std::move(request), std::move(cb));
}

void WeiboOAuth2Request::stop() {
    if (mConnection) mConnection->cancel();
    mConnection.reset();
}
