#include "lan/http/server/MgStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/FileManager.h"

namespace lan::http {

namespace {
// A pipe this large takes up to 1 MiB of the socket per move (where the system allows it).
constexpr int kPipeSize = 1024 * 1024;

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

MgSocketStream::MgSocketStream(int fd, int readTimeoutSeconds) : mFd(fd) {
    if (readTimeoutSeconds > 0) mDeadlineNs.store(steadyNowNs() + int64_t{readTimeoutSeconds} * 1000000000);
}

MgSocketStream::MgSocketStream(int fd, int readTimeoutSeconds, std::chrono::steady_clock::time_point since,
                               std::string readAhead)
    : mFd(fd), mAhead(std::move(readAhead)) {
    if (readTimeoutSeconds > 0) {
        const int64_t sinceNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count();
        // A deadline that has passed already still reads as one (never as "none").
        mDeadlineNs.store(std::max<int64_t>(1, sinceNs + int64_t{readTimeoutSeconds} * 1000000000));
    }
}

int MgSocketStream::remainingMs() const {
    const int64_t deadline = mDeadlineNs.load();
    if (deadline == 0) return -1;
    const int64_t left = deadline - steadyNowNs();
    if (left <= 0) return 0;
    return static_cast<int>((left + 999999) / 1000000);
}

MgSocketStream::~MgSocketStream() { close(); }

long MgSocketStream::readSome(char* buf, size_t len) {
    if (mFd < 0) return -1;
    if (mAheadTaken < mAhead.size()) {
        const size_t n = std::min(len, mAhead.size() - mAheadTaken);
        std::memcpy(buf, mAhead.data() + mAheadTaken, n);
        mAheadTaken += n;
        if (mAheadTaken == mAhead.size()) std::string().swap(mAhead);
        return static_cast<long>(n);
    }
    // Mid-body the bytes are usually there already: take them without waiting first, so a busy
    // stream costs one system call per read instead of two. The socket may be a non-blocking one
    // (as the server hands it over): every read asks without waiting, and waits only in poll().
    for (;;) {
        ssize_t ready;
        do {
            ready = ::recv(mFd, buf, len, MSG_DONTWAIT);
        } while (ready < 0 && errno == EINTR);
        if (ready >= 0) return static_cast<long>(ready);
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        const int waited = waitReadable();
        if (waited <= 0) return waited == 0 ? -2 : -1;
    }
}

int MgSocketStream::waitReadable() {
    for (;;) {
        const int wait = remainingMs();
        if (wait == 0) return 0;
        pollfd p{mFd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r > 0) return 1;
        // poll() timed out: the deadline may have been cleared meanwhile; look again.
    }
}

long MgSocketStream::moveSome(int toFd, size_t len, bool* lost) {
    *lost = false;
    if (mFd < 0) return -1;
    if (mAheadTaken < mAhead.size()) {
        // Bytes that came with the head are in memory already: written as they are.
        const size_t n = std::min(len, mAhead.size() - mAheadTaken);
        *lost = !core::files::writeAll(toFd, mAhead.data() + mAheadTaken, n);
        mAheadTaken += n;
        if (mAheadTaken == mAhead.size()) std::string().swap(mAhead);
        return static_cast<long>(n);
    }
    if (mPipe[0] < 0) {
        if (::pipe2(mPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            mPipe[0] = mPipe[1] = -1;
            return -3;
        }
        int size = ::fcntl(mPipe[1], F_SETPIPE_SZ, kPipeSize);
        if (size <= 0) size = ::fcntl(mPipe[1], F_GETPIPE_SZ);
        mPipeSize = size > 0 ? static_cast<size_t>(size) : 65536;
        // The server hands sockets over non-blocking, but a splice from a non-blocking socket
        // ends after the first piece the kernel has queued; from a blocking one it goes on taking
        // what arrives while it runs and returns only once nothing more is there, so a large body
        // moves in far fewer, larger steps (half the CPU on either end of the link for 1 GiB).
        // It never waits for more than is there once it has moved something, and it moves only
        // after the wait below found bytes, so the deadline holds as before.
        int blocking = 0;
        ::ioctl(mFd, FIONBIO, &blocking);
    }
    // Wait first (with the deadline), so the splice finds bytes and returns what is there at once.
    const int waited = waitReadable();
    if (waited <= 0) return waited == 0 ? -2 : -1;
    ssize_t in;
    do {
        in = ::splice(mFd, nullptr, mPipe[1], nullptr, std::min(len, mPipeSize), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    } while (in < 0 && errno == EINTR);
    if (in < 0 && (errno == EINVAL || errno == ENOSYS)) return -3;
    if (in < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -2;
    if (in <= 0) return in < 0 ? -1 : 0;
    size_t left = static_cast<size_t>(in);
    while (left > 0) {
        const ssize_t out = ::splice(mPipe[0], nullptr, toFd, nullptr, left, SPLICE_F_MOVE);
        if (out > 0) {
            left -= static_cast<size_t>(out);
            continue;
        }
        if (out < 0 && errno == EINTR) continue;
        // A file that takes no splice: the rest goes through memory, and what cannot be written is lost.
        char piece[16384];
        while (left > 0) {
            const ssize_t r = ::read(mPipe[0], piece, std::min(left, sizeof piece));
            if (r <= 0) break;
            if (!*lost && !core::files::writeAll(toFd, piece, static_cast<size_t>(r))) *lost = true;
            left -= static_cast<size_t>(r);
        }
        if (left > 0) {
            *lost = true;
            closePipe();
        }
        break;
    }
    return static_cast<long>(in);
}

void MgSocketStream::closePipe() {
    for (int& end : mPipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

long MgSocketStream::writeSome(const char* buf, size_t len) {
    if (mFd < 0) return -1;
    for (;;) {
        const ssize_t n = ::send(mFd, buf, len, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // A non-blocking socket whose buffer is full: wait for room as a blocking send would
        // (a shut-down sending side reads as room, and the next send fails).
        pollfd p{mFd, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

long MgSocketStream::peek(char* c) {
    if (mFd < 0) return -1;
    for (;;) {
        const int wait = remainingMs();
        if (wait == 0) return -2;
        pollfd p{mFd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r > 0) break;
    }
    ssize_t n = ::recv(mFd, c, 1, MSG_PEEK);
    return n < 0 ? -1 : static_cast<long>(n);
}

void MgSocketStream::shutdownAndDrain() {
    if (mFd < 0) return;
    ::shutdown(mFd, SHUT_WR);
    char junk[1024];
    ssize_t n;
    while ((n = ::recv(mFd, junk, sizeof junk, MSG_DONTWAIT)) > 0) {
    }
    // A worker may still be blocked reading a body: wake it with an end of stream (unless the
    // peer's end has come already, which every read sees).
    if (n != 0) ::shutdown(mFd, SHUT_RD);
}

void MgSocketStream::close() {
    closePipe();
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

const std::string MgMemoryStream::kStall = std::string("\0stall\0", 7);

long MgMemoryStream::readSome(char* buf, size_t len) {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mReadCalls;
    if (mShut || mClosed || mReads.empty()) return 0;
    while (mNoDeadline && !mReads.empty() && mReads.front() == kStall) mReads.pop_front();
    if (mReads.empty()) return 0;
    std::string& front = mReads.front();
    if (front == kStall) {
        mReads.pop_front();
        return -2;
    }
    size_t n = front.size() < len ? front.size() : len;
    std::memcpy(buf, front.data(), n);
    if (n == front.size()) {
        mReads.pop_front();
    } else {
        front.erase(0, n);
    }
    return static_cast<long>(n);
}

long MgMemoryStream::moveSome(int toFd, size_t len, bool* lost) {
    *lost = false;
    std::string piece(len, '\0');
    const long n = readSome(piece.data(), len);
    if (n > 0) *lost = !core::files::writeAll(toFd, piece.data(), static_cast<size_t>(n));
    return n;
}

long MgMemoryStream::writeSome(const char* buf, size_t len) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mClosed) return -1;
    mWritten.append(buf, len);
    return static_cast<long>(len);
}

void MgMemoryStream::shutdownAndDrain() {
    std::lock_guard<std::mutex> lock(mMutex);
    mShut = true;
    mReads.clear();
}

void MgMemoryStream::close() {
    std::lock_guard<std::mutex> lock(mMutex);
    mClosed = true;
}

void MgMemoryStream::clearDeadline() {
    std::lock_guard<std::mutex> lock(mMutex);
    mNoDeadline = true;
}

bool MgMemoryStream::deadlineCleared() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mNoDeadline;
}

std::string MgMemoryStream::written() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWritten;
}

bool MgMemoryStream::closed() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mClosed;
}

int MgMemoryStream::readCalls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReadCalls;
}

}  // namespace lan::http
