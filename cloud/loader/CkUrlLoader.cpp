/*
 * Builds one HTTP request from collected settings, starts it on the current run loop and passes
 * the transport's events to one listener. run() first asks refusalReason(), then hands the result
 * of prepareRequest() to the connection; both read the same maps, so arguments, cookies and fields
 * must be set before run(). Completion, refusal and the loader's own time-out all meet in end(),
 * which takes the listener out before calling it, so a second ending finds nobody to tell.
 * cancel() raises the flag that the callbacks test and drops the listener without a call.
 */
#include "cloud/loader/CkUrlLoader.h"

#include <cctype>

#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/CkProtocolAdapter.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/Log.h"

namespace cloud {
namespace {

// "set-cookie" -> "Set-Cookie", so replies read the same whatever case the server wrote.
std::string canonicalName(const std::string& name) {
    std::string out = name;
    // True at the beginning and right after each dash, so "x-REQUEST-id" becomes "X-Request-Id".
    bool start = true;
    for (char& c : out) {
        // toupper and tolower are undefined for negative values other than EOF, so a byte above
        // 127 is made unsigned first.
        unsigned char u = static_cast<unsigned char>(c);
        c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = c == '-';
    }
    return out;
}

// Takes the list's length explicitly because the lists hold a NUL, which would end a C string
// search early.
bool holdsAny(const std::string& s, const char* bad, size_t badCount) {
    for (char c : s)
        for (size_t i = 0; i < badCount; ++i)
            if (c == bad[i]) return true;
    return false;
}

bool badCookieText(const std::string& s) {
    // A ";" parts one cookie from the next in the joined header, so the value "a;b=c" would read
    // as two cookies.
    static const char bad[] = {'\r', '\n', '\0', ';', ','};
    return holdsAny(s, bad, sizeof bad);
}

bool badHeaderText(const std::string& s) {
    static const char bad[] = {'\r', '\n', '\0'};
    return holdsAny(s, bad, sizeof bad);
}

}  // namespace

std::shared_ptr<CkUrlLoader> CkUrlLoader::create() { return std::make_shared<CkUrlLoader>(); }

CkUrlLoader::CkUrlLoader() {
    // The defaults go in before a caller can add anything, so a later entry under the same key
    // replaces the default.
    CkProtocolAdapter::adapteDefaultCookies(*this);
    CkProtocolAdapter::adapteCommonUrlArguments(*this);
}

CkUrlLoader::~CkUrlLoader() {
    if (mOwnTimer) mOwnTimer->invalidate();
    if (mConnection) mConnection->cancel();
}

void CkUrlLoader::addArgWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    // A missing key or value leaves an earlier entry as it was; an empty string counts as present
    // and is stored.
    if (!key || !value) return;
    mArgus[*key] = *value;
}

void CkUrlLoader::addCookieWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    if (!key || !value) return;
    mCookies[*key] = *value;
}

void CkUrlLoader::setHeaderFieldWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    if (!key || !value) return;
    mHeaderFields[*key] = *value;
}

void CkUrlLoader::setHttpMethodGet() { mIsGet = true; }

void CkUrlLoader::setHttpMethodPostWithData(const core::Bytes& data) {
    mIsGet = false;
    mPostData = data;
    // A file path left from an earlier call would win in prepareRequest(), which looks for the
    // file before the data.
    mInputStream.reset();
}

void CkUrlLoader::setHttpMethodPostWithInputStream(const std::string& filePath, int64_t size) {
    mIsGet = false;
    mInputStream = filePath;
    mFileSize = size;
    mPostData.reset();
}

std::string CkUrlLoader::getParamUrl() const {
    if (mUrl.empty() || mArgus.empty()) return mUrl;
    std::string url = mUrl;
    // The sorted map is walked backwards: with a=1 and b=2, "/p" becomes "/p?b=2&a=1", and
    // "/p?x=0" becomes "/p?x=0&b=2&a=1".
    bool hasQuery = url.rfind('?') != std::string::npos;
    bool first = true;
    for (auto it = mArgus.rbegin(); it != mArgus.rend(); ++it) {
        url += (!hasQuery && first) ? "?" : "&";
        first = false;
        url += Util::stringByURLEncoding(it->first) + "=" + Util::stringByURLEncoding(it->second);
    }
    return url;
}

// Does not check the texts it joins, so run() calls refusalReason() before it. For an upload,
// Content-Length is the size the caller declared, not one measured here.
core::UrlRequest CkUrlLoader::prepareRequest() const {
    core::UrlRequest req;
    req.url = getParamUrl();
    req.timeoutInterval = kRequestTimeoutSeconds;
    if (mIsGet) {
        req.method = "GET";
    } else if (mInputStream) {
        req.method = "POST";
        req.setPostFile(*mInputStream, static_cast<uint64_t>(mFileSize));
        req.setHeader("Content-Length", std::to_string(mFileSize));
        req.setHeader("Connection", "Keep-alive");
    } else {
        req.method = "POST";
        core::Bytes body = mPostData.value_or(core::Bytes());
        req.setHeader("Content-Length", std::to_string(body.size()));
        req.setHeader("User-Agent", "Mozilla/4.0");
        req.setPostBody(std::move(body));
    }
    for (auto& [k, v] : mHeaderFields) req.setHeader(k, v);
    req.setHeader("Referer", CkHosts::webAddress());
    if (mLastModifiedTime) req.setHeader("If-Modified-Since", *mLastModifiedTime);
    // The session cookies go only to the configured cloud hosts, never to a host a reply named.
    bool cloudHost = CkHosts::isCloudUrl(req.url);
    // Joined in key order as "a=1; b=2". The separator is added only once something was written,
    // so a skipped session cookie leaves no stray "; ".
    std::string cookie;
    for (auto& [k, v] : mCookies) {
        if (!cloudHost && (k == "sessionid" || k == "yondraid")) continue;
        if (!cookie.empty()) cookie += "; ";
        cookie += k + "=" + v;
    }
    req.setHeader("Cookie", cookie);
    return req;
}

std::string CkUrlLoader::refusalReason() const {
    // An "=" in a name would move the border between name and value: name "a=b" with value "c"
    // reads as "a" with "b=c". Inside a value it stays part of the value, so only names are tested
    // for it.
    for (auto& [k, v] : mCookies)
        if (badCookieText(k) || badCookieText(v) || k.find('=') != std::string::npos) return "cookie";
    for (auto& [k, v] : mHeaderFields)
        if (badHeaderText(k) || badHeaderText(v)) return "header field";
    if (mLastModifiedTime && badHeaderText(*mLastModifiedTime)) return "If-Modified-Since";
    // A file body (an upload) goes only to a configured cloud host, never to one a reply named.
    if (!mIsGet && mInputStream && !CkHosts::isCloudUrl(getParamUrl())) return "upload host";
    return std::string();
}

void CkUrlLoader::run() {
    // mRan is never lowered again, so a second call does nothing, even after completion.
    if (mRan || mIsCancelled) return;
    mRan = true;
    // While it runs the loader is held by what will end it (the posted refusal, or the
    // connection's completion, which the connection keeps until it completes or is cancelled),
    // so it goes with them when they are dropped instead of holding itself.
    auto keep = shared_from_this();
    std::weak_ptr<CkUrlLoader> weak = keep;
    auto loop = core::RunLoop::currentShared();
    std::string refusal = refusalReason();
    if (!refusal.empty()) {
        KV_LOG("request to %s refused: a %s value cannot be sent", core::redactUrl(getParamUrl()).c_str(), refusal.c_str());
        // Posted rather than called, so the listener does not hear the completion while its caller
        // is still inside run(). The flag is tested when the task runs because cancel() may come
        // in between.
        loop->post([keep] {
            if (!keep->mIsCancelled) keep->end(kRefused);
        });
        return;
    }
    core::UrlConnection::Callbacks callbacks;
    callbacks.onResponse = [weak](const core::UrlResponse& response) {
        auto self = weak.lock();
        if (!self || self->mIsCancelled || !self->mListener) return;
        CkHeaderMap header;
        // Unifying the case can bring two fields together: "set-cookie" with "a" and "Set-Cookie"
        // with "b" become one entry holding "a, b".
        for (auto& [k, v] : response.headerFields) {
            std::string name = canonicalName(k);
            auto it = header.find(name);
            if (it == header.end())
                header.emplace(name, v);
            else
                it->second += ", " + v;
        }
        // The local copy keeps the listener alive through its own call, even if it cancels the
        // loader and mListener is reset.
        auto listener = self->mListener;
        listener->onResponse(response.statusCode, header, self.get());
    };
    callbacks.onData = [weak](const uint8_t* data, size_t size) {
        auto self = weak.lock();
        if (!self || self->mIsCancelled || !self->mListener) return;
        auto listener = self->mListener;
        listener->onReceive(core::Bytes(data, data + size), self.get());
    };
    callbacks.onSent = [weak](int64_t step, int64_t total, int64_t expected) {
        auto self = weak.lock();
        if (!self || self->mIsCancelled || !self->mListener) return;
        auto listener = self->mListener;
        listener->onSent(step, total, expected, self.get());
    };
    callbacks.onComplete = [keep](int code) {
        auto self = keep;
        if (self->mIsCancelled) return;
        if (code != 0) {
            KV_LOG("connection:didFailWithError: errorCode = %d, error = %s, reason= %s, url = %s", code,
                   core::UrlError::describe(code), core::UrlError::describe(code),
                   core::redactUrl(self->getParamUrl()).c_str());
        }
        self->end(code);
    };
    mConnection = core::UrlConnection::start(prepareRequest(), std::move(callbacks));
    // Zero, the default, or a negative time-out arms no timer and leaves only the transport's
    // inactivity limit.
    if (mTimeOut > 0) {
        mOwnTimer = core::Timer::scheduled(mTimeOut, false, [weak] {
            auto self = weak.lock();
            if (!self || self->mIsCancelled) return;
            // Cancelling lets go of the completion callback and its strong reference, so self has
            // to carry the loader through end().
            if (self->mConnection) self->mConnection->cancel();
            self->mConnection.reset();
            self->end(kOwnTimeout);
        });
    }
}

void CkUrlLoader::stopOwnTimer() {
    if (mOwnTimer) mOwnTimer->invalidate();
    mOwnTimer.reset();
}

void CkUrlLoader::end(int32_t code) {
    stopOwnTimer();
    auto keep = shared_from_this();  // the listener may drop the last outside reference
    auto listener = std::move(mListener);
    mListener.reset();
    // Released before the listener is told, so a cancel() made from inside onComplete finds no
    // connection left to stop.
    mConnection.reset();
    if (listener && !mIsCancelled) listener->onComplete(code, this);
}

void CkUrlLoader::cancel() {
    // lock() gives null when no shared owner is left, where shared_from_this() would throw.
    auto keep = weak_from_this().lock();  // the connection's callbacks may hold the last reference
    stopOwnTimer();
    if (mIsCancelled) return;
    // Raised before the connection is cancelled, so a callback arriving during that call is
    // dropped.
    mIsCancelled = true;
    if (mConnection) mConnection->cancel();
    mConnection.reset();
    mListener.reset();
}

}  // namespace cloud
