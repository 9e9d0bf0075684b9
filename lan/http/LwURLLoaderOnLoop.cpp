// A file body to a peer named by its address, sent from the caller's run loop.
//
// A push of many small files is one request per file, one at a time; on a worker each costs a
// hand-off to the worker and back, and curl's own work around the connection (its connection
// checks, address queries and polls) comes to several times the system calls the body needs.
// Here the loader writes the same head curl writes for such a request, sends head and body on a
// non-blocking socket watched by the run loop, and reads the answer itself. Only requests whose
// head is known to come out the same go this way (a numeric host with its port, a plain path,
// argument fields curl passes through untouched); anything else stays with curl.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "lan/http/LwURLLoader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"

namespace {

// Body bytes read from the file and sent in one go; a small file goes out with its head in one write.
constexpr size_t kPiece = 256 * 1024;
// An answer's head (with the 1xx answers before it) larger than this is refused.
constexpr size_t kHeadLimit = 256 * 1024;

bool plainUrlChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("-._~!$&'()*+,/:;=?@[]%", c) != nullptr && c != '\0';
}

bool tokenChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool sameName(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool fieldText(const std::string& value) {
    for (unsigned char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

struct Target {
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string host;    // the Host field's value
    std::string target;  // the request line's target: path and query
};

// The address and the head's parts of an escaped URL whose head curl writes as this builds it:
// http, a host in an address's canonical spelling, a port of its own (curl leaves the port out of
// Host for 80), a path without dot segments and no fragment. Anything else is curl's to send.
std::optional<Target> numericTarget(const std::string& url) {
    if (url.compare(0, 7, "http://") != 0) return std::nullopt;
    for (unsigned char c : url) {
        if (!plainUrlChar(c)) return std::nullopt;
    }
    const std::string rest = url.substr(7);
    const size_t authorityEnd = rest.find_first_of("/?");
    if (authorityEnd == std::string::npos || rest[authorityEnd] != '/') return std::nullopt;
    const std::string authority = rest.substr(0, authorityEnd);
    if (authority.find('@') != std::string::npos) return std::nullopt;
    Target t;
    std::string host, port;
    bool v6 = false;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos || authority.compare(close + 1, 1, ":") != 0) return std::nullopt;
        host = authority.substr(1, close - 1);
        port = authority.substr(close + 2);
        v6 = true;
    } else {
        const size_t colon = authority.find(':');
        if (colon == std::string::npos) return std::nullopt;
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5 || port[0] == '0' ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int portNumber = std::stoi(port);
    if (portNumber > 65535 || portNumber == 80) return std::nullopt;
    char spelled[INET6_ADDRSTRLEN] = {};
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&t.address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(portNumber));
        if (inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) return std::nullopt;
        if (inet_ntop(AF_INET6, &a->sin6_addr, spelled, sizeof spelled) == nullptr || host != spelled) return std::nullopt;
        t.length = sizeof(sockaddr_in6);
        t.host = "[" + host + "]:" + port;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&t.address);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(portNumber));
        if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) return std::nullopt;
        if (inet_ntop(AF_INET, &a->sin_addr, spelled, sizeof spelled) == nullptr || host != spelled) return std::nullopt;
        t.length = sizeof(sockaddr_in);
        t.host = host + ":" + port;
    }
    t.target = rest.substr(authorityEnd);
    const size_t query = t.target.find('?');
    if (query + 1 == t.target.size()) return std::nullopt;  // an empty query curl may drop
    // Dot segments curl would take out, spelled plainly or escaped.
    const std::string path = t.target.substr(0, query);
    size_t start = 1;
    for (;;) {
        const size_t end = std::min(path.find('/', start), path.size());
        std::string segment = path.substr(start, end - start);
        for (char& c : segment) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (segment == "." || segment == ".." || segment.find("%2e") != std::string::npos) return std::nullopt;
        if (end >= path.size()) break;
        start = end + 1;
    }
    return t;
}

// Fields curl writes itself, or handles when a request names them: an argument of that name
// leaves the request to curl.
bool curlsOwnField(const std::string& name) {
    for (const char* own : {"Host", "Accept", "Cookie", "Content-Length", "Content-Type", "Expect", "Transfer-Encoding",
                            "User-Agent", "Referer", "Authorization", "Connection", "Accept-Encoding", "TE", "Range"}) {
        if (sameName(name, own)) return true;
    }
    return false;
}

}  // namespace

struct LwURLLoader::LoopExchange : std::enable_shared_from_this<LoopExchange> {
    enum class Part { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers };
    enum class BodyKind { Length, Chunked, UntilClose };

    std::shared_ptr<LwURLLoader> loader;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<core::RunLoop> loop;
    int socket = -1;
    int body = -1;
    core::RunLoop::SourceId source = 0;
    core::RunLoop::TimerId timer = 0;
    bool ended = false;
    bool connected = false;

    core::Duration timeout{};
    core::TimePoint lastActivity{};

    // Sending: the head, then the body in pieces read from the file.
    std::string out;
    size_t outTaken = 0;
    size_t headLeft = 0;  // head bytes not yet on the socket
    int64_t bodySize = 0;
    int64_t readLimit = 0;  // the body's size, or less where the file shrank
    int64_t bodyRead = 0;
    int64_t bodySent = 0;
    bool sending = true;

    // Sent reports, paced as the worker's are: at most eight a second, and the one for the whole
    // body held until the answer or the end comes.
    int64_t lastReported = 0;
    std::chrono::steady_clock::time_point lastReport{};
    int64_t heldStep = 0;
    int64_t heldAll = 0;

    // The answer.
    Part part = Part::Head;
    BodyKind kind = BodyKind::UntilClose;
    bool statusSeen = false;
    bool anyReceived = false;
    int status = 0;
    LwHeaderDictionary headers;
    bool responseDelivered = false;
    std::string line;  // a line not yet whole
    size_t headBytes = 0;
    int64_t remaining = 0;

    static std::mutex& registryMutex() {
        static auto* m = new std::mutex();
        return *m;
    }
    static std::condition_variable& registryChanged() {
        static auto* c = new std::condition_variable();
        return *c;
    }
    // Every exchange on a loop, so that an engine shutdown can end them.
    static std::set<std::shared_ptr<LoopExchange>>& registry() {
        static auto* r = new std::set<std::shared_ptr<LoopExchange>>();
        return *r;
    }

    void touch() { lastActivity = core::Clock::nowTime(); }

    void armTimer() {
        std::weak_ptr<LoopExchange> weak = weak_from_this();
        timer = loop->addTimer(lastActivity + timeout, [weak] {
            if (auto ex = weak.lock()) ex->onTimer();
        }, core::RunLoop::Mode::Common);
    }

    void onTimer() {
        timer = 0;
        if (ended) return;
        if (cancelled->load()) return close();
        if (core::Clock::nowTime() - lastActivity >= timeout) return fail(-1001);
        armTimer();
    }

    // Lets go of the socket, the file, the loop's watch and the registry's entry. No event.
    void close() {
        if (ended) return;
        ended = true;
        if (source != 0) loop->removeFd(source);
        if (timer != 0) loop->removeTimer(timer);
        source = timer = 0;
        if (socket >= 0) ::close(socket);
        if (body >= 0) ::close(body);
        socket = body = -1;
        auto keep = shared_from_this();
        {
            std::lock_guard<std::mutex> lock(registryMutex());
            registry().erase(keep);
        }
        registryChanged().notify_all();
    }

    // Closes from any thread: at once on its own loop (waiting for the loop would wait for the
    // caller itself), else on a later turn of that loop.
    void closeOnItsLoop() {
        if (loop->isCurrent()) return close();
        loop->post([keep = shared_from_this()] { keep->close(); });
    }

    // Listed for an engine shutdown to find; close() takes it off the list.
    void enlist() {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().insert(shared_from_this());
    }

    void deliverHeldSent() {
        if (heldStep <= 0) return;
        const int64_t step = heldStep;
        heldStep = 0;
        loader->handleSent(step, heldAll, bodySize);
    }

    void fail(int code) {
        auto keep = shared_from_this();
        auto l = loader;
        close();
        if (cancelled->load()) return;
        deliverHeldSent();
        if (!cancelled->load()) l->handleComplete(code);
    }

    // Fails from a later turn of the loop: run() itself never delivers an event.
    void failLater(int code) {
        auto keep = shared_from_this();
        loop->post([keep, code] {
            if (!keep->ended) keep->fail(code);
        });
    }

    void finish() {
        auto keep = shared_from_this();
        auto l = loader;
        close();
        if (cancelled->load()) return;
        if (!responseDelivered) {
            // An answer without a body goes with the end, as the worker delivers it.
            deliverHeldSent();
            if (cancelled->load()) return;
            responseDelivered = true;
            l->handleResponse(status, headers);
            if (cancelled->load()) return;
        }
        l->handleComplete(0);
    }

    void reportSent(bool whole) {
        const auto now = std::chrono::steady_clock::now();
        if (bodySent <= lastReported || (!whole && now - lastReport < std::chrono::milliseconds(125))) return;
        lastReport = now;
        const int64_t step = bodySent - lastReported;
        lastReported = bodySent;
        if (whole) {
            heldStep = step;
            heldAll = bodySent;
            return;
        }
        loader->handleSent(step, bodySent, bodySize);
    }

    bool start(const Target& target) {
        socket = ::socket(target.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        touch();
        armTimer();
        if (socket < 0) {
            failLater(-1);
            return true;
        }
        // As curl has it: a small last piece of the body is not held back for an acknowledgement.
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0 &&
            errno != EINPROGRESS) {
            failLater(-1004);
            return true;
        }
        std::weak_ptr<LoopExchange> weak = weak_from_this();
        // Watched for an answer too while the body goes: a peer may answer before it took all.
        source = loop->addFd(socket, POLLOUT | POLLIN, [weak](short revents) {
            if (auto ex = weak.lock()) ex->onReady(revents);
        });
        return true;
    }

    void onReady(short revents) {
        auto keep = shared_from_this();
        if (ended) return;
        if (cancelled->load()) return close();
        if (!connected) {
            if (revents & (POLLERR | POLLHUP)) return fail(-1004);
            connected = true;
            touch();
        }
        if (sending) {
            // The peer answered or went before the whole body was out: hear what it said.
            if (!(revents & (POLLIN | POLLERR | POLLHUP))) return send();
            stopSending();
        }
        receive();
    }

    void stopSending() {
        sending = false;
        out.clear();
        out.shrink_to_fit();
        loop->setFdEvents(source, POLLIN);
    }

    void send() {
        for (;;) {
            if (outTaken == out.size()) {
                out.clear();
                outTaken = 0;
            }
            if (out.size() < kPiece / 2 && bodyRead < readLimit) {
                const size_t want = static_cast<size_t>(std::min<int64_t>(kPiece - out.size(), readLimit - bodyRead));
                const size_t had = out.size();
                out.resize(had + want);
                ssize_t r;
                do {
                    r = ::pread(body, out.data() + had, want, bodyRead);
                } while (r < 0 && errno == EINTR);
                out.resize(had + static_cast<size_t>(std::max<ssize_t>(r, 0)));
                // A file that shrank leaves its length unmet: the peer answers that, or the time runs out.
                if (r <= 0) readLimit = bodyRead;
                bodyRead += std::max<ssize_t>(r, 0);
            }
            if (out.size() == outTaken) return stopSending();
            const ssize_t n = ::send(socket, out.data() + outTaken, out.size() - outTaken, MSG_NOSIGNAL);
            if (n > 0) {
                outTaken += static_cast<size_t>(n);
                const size_t ofHead = std::min(static_cast<size_t>(n), headLeft);
                headLeft -= ofHead;
                bodySent += n - static_cast<ssize_t>(ofHead);
                touch();
                reportSent(bodySent == bodySize);
                if (ended || cancelled->load()) return close();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // The peer went: what it said before, if anything, is still to be read.
            return stopSending();
        }
    }

    void receive() {
        thread_local char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
            if (n > 0) {
                anyReceived = true;
                touch();
                take(std::string_view(buffer, static_cast<size_t>(n)));
                if (ended) return;
                if (static_cast<size_t>(n) < sizeof buffer) return;  // the rest, if any, when the loop sees it
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n == 0 && part == Part::Body && kind == BodyKind::UntilClose) return finish();
            return fail(-1005);  // closed or reset before the answer was whole
        }
    }

    void deliverBody(std::string_view piece) {
        if (piece.empty()) return;
        if (!responseDelivered) {
            responseDelivered = true;
            deliverHeldSent();
            if (cancelled->load()) return close();
            loader->handleResponse(status, headers);
            if (ended || cancelled->load()) return close();
        }
        loader->handleReceive(core::Bytes(reinterpret_cast<const uint8_t*>(piece.data()),
                                          reinterpret_cast<const uint8_t*>(piece.data()) + piece.size()));
        if (!ended && cancelled->load()) close();
    }

    void take(std::string_view data) {
        while (!data.empty() && !ended) {
            if (part == Part::Body || part == Part::ChunkData) {
                size_t n = data.size();
                if (kind != BodyKind::UntilClose) n = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(n)));
                deliverBody(data.substr(0, n));
                data.remove_prefix(n);
                if (ended) return;
                if (kind == BodyKind::UntilClose) continue;
                remaining -= static_cast<int64_t>(n);
                if (remaining > 0) continue;
                if (part == Part::Body) return finish();
                part = Part::ChunkEnd;
                continue;
            }
            // Parts read line by line.
            const size_t eol = data.find('\n');
            const size_t n = eol == std::string_view::npos ? data.size() : eol + 1;
            if (part == Part::Head || part == Part::Trailers) headBytes += n;
            if (headBytes > kHeadLimit || line.size() + n > kHeadLimit) return fail(-1);
            line.append(data.substr(0, n));
            data.remove_prefix(n);
            if (eol == std::string_view::npos) return;
            std::string whole = std::move(line);
            line.clear();
            while (!whole.empty() && (whole.back() == '\n' || whole.back() == '\r')) whole.pop_back();
            takeLine(whole);
        }
    }

    void takeLine(const std::string& text) {
        switch (part) {
            case Part::Head:
                if (!statusSeen) return takeStatusLine(text);
                if (text.empty()) return headEnded();
                return LwURLLoader::addHeaderField(headers, text);
            case Part::ChunkSize: {
                size_t digits = 0;
                int64_t size = 0;
                for (; digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[digits])); ++digits) {
                    if (size > (INT64_MAX >> 4)) return fail(-1);
                    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[digits])));
                    size = size * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
                }
                if (digits == 0) return fail(-1);
                if (size == 0) {
                    part = Part::Trailers;
                    return;
                }
                remaining = size;
                part = Part::ChunkData;
                return;
            }
            case Part::ChunkEnd:
                if (!text.empty()) return fail(-1);
                part = Part::ChunkSize;
                return;
            case Part::Trailers:
                if (text.empty()) return finish();
                // Trailer fields join the answer's, as curl hands them over with its head.
                return LwURLLoader::addHeaderField(headers, text);
            default:
                return;
        }
    }

    void takeStatusLine(const std::string& text) {
        // "HTTP/1.x NNN reason"
        if (text.size() < 12 || text.compare(0, 7, "HTTP/1.") != 0 || text[8] != ' ' ||
            !std::isdigit(static_cast<unsigned char>(text[9])) || !std::isdigit(static_cast<unsigned char>(text[10])) ||
            !std::isdigit(static_cast<unsigned char>(text[11])) || (text.size() > 12 && text[12] != ' ')) {
            return fail(-1);
        }
        status = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
        statusSeen = true;
        headers.clear();
    }

    void headEnded() {
        if (status >= 100 && status < 200) {
            // An interim answer: the real one follows.
            statusSeen = false;
            return;
        }
        if (status == 204 || status == 304) return finish();
        auto te = headers.find("Transfer-Encoding");
        if (te != headers.end()) {
            std::string v = te->second;
            for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (v.find("chunked") != std::string::npos) {
                kind = BodyKind::Chunked;
                part = Part::ChunkSize;
                return;
            }
        }
        auto length = headers.find("Content-Length");
        if (length != headers.end()) {
            std::string v = length->second;
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
            if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                return fail(-1);
            }
            remaining = std::stoll(v);
            if (remaining == 0) return finish();
            kind = BodyKind::Length;
            part = Part::Body;
            return;
        }
        kind = BodyKind::UntilClose;
        part = Part::Body;
    }
};

bool LwURLLoader::startOnLoop(const std::string& url) {
    auto target = numericTarget(url);
    if (!target) return false;
    std::string head = "POST " + target->target + " HTTP/1.1\r\nHost: " + target->host + "\r\nAccept: */*\r\n";
    for (const auto& [name, value] : mArgus) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return tokenChar(static_cast<unsigned char>(c)); }) ||
            curlsOwnField(name) || value.empty() || !fieldText(value) || value.front() == ' ' || value.front() == '\t' ||
            value.back() == ' ' || value.back() == '\t') {
            return false;
        }
        head += name + ": " + value + "\r\n";
    }
    const std::string cookie = cookieHeaderValue();
    if (!fieldText(cookie)) return false;
    head += cookie.empty() ? std::string("Cookie:\r\n") : "Cookie: " + cookie + "\r\n";
    head += "Content-Length: " + std::to_string(mFileSize) + "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n";

    const int body = ::open(mInputStream.c_str(), O_RDONLY | O_CLOEXEC);
    if (body < 0) return false;  // curl's path reports the file it cannot read
    auto ex = std::make_shared<LoopExchange>();
    ex->loader = shared_from_this();
    ex->cancelled = mCancelled;
    ex->loop = mLoop;
    ex->body = body;
    ex->bodySize = ex->readLimit = mFileSize;
    ex->headLeft = head.size();
    ex->out = std::move(head);
    ex->timeout = core::seconds(core::Settings::instance().getInt("lan.http.timeout", 24));
    mExchange = ex;
    mOnLoop = true;
    ex->enlist();
    if (mRefusesLocalAddresses && isLocalAddress(reinterpret_cast<const sockaddr*>(&target->address))) {
        KV_LOG("refused a connection to a local address");
        ex->failLater(-1004);
        return true;
    }
    return ex->start(*target);
}

void LwURLLoader::endExchange() {
    if (auto ex = mExchange.lock()) ex->closeOnItsLoop();
}

bool LwURLLoader::endLoopExchanges(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::shared_ptr<LoopExchange>> all;
    {
        std::lock_guard<std::mutex> lock(LoopExchange::registryMutex());
        all.assign(LoopExchange::registry().begin(), LoopExchange::registry().end());
    }
    for (const auto& ex : all) {
        ex->cancelled->store(true);
        ex->closeOnItsLoop();
    }
    std::unique_lock<std::mutex> lock(LoopExchange::registryMutex());
    return LoopExchange::registryChanged().wait_until(lock, deadline, [&] {
        return std::none_of(all.begin(), all.end(), [](const auto& ex) { return LoopExchange::registry().count(ex) > 0; });
    });
}
