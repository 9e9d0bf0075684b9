#pragma once
// One HTTP request of the cloud client on the run loop of the thread that calls run().
//
// The loader is made with the default cookies and the common argument of the cloud protocol
// (CkProtocolAdapter). run() builds the request (URL with the arguments, method and body,
// caller's header fields, "Referer", "If-Modified-Since", "Cookie") and starts it; the
// listener hears the response, each body chunk, upload progress and exactly one completion
// (0, the transport's negative error code, or -100 when the loader's own time-out fired),
// unless cancel() came first: a cancelled loader tells nobody anything.
//
// Safety rules the request enforces: the session cookies ("sessionid", "yondraid") are sent
// only to the configured cloud hosts (CkHosts); a file body (upload) is sent to those hosts
// only; and a cookie value holding CR, LF, NUL, ";" or ",", or a header value holding CR, LF or
// NUL, fails the request (completion -1, on the next pass of the run loop) instead of being sent.
//
// A loader is used once, from one thread. While it runs it keeps itself alive, so a caller may
// start one without holding it (the screens' report requests).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cloud/loader/ICkUrlLoaderListenner.h"
#include "cloud/scheduler/CkFuture.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UrlConnection.h"

namespace cloud {

class CkUrlLoader : public CkFuture, public std::enable_shared_from_this<CkUrlLoader> {
public:
    // Completion code of the loader's own time-out.
    static constexpr int32_t kOwnTimeout = -100;
    // Completion code of a request refused before it was sent (a value that cannot be sent).
    static constexpr int32_t kRefused = -1;
    // Inactivity limit of the transport, in seconds.
    static constexpr int kRequestTimeoutSeconds = 24;

    static std::shared_ptr<CkUrlLoader> create();
    CkUrlLoader();
    ~CkUrlLoader() override;

    void setUrl(const std::string& url) { mUrl = url; }
    void setListener(const std::shared_ptr<ICkUrlLoaderListenner>& listener) { mListener = listener; }
    void setTimeOut(int32_t seconds) { mTimeOut = seconds; }
    void setExistTime(const std::optional<std::string>& time) { mLastModifiedTime = time; }
    void addArgWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value);
    void addCookieWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value);
    void setHeaderFieldWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value);
    void setHttpMethodGet();
    void setHttpMethodPostWithData(const core::Bytes& data);
    // POST streamed from a file of the given declared length (the platform's input stream).
    void setHttpMethodPostWithInputStream(const std::string& filePath, int64_t size);

    std::string getParamUrl() const;
    std::optional<core::Bytes> getPostData() const { return mPostData; }

    void run() override;
    void cancel() override;

    // Plain accessors.
    std::shared_ptr<ICkUrlLoaderListenner> getMListener() const { return mListener; }
    void setMListener(const std::shared_ptr<ICkUrlLoaderListenner>& l) { mListener = l; }
    const std::string& getMUrl() const { return mUrl; }
    void setMUrl(const std::string& url) { mUrl = url; }
    const std::map<std::string, std::string>& getMCookies() const { return mCookies; }
    void setMCookies(std::map<std::string, std::string> c) { mCookies = std::move(c); }
    const std::optional<std::string>& getMLastModifiedTime() const { return mLastModifiedTime; }
    const std::map<std::string, std::string>& getMArgus() const { return mArgus; }
    void setMArgus(std::map<std::string, std::string> a) { mArgus = std::move(a); }
    const std::map<std::string, std::string>& getMHeaderFields() const { return mHeaderFields; }
    bool getMIsGet() const { return mIsGet; }
    int64_t getMFileSize() const { return mFileSize; }
    void setMFileSize(int64_t size) { mFileSize = size; }
    const std::optional<std::string>& getMInputStream() const { return mInputStream; }
    bool isCancelledLoader() const { return mIsCancelled.load(); }

    // The request as run() sends it (method, URL, header fields in order, body).
    core::UrlRequest prepareRequest() const;
    // Why run() would refuse to send the request; empty when it may be sent.
    std::string refusalReason() const;

protected:
    std::shared_ptr<ICkUrlLoaderListenner> mListener;
    std::shared_ptr<core::UrlConnection> mConnection;
    core::Bytes mReceivedData;
    std::string mUrl;
    std::map<std::string, std::string> mCookies;
    std::optional<std::string> mLastModifiedTime;
    std::map<std::string, std::string> mArgus;
    std::map<std::string, std::string> mHeaderFields;
    bool mIsGet = true;
    std::optional<std::string> mInputStream;
    std::optional<core::Bytes> mPostData;
    int64_t mFileSize = 0;
    int32_t mTimeOut = 0;

private:
    void stopOwnTimer();
    // Ends the request: tells a listener still held (unless cancelled), lets everything go.
    void end(int32_t code);
    std::shared_ptr<core::Timer> mOwnTimer;
    bool mRan = false;
};

}  // namespace cloud
