#include "services/cloud/HttpServer.h"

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
    DeadlineStream(socket_t sock, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout)
        : mSock(sock), mReadTimeout(readTimeout), mWriteTimeout(writeTimeout) {}

    void startHead(Clock::time_point deadline) { mHeadDeadline = deadline; }
    void endHead() { mHeadDeadline = Clock::time_point::max(); }
    bool hasBuffered() const { return mOff < mLen; }
    bool mCloseAfterAnswer = false;

    bool is_readable() const override { return mOff < mLen || waitFor(POLLIN, mReadTimeout, true); }
    bool is_writable() const override { return waitFor(POLLOUT, mWriteTimeout, false); }

    ssize_t read(char* ptr, size_t size) override {
        if (mOff < mLen) {
            size_t n = std::min(size, mLen - mOff);
            std::memcpy(ptr, mBuf + mOff, n);
            mOff += n;
            return static_cast<ssize_t>(n);
        }
        if (!waitFor(POLLIN, mReadTimeout, true)) return -1;
        if (size >= sizeof mBuf) return receive(ptr, size);
        ssize_t n = receive(mBuf, sizeof mBuf);
        if (n <= 0) return n;
        size_t take = std::min(size, static_cast<size_t>(n));
        std::memcpy(ptr, mBuf, take);
        mOff = take;
        mLen = static_cast<size_t>(n);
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
    Clock::time_point mHeadDeadline = Clock::time_point::max();
    char mBuf[4096];
    size_t mOff = 0;
    size_t mLen = 0;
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

bool HttpServer::waitForRequest(socket_t sock) const {
    auto until = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
        pollfd p{sock, POLLIN, 0};
        int r = ::poll(&p, 1, 50);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (Clock::now() >= until) return false;
    }
    return false;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    auto readTimeout = seconds(read_timeout_sec_) + microseconds(read_timeout_usec_);
    auto writeTimeout = seconds(write_timeout_sec_) + microseconds(write_timeout_usec_);
    bool ret = false;
    size_t count = keep_alive_max_count_;
    // One stream for the connection's life, so bytes of a next request read early stay.
    DeadlineStream stream(sock, readTimeout, writeTimeout);
    while (count > 0 && (stream.hasBuffered() || waitForRequest(sock))) {
        // The head's deadline runs from its first byte.
        stream.startHead(Clock::now() + mHeadDeadline);
        tStream = &stream;
        bool closed = false;
        ret = process_request(stream, count == 1, closed, nullptr);
        tStream = nullptr;
        if (!ret || closed || stream.mCloseAfterAnswer) break;
        --count;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
}

}  // namespace cloudsvc
