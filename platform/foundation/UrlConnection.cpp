/*
 * Runs one HTTP or HTTPS request through a libcurl multi handle driven by the run loop of the
 * thread that called start(). curl asks for socket and timer watches through callbacks; the loop
 * then calls onSocket() or onTimer(), which let curl work and pass on to afterCurl(), where the
 * result is collected. Response, body data and upload counts go to the caller's callbacks as they
 * come, and finish() reports onComplete last. mSelf keeps a started connection alive until
 * finish() or cleanup() drops it. mInCurl marks the time inside curl, when cancel() must leave the
 * handles for afterCurl() to free.
 */
#include "platform/foundation/UrlConnection.h"

#include <curl/curl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/foundation/CurlLibrary.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Log.h"

namespace core {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Has to run before the first curl handle is made. call_once lets connections start on several
// threads while the global setup still happens a single time.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { KV_CURL(curl_global_init)(CURL_GLOBAL_DEFAULT); });
}

bool lowerEquals(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Accepts printable ASCII without blanks. A colon would end the name early, and a semicolon would
// clash with the "Name;" form that start() uses for empty values.
bool validHeaderName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 32 || c >= 127 || c == ':' || c == ';') return false;
    }
    return true;
}

// A line break would end the field and let the rest of the value go out as further header lines; a
// null would cut the line where it is passed on as a C string.
bool validHeaderValue(const std::string& value) {
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Strips line ends at the back only, since header lines carry them there: " gzip \r\n" becomes
// "gzip". A text of nothing but blanks gives an empty string, as b stops at e.
std::string trim(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Folds curl's many results into the few UrlError codes. osErrno matters only for a failed
// connect, where it tells a missing network from a host that does not answer.
int mapCurlCode(CURLcode code, long osErrno) {
    switch (code) {
        case CURLE_OK: return 0;
        case CURLE_URL_MALFORMAT: return UrlError::BadUrl;
        case CURLE_UNSUPPORTED_PROTOCOL: return UrlError::UnsupportedUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return UrlError::CannotFindHost;
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return UrlError::NotConnectedToInternet;
            return UrlError::CannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return UrlError::TimedOut;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return UrlError::NetworkConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS: return UrlError::TooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return UrlError::BadServerResponse;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return UrlError::SecureConnectionFailed;
        // This also takes in the code for a transfer stopped by one of our own callbacks;
        // afterCurl() checks mStreamShort first to give a short body its own error.
        default: return UrlError::Unknown;
    }
}

}  // namespace

const char* UrlError::describe(int code) {
    switch (code) {
        case 0: return "finished";
        case BadUrl: return "bad URL";
        case TimedOut: return "timed out";
        case UnsupportedUrl: return "unsupported URL";
        case CannotFindHost: return "host not found";
        case CannotConnectToHost: return "cannot connect to host";
        case NetworkConnectionLost: return "connection lost";
        case TooManyRedirects: return "too many redirects";
        case NotConnectedToInternet: return "not connected";
        case BadServerResponse: return "bad server response";
        case BodyStreamExhausted: return "request body ended early";
        case FileDoesNotExist: return "file does not exist";
        case SecureConnectionFailed: return "secure connection failed";
        default: return "unknown error";
    }
}

// Orders names without regard to case, so a map using it treats "ETag" and "etag" as one key.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Keeps one field for each name, compared without case. A later call takes over the earlier
// field's place, with the new spelling and value.
void UrlRequest::setHeader(const std::string& name, const std::string& value) {
    for (auto& [n, v] : headerFields) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0) {
            n = name;
            v = value;
            return;
        }
    }
    headerFields.emplace_back(name, value);
}

// The two setters clear each other's fields, because start() sends the file whenever bodyFilePath
// is not empty and would then ignore body.
void UrlRequest::setPostBody(Bytes data) {
    method = "POST";
    body = std::move(data);
    bodyFilePath.clear();
    bodyFileLength = 0;
}

void UrlRequest::setPostFile(std::string path, uint64_t length) {
    method = "POST";
    body.clear();
    bodyFilePath = std::move(path);
    bodyFileLength = length;
}

// Everything that touches libcurl. One multi handle per connection, so each connection's
// descriptors and timer are its own sources on the loop.
struct UrlConnection::Curl {
    UrlConnection* owner = nullptr;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    FILE* file = nullptr;
    // Bytes of the declared length still to be given to curl. Reading stops at 0 even if the file
    // is longer.
    uint64_t fileRemaining = 0;
    int timerFd = -1;
    RunLoop::SourceId timerSource = 0;
    std::map<curl_socket_t, RunLoop::SourceId> sockets;
    // curl writes here through a plain pointer, so the buffer must live as long as the easy
    // handle.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    // The counts curl gave last. The progress callback also runs when nothing has moved, so only a
    // changed count may push back the idle timeout.
    curl_off_t lastUl = 0, lastDl = 0;

    ~Curl() { release(); }

    // Each handle is cleared once freed, so a second call, such as the one from the destructor,
    // finds nothing left to free.
    void release() {
        auto loop = owner ? owner->mLoop : nullptr;
        // The loop must stop watching the descriptors before curl or close() gives their numbers
        // back to the system, which may reuse them at once.
        if (loop) {
            for (auto& [fd, source] : sockets) loop->removeFd(source);
            if (timerSource) loop->removeFd(timerSource);
        }
        sockets.clear();
        timerSource = 0;
        // curl wants this order: take the easy handle out of the multi handle, free it, then free
        // the multi handle. The header list and the body file come after, because the easy handle
        // refers to them until it is gone.
        if (multi && easy) KV_CURL(curl_multi_remove_handle)(multi, easy);
        if (easy) KV_CURL(curl_easy_cleanup)(easy);
        if (multi) KV_CURL(curl_multi_cleanup)(multi);
        easy = nullptr;
        multi = nullptr;
        if (headers) KV_CURL(curl_slist_free_all)(headers);
        headers = nullptr;
        if (file) fclose(file);
        file = nullptr;
        // Closed last, since removing the easy handle can still call timerCallback(), which sets
        // this timer through rearm().
        if (timerFd >= 0) close(timerFd);
        timerFd = -1;
    }

    // curl calls this when the events it wants on a socket change. The socket belongs to curl, so
    // only the watch on it is added, changed or removed here.
    static int socketCallback(CURL*, curl_socket_t s, int what, void* userp, void*) {
        auto* c = static_cast<Curl*>(userp);
        auto loop = c->owner->mLoop;
        auto it = c->sockets.find(s);
        if (what == CURL_POLL_REMOVE) {
            if (it != c->sockets.end()) {
                loop->removeFd(it->second);
                c->sockets.erase(it);
            }
            return 0;
        }
        short events = 0;
        if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
        if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
        if (it != c->sockets.end()) {
            loop->setFdEvents(it->second, events);
        } else {
            // The loop holds a weak pointer, so a watch does not keep the connection alive; mSelf
            // does that.
            std::weak_ptr<UrlConnection> weak = c->owner->weak_from_this();
            c->sockets[s] = loop->addFd(s, events, [weak, s](short revents) {
                if (auto self = weak.lock()) self->onSocket(s, revents);
            });
        }
        return 0;
    }

    // Only notes the deadline, because curl must not be called again from its own callback. A
    // negative timeout drops the timer; 0 sets a deadline that is already due, so onTimer() runs
    // on a later turn of the loop.
    static int timerCallback(CURLM*, long timeoutMs, void* userp) {
        auto* c = static_cast<Curl*>(userp);
        UrlConnection* o = c->owner;
        if (timeoutMs < 0) {
            o->mCurlTimerArmed = false;
        } else {
            o->mCurlTimerArmed = true;
            o->mCurlDeadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        }
        o->rearm();
        return 0;
    }

    static size_t headerCallback(char* buffer, size_t size, size_t nitems, void* userp) {
        auto* o = static_cast<UrlConnection*>(userp);
        const size_t n = size * nitems;
        // A return value that differs from n makes curl end the transfer, which is how a cancelled
        // request stops here.
        if (o->mCancelled || o->mFinished) return 0;
        o->noteProgress();
        std::string line(buffer, n);
        if (o->mResponseDelivered) return n;  // trailers
        if (line.rfind("HTTP/", 0) == 0) {
            // A new header block: an interim (1xx) or redirect response came before.
            o->mResponse = UrlResponse{};
            o->mResponsePending = false;
            o->mLastHeaderName.clear();
            const size_t sp = line.find(' ');
            // For "HTTP/1.1 200 OK" sp is 8, and atoi reads 200 and stops at the next blank.
            if (sp != std::string::npos) o->mResponse.statusCode = std::atoi(line.c_str() + sp + 1);
            return n;
        }
        if (line == "\r\n" || line == "\n") {
            const int status = o->mResponse.statusCode;
            if (status >= 100 && status < 200) return n;  // interim; the real one follows
            char* effective = nullptr;
            KV_CURL(curl_easy_getinfo)(o->mCurl->easy, CURLINFO_EFFECTIVE_URL, &effective);
            o->mResponse.url = effective ? effective : o->mRequest.url;
            // A redirect that curl is going to follow is not shown to the caller. It stays
            // pending, so if no new header block replaces it, writeCallback() or finish() still
            // delivers it.
            const bool willFollow = o->mRequest.allowRedirects && status >= 300 && status < 400 &&
                                    o->mResponse.headerFields.count("Location");
            o->mResponsePending = true;
            if (!willFollow) o->deliverResponse();
            return o->mCancelled ? 0 : n;
        }
        // A line that starts with a blank continues the field before it, so its text is added to
        // that value after a single space.
        if ((line[0] == ' ' || line[0] == '\t') && !o->mLastHeaderName.empty()) {
            auto& v = o->mResponse.headerFields[o->mLastHeaderName];
            v += " " + trim(line);
            return n;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return n;
        std::string name = trim(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        auto it = o->mResponse.headerFields.find(name);
        if (it == o->mResponse.headerFields.end()) {
            o->mResponse.headerFields.emplace(name, value);
        } else {
            // Repeated fields become one value in the order received: "Vary: A" and then "Vary: B"
            // give "A, B".
            it->second += ", " + value;
        }
        o->mLastHeaderName = name;
        return n;
    }

    static size_t writeCallback(char* data, size_t size, size_t nmemb, void* userp) {
        auto* o = static_cast<UrlConnection*>(userp);
        const size_t n = size * nmemb;
        if (o->mCancelled || o->mFinished) return 0;
        o->noteProgress();
        // Covers a response still held back as a redirect, so that onResponse comes before the
        // first data.
        if (!o->mResponseDelivered) o->deliverResponse();
        if (o->mCancelled) return 0;
        // This copy keeps the callbacks alive during the call: cancel() from inside onData
        // replaces mCallbacks, which would otherwise destroy the function while it runs.
        auto callbacks = o->mCallbacks;
        if (n > 0 && callbacks->onData) callbacks->onData(reinterpret_cast<const uint8_t*>(data), n);
        return o->mCancelled ? 0 : n;
    }

    // Feeds a file body to curl. With 100 bytes left and room for 16384 it reads 100; the next
    // call finds nothing left and returns 0, which tells curl that the body is complete.
    static size_t readCallback(char* buffer, size_t size, size_t nitems, void* userp) {
        auto* c = static_cast<Curl*>(userp);
        if (c->owner->mCancelled) return CURL_READFUNC_ABORT;
        size_t want = size * nitems;
        if (want > c->fileRemaining) want = static_cast<size_t>(c->fileRemaining);
        if (want == 0) return 0;
        const size_t got = fread(buffer, 1, want, c->file);
        if (got == 0) {
            // The file ended (or failed) before the declared length.
            c->owner->mStreamShort = true;
            return CURL_READFUNC_ABORT;
        }
        c->fileRemaining -= got;
        return got;
    }

    // Lets curl go back when it has to send the body again, for example after a redirect that
    // keeps POST. For a body of 1000 bytes, a seek to 0 sets fileRemaining to 1000 again.
    static int seekCallback(void* userp, curl_off_t offset, int origin) {
        auto* c = static_cast<Curl*>(userp);
        if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
        if (fseeko(c->file, static_cast<off_t>(offset), SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
        c->fileRemaining = c->owner->mRequest.bodyFileLength - static_cast<uint64_t>(offset);
        return CURL_SEEKFUNC_OK;
    }

    static int progressCallback(void* userp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* c = static_cast<Curl*>(userp);
        UrlConnection* o = c->owner;
        if (o->mCancelled || o->mFinished) return 1;
        if (dlnow != c->lastDl) {
            c->lastDl = dlnow;
            o->noteProgress();
        }
        if (ulnow != c->lastUl) {
            // After a redirect curl counts a new upload from 0; count only what goes further.
            c->lastUl = ulnow;
            o->noteProgress();
            // If 500 bytes were reported before a redirect, a new count of 300 reports nothing,
            // and 700 then reports a step of 200. The idle timeout is pushed back in both cases.
            if (ulnow > o->mTotalSent) {
                const int64_t step = ulnow - o->mTotalSent;
                o->mTotalSent = ulnow;
                auto callbacks = o->mCallbacks;
                if (callbacks->onSent) callbacks->onSent(step, o->mTotalSent, o->mTotalExpected);
            }
        }
        return o->mCancelled ? 1 : 0;
    }
};

namespace {
// The connections started and perhaps still running, for cancelAllForTesting().
std::mutex gStartedMutex;
// Weak pointers, so that the list does not keep connections alive. Guarded by gStartedMutex, as
// connections start on several threads.
std::vector<std::weak_ptr<UrlConnection>> gStarted;
size_t gStartedPruneAt = 64;

void noteStarted(const std::shared_ptr<UrlConnection>& c) {
    std::lock_guard<std::mutex> lock(gStartedMutex);
    if (gStarted.size() >= gStartedPruneAt) {
        std::erase_if(gStarted, [](const auto& w) {
            auto live = w.lock();
            return !live || live->isFinished() || live->isCancelled();
        });
        // Doubling the limit keeps the sweeps rare: if 40 of 64 entries are still running, the
        // next sweep comes at 80.
        gStartedPruneAt = std::max<size_t>(64, 2 * gStarted.size());
    }
    gStarted.push_back(c);
}
}  // namespace

// Takes only connections whose loop belongs to the calling thread, since for those cancel() acts
// at once instead of being posted.
void UrlConnection::cancelAllForTesting() {
    std::vector<std::shared_ptr<UrlConnection>> mine;
    {
        std::lock_guard<std::mutex> lock(gStartedMutex);
        for (auto it = gStarted.begin(); it != gStarted.end();) {
            auto c = it->lock();
            if (c && c->mLoop && c->mLoop->isCurrent()) {
                mine.push_back(std::move(c));
                it = gStarted.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Cancelled after the lock is released, because dropping the callbacks can run destructors of
    // whatever they captured, and one that starts a connection would need gStartedMutex again.
    for (auto& c : mine) c->cancel();
}

UrlConnection::UrlConnection(UrlRequest request, Callbacks callbacks)
    : mRequest(std::move(request)), mCallbacks(std::make_shared<Callbacks>(std::move(callbacks))) {}

UrlConnection::~UrlConnection() {
    if (mCurl) mCurl->release();
}

std::shared_ptr<UrlConnection> UrlConnection::create(UrlRequest request, Callbacks callbacks) {
    return std::make_shared<UrlConnection>(std::move(request), std::move(callbacks));
}

std::shared_ptr<UrlConnection> UrlConnection::start(UrlRequest request, Callbacks callbacks) {
    auto c = create(std::move(request), std::move(callbacks));
    c->start();
    return c;
}

// A cancel() that comes before the posted task wins: finish() then returns without calling
// onComplete.
void UrlConnection::fail(int code) {
    // Reported from the loop, never inside start().
    std::weak_ptr<UrlConnection> weak = weak_from_this();
    mLoop->post([weak, code] {
        if (auto self = weak.lock()) self->finish(code);
    });
}

// Must run on the thread whose loop is to carry the request. Later calls do nothing. Problems
// found here go through fail(), so the caller has its pointer before onComplete comes.
void UrlConnection::start() {
    if (mStarted) return;
    mStarted = true;
    globalInit();
    mLoop = RunLoop::currentShared();
    // From here the connection owns itself, so the caller may drop its pointer while the request
    // runs.
    mSelf = shared_from_this();
    noteStarted(mSelf);
    mLastProgress = SteadyClock::now();

    mCurl = std::make_unique<Curl>();
    Curl& c = *mCurl;
    c.owner = this;

    // Validate what curl would otherwise send as given.
    for (auto& [name, value] : mRequest.headerFields) {
        if (!validHeaderName(name) || !validHeaderValue(value)) {
            KV_LOG("refusing a request with a malformed header field");
            fail(UrlError::BadUrl);
            return;
        }
    }
    // The length 4 is needed because the set holds a null, where a plain C string would end. A
    // null inside the URL would also cut it short at c_str() below.
    if (mRequest.url.find_first_of(std::string("\r\n\0 ", 4)) != std::string::npos) {
        fail(UrlError::BadUrl);
        return;
    }

    c.easy = KV_CURL(curl_easy_init)();
    c.multi = KV_CURL(curl_multi_init)();
    c.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (!c.easy || !c.multi || c.timerFd < 0) {
        fail(UrlError::Unknown);
        return;
    }

    CURL* e = c.easy;
    if (KV_CURL(curl_easy_setopt)(e, CURLOPT_URL, mRequest.url.c_str()) != CURLE_OK) {
        fail(UrlError::BadUrl);
        return;
    }
    KV_CURL(curl_easy_setopt)(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Holds redirects to the same two protocols, so a server cannot send the request on to a file
    // URL, for instance.
    KV_CURL(curl_easy_setopt)(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which does not work well in a program with
    // many threads.
    KV_CURL(curl_easy_setopt)(e, CURLOPT_NOSIGNAL, 1L);
    KV_CURL(curl_easy_setopt)(e, CURLOPT_ERRORBUFFER, c.errorBuffer);
    KV_CURL(curl_easy_setopt)(e, CURLOPT_FOLLOWLOCATION, mRequest.allowRedirects ? 1L : 0L);
    KV_CURL(curl_easy_setopt)(e, CURLOPT_MAXREDIRS, 16L);
    // Loopback hosts are reached directly even when the environment names a proxy.
    KV_CURL(curl_easy_setopt)(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    KV_CURL(curl_easy_setopt)(e, CURLOPT_HEADERFUNCTION, &Curl::headerCallback);
    KV_CURL(curl_easy_setopt)(e, CURLOPT_HEADERDATA, this);
    KV_CURL(curl_easy_setopt)(e, CURLOPT_WRITEFUNCTION, &Curl::writeCallback);
    KV_CURL(curl_easy_setopt)(e, CURLOPT_WRITEDATA, this);
    // curl calls the progress function only when this is 0.
    KV_CURL(curl_easy_setopt)(e, CURLOPT_NOPROGRESS, 0L);
    KV_CURL(curl_easy_setopt)(e, CURLOPT_XFERINFOFUNCTION, &Curl::progressCallback);
    KV_CURL(curl_easy_setopt)(e, CURLOPT_XFERINFODATA, &c);

    const bool isPost = mRequest.method == "POST";
    if (isPost) {
        KV_CURL(curl_easy_setopt)(e, CURLOPT_POST, 1L);
        if (!mRequest.bodyFilePath.empty()) {
            c.file = fopen(mRequest.bodyFilePath.c_str(), "rbe");
            if (!c.file) {
                fail(UrlError::FileDoesNotExist);
                return;
            }
            c.fileRemaining = mRequest.bodyFileLength;
            mTotalExpected = static_cast<int64_t>(mRequest.bodyFileLength);
            KV_CURL(curl_easy_setopt)(e, CURLOPT_READFUNCTION, &Curl::readCallback);
            KV_CURL(curl_easy_setopt)(e, CURLOPT_READDATA, &c);
            KV_CURL(curl_easy_setopt)(e, CURLOPT_SEEKFUNCTION, &Curl::seekCallback);
            KV_CURL(curl_easy_setopt)(e, CURLOPT_SEEKDATA, &c);
            // curl needs the length up front to send Content-Length; readCallback() stops at this
            // same number.
            KV_CURL(curl_easy_setopt)(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(mRequest.bodyFileLength));
        } else {
            mTotalExpected = static_cast<int64_t>(mRequest.body.size());
            // The explicit size lets the body contain nulls, since curl would otherwise measure it
            // as a C string.
            KV_CURL(curl_easy_setopt)(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(mRequest.body.size()));
            // curl does not copy this data, so mRequest.body must stay unchanged until the
            // transfer ends. An empty body passes "" because a null pointer would make curl ask
            // the read callback for data.
            KV_CURL(curl_easy_setopt)(e, CURLOPT_POSTFIELDS,
                             mRequest.body.empty() ? "" : reinterpret_cast<const char*>(mRequest.body.data()));
        }
    } else if (mRequest.method == "HEAD") {
        // Tells curl not to wait for a body, which a HEAD response never has even if it states a
        // length.
        KV_CURL(curl_easy_setopt)(e, CURLOPT_NOBODY, 1L);
    } else if (mRequest.method != "GET") {
        KV_CURL(curl_easy_setopt)(e, CURLOPT_CUSTOMREQUEST, mRequest.method.c_str());
    }

    // Defaults first; a caller field of the same name takes their place.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"User-Agent", "Kalverno/" + DeviceFacts::buildVersion()},
        {"Accept", "*/*"},
    };
    for (auto& [name, value] : mRequest.headerFields) {
        // The body decides its length, and we never wait for a 100-continue.
        if (lowerEquals(name, "Content-Length") || lowerEquals(name, "Expect")) continue;
        bool replaced = false;
        // Compares with caller fields already added as well, so of two with the same name the last
        // one wins.
        for (auto& f : fields) {
            if (strcasecmp(f.first.c_str(), name.c_str()) == 0) {
                f = {name, value};
                replaced = true;
                break;
            }
        }
        if (!replaced) fields.emplace_back(name, value);
    }
    for (auto& [name, value] : fields) {
        // "Name;" is curl's way to send a field with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        c.headers = KV_CURL(curl_slist_append)(c.headers, line.c_str());
    }
    // A name with nothing after the colon makes curl leave out the field it would add by itself.
    // The list is not copied by curl and must live until the easy handle is freed.
    c.headers = KV_CURL(curl_slist_append)(c.headers, "Expect:");
    KV_CURL(curl_easy_setopt)(e, CURLOPT_HTTPHEADER, c.headers);

    KV_CURL(curl_multi_setopt)(c.multi, CURLMOPT_SOCKETFUNCTION, &Curl::socketCallback);
    KV_CURL(curl_multi_setopt)(c.multi, CURLMOPT_SOCKETDATA, &c);
    KV_CURL(curl_multi_setopt)(c.multi, CURLMOPT_TIMERFUNCTION, &Curl::timerCallback);
    KV_CURL(curl_multi_setopt)(c.multi, CURLMOPT_TIMERDATA, &c);

    std::weak_ptr<UrlConnection> weak = weak_from_this();
    // Watched before the handle is added, because adding it can already call timerCallback() and
    // set this timer.
    c.timerSource = mLoop->addFd(c.timerFd, POLLIN, [weak](short) {
        if (auto self = weak.lock()) self->onTimer();
    });
    mInCurl = true;
    // This only queues the transfer. curl asks for a timeout, and the work begins when onTimer()
    // answers it.
    CURLMcode added = KV_CURL(curl_multi_add_handle)(c.multi, e);
    mInCurl = false;
    if (added != CURLM_OK) {
        fail(UrlError::Unknown);
        return;
    }
    rearm();
}

// Only notes the time, without touching the timer. If it then goes off too early, onTimer() sees
// that the idle limit is not reached, and afterCurl() sets it anew.
void UrlConnection::noteProgress() { mLastProgress = SteadyClock::now(); }

// Delivers at most once, and only after a header block has ended. Both flags change before the
// call, so coming back here from onResponse does nothing.
void UrlConnection::deliverResponse() {
    if (mResponseDelivered || !mResponsePending) return;
    mResponseDelivered = true;
    mResponsePending = false;
    auto callbacks = mCallbacks;
    if (callbacks->onResponse) callbacks->onResponse(mResponse);
}

// One descriptor serves two deadlines, curl's own and the idle limit, and is set to the earlier.
// If curl wants 200 ms and the idle limit is 60 s away, it fires after 200 ms. A timeoutInterval
// of 0 means no idle limit; with no deadline at all, the zeroed timing switches the timer off.
void UrlConnection::rearm() {
    if (!mCurl || mCurl->timerFd < 0 || mFinished) return;
    SteadyClock::time_point due = SteadyClock::time_point::max();
    if (mCurlTimerArmed) due = mCurlDeadline;
    if (mRequest.timeoutInterval > 0) {
        auto idle = mLastProgress + std::chrono::duration_cast<SteadyClock::duration>(
                                        std::chrono::duration<double>(mRequest.timeoutInterval));
        if (idle < due) due = idle;
    }
    itimerspec timing{};
    if (due != SteadyClock::time_point::max()) {
        // timerfd on CLOCK_MONOTONIC shares steady_clock's epoch on Linux.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        // A time of zero would switch the timer off instead of firing it.
        if (ns <= 0) ns = 1;
        // Splits the count into whole seconds and the rest: 1500000000 ns become 1 s and 500000000
        // ns.
        timing.it_value.tv_sec = ns / 1000000000;
        timing.it_value.tv_nsec = ns % 1000000000;
        if (timing.it_value.tv_sec == 0 && timing.it_value.tv_nsec == 0) timing.it_value.tv_nsec = 1;
    }
    timerfd_settime(mCurl->timerFd, TFD_TIMER_ABSTIME, &timing, nullptr);
}

void UrlConnection::onSocket(int fd, short revents) {
    if (mFinished || !mCurl) return;
    // afterCurl() may drop mSelf, so this reference keeps the object alive until the method
    // returns.
    auto keep = shared_from_this();
    int flags = 0;
    // A hang-up counts as readable, so that curl reads what is left and finds the end of the
    // stream itself.
    if (revents & (POLLIN | POLLHUP)) flags |= CURL_CSELECT_IN;
    if (revents & POLLOUT) flags |= CURL_CSELECT_OUT;
    if (revents & (POLLERR | POLLNVAL)) flags |= CURL_CSELECT_ERR;
    int running = 0;
    mInCurl = true;
    KV_CURL(curl_multi_socket_action)(mCurl->multi, fd, flags, &running);
    mInCurl = false;
    afterCurl();
}

void UrlConnection::onTimer() {
    if (mFinished || !mCurl) return;
    auto keep = shared_from_this();
    uint64_t expirations;
    // Reading clears the expiry, without which the descriptor would stay ready and wake the loop
    // again and again. The count itself is not needed.
    ssize_t r = read(mCurl->timerFd, &expirations, sizeof expirations);
    (void)r;
    const auto now = SteadyClock::now();
    if (mRequest.timeoutInterval > 0 &&
        now - mLastProgress >= std::chrono::duration_cast<SteadyClock::duration>(
                                   std::chrono::duration<double>(mRequest.timeoutInterval))) {
        finish(UrlError::TimedOut);
        return;
    }
    if (mCurlTimerArmed && now >= mCurlDeadline) {
        // Cleared before the call, because curl may set a new deadline through timerCallback()
        // during it, and clearing afterwards would lose that one.
        mCurlTimerArmed = false;
        int running = 0;
        mInCurl = true;
        KV_CURL(curl_multi_socket_action)(mCurl->multi, CURL_SOCKET_TIMEOUT, 0, &running);
        mInCurl = false;
    }
    afterCurl();
}

// Runs after curl has returned, when the handles may be freed. That makes it the place to complete
// a cancel() that came from inside a callback.
void UrlConnection::afterCurl() {
    if (mCancelled) {
        cleanup();
        return;
    }
    if (mFinished || !mCurl) return;
    int pending = 0;
    while (CURLMsg* msg = KV_CURL(curl_multi_info_read)(mCurl->multi, &pending)) {
        if (msg->msg != CURLMSG_DONE) continue;
        const CURLcode result = msg->data.result;
        int code = 0;
        if (result != CURLE_OK) {
            long osErrno = 0;
            KV_CURL(curl_easy_getinfo)(mCurl->easy, CURLINFO_OS_ERRNO, &osErrno);
            code = mStreamShort ? UrlError::BodyStreamExhausted : mapCurlCode(result, osErrno);
            KV_LOG("request to %s failed: %s (%s)", redactUrl(mRequest.url).c_str(), UrlError::describe(code),
                   KV_CURL(curl_easy_strerror)(result));
        }
        finish(code);
        // finish() has freed the multi handle, so the loop must not ask it for further messages.
        return;
    }
    rearm();
}

// Reports the end once. A cancelled request returns early, so onComplete never follows a cancel(),
// and a failed one skips the block for late response and progress.
void UrlConnection::finish(int code) {
    if (mFinished || mCancelled) return;
    auto keep = shared_from_this();
    if (code == 0 && mCurl && mCurl->easy) {
        if (!mResponseDelivered) deliverResponse();
        // onResponse and onSent may call cancel(), which frees the handles at once here because
        // mInCurl is false. That is why the flag is checked again after each of them.
        if (mCancelled) return;
        // Progress the callback had not reported yet, so that the steps add up.
        curl_off_t uploaded = 0;
        KV_CURL(curl_easy_getinfo)(mCurl->easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        if (!mCancelled && uploaded > mTotalSent) {
            // With 900 of 1000 bytes reported so far, this last step is 100.
            const int64_t step = uploaded - mTotalSent;
            mTotalSent = uploaded;
            auto callbacks = mCallbacks;
            if (callbacks->onSent) callbacks->onSent(step, mTotalSent, mTotalExpected);
        }
    }
    if (mCancelled) return;
    mFinished = true;
    // The sockets, timer and file are gone before onComplete runs, and mFinished is already set,
    // so a cancel() from inside it does nothing.
    if (mCurl) mCurl->release();
    auto callbacks = std::move(mCallbacks);
    // An empty set instead of null, so that code reading mCallbacks can go on using the pointer
    // without a check.
    mCallbacks = std::make_shared<Callbacks>();
    if (callbacks->onComplete) callbacks->onComplete(code);
    mSelf.reset();
}

// Ends the request without telling the caller. Dropping the callbacks also frees what they
// captured.
void UrlConnection::cleanup() {
    if (mCurl) mCurl->release();
    mCallbacks = std::make_shared<Callbacks>();
    mSelf.reset();
}

// Works from any thread once started: a call from elsewhere is posted to the connection's loop, so
// callbacks may still arrive until that task runs.
void UrlConnection::cancel() {
    if (mLoop && !mLoop->isCurrent()) {
        std::weak_ptr<UrlConnection> weak = weak_from_this();
        mLoop->post([weak] {
            if (auto self = weak.lock()) self->cancel();
        });
        return;
    }
    if (mCancelled || mFinished) return;
    mCancelled = true;
    // Inside a curl callback the handles stay until curl returns (afterCurl cleans up).
    if (mInCurl) {
        // Silences the callbacks at once, though curl has yet to return; the one now running holds
        // its own copy.
        mCallbacks = std::make_shared<Callbacks>();
        return;
    }
    // cleanup() drops mSelf, which may be the last owner, so the object is held until this method
    // ends.
    auto keep = weak_from_this().lock();
    cleanup();
}

}  // namespace core
