#pragma once
// The LAN engine's HTTP client: one request, run once.
//
// run() starts the request on a worker thread (kept between requests) and delivers every event (response head,
// each received piece, each sent piece, the end) on the run loop of the thread that called
// run(), in order. A file body of up to kLoopBodyLimit bytes over plain HTTP to a peer named by
// its numeric address runs on that run loop itself, with no worker and no hand-off (the usual
// LAN push of many small files); the events, their order and the bytes on the wire are the same.
// The end comes exactly once with 0 or an error code (-1001 timed out, -1003
// host not found, -1004 cannot connect, -1005 connection lost, -999 cancelled is never
// delivered, -1 other). cancel() on that same thread stops it: no event arrives afterwards.
// The delegate is not owned. Requests time out after 24 s without progress ("lan.http.timeout").
// Only http and https are spoken, and redirects stay on them.
//
// Headers sent: every argument (mArgus) as a header field, "Cookie" with every cookie as
// "name=value" joined by "; " and ended by ";" (an empty value when there are none), and for a
// POST "Content-Length". Create it with std::make_shared (it keeps itself alive while running).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <string>

#include "lan/LwProtocols.h"
#include "platform/foundation/RunLoop.h"

class LwURLLoader;

class LwURLLoaderDelegate {
public:
    virtual ~LwURLLoaderDelegate() = default;
    virtual void onResponse(int status, const LwHeaderDictionary& headers, LwURLLoader* loader) {}
    virtual void onSent(int64_t sent, int64_t allSentSize, int64_t totalSize, LwURLLoader* loader) {}
    virtual void onReceive(const core::Bytes& data, LwURLLoader* loader) {}
    virtual void onComplete(int code, LwURLLoader* loader) {}
};

class LwURLLoader : public std::enable_shared_from_this<LwURLLoader> {
public:
    LwURLLoader();
    virtual ~LwURLLoader();
    static std::shared_ptr<LwURLLoader> create() { return std::make_shared<LwURLLoader>(); }

    // escaped: the URL is already percent-escaped as it must go out, so it is sent untouched.
    void setUrl(const std::string& url, bool escaped = false) {
        mUrl = url;
        mUrlEscaped = escaped;
    }
    void addCookieWithKey(const std::string& key, const std::string& value) { mCookies[key] = value; }
    void addArgWithKey(const std::string& key, const std::string& value) { mArgus[key] = value; }
    std::string getValueFromArg(const std::string& key) const;
    void setExistTime(const std::string& time) { mLastModifiedTime = time; }
    void setUserData(std::any data) { mUserData = std::move(data); }
    std::any getUserData() const { return mUserData; }
    void setInThread(bool inThread) { this->inThread = inThread; }
    bool isInThread() const { return inThread; }
    virtual void setMDelegate(std::shared_ptr<LwURLLoaderDelegate> delegate) { mDelegate = delegate; }
    std::shared_ptr<LwURLLoaderDelegate> getMDelegate() const { return mDelegate.lock(); }

    void setHttpMethodGet();
    void setHttpMethodPostWithData(const core::Bytes& data);
    // The body is read from the file at path; size is sent as Content-Length.
    void setHttpMethodPostWithInputStream(const std::string& path, int64_t size);

    // A file body over plain HTTP is sent by the loader itself, in large pieces, after curl's
    // head; with this set curl reads it instead, as over TLS or a proxy (the same bytes).
    void setSendsBodyThroughCurl(bool throughCurl) { mBodyThroughCurl = throughCurl; }
    // The largest file body sent from the caller's run loop; a larger one goes to a worker, so
    // that a long body never holds the loop and is fed by a thread that may block on the file.
    static constexpr int64_t kLoopBodyLimit = 1 << 20;
    // Whether run() put the request on the caller's run loop rather than on a worker.
    bool runsOnLoop() const { return mOnLoop; }

    void run();
    void cancel();
    // Cancels every request in flight in the process and waits (at most limitSeconds) until
    // their threads have ended and every one on a run loop has let go of its connection (engine
    // shutdown). Safe on a loop whose own requests are in flight: those end at once.
    static void cancelAllAndWait(double limitSeconds = 10);

    // For URLs a peer named (shared files): every connection, after name resolution and after
    // every redirect, is refused when it would go to loopback, link-local, an unspecified
    // address or any address of this machine; no proxy is used. The request then fails -1004.
    void setRefusesLocalAddresses(bool refuse) { mRefusesLocalAddresses = refuse; }
    // Whether an address is loopback, link-local, unspecified or one of this machine's own.
    static bool isLocalAddress(const struct sockaddr* address);

    // The value's UTF-8 text percent-escaped, also "!*'();:@&=+$,/?%#[]".
    static std::string stringByURLEncoding(const std::string& value);
    // Escapes what may not stand in a URL (spaces, quotes, "%", non-ASCII, controls...).
    static std::string escapeUrlText(const std::string& url);
    static std::string addArgsToURL(const std::string& url, const LwDictionary& args);
    std::string getParamUrl() const { return addArgsToURL(mUrl, mArgus); }
    // The Cookie header value as it is sent.
    std::string cookieHeaderValue() const;

    std::string mUrl;
    bool mUrlEscaped = false;
    LwDictionary mCookies;
    std::string mLastModifiedTime;
    LwDictionary mArgus;
    bool mIsGet = true;
    std::string mInputStream;  // path of the streamed body
    core::Bytes mPostData;
    bool mHasPostData = false;
    int64_t mFileSize = 0;
    std::any mUserData;
    bool inThread = false;
    bool mRefusesLocalAddresses = false;
    bool mBodyThroughCurl = false;

protected:
    // Each event after the loader's own handling; subclasses forward further.
    virtual void handleResponse(int status, const LwHeaderDictionary& headers);
    virtual void handleReceive(const core::Bytes& data);
    virtual void handleSent(int64_t step, int64_t allSent, int64_t total);
    virtual void handleComplete(int code);

    std::weak_ptr<LwURLLoaderDelegate> mDelegate;

private:
    struct Transfer;
    struct LoopExchange;
    // Starts the request on the calling thread's run loop when it is a file body that can go
    // there (see kLoopBodyLimit); false leaves it to a worker.
    bool startOnLoop(const std::string& url);
    // Ends every request on a run loop (flags set, connections let go on their loops) and waits
    // for them until deadline; true when all have ended.
    static bool endLoopExchanges(std::chrono::steady_clock::time_point deadline);
    // Lets go of the request's connection on its loop, if it runs there (after a cancel).
    void endExchange();
    // One "name: value" line of an answer's head into headers, as both ways of sending hand
    // them over: blanks after the colon skipped, the rest kept, the last of a name wins.
    static void addHeaderField(LwHeaderDictionary& headers, const std::string& line);
    // Runs the request on the calling worker with its curl handle (left reset for the next).
    void perform(void* curlHandle);
    static void workerLoop();
    void deliver(std::function<void()> fn);

    std::shared_ptr<core::RunLoop> mLoop;
    std::shared_ptr<std::atomic<bool>> mCancelled;
    bool mStarted = false;
    std::weak_ptr<LoopExchange> mExchange;
    bool mOnLoop = false;
};
