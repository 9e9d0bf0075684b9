/*
 * Plays both sides of a peer over IPv4 sockets. On the client side a request is connected from a
 * chosen source address, sent, and answered until the other end closes; the steps can be called
 * one by one, so a test may stop in the middle. On the server side one background thread takes
 * connections in turn, reads a whole request, asks the handler for a status, records the request
 * and replies. Each connection carries one request, and the handler runs on that thread, so state
 * it shares with the test needs its own protection.
 */
#pragma once
// A peer played by the test with plain sockets on loopback: it sends commands and file bodies
// to the engine's embedded server exactly as another device would, and can stall mid-body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace rawpeer {

struct Reply {
    int status = 0;  // 0: closed without an answer
    std::string head;
    std::string body;
};

inline int connectFrom(const char* sourceIp, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, sourceIp, &src.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Repeats until everything is sent, since send may take only a part. MSG_NOSIGNAL turns a closed
// connection into a false result instead of a signal that ends the process.
inline bool sendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// The reply ends when the other side closes or the receive time-out passes, so Content-Length is
// not looked at. Without a blank line, everything received becomes the head.
inline Reply readReply(int fd) {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<size_t>(n));
    Reply r;
    auto end = all.find("\r\n\r\n");
    r.head = all.substr(0, end);
    if (end != std::string::npos) r.body = all.substr(end + 4);
    // Status digits start after the nine characters of "HTTP/1.1 ", and atoi stops at the next
    // space: "HTTP/1.1 404 Not Found" gives 404.
    if (all.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(all.c_str() + 9);
    return r;
}

// The head of a POST with the device cookies of the played peer.
inline std::string postHead(const std::string& path, const std::string& cookie, size_t length) {
    // The length is passed in and not measured, so a head can announce more than the test goes on
    // to send.
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

inline Reply post(const char* sourceIp, int port, const std::string& path, const std::string& cookie,
                  const std::string& body) {
    int fd = connectFrom(sourceIp, port);
    if (fd < 0) return {};
    // The reply is read even if sending stops early, because a server may answer and close before
    // taking the whole body.
    sendAll(fd, postHead(path, cookie, body.size()) + body);
    Reply r = readReply(fd);
    ::close(fd);
    return r;
}

// "%XX" for every byte outside the unreserved set, as the sending loader escapes a name.
inline std::string escapePath(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps the shift within 0 to 15 for bytes above 127: 0xE4 becomes "%E4". A
    // slash stays as it is, so a path keeps its parts.
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace rawpeer

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rawpeer {

struct Request {
    std::string method, path, head, body;
};

// A peer's server played by the test: answers each request with the status the handler gives.
class Server {
public:
    using Handler = std::function<int(const Request&)>;
    explicit Server(Handler h) : mHandler(std::move(h)) {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(mFd, 16);
        socklen_t len = sizeof a;
        getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
        // The thread starts last, when the socket is listening and the port is known, so port() is
        // valid as soon as the constructor returns.
        mThread = std::thread([this] { loop(); });
    }
    ~Server() {
        // The flag is set first, then the shutdown wakes a waiting accept on Linux so that the
        // loop returns. The join comes last because the thread uses the members.
        mStop = true;
        ::shutdown(mFd, SHUT_RDWR);
        ::close(mFd);
        mThread.join();
    }
    int port() const { return mPort; }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> l(mMutex);
        return mRequests;
    }

private:
    void loop() {
        while (!mStop) {
            int c = ::accept(mFd, nullptr, nullptr);
            if (c < 0) return;
            timeval tv{10, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::string all;
            char buf[65536];
            size_t headEnd = std::string::npos;
            size_t length = 0;
            while (true) {
                if (headEnd == std::string::npos) {
                    headEnd = all.find("\r\n\r\n");
                    if (headEnd != std::string::npos) {
                        std::string lower = all.substr(0, headEnd);
                        for (auto& ch : lower) ch = static_cast<char>(tolower(ch));
                        auto p = lower.find("content-length:");
                        // The search runs on a lower-case copy, so any spelling of the header
                        // matches, and 15 is the length of "content-length:". Without the header
                        // the length stays 0.
                        if (p != std::string::npos) length = std::strtoull(lower.c_str() + p + 15, nullptr, 10);
                    }
                }
                // A head of 100 bytes with a length of 50 is complete at 154 bytes, the blank line
                // included. If the client stops earlier, the request is passed on with what
                // arrived.
                if (headEnd != std::string::npos && all.size() >= headEnd + 4 + length) break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                all.append(buf, static_cast<size_t>(n));
            }
            Request r;
            if (headEnd != std::string::npos) {
                r.head = all.substr(0, headEnd);
                r.body = all.substr(headEnd + 4);
                auto sp = r.head.find(' ');
                r.method = r.head.substr(0, sp);
                // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from offset 4
                // give "/a".
                r.path = r.head.substr(sp + 1, r.head.find(' ', sp + 1) - sp - 1);
            }
            // The handler runs without the lock, so it may call requests() itself. The current
            // request is not in that list yet.
            const int status = mHandler(r);
            {
                std::lock_guard<std::mutex> l(mMutex);
                // Recorded before the reply goes out, so a client that has its answer can already
                // find the request here.
                mRequests.push_back(r);
            }
            std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Bad Request") +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(c, reply);
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }

    Handler mHandler;
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    std::mutex mMutex;
    std::vector<Request> mRequests;
};

}  // namespace rawpeer
