/*
 * Runs a worker thread whose select loop watches a TCP socket and two eventfds, one for echo
 * requests and one for stopping. The public calls never touch the socket: trigger() and stop()
 * only write to an eventfd, so the socket and the last received text stay local to run() and need
 * no lock. The state shared between threads is the two descriptors and the atomic running flag.
 */
#include "lan/wlan/LwSTFPFileServerThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lan/wlan/LwSTFPThread.h"
#include "platform/foundation/Settings.h"

LwSTFPFileServerThread::LwSTFPFileServerThread()
    : mWakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), mStopFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LwSTFPFileServerThread::~LwSTFPFileServerThread() {
    stop();
    if (mWakeFd >= 0) ::close(mWakeFd);
    if (mStopFd >= 0) ::close(mStopFd);
}

void LwSTFPFileServerThread::initStfpBlock() {
    // Assigning to a std::thread that is still joinable ends the process, so a joinable thread
    // blocks a start just as a running one does.
    if (mRunning || mThread.joinable()) return;
    // Set before the thread exists, so a second call made right after this one already sees it.
    mRunning = true;
    mThread = std::thread([this] { run(); });
}

void LwSTFPFileServerThread::trigger() {
    uint64_t one = 1;
    // An eventfd adds up its writes: several triggers before the thread wakes lead to one echo.
    ssize_t n = ::write(mWakeFd, &one, sizeof one);
    (void)n;
}

void LwSTFPFileServerThread::stop() {
    uint64_t one = 1;
    ssize_t n = ::write(mStopFd, &one, sizeof one);
    (void)n;
    // A thread cannot join itself, so a call from the worker only leaves the stop signal behind.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

void LwSTFPFileServerThread::run() {
    // Clears the flag on every way out of run(), the early returns included.
    struct Done {
        std::atomic<bool>& running;
        ~Done() { running = false; }
    } done{mRunning};

    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        std::perror("Socket");
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(core::Settings::instance().getInt("pairing.test_port", 12300)));
    std::string host = core::Settings::instance().get("pairing.test_address", "127.0.0.1");
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Going on with an unconnected socket only ends in a failed wait; end here instead.
        std::perror("Connect ");
        ::close(sock);
        return;
    }

    std::string last;
    char buffer[513];
    for (;;) {
        // select overwrites the set, so it is filled again on each pass.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(sock, &readable);
        FD_SET(mWakeFd, &readable);
        FD_SET(mStopFd, &readable);
        timeval timeout{1, 0};
        int ready = ::select(std::max({sock, mWakeFd, mStopFd}) + 1, &readable, nullptr, nullptr, &timeout);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::printf("将退出，select出错！ %s", std::strerror(errno));
            std::fflush(stdout);
            break;
        }
        if (FD_ISSET(mStopFd, &readable)) break;
        if (FD_ISSET(sock, &readable)) {
            // At most 512 of the 513 bytes are filled, so a zero always follows the text. The text
            // ends at its first zero: "abc", a zero and "def" arrive as 7 bytes, but only "abc" is
            // kept.
            std::memset(buffer, 0, sizeof buffer);
            ssize_t n = ::recv(sock, buffer, 512, 0);
            if (n > 0) {
                last.assign(buffer, strnlen(buffer, static_cast<size_t>(n)));
                std::printf("接收消息成功:'%s'，共%d个字节的数据\n", stfDiagnosticLine(last).c_str(),
                            static_cast<int>(n));
                std::fflush(stdout);
            } else if (n == 0) {
                break;  // the peer closed the connection
            } else if (errno != EINTR) {
                std::printf("消息接收失败！错误代码是%d，错误信息是'%s'\n", errno, std::strerror(errno));
                std::fflush(stdout);
            }
        }
        // Handled after the socket, so text that arrives in the same pass as a trigger is the text
        // echoed.
        if (FD_ISSET(mWakeFd, &readable)) {
            uint64_t value = 0;
            // Reading resets the counter; otherwise select would report the descriptor ready on
            // every pass.
            ssize_t r = ::read(mWakeFd, &value, sizeof value);
            (void)r;
            if (last.size() >= 4 && strncasecmp(last.c_str(), "quit", 4) == 0) {
                std::printf("自己请求终止！");
                std::fflush(stdout);
            }
            // With an empty text, size() - 1 would wrap round to a huge length. "hello" goes back
            // as "hell".
            if (!last.empty()) {
                ssize_t s = ::send(sock, last.data(), last.size() - 1, MSG_NOSIGNAL);
                (void)s;
            }
        }
    }
    ::close(sock);
}
