#include "services/cloud/HttpServer.h"

#include "services/cloud/HttpFront.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cloudsvc {
namespace {

using Clock = std::chrono::steady_clock;

// One connection's stream: buffered reads, each bounded by the read time-out and, while the
// head is being read, by what is left of the head's whole deadline.
class DeadlineStream : public httplib::Stream {
public:
    // readAhead: bytes of the connection already read (by the front), served first.
    DeadlineStream(socket_t sock, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout,
                   std::string readAhead)
        : mSock(sock), mReadTimeout(readTimeout), mWriteTimeout(writeTimeout), mBuf(std::move(readAhead)) {}

    void startHead(Clock::time_point deadline) { mHeadDeadline = deadline; }
    void endHead() { mHeadDeadline = Clock::time_point::max(); }
    // Bytes read from the socket but not yet taken by the reader: the next request's, if any.
    std::string takeBuffered() { return mBuf.substr(mOff); }
    // Bytes the reader has taken since the stream was made.
    uint64_t consumed() const { return mConsumed; }
    bool mCloseAfterAnswer = false;

    bool is_readable() const override { return mOff < mBuf.size() || waitFor(POLLIN, mReadTimeout, true); }
    bool is_writable() const override { return waitFor(POLLOUT, mWriteTimeout, false); }

    ssize_t read(char* ptr, size_t size) override {
        if (mOff < mBuf.size()) {
            size_t n = std::min(size, mBuf.size() - mOff);
            std::memcpy(ptr, mBuf.data() + mOff, n);
            mOff += n;
            mConsumed += n;
            return static_cast<ssize_t>(n);
        }
        if (!waitFor(POLLIN, mReadTimeout, true)) return -1;
        if (size >= kChunk) {
            ssize_t n = receive(ptr, size);
            if (n > 0) mConsumed += static_cast<uint64_t>(n);
            return n;
        }
        mBuf.resize(kChunk);
        mOff = 0;
        ssize_t n = receive(mBuf.data(), kChunk);
        if (n <= 0) {
            mBuf.clear();
            return n;
        }
        mBuf.resize(static_cast<size_t>(n));
        size_t take = std::min(size, static_cast<size_t>(n));
        std::memcpy(ptr, mBuf.data(), take);
        mOff = take;
        mConsumed += take;
        return static_cast<ssize_t>(take);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            ssize_t n = ::send(mSock, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return mSock; }

private:
    ssize_t receive(char* into, size_t size) {
        for (;;) {
            ssize_t n = ::recv(mSock, into, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    bool waitFor(short events, std::chrono::microseconds timeout, bool head) const {
        auto until = Clock::now() + timeout;
        if (head && mHeadDeadline < until) until = mHeadDeadline;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{mSock, events, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30)));
            if (r < 0 && errno == EINTR) continue;
            // An error or a hang-up is readable: the read that follows tells which.
            return r > 0;
        }
    }

    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int rc = remote ? ::getpeername(mSock, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(mSock, reinterpret_cast<sockaddr*>(&addr), &len);
        if (rc != 0) return;
        char host[NI_MAXHOST] = {};
        char serv[NI_MAXSERV] = {};
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                          NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(serv);
        }
    }

    socket_t mSock;
    std::chrono::microseconds mReadTimeout;
    std::chrono::microseconds mWriteTimeout;
    static constexpr size_t kChunk = 4096;
    Clock::time_point mHeadDeadline = Clock::time_point::max();
    std::string mBuf;
    size_t mOff = 0;
    uint64_t mConsumed = 0;
};

thread_local DeadlineStream* tStream = nullptr;

}  // namespace

void HttpServer::headComplete() {
    if (tStream) tStream->endHead();
}

void HttpServer::closeAfterAnswer() {
    if (tStream) tStream->mCloseAfterAnswer = true;
}

bool HttpServer::setListenBacklog(int n) {
    socket_t s = svr_sock_;
    return s != INVALID_SOCKET && ::listen(s, n) == 0;
}

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { stop(); }

size_t HttpServer::frontConnections() const {
    std::lock_guard<std::mutex> lock(mBusyMutex);
    return mFront ? mFront->size() : 0;
}

bool HttpServer::listen_after_bind() {
    {
        std::lock_guard<std::mutex> lock(mBusyMutex);
        if (mStopping.load() || svr_sock_ == INVALID_SOCKET) return false;
        mDone = false;
        mWorkers.reset(new_task_queue ? new_task_queue() : new httplib::ThreadPool(8));
        mFront = std::make_unique<HttpFront>(*this, svr_sock_);
    }
    bool ok = mFront->ready();
    if (ok) {
        mRunning = true;
        mFront->run();
    }
    socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) ::close(listening);
    {
        // Workers blocked on a connection wake at once instead of at their read time-out.
        std::lock_guard<std::mutex> lock(mBusyMutex);
        for (int fd : mBusy) ::shutdown(fd, SHUT_RDWR);
    }
    mWorkers->shutdown();
    std::lock_guard<std::mutex> lock(mBusyMutex);
    mRunning = false;
    mDone = true;
    mDoneCv.notify_all();
    return ok;
}

void HttpServer::stop() {
    std::unique_lock<std::mutex> lock(mBusyMutex);
    mStopping = true;
    if (mFront) mFront->wake();
    mDoneCv.wait(lock, [&] { return mDone; });
}

void HttpServer::trackBusy(int fd, bool busy) {
    std::lock_guard<std::mutex> lock(mBusyMutex);
    if (busy) {
        mBusy.insert(fd);
    } else {
        mBusy.erase(fd);
    }
}

void HttpServer::serve(std::unique_ptr<HttpFront::Head> h) {
    const int fd = h->fd;
    {
        std::lock_guard<std::mutex> lock(mBusyMutex);
        if (mStopping.load()) {
            ::close(fd);
            return;
        }
        mBusy.insert(fd);
    }
    using std::chrono::microseconds;
    using std::chrono::seconds;
    auto readTimeout = seconds(read_timeout_sec_) + microseconds(read_timeout_usec_);
    auto writeTimeout = seconds(write_timeout_sec_) + microseconds(write_timeout_usec_);
    DeadlineStream stream(fd, readTimeout, writeTimeout, std::move(h->bytes));
    stream.startHead(h->firstByte + mHeadDeadline);
    const bool last = h->served + 1 >= keep_alive_max_count_;
    tStream = &stream;
    bool closed = false;
    bool ok = process_request(stream, last, closed, nullptr);
    tStream = nullptr;
    trackBusy(fd, false);
    // A body the handler left unread (or one of unknown length) must never be read as the next
    // request: such a connection ends with its answer.
    const bool bodyLeft = h->chunked || stream.consumed() < h->headLength + h->contentLength;
    if (!ok || mStopping.load()) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    // A client may still be sending what was not read: the front reads it away for a moment, so
    // the client reads the answer rather than a reset.
    h->closing = closed || last || bodyLeft || stream.mCloseAfterAnswer;
    h->bytes = stream.takeBuffered();
    h->served++;
    mFront->giveBack(std::move(h));
}

}  // namespace cloudsvc
