#pragma once
// One HTTP(S) request on the run loop of the thread that starts it (libcurl's multi interface,
// driven by that loop's descriptor sources).
//
// Events arrive on the starting thread, never synchronously inside start(), in this order: the
// response (status and every header field; a field sent several times is folded into one value
// joined by ", "), each body chunk, upload progress (bytes this step, total sent, total
// expected), then exactly one completion: 0, or a negative UrlError code. After cancel() nothing
// more arrives. The connection keeps itself (and so its callbacks) alive until it completes or is
// cancelled; callbacks may cancel it or drop the last outside reference.
//
// The timeout is inactivity: the request fails with TimedOut after timeoutInterval seconds in
// which no byte moved either way (connecting included), never because the whole transfer is
// long. It runs on real time, like the sockets, not on core::Clock.
//
// Headers: the defaults ("User-Agent", "Accept", and for a POST "Content-Type") are replaced by
// caller fields of the same name (any case); a field with an empty value is sent empty (an empty
// "Cookie" header); "Expect: 100-continue" is never sent; "Content-Length" always tells the real
// body length. A header name or value holding CR, LF or NUL fails the request with BadUrl.
// Only http and https are spoken; redirects are followed only when allowRedirects is set.
// start() and cancel() belong to the starting thread (cancel() from another thread is passed to
// it, and events already under way may still arrive).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/RunLoop.h"

namespace core {

// Completion codes; the values are those the phone platform's URL loading used.
struct UrlError {
    static constexpr int Unknown = -1;
    static constexpr int BadUrl = -1000;
    static constexpr int TimedOut = -1001;
    static constexpr int UnsupportedUrl = -1002;
    static constexpr int CannotFindHost = -1003;
    static constexpr int CannotConnectToHost = -1004;
    static constexpr int NetworkConnectionLost = -1005;
    static constexpr int TooManyRedirects = -1007;
    static constexpr int NotConnectedToInternet = -1009;
    static constexpr int BadServerResponse = -1011;
    static constexpr int BodyStreamExhausted = -1021;  // the body file was missing or shorter than declared
    static constexpr int FileDoesNotExist = -1100;
    static constexpr int SecureConnectionFailed = -1200;
    static const char* describe(int code);
};

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

struct UrlRequest {
    std::string url;
    std::string method = "GET";  // "GET" or "POST" (others are sent as given)
    std::vector<std::pair<std::string, std::string>> headerFields;
    Bytes body;                    // a POST of whole bytes
    std::string bodyFilePath;      // a POST streamed from this file, when not empty
    uint64_t bodyFileLength = 0;   // its declared length (sent as Content-Length)
    double timeoutInterval = 24.0; // seconds without progress; 0 or less: none
    bool allowRedirects = false;

    // Sets a field, replacing one of the same name in any case.
    void setHeader(const std::string& name, const std::string& value);
    void setPostBody(Bytes data);
    void setPostFile(std::string path, uint64_t length);
};

struct UrlResponse {
    int statusCode = 0;
    HeaderFields headerFields;
    std::string url;  // the final URL (after redirects)
};

class UrlConnection : public std::enable_shared_from_this<UrlConnection> {
public:
    struct Callbacks {
        std::function<void(const UrlResponse&)> onResponse;
        std::function<void(const uint8_t* data, size_t size)> onData;
        std::function<void(int64_t bytesThisStep, int64_t totalSent, int64_t totalExpected)> onSent;
        std::function<void(int code)> onComplete;
    };

    static std::shared_ptr<UrlConnection> create(UrlRequest request, Callbacks callbacks);
    // create() and start() on the calling thread's run loop.
    static std::shared_ptr<UrlConnection> start(UrlRequest request, Callbacks callbacks);

    void start();
    void cancel();
    // Cancels every connection still running on the calling thread's run loop. For the reset
    // between tests: a run loop cleared under a running connection would never end it, and a
    // running connection keeps itself and its callbacks (often their whole owner) alive.
    static void cancelAllForTesting();
    bool isFinished() const { return mFinished; }
    bool isCancelled() const { return mCancelled; }
    const UrlRequest& request() const { return mRequest; }

    ~UrlConnection();
    UrlConnection(UrlRequest request, Callbacks callbacks);
    UrlConnection(const UrlConnection&) = delete;
    UrlConnection& operator=(const UrlConnection&) = delete;

private:
    struct Curl;
    friend struct Curl;

    void fail(int code);
    void finish(int code);
    void cleanup();
    void onSocket(int fd, short revents);
    void onTimer();
    void afterCurl();
    void rearm();
    void noteProgress();
    void deliverResponse();

    UrlRequest mRequest;
    // Held through a pointer so a callback that cancels (and so drops them) keeps running safely.
    std::shared_ptr<Callbacks> mCallbacks;
    std::shared_ptr<UrlConnection> mSelf;  // kept while running
    std::shared_ptr<RunLoop> mLoop;
    std::unique_ptr<Curl> mCurl;
    bool mStarted = false;
    bool mFinished = false;
    bool mCancelled = false;
    bool mInCurl = false;

    // Response being read.
    UrlResponse mResponse;
    bool mResponsePending = false;
    bool mResponseDelivered = false;
    std::string mLastHeaderName;

    // Upload accounting.
    int64_t mTotalSent = 0;
    int64_t mTotalExpected = 0;
    bool mStreamShort = false;

    std::chrono::steady_clock::time_point mLastProgress;
    std::chrono::steady_clock::time_point mCurlDeadline;
    bool mCurlTimerArmed = false;
};

}  // namespace core
