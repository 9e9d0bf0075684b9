/*
 * Carries packets both ways over one TCP connection in a single select loop: received bytes pass
 * through the framer to the handler, and queued cells go out through sendAll. The settings the
 * thread needs live in a State object that it co-owns, so they stay valid even when the thread is
 * detached and outlives its LwSTFPThread. Two locks are in use: mLock orders starts and stops,
 * while State::lock guards the queue, delegate and handler.
 */
#include "lan/wlan/LwSTFPThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lan/wlan/LwSTFPAction.h"
#include "lan/wlan/PacketTransforSTF.h"
#include "lan/wlan/StfPacketFramer.h"
#include "platform/foundation/Settings.h"

// The queue and the delegate are held weakly, so a running thread does not keep their owner alive;
// each use has to lock the pointer and cope with null.
struct LwSTFPThread::State {
    std::mutex lock;
    std::weak_ptr<NSQueue> queue;
    std::weak_ptr<LwSTFPThreadDelegate> delegate;
    PacketHandler handler;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    // Written by stop() to end a select that is waiting; the stop flag alone would be seen only
    // after the timeout.
    int stopFd = -1;

    State() : stopFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~State() {
        if (stopFd >= 0) ::close(stopFd);
    }
    std::shared_ptr<NSQueue> getQueue() {
        std::lock_guard<std::mutex> l(lock);
        return queue.lock();
    }
    // The delegate is called with the lock released, so it may use the setters or start a new
    // pairing from inside the call.
    void broken() {
        std::shared_ptr<LwSTFPThreadDelegate> d;
        {
            std::lock_guard<std::mutex> l(lock);
            d = delegate.lock();
        }
        if (d) d->STFPThreadBroken();
    }
    // Works on a copy of the handler, so the handler itself may be replaced while it runs. Gives
    // false when there is neither a handler nor a default action.
    bool handle(std::string_view packet) {
        PacketHandler h;
        {
            std::lock_guard<std::mutex> l(lock);
            h = handler;
        }
        if (h) return h(packet);
        auto action = LwSTFPAction::defaultLwSTFPAction();
        return action && action->ActionParsePacket(packet);
    }
};

std::string stfDiagnosticLine(std::string_view packet) {
    // "GET /a?x=1 HTTP/1.1" becomes "GET /a HTTP/1.1". With no space after the query, everything
    // from the question mark on is dropped; with no line break, the whole packet counts as the
    // line.
    std::string_view line = packet.substr(0, packet.find_first_of("\r\n"));
    size_t query = line.find('?');
    if (query != std::string_view::npos) {
        size_t space = line.find(' ', query);
        return std::string(line.substr(0, query)) + (space == std::string_view::npos ? "" : std::string(line.substr(space)));
    }
    return std::string(line);
}

namespace {

// send may take only part of the data, so the loop moves on by what was accepted until nothing is
// left. MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
// would end the process.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void socketThread(std::shared_ptr<LwSTFPThread::State> state) {
    // The thread counts as ended before the delegate hears of a break: a new pairing started
    // as soon as it hears must start a new thread, not be taken for this one and lost.
    auto end = [&state](bool broken) {
        state->running = false;
        if (broken) state->broken();
    };

    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        std::perror("Socket");
        end(true);
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(core::Settings::instance().getInt("pairing.server_port", 12300)));
    std::string host = core::Settings::instance().get("pairing.server_address", "127.0.0.1");
    // inet_pton accepts numeric IPv4 addresses only, so a host name in the setting also ends here,
    // as a broken connection.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("Connect ");
        ::close(sock);
        end(true);
        return;
    }

    // Lives as long as the connection, because one recv may end in the middle of a packet or bring
    // several.
    StfPacketFramer framer;
    char buffer[PacketTransforSTF::kPacketBufferSize + 1];
    bool broken = false;
    while (!state->stop) {
        // Fetched anew on each pass: a replaced queue is picked up after one timeout at most, and
        // the reference held here keeps its wake-up descriptor open during select.
        auto queue = state->getQueue();
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(sock, &readable);
        FD_SET(state->stopFd, &readable);
        int maxFd = std::max(sock, state->stopFd);
        if (queue && queue->wakeFd() >= 0) {
            FD_SET(queue->wakeFd(), &readable);
            maxFd = std::max(maxFd, queue->wakeFd());
        }
        timeval timeout{1, 0};
        int ready = ::select(maxFd + 1, &readable, nullptr, nullptr, &timeout);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::printf("将退出，select出错！ %s", std::strerror(errno));
            std::fflush(stdout);
            broken = true;
            break;
        }
        // Leaves broken false, so a requested stop is not reported to the delegate.
        if (FD_ISSET(state->stopFd, &readable)) break;

        if (FD_ISSET(sock, &readable)) {
            ssize_t n = ::recv(sock, buffer, PacketTransforSTF::kPacketBufferSize, 0);
            if (n > 0) {
                for (const std::string& packet : framer.push(std::string_view(buffer, static_cast<size_t>(n)))) {
                    std::printf("接收消息成功:'%s'，共%d个字节的数据\n", stfDiagnosticLine(packet).c_str(),
                                static_cast<int>(packet.size()));
                    std::fflush(stdout);
                    state->handle(packet);
                }
            } else if (n == 0) {
                // The server closed the connection: this pairing is over.
                broken = true;
                break;
            } else if (errno != EINTR && errno != EAGAIN) {
                std::printf("消息接收失败！错误代码是%d，错误信息是'%s'\n", errno, std::strerror(errno));
                std::fflush(stdout);
            }
        }

        if (queue && FD_ISSET(queue->wakeFd(), &readable)) {
            // Cleared before the queue is emptied: a packet added during the loop raises the
            // wake-up again and is not left waiting.
            queue->clearWake();
            bool quit = false;
            bool failed = false;
            while (MessageCellPtr cell = queue->dequeue()) {
                if (cell->isData) continue;  // the control channel carries text only
                // A prefix test, so "quit now" ends the thread as well. Packets queued behind it
                // are not sent.
                if (cell->Message.rfind("quit", 0) == 0) {
                    quit = true;
                    break;
                }
                std::printf("发送消息成功:'%s'，共%d个字节的数据\n", stfDiagnosticLine(cell->Message).c_str(),
                            static_cast<int>(cell->Message.size()));
                std::fflush(stdout);
                // The extra byte is the zero that c_str() guarantees: "abc" goes out as 4 bytes.
                if (!sendAll(sock, cell->Message.c_str(), cell->Message.size() + 1)) {
                    failed = true;
                    break;
                }
            }
            if (quit) break;
            if (failed) {
                broken = true;
                break;
            }
        }
    }
    ::close(sock);
    end(broken);
}

}  // namespace

LwSTFPThread::LwSTFPThread() : mState(std::make_shared<State>()) {}

LwSTFPThread::~LwSTFPThread() {
    stop();
}

void LwSTFPThread::initStfpBlock() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mState->running) return;
    if (mThread.joinable()) {
        // A restart from inside STFPThreadBroken runs on the old socket thread, which cannot join
        // itself. It is detached instead and ends once the delegate call returns.
        if (mThread.get_id() == std::this_thread::get_id()) mThread.detach();
        else mThread.join();
    }
    MAReqCount = 1;
    mState->stop = false;
    uint64_t drained = 0;
    // An earlier stop() leaves its signal in the descriptor, and the new thread would end at its
    // first select. The descriptor does not block, so reading it with no signal pending returns at
    // once.
    ssize_t n = ::read(mState->stopFd, &drained, sizeof drained);
    (void)n;
    // Set before the thread is created; set afterwards, it could overwrite the false of a thread
    // that had already failed to connect.
    mState->running = true;
    mThread = std::thread(socketThread, mState);
}

void LwSTFPThread::stop() {
    std::lock_guard<std::mutex> lock(mLock);
    // The flag is tested between passes, and the write below wakes a select already waiting; both
    // are set before the join.
    mState->stop = true;
    uint64_t one = 1;
    ssize_t n = ::write(mState->stopFd, &one, sizeof one);
    (void)n;
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id()) mThread.detach();
        else mThread.join();
    }
}

bool LwSTFPThread::isRunning() const {
    return mState->running;
}

void LwSTFPThread::setPacketQueue(const std::shared_ptr<NSQueue>& queue) {
    std::lock_guard<std::mutex> l(mState->lock);
    mState->queue = queue;
}

std::shared_ptr<NSQueue> LwSTFPThread::getPacketQueue() const {
    std::lock_guard<std::mutex> l(mState->lock);
    return mState->queue.lock();
}

void LwSTFPThread::setDelegate(const std::shared_ptr<LwSTFPThreadDelegate>& delegate) {
    std::lock_guard<std::mutex> l(mState->lock);
    // Kept weakly, so an owner that is its own thread's delegate, as LwSTFPInterface is, forms no
    // ownership cycle.
    mState->delegate = delegate;
}

std::shared_ptr<LwSTFPThreadDelegate> LwSTFPThread::getDelegate() const {
    std::lock_guard<std::mutex> l(mState->lock);
    return mState->delegate.lock();
}

void LwSTFPThread::setPacketHandler(PacketHandler handler) {
    std::lock_guard<std::mutex> l(mState->lock);
    mState->handler = std::move(handler);
}
