#include "lan/http/server/MgStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lan::http {

namespace {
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
    // stream costs one system call per read instead of two.
    ssize_t ready;
    do {
        ready = ::recv(mFd, buf, len, MSG_DONTWAIT);
    } while (ready < 0 && errno == EINTR);
    if (ready >= 0) return static_cast<long>(ready);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    for (;;) {
        const int wait = remainingMs();
        if (wait == 0) return -2;
        pollfd p{mFd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r > 0) break;
        // poll() timed out: the deadline may have been cleared meanwhile; look again.
    }
    ssize_t n;
    do {
        n = ::recv(mFd, buf, len, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -2;
    return n < 0 ? -1 : static_cast<long>(n);
}

long MgSocketStream::writeSome(const char* buf, size_t len) {
    if (mFd < 0) return -1;
    ssize_t n;
    do {
        n = ::send(mFd, buf, len, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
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
