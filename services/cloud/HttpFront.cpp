/*
 * Runs a single-threaded epoll loop that holds connections until a request head is whole, then
 * passes the socket to a worker of the server. Sockets come in through acceptAll() or back from
 * workers through giveBack(), and both paths meet in admit(). readFrom() gathers bytes and
 * advance() decides whether to wait, refuse or hand over, while expire() drops what has outlived
 * its deadline. mConns, mOrder and mByAddress describe the same connections, belong to the loop's
 * thread and must change together. The mutex covers only what other threads touch: the return
 * queue, the ended flag and the count.
 */
#include "services/cloud/HttpFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "services/cloud/HttpServer.h"

namespace cloudsvc {
namespace {

// Bounds both the epoll wait and the gap between expiry scans, so a deadline can be overrun by
// about this much.
constexpr auto kScanEvery = std::chrono::milliseconds(100);
// A refused connection is read away for this long (or this many bytes) before it is closed, so
// that a client still sending its body reads the answer instead of a reset.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 4 * 1024 * 1024;

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower() is undefined for the negative values a plain
    // char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    // Carriage returns count as blanks because header lines are split at the line feed and still
    // end in one.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string addressOf(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    } else if (a.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
    }
    // A family other than IPv4 or IPv6 yields an empty string, so such peers share one per-address
    // cap.
    return text;
}

void setBlocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

const char* reasonOf(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

}  // namespace

size_t HttpFront::headEnd(const std::string& bytes, size_t from) {
    // A head ends at its first empty line that ends in CRLF: lines ending in a bare LF are not
    // lines to the request reader behind the front, so "\n\n" ends nothing.
    size_t at = bytes.find("\n\r\n", from);
    // Zero can mean "not whole" because a found end is at least 3. For "GET / HTTP/1.1\r\n\r\n"
    // the match is at 15 and the result is 18, the full length.
    return at == std::string::npos ? 0 : at + 3;
}

// Walks the header lines after the request line. The outputs are written only when 0 is returned,
// so a caller must not read them after a refusal.
int HttpFront::checkFraming(const std::string& head, uint64_t maxBody, uint64_t* contentLength, bool* chunked) {
    bool haveLength = false;
    uint64_t length = 0;
    bool transferCoded = false;
    size_t pos = head.find('\n');  // the request line is the reader's to judge
    while (pos != std::string::npos && pos + 1 < head.size()) {
        size_t begin = pos + 1;
        pos = head.find('\n', begin);
        std::string line = head.substr(begin, pos == std::string::npos ? std::string::npos : pos - begin);
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = lower(trim(line.substr(0, colon)));
        std::string value = trim(line.substr(colon + 1));
        if (name == "content-length") {
            // Digits only: a sign, a space inside or a second number is no length.
            if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
                return 400;
            // Cannot overflow: 19 digits reach at most 9999999999999999999, which is below 2^64.
            uint64_t n = std::stoull(value);
            // Repeated lengths pass when their numbers agree, so "5" and "005" are one length
            // while "5" and "6" are refused.
            if (haveLength && n != length) return 400;
            haveLength = true;
            length = n;
        } else if (name == "transfer-encoding") {
            // The header's presence is enough, whatever coding it names; serve() ends such a
            // connection after its answer.
            transferCoded = true;
        }
    }
    // A length beside a transfer coding leaves two ends to the body: which one a client meant
    // is unknown.
    if (haveLength && transferCoded) return 400;
    if (haveLength && length > maxBody) return 413;
    *contentLength = length;
    *chunked = transferCoded;
    return 0;
}

HttpFront::HttpFront(HttpServer& server, int listenFd) : mServer(server), mListen(listenFd) {
    mEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    mWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mEpoll < 0 || mWake < 0) return;
    // acceptAll() loops until accept4() reports EAGAIN; on a blocking listener it would hang the
    // whole loop there.
    setBlocking(mListen, false);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = mListen;
    ::epoll_ctl(mEpoll, EPOLL_CTL_ADD, mListen, &ev);
    ev.data.fd = mWake;
    ::epoll_ctl(mEpoll, EPOLL_CTL_ADD, mWake, &ev);
}

HttpFront::~HttpFront() {
    for (auto& [fd, c] : mConns) ::close(fd);
    if (mEpoll >= 0) ::close(mEpoll);
    if (mWake >= 0) ::close(mWake);
}

void HttpFront::wake() {
    uint64_t one = 1;
    // An eventfd takes exactly eight bytes and adds them to its counter, so several wakes before a
    // read merge into one.
    ssize_t ignored = ::write(mWake, &one, sizeof one);
    (void)ignored;
}

size_t HttpFront::size() const {
    // The count is a copy kept under the mutex because mConns itself may be touched only by the
    // front's thread.
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
}

void HttpFront::giveBack(std::unique_ptr<Head> head) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Tested under the same lock that run() takes to set the flag and empty the queue, so a
        // connection is either queued in time to be collected or closed here.
        if (!mEnded) {
            mReturns.push_back(std::move(head));
            head = nullptr;
        }
    }
    if (head) {
        ::close(head->fd);
        return;
    }
    wake();
}

void HttpFront::run() {
    epoll_event events[64];
    mNextScan = Clock::now() + kScanEvery;
    while (!mServer.mStopping.load()) {
        int n = ::epoll_wait(mEpoll, events, 64, static_cast<int>(kScanEvery.count()));
        // An interrupted wait falls through with n at -1: the event loop is skipped, but returns
        // and expiry are still handled.
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == mListen) {
                acceptAll();
            } else if (fd == mWake) {
                uint64_t count;
                // The first read resets the counter and the next one fails with EAGAIN, ending the
                // loop. Left unread, the eventfd would stay ready and epoll_wait() would never
                // sleep.
                while (::read(mWake, &count, sizeof count) > 0) {
                }
            } else {
                readFrom(fd);
            }
        }
        takeReturns();
        if (Clock::now() >= mNextScan) {
            expire();
            mNextScan = Clock::now() + kScanEvery;
        }
    }
    std::vector<std::unique_ptr<Head>> late;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = true;
        late.swap(mReturns);
    }
    for (auto& h : late) ::close(h->fd);
    for (auto& [fd, c] : mConns) ::close(fd);
    // Cleared after closing so that the destructor does not close the same descriptor numbers
    // again.
    mConns.clear();
    mOrder.clear();
    mByAddress.clear();
    std::lock_guard<std::mutex> lock(mMutex);
    mCount = 0;
}

void HttpFront::acceptAll() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(mListen, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // EAGAIN: all taken. Out of descriptors: the oldest waiting head makes room.
            if ((errno == EMFILE || errno == ENFILE) && !mOrder.empty()) {
                drop(mOrder.begin()->second);
                continue;
            }
            return;
        }
        admit(fd, addressOf(peer), std::string(), 0);
    }
}

// Enters a new or returned connection in all three tables, making room first. It takes a fresh
// sequence number, so a returned connection counts as the newest. A limit of zero or less switches
// that cap off.
void HttpFront::admit(int fd, std::string address, std::string bytes, size_t served, bool closing) {
    const auto& limits = mServer.mLimits;
    auto fromAddress = mByAddress.find(address);
    if (limits.maxHeadsPerAddress > 0 && fromAddress != mByAddress.end() &&
        static_cast<int>(fromAddress->second.size()) >= limits.maxHeadsPerAddress) {
        // Sequence numbers only grow, so the set's first is this address's oldest. At a cap of 128
        // with 128 held, one goes and the new one restores 128. The drop may erase the entry
        // behind fromAddress, which must not be used after this.
        drop(mOrder.at(*fromAddress->second.begin()));
    }
    if (limits.maxHeads > 0 && static_cast<int>(mConns.size()) >= limits.maxHeads && !mOrder.empty()) {
        drop(mOrder.begin()->second);
    }
    Conn& c = mConns[fd];
    c.fd = fd;
    c.seq = mNextSeq++;
    c.address = std::move(address);
    c.bytes = std::move(bytes);
    c.served = served;
    c.started = !c.bytes.empty();
    c.firstByte = Clock::now();
    c.deadline = c.started ? c.firstByte + mServer.mHeadDeadline
                           : Clock::now() + std::chrono::seconds(mServer.keep_alive_timeout_sec_);
    mOrder[c.seq] = fd;
    mByAddress[c.address].insert(c.seq);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCount = mConns.size();
    }
    epoll_event ev{};
    // Level-triggered: bytes already waiting in the socket before this registration are still
    // reported.
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    if (::epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
        drop(fd);
        return;
    }
    if (closing) {
        ::shutdown(fd, SHUT_WR);
        c.closing = true;
        c.bytes.clear();
        c.deadline = Clock::now() + kLinger;
        return;
    }
    // Bytes a worker had read ahead may hold the next head already.
    if (c.started) advance(c);
}

void HttpFront::readFrom(int fd) {
    auto it = mConns.find(fd);
    // An earlier event of the same batch may have dropped this descriptor, for instance to make
    // room in acceptAll().
    if (it == mConns.end()) return;
    Conn& c = it->second;
    const size_t limit = mServer.mLimits.maxHeadBytes;
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            drop(fd);
            return;
        }
        if (c.closing) {
            c.discarded += static_cast<size_t>(n);
            if (c.discarded > kLingerBytes) {
                drop(fd);
                return;
            }
            continue;
        }
        if (!c.started) {
            c.started = true;
            c.firstByte = Clock::now();
            c.deadline = c.firstByte + mServer.mHeadDeadline;
        }
        // The end mark is three bytes long, so up to two may have come with an earlier read. With
        // 100 bytes held the search resumes at 98, which avoids rescanning the whole head each
        // time.
        const size_t from = c.bytes.size() < 2 ? 0 : c.bytes.size() - 2;
        c.bytes.append(buf, static_cast<size_t>(n));
        if (headEnd(c.bytes, from) != 0 || c.bytes.size() > limit) {
            advance(c);
            return;
        }
    }
}

bool HttpFront::advance(Conn& c) {
    size_t end = headEnd(c.bytes);
    const size_t limit = mServer.mLimits.maxHeadBytes;
    if (end == 0 || end > limit) {
        // Still within the limit and without an end: keep waiting under the deadline already set.
        if (c.bytes.size() <= limit) return true;
        refuse(c, 431);
        return false;
    }
    auto head = std::make_unique<Head>();
    int status = checkFraming(c.bytes.substr(0, end), mServer.payload_max_length_, &head->contentLength, &head->chunked);
    if (status != 0) {
        refuse(c, status);
        return false;
    }
    head->fd = c.fd;
    head->address = c.address;
    head->bytes = std::move(c.bytes);
    head->headLength = end;
    head->firstByte = c.firstByte;
    head->served = c.served;
    ::epoll_ctl(mEpoll, EPOLL_CTL_DEL, c.fd, nullptr);
    // Copied because erasing the entry from mConns destroys c.
    const int fd = c.fd;
    mOrder.erase(c.seq);
    auto byAddress = mByAddress.find(c.address);
    if (byAddress != mByAddress.end()) {
        byAddress->second.erase(c.seq);
        if (byAddress->second.empty()) mByAddress.erase(byAddress);
    }
    mConns.erase(fd);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCount = mConns.size();
    }
    // Workers expect a blocking socket; this has to happen before the enqueue, after which the
    // descriptor is theirs.
    setBlocking(fd, true);
    // The task queue stores a std::function, which must be copyable, so the lambda cannot own a
    // unique_ptr.
    std::shared_ptr<Head> shared(head.release());
    mServer.mWorkers->enqueue([server = &mServer, shared] {
        server->serve(std::make_unique<Head>(std::move(*shared)));
    });
    return false;
}

// Answers without ever blocking the loop, then leaves the connection in the tables as closing. It
// still counts toward the caps until the peer closes, the linger time ends or too many bytes come.
void HttpFront::refuse(Conn& c, int status) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ssize_t ignored = ::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    ::shutdown(c.fd, SHUT_WR);
    c.closing = true;
    c.bytes.clear();
    c.bytes.shrink_to_fit();
    c.deadline = Clock::now() + kLinger;
}

// Takes a connection out of every table and closes it; an unknown descriptor is ignored.
// References to its Conn are dead afterwards, so callers return at once.
void HttpFront::drop(int fd) {
    auto it = mConns.find(fd);
    if (it == mConns.end()) return;
    ::epoll_ctl(mEpoll, EPOLL_CTL_DEL, fd, nullptr);
    mOrder.erase(it->second.seq);
    auto byAddress = mByAddress.find(it->second.address);
    if (byAddress != mByAddress.end()) {
        byAddress->second.erase(it->second.seq);
        if (byAddress->second.empty()) mByAddress.erase(byAddress);
    }
    ::close(fd);
    mConns.erase(it);
    std::lock_guard<std::mutex> lock(mMutex);
    mCount = mConns.size();
}

void HttpFront::expire() {
    const auto now = Clock::now();
    // Collected first because drop() erases from mConns, which would invalidate the iterator of
    // the running loop.
    std::vector<int> late;
    for (const auto& [fd, c] : mConns) {
        if (now >= c.deadline) late.push_back(fd);
    }
    for (int fd : late) drop(fd);
}

void HttpFront::takeReturns() {
    std::vector<std::unique_ptr<Head>> back;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Swapped out so that the lock is free again before admit(), which takes the same
        // non-recursive mutex to update the count.
        back.swap(mReturns);
    }
    for (auto& h : back) {
        // The worker had it blocking; readFrom() reads until EAGAIN and would otherwise stall
        // every connection.
        setBlocking(h->fd, false);
        admit(h->fd, std::move(h->address), std::move(h->bytes), h->served, h->closing);
    }
}

}  // namespace cloudsvc
