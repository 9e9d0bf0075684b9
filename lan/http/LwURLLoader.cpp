#include "lan/http/LwURLLoader.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/foundation/CurlLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { KV_CURL(curl_global_init)(CURL_GLOBAL_DEFAULT); });
}

int errorCodeOf(CURLcode rc) {
    switch (rc) {
        case CURLE_OK: return 0;
        case CURLE_OPERATION_TIMEDOUT: return -1001;
        case CURLE_COULDNT_RESOLVE_HOST: return -1003;
        case CURLE_COULDNT_CONNECT: return -1004;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return -1005;
        case CURLE_ABORTED_BY_CALLBACK: return -999;
        default: return -1;
    }
}

bool isUrlChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '#': case '$': case '&': case '\'': case '(':
        case ')': case '*': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
        case '[': case ']':
            return true;
        default:
            return false;
    }
}

std::string percent(unsigned char c) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    return buf;
}

bool isLocalIPv4(uint32_t a) {
    return (a >> 24) == 127 || (a >> 24) == 0 || (a & 0xffff0000u) == 0xa9fe0000u || a == 0xffffffffu;
}

bool isLocalIPv6(const in6_addr& a) {
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LINKLOCAL(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
        uint32_t v4;
        std::memcpy(&v4, a.s6_addr + 12, 4);
        return isLocalIPv4(ntohl(v4));
    }
    return false;
}

// Whether the address is one of this machine's, on any interface.
bool isOwnAddress(const sockaddr* address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;  // cannot tell: refuse
    bool own = false;
    for (ifaddrs* i = list; i && !own; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != address->sa_family) continue;
        if (address->sa_family == AF_INET) {
            own = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr ==
                  reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
        } else if (address->sa_family == AF_INET6) {
            own = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr,
                              &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, sizeof(in6_addr)) == 0;
        }
    }
    freeifaddrs(list);
    return own;
}

curl_socket_t openCheckedSocket(void*, curlsocktype purpose, curl_sockaddr* address) {
    if (purpose != CURLSOCKTYPE_IPCXN || LwURLLoader::isLocalAddress(&address->addr)) {
        KV_LOG("refused a connection to a local address");
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Requests run on kept worker threads, each with one curl handle that it reuses (and with it
// the handle's connection cache, so a peer that keeps connections open is not dialled again):
// a thread and a handle per request cost more than a small file's whole body. An idle worker
// takes the next request; another starts only while every idle one is spoken for, so requests
// that wait long (an offer waiting for its answer) never hold up the rest. A worker idle for
// kIdleSeconds ends. The pool also tracks every request in flight, so that the engine can end
// them all and wait for its threads.
constexpr int kIdleSeconds = 10;

// A file body sent by the loader itself is read and sent in pieces of this size.
constexpr int64_t kDirectPiece = 256 * 1024;

struct Pool {
    std::mutex mutex;
    std::condition_variable work;   // a request was queued, or the pool stops
    std::condition_variable ended;  // a request or a worker ended
    std::deque<std::shared_ptr<LwURLLoader>> queue;
    std::map<std::thread::id, std::thread> workers;
    std::set<std::shared_ptr<std::atomic<bool>>> cancelled;
    size_t idle = 0;
    int running = 0;  // requests started and not yet ended
    bool stopping = false;
};

Pool& pool() {
    static Pool* p = new Pool();  // outlives every worker thread
    return *p;
}

}  // namespace

void LwURLLoader::cancelAllAndWait(double limitSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limitSeconds));
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    for (const auto& flag : p.cancelled) flag->store(true);
    lock.unlock();
    endLoopExchanges(deadline);
    lock.lock();
    const bool allEnded = p.ended.wait_until(lock, deadline, [&] { return p.running == 0; });
    // Idle workers end now; one still stuck in a request is let go rather than waited for.
    p.stopping = true;
    p.work.notify_all();
    std::map<std::thread::id, std::thread> workers;
    workers.swap(p.workers);
    lock.unlock();
    for (auto& [id, thread] : workers) {
        if (allEnded) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    lock.lock();
    p.stopping = false;
}

void LwURLLoader::workerLoop() {
    Pool& p = pool();
    CURL* handle = nullptr;
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.idle++;
        p.work.wait_for(lock, std::chrono::seconds(kIdleSeconds), [&] { return !p.queue.empty() || p.stopping; });
        p.idle--;
        if (p.queue.empty()) break;  // idle too long, or the pool stops
        std::shared_ptr<LwURLLoader> job = std::move(p.queue.front());
        p.queue.pop_front();
        lock.unlock();
        auto flag = job->mCancelled;
        // A request cancelled before it started delivers nothing, so it need not run.
        if (!flag->load()) {
            // One handle for the worker's life: its connection cache outlives each request.
            if (handle == nullptr) handle = KV_CURL(curl_easy_init)();
            job->perform(handle);
        }
        job.reset();
        lock.lock();
        p.cancelled.erase(flag);
        p.running--;
        p.ended.notify_all();
    }
    lock.unlock();
    if (handle) KV_CURL(curl_easy_cleanup)(handle);
    lock.lock();
    // A worker that ends on its own lets go of its thread; at a stop the stopper joins it.
    auto self = p.workers.find(std::this_thread::get_id());
    if (self != p.workers.end()) {
        self->second.detach();
        p.workers.erase(self);
    }
}

// Whether curl would send a plain HTTP request through a proxy (it reads these for http URLs).
static bool proxyConfigured() {
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

bool LwURLLoader::isLocalAddress(const sockaddr* address) {
    if (address == nullptr) return true;
    if (address->sa_family == AF_INET) {
        if (isLocalIPv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr))) return true;
    } else if (address->sa_family == AF_INET6) {
        if (isLocalIPv6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)) return true;
    } else {
        return true;
    }
    return isOwnAddress(address);
}

struct LwURLLoader::Transfer {
    std::shared_ptr<LwURLLoader> self;
    std::shared_ptr<std::atomic<bool>> cancelled;
    LwHeaderDictionary headers;
    bool responseDelivered = false;
    // The answer's head ended with its empty line (curl takes a connection closed within the
    // head for a whole answer).
    bool headComplete = false;
    curl_off_t lastUploaded = 0;
    // When the last upload progress went to the caller's loop.
    std::chrono::steady_clock::time_point lastSentReport{};
    int64_t uploadTotal = 0;
    FILE* body = nullptr;
    CURL* handle = nullptr;

    // A file body sent by the loader on curl's connection, after curl's own head: curl sends the
    // head (its Content-Length given as a header of ours, in the place curl puts its own) with no
    // body of its own, and then waits for the answer. The body then costs one copy into the
    // socket per piece, instead of a pass through curl's buffer and its poll for every 64 KiB.
    int directBody = -1;          // the body's file
    int directSocket = -1;        // the request's own connection
    int64_t directSize = 0;
    bool headOut = false;         // curl has put the whole head on the socket
    char headEnd[4] = {};         // the last bytes of the head so far
    bool directDone = false;      // the body is out, or sending it ended early
    int ownCode = 0;              // an end of ours (timed out), in place of curl's abort
    int timeoutSeconds = 24;
    std::chrono::steady_clock::time_point lastActivity{};
    curl_off_t lastDownloaded = 0;

    // The report of the whole body waits for the answer and goes with it (one hand-off to the
    // caller's loop for a small file instead of two).
    int64_t heldStep = 0, heldAll = 0;

    void reportSent(int64_t all, bool whole) {
        const auto now = std::chrono::steady_clock::now();
        if (all <= lastUploaded || (!whole && now - lastSentReport < std::chrono::milliseconds(125))) return;
        lastSentReport = now;
        const int64_t step = all - static_cast<int64_t>(lastUploaded);
        lastUploaded = all;
        if (whole) {
            heldStep = step;
            heldAll = all;
            return;
        }
        auto s = self;
        const int64_t total = uploadTotal;
        self->deliver([s, step, all, total] { s->handleSent(step, all, total); });
    }

    // Sends the body on curl's socket. Returns false to end the request (cancelled, or no
    // progress for the timeout: ownCode says which). A peer that answers or closes before the
    // whole body is out ends the sending, and curl reads what it said.
    bool sendDirectBody() {
        directDone = true;
        const int fd = directSocket;
        if (fd < 0) return true;
        // Read in large pieces and sent from a buffer that is still in the core's cache. (From
        // the file by sendfile the sender spends a third of the time, but over a link inside
        // this machine the receiver then copies from pages no cache holds, and is slower by more.)
        std::vector<char> piece(static_cast<size_t>(std::min<int64_t>(kDirectPiece, directSize)));
        off_t offset = 0;
        size_t taken = 0, filled = 0;
        lastActivity = std::chrono::steady_clock::now();
        while (offset < directSize) {
            if (cancelled->load()) return false;
            if (taken == filled) {
                ssize_t r;
                do {
                    r = ::pread(directBody, piece.data(), static_cast<size_t>(std::min<int64_t>(piece.size(), directSize - offset)),
                                offset);
                } while (r < 0 && errno == EINTR);
                if (r <= 0) return true;  // the file shrank: curl finds the answer or the loss
                taken = 0;
                filled = static_cast<size_t>(r);
            }
            const ssize_t n = ::send(fd, piece.data() + taken, filled - taken, MSG_NOSIGNAL);
            if (n > 0) {
                taken += static_cast<size_t>(n);
                offset += n;
                lastActivity = std::chrono::steady_clock::now();
                reportSent(static_cast<int64_t>(offset), offset == directSize);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return true;  // the peer went: curl reports it
            pollfd p{fd, POLLOUT | POLLIN, 0};
            if (::poll(&p, 1, 200) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) return true;
            if (std::chrono::steady_clock::now() - lastActivity >= std::chrono::seconds(timeoutSeconds)) {
                ownCode = -1001;
                return false;
            }
        }
        return true;
    }

    void deliverResponse() {
        if (responseDelivered) return;
        responseDelivered = true;
        long status = 0;
        KV_CURL(curl_easy_getinfo)(handle, CURLINFO_RESPONSE_CODE, &status);
        auto s = self;
        auto h = headers;
        const int64_t step = heldStep, all = heldAll, total = uploadTotal;
        heldStep = 0;
        self->deliver([s, status, h, step, all, total] {
            if (step > 0) s->handleSent(step, all, total);
            s->handleResponse(static_cast<int>(status), h);
        });
    }
};

LwURLLoader::LwURLLoader() : mCancelled(std::make_shared<std::atomic<bool>>(false)) {}

LwURLLoader::~LwURLLoader() = default;

std::string LwURLLoader::getValueFromArg(const std::string& key) const {
    auto it = mArgus.find(key);
    return it == mArgus.end() ? std::string() : it->second;
}

void LwURLLoader::setHttpMethodGet() { mIsGet = true; }

void LwURLLoader::setHttpMethodPostWithData(const core::Bytes& data) {
    mIsGet = false;
    mPostData = data;
    mHasPostData = true;
    mInputStream.clear();
    mFileSize = 0;
}

void LwURLLoader::setHttpMethodPostWithInputStream(const std::string& path, int64_t size) {
    mIsGet = false;
    mInputStream = path;
    mFileSize = size;
    mPostData.clear();
    mHasPostData = false;
}

std::string LwURLLoader::stringByURLEncoding(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                    c == '_' || c == '~';
        out += keep ? std::string(1, static_cast<char>(c)) : percent(c);
    }
    return out;
}

std::string LwURLLoader::escapeUrlText(const std::string& url) {
    std::string out;
    for (unsigned char c : url) out += isUrlChar(c) ? std::string(1, static_cast<char>(c)) : percent(c);
    return out;
}

std::string LwURLLoader::addArgsToURL(const std::string& url, const LwDictionary& args) {
    std::string out = url;
    bool hasQuery = url.find('?') != std::string::npos;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        out += hasQuery ? "&" : "?";
        hasQuery = true;
        out += stringByURLEncoding(it->first) + "=" + stringByURLEncoding(it->second);
    }
    return out;
}

std::string LwURLLoader::cookieHeaderValue() const {
    std::string out;
    for (const auto& [k, v] : mCookies) {
        if (!out.empty()) out += "; ";
        out += k + "=" + v;
    }
    if (!out.empty()) out += ";";
    return out;
}

void LwURLLoader::addHeaderField(LwHeaderDictionary& headers, const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    const size_t b = line.find_first_not_of(" \t", colon + 1);
    headers[line.substr(0, colon)] = b == std::string::npos ? std::string() : line.substr(b);
}

void LwURLLoader::deliver(std::function<void()> fn) {
    auto cancelled = mCancelled;
    mLoop->post([cancelled, fn = std::move(fn)] {
        if (!cancelled->load()) fn();
    });
}

void LwURLLoader::run() {
    if (mStarted) return;
    mStarted = true;
    mLoop = core::RunLoop::currentShared();
    std::string names;
    for (const auto& [k, v] : mCookies) names += k + " ";
    // Cookie values may hold a transaction id: only their names reach the log.
    KV_LOG("cookies: %s", names.c_str());
    if (!mIsGet && !mHasPostData && !mInputStream.empty() && mFileSize > 0 && mFileSize <= kLoopBodyLimit &&
        !mBodyThroughCurl && !proxyConfigured() && startOnLoop(mUrlEscaped ? mUrl : escapeUrlText(mUrl))) {
        return;
    }
    globalInit();
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.cancelled.insert(mCancelled);
    p.running++;
    p.queue.push_back(shared_from_this());
    if (p.idle < p.queue.size()) {
        try {
            std::thread worker([] { workerLoop(); });
            const auto id = worker.get_id();
            p.workers.emplace(id, std::move(worker));
        } catch (const std::system_error&) {
            // No thread to be had: the request waits for a worker that is busy now.
            if (p.workers.empty()) {
                p.queue.pop_back();
                p.cancelled.erase(mCancelled);
                p.running--;
                deliver([self = shared_from_this()] { self->handleComplete(-1); });
                return;
            }
        }
    }
    p.work.notify_one();
}

void LwURLLoader::cancel() {
    mCancelled->store(true);
    mDelegate.reset();
    endExchange();
}

void LwURLLoader::perform(void* handle) {
    Transfer t;
    t.self = shared_from_this();
    t.cancelled = mCancelled;
    t.handle = handle;
    if (t.handle == nullptr) {
        deliver([s = t.self] { s->handleComplete(-1); });
        return;
    }
    CURL* h = t.handle;
    int timeout = core::Settings::instance().getInt("lan.http.timeout", 24);
    std::string url = mUrlEscaped ? mUrl : escapeUrlText(mUrl);
    KV_CURL(curl_easy_setopt)(h, CURLOPT_URL, url.c_str());
    KV_CURL(curl_easy_setopt)(h, CURLOPT_NOSIGNAL, 1L);
    KV_CURL(curl_easy_setopt)(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout));
    t.timeoutSeconds = timeout;
#if CURL_AT_LEAST_VERSION(7, 85, 0)
    KV_CURL(curl_easy_setopt)(h, CURLOPT_PROTOCOLS_STR, "http,https");
    KV_CURL(curl_easy_setopt)(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    KV_CURL(curl_easy_setopt)(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    KV_CURL(curl_easy_setopt)(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    // A file body's answer is not followed: the body went to the first address only, and a
    // redirected request would carry its length without it.
    KV_CURL(curl_easy_setopt)(h, CURLOPT_FOLLOWLOCATION, mInputStream.empty() || mIsGet ? 1L : 0L);
    KV_CURL(curl_easy_setopt)(h, CURLOPT_MAXREDIRS, 10L);
    if (mRefusesLocalAddresses) {
        // The check is made on the address each connection really goes to, so no spelling of a
        // host name and no redirect can reach this machine.
        KV_CURL(curl_easy_setopt)(h, CURLOPT_OPENSOCKETFUNCTION, openCheckedSocket);
        KV_CURL(curl_easy_setopt)(h, CURLOPT_PROXY, "");
        // Its connections are its own: never one another request opened unchecked, nor kept.
        KV_CURL(curl_easy_setopt)(h, CURLOPT_FRESH_CONNECT, 1L);
        KV_CURL(curl_easy_setopt)(h, CURLOPT_FORBID_REUSE, 1L);
    }

    curl_slist* headers = nullptr;
    for (const auto& [k, v] : mArgus) headers = KV_CURL(curl_slist_append)(headers, (k + ": " + v).c_str());
    std::string cookie = cookieHeaderValue();
    headers = KV_CURL(curl_slist_append)(headers, cookie.empty() ? "Cookie;" : ("Cookie: " + cookie).c_str());
    headers = KV_CURL(curl_slist_append)(headers, "Expect:");

    // A file body over plain HTTP, straight to the peer (no proxy that could speak TLS or
    // alter the head), is sent by the loader itself after curl's head.
    const bool direct = !mIsGet && !mHasPostData && !mInputStream.empty() && mFileSize > 0 && !mBodyThroughCurl &&
                        url.compare(0, 7, "http://") == 0 && !proxyConfigured();
    if (direct) t.directBody = ::open(mInputStream.c_str(), O_RDONLY | O_CLOEXEC);
    if (t.directBody >= 0) {
        // Where curl puts its own length: after every header of ours, before its Content-Type.
        headers = KV_CURL(curl_slist_append)(headers, ("Content-Length: " + std::to_string(mFileSize)).c_str());
        t.directSize = mFileSize;
        t.uploadTotal = mFileSize;
        // The body goes on a connection of its own, made for it (one a file, as peers have it):
        // a body cut short (the peer answered first) must not leave its connection to the next
        // request, which the peer would take for the rest of the body.
        KV_CURL(curl_easy_setopt)(h, CURLOPT_FRESH_CONNECT, 1L);
        KV_CURL(curl_easy_setopt)(h, CURLOPT_FORBID_REUSE, 1L);
        KV_CURL(curl_easy_setopt)(h, CURLOPT_SOCKOPTDATA, &t);
        KV_CURL(curl_easy_setopt)(h, CURLOPT_SOCKOPTFUNCTION, +[](void* ud, curl_socket_t fd, curlsocktype purpose) -> int {
            if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Transfer*>(ud)->directSocket = fd;
            return CURL_SOCKOPT_OK;
        });
        // The head is known to be out when curl has shown all of it.
        KV_CURL(curl_easy_setopt)(h, CURLOPT_VERBOSE, 1L);
        KV_CURL(curl_easy_setopt)(h, CURLOPT_DEBUGDATA, &t);
        KV_CURL(curl_easy_setopt)(h, CURLOPT_DEBUGFUNCTION, +[](CURL*, curl_infotype type, char* data, size_t size, void* ud) -> int {
            auto* tr = static_cast<Transfer*>(ud);
            if (type != CURLINFO_HEADER_OUT || size == 0) return 0;
            for (size_t i = size > 4 ? size - 4 : 0; i < size; ++i) {
                std::memmove(tr->headEnd, tr->headEnd + 1, 3);
                tr->headEnd[3] = data[i];
            }
            tr->headOut = std::memcmp(tr->headEnd, "\r\n\r\n", 4) == 0;
            return 0;
        });
    } else {
        // curl's own stall check; the direct body has its own, as curl sees none of its bytes.
        KV_CURL(curl_easy_setopt)(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        KV_CURL(curl_easy_setopt)(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout));
    }
    KV_CURL(curl_easy_setopt)(h, CURLOPT_HTTPHEADER, headers);

    if (!mIsGet) {
        KV_CURL(curl_easy_setopt)(h, CURLOPT_POST, 1L);
        if (t.directBody >= 0) {
            KV_CURL(curl_easy_setopt)(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            KV_CURL(curl_easy_setopt)(h, CURLOPT_POSTFIELDS, "");
        } else if (mHasPostData || mInputStream.empty()) {
            KV_CURL(curl_easy_setopt)(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(mPostData.size()));
            KV_CURL(curl_easy_setopt)(h, CURLOPT_POSTFIELDS, mPostData.empty() ? "" : reinterpret_cast<const char*>(mPostData.data()));
            t.uploadTotal = static_cast<int64_t>(mPostData.size());
        } else {
            t.body = std::fopen(mInputStream.c_str(), "rb");
            // 64 KiB pieces: each is copied from the file and into the socket through this
            // buffer, and larger ones fall out of the core's cache between the two copies (a
            // 512 KiB buffer cost the sender half again as much CPU for a large body).
            KV_CURL(curl_easy_setopt)(h, CURLOPT_UPLOAD_BUFFERSIZE, 64L * 1024);
            if (t.body) std::setvbuf(t.body, nullptr, _IONBF, 0);
            KV_CURL(curl_easy_setopt)(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(mFileSize));
            KV_CURL(curl_easy_setopt)(h, CURLOPT_READDATA, &t);
            KV_CURL(curl_easy_setopt)(h, CURLOPT_READFUNCTION, +[](char* buf, size_t size, size_t n, void* ud) -> size_t {
                auto* tr = static_cast<Transfer*>(ud);
                if (tr->cancelled->load()) return CURL_READFUNC_ABORT;
                if (tr->body == nullptr) return CURL_READFUNC_ABORT;
                return std::fread(buf, 1, size * n, tr->body);
            });
            t.uploadTotal = mFileSize;
        }
    } else {
        KV_CURL(curl_easy_setopt)(h, CURLOPT_HTTPGET, 1L);
    }

    KV_CURL(curl_easy_setopt)(h, CURLOPT_HEADERDATA, &t);
    KV_CURL(curl_easy_setopt)(h, CURLOPT_HEADERFUNCTION, +[](char* buf, size_t size, size_t n, void* ud) -> size_t {
        auto* tr = static_cast<Transfer*>(ud);
        std::string line(buf, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            tr->headers.clear();
            tr->headComplete = false;
        } else if (line.empty()) {
            tr->headComplete = true;
        } else {
            addHeaderField(tr->headers, line);
        }
        return size * n;
    });
    KV_CURL(curl_easy_setopt)(h, CURLOPT_WRITEDATA, &t);
    KV_CURL(curl_easy_setopt)(h, CURLOPT_WRITEFUNCTION, +[](char* buf, size_t size, size_t n, void* ud) -> size_t {
        auto* tr = static_cast<Transfer*>(ud);
        if (tr->cancelled->load()) return 0;
        tr->deliverResponse();
        core::Bytes data(reinterpret_cast<uint8_t*>(buf), reinterpret_cast<uint8_t*>(buf) + size * n);
        auto s = tr->self;
        tr->self->deliver([s, data = std::move(data)] { s->handleReceive(data); });
        return size * n;
    });
    KV_CURL(curl_easy_setopt)(h, CURLOPT_NOPROGRESS, 0L);
    KV_CURL(curl_easy_setopt)(h, CURLOPT_XFERINFODATA, &t);
    KV_CURL(curl_easy_setopt)(h, CURLOPT_XFERINFOFUNCTION,
                     +[](void* ud, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) -> int {
                         auto* tr = static_cast<Transfer*>(ud);
                         if (tr->cancelled->load()) return 1;
                         if (tr->directBody >= 0) {
                             const auto now = std::chrono::steady_clock::now();
                             if (!tr->directDone && tr->headOut) return tr->sendDirectBody() ? 0 : 1;
                             if (tr->lastActivity == std::chrono::steady_clock::time_point{} || dlnow != tr->lastDownloaded) {
                                 tr->lastActivity = now;
                                 tr->lastDownloaded = dlnow;
                             } else if (now - tr->lastActivity >= std::chrono::seconds(tr->timeoutSeconds)) {
                                 tr->ownCode = -1001;
                                 return 1;
                             }
                             return 0;
                         }
                         // Progress reaches the caller's loop at most eight times a second (and
                         // once the whole body is out), not once per piece written to the socket.
                         const auto now = std::chrono::steady_clock::now();
                         const bool whole = tr->uploadTotal > 0 && ulnow >= tr->uploadTotal;
                         if (ulnow > tr->lastUploaded && (whole || now - tr->lastSentReport >= std::chrono::milliseconds(125))) {
                             tr->lastSentReport = now;
                             int64_t step = static_cast<int64_t>(ulnow - tr->lastUploaded);
                             tr->lastUploaded = ulnow;
                             auto s = tr->self;
                             int64_t all = static_cast<int64_t>(ulnow);
                             int64_t total = tr->uploadTotal;
                             tr->self->deliver([s, step, all, total] { s->handleSent(step, all, total); });
                         }
                         return 0;
                     });

    CURLcode rc = KV_CURL(curl_easy_perform)(h);
    if (rc == CURLE_OK && !t.headComplete) rc = CURLE_RECV_ERROR;
    int code = t.ownCode != 0 ? t.ownCode : errorCodeOf(rc);
    // An answer without a body (every file body's answer) goes to the caller's loop together
    // with the end, in one hand-off instead of two; the end still never follows a cancel.
    const bool answerWithEnd = rc == CURLE_OK && !t.responseDelivered;
    long status = 0;
    if (answerWithEnd) {
        t.responseDelivered = true;
        KV_CURL(curl_easy_getinfo)(h, CURLINFO_RESPONSE_CODE, &status);
    }
    // The handle forgets this request's options (they point at it) before the next one.
    KV_CURL(curl_easy_reset)(h);
    KV_CURL(curl_slist_free_all)(headers);
    if (t.body) std::fclose(t.body);
    if (t.directBody >= 0) ::close(t.directBody);
    auto s = t.self;
    const int64_t heldStep = t.heldStep, heldAll = t.heldAll, total = t.uploadTotal;
    if (answerWithEnd) {
        deliver([s, code, status, h = std::move(t.headers), cancelled = mCancelled, heldStep, heldAll, total] {
            if (heldStep > 0) s->handleSent(heldStep, heldAll, total);
            if (cancelled->load()) return;
            s->handleResponse(static_cast<int>(status), h);
            if (!cancelled->load()) s->handleComplete(code);
        });
    } else {
        deliver([s, code, heldStep, heldAll, total, cancelled = mCancelled] {
            if (heldStep > 0) s->handleSent(heldStep, heldAll, total);
            if (!cancelled->load()) s->handleComplete(code);
        });
    }
}

void LwURLLoader::handleResponse(int status, const LwHeaderDictionary& headers) {
    if (auto d = mDelegate.lock()) d->onResponse(status, headers, this);
}

void LwURLLoader::handleReceive(const core::Bytes& data) {
    if (auto d = mDelegate.lock()) d->onReceive(data, this);
}

void LwURLLoader::handleSent(int64_t step, int64_t allSent, int64_t total) {
    if (auto d = mDelegate.lock()) d->onSent(step, allSent, total, this);
}

void LwURLLoader::handleComplete(int code) {
    KV_LOG("%s", code == 0 ? "Connection finished" : "Connection failed");
    auto d = mDelegate.lock();
    mDelegate.reset();
    if (d) d->onComplete(code, this);
}
