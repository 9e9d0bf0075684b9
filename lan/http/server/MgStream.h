#pragma once
// The byte stream under one server connection.
//
// The request reader and the reply writers of the embedded server see a connection only
// through this interface, so the whole request path runs on a plain socket in production and on
// a scripted list of reads in table tests and the fuzz target. A stream is owned by its
// connection record and used by at most two threads: the worker that reads the request and the
// thread that writes the answer; close() runs once, after both are done with it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace lan::http {

class MgStream {
public:
    virtual ~MgStream() = default;
    // Up to len bytes: >0 bytes read, 0 the peer ended, -1 an error, -2 the stream's deadline
    // passed before anything arrived.
    virtual long readSome(char* buf, size_t len) = 0;
    // From now on reads wait as long as it takes (the owner of a file body ends it with its own
    // timer instead). Called on the reading thread.
    virtual void clearDeadline() {}
    // Whether moveSome() can put the stream's bytes straight into a file.
    virtual bool canMove() const { return false; }
    // Moves up to len bytes of the stream into the file toFd, at its position, without passing
    // them through a buffer of ours. Returns as readSome(), or -3 when this stream cannot move
    // bytes (read them instead). A count > 0 is what was taken from the stream; *lost is set when
    // not all of it could be written to toFd (those bytes are gone).
    virtual long moveSome(int toFd, size_t len, bool* lost) {
        (void)toFd;
        (void)len;
        *lost = false;
        return -3;
    }
    // Writes up to len bytes; returns the count written or -1.
    virtual long writeSome(const char* buf, size_t len) = 0;
    // Ends the sending side, wakes a reader blocked in readSome(), discards what is left unread.
    virtual void shutdownAndDrain() {}
    virtual void close() {}
};

// A connected TCP socket. Every read ends by one deadline, readTimeoutSeconds after since (the
// connection's acceptance; 0 seconds: no deadline), so a peer that trickles a byte at a time gets
// no more time than a silent one. readAhead holds bytes of the connection already read (the
// head, read before a worker took the connection): reads take them first.
class MgSocketStream : public MgStream {
public:
    MgSocketStream(int fd, int readTimeoutSeconds);
    MgSocketStream(int fd, int readTimeoutSeconds, std::chrono::steady_clock::time_point since,
                   std::string readAhead);
    ~MgSocketStream() override;
    long readSome(char* buf, size_t len) override;
    void clearDeadline() override { mDeadlineNs.store(0); }
    // Through a pipe of the stream's own (splice), made at the first move.
    bool canMove() const override { return true; }
    long moveSome(int toFd, size_t len, bool* lost) override;
    long writeSome(const char* buf, size_t len) override;
    void shutdownAndDrain() override;
    void close() override;
    int fd() const { return mFd; }

protected:
    // Waits like readSome() and looks at one byte without taking it (used under TLS).
    long peek(char* c);

private:
    // Milliseconds left until the deadline (-1: none; 0: passed).
    int remainingMs() const;
    // Waits until the socket has bytes (or its end) to read: 1, or 0 when the deadline passed,
    // -1 on an error.
    int waitReadable();
    void closePipe();

    int mFd;
    int mPipe[2] = {-1, -1};
    size_t mPipeSize = 0;
    std::atomic<int64_t> mDeadlineNs{0};  // steady clock, 0 = none
    std::string mAhead;
    size_t mAheadTaken = 0;
};

// Reads come from a scripted list, one entry per read; what the server writes is kept.
// An entry equal to kStall stands for the deadline passing; once the deadline is cleared a
// stall is only a pause, and the read goes on with the next entry.
class MgMemoryStream : public MgStream {
public:
    static const std::string kStall;

    void addRead(std::string chunk) { mReads.push_back(std::move(chunk)); }
    long readSome(char* buf, size_t len) override;
    // The next read's bytes, written to toFd.
    bool canMove() const override { return true; }
    long moveSome(int toFd, size_t len, bool* lost) override;
    long writeSome(const char* buf, size_t len) override;
    void shutdownAndDrain() override;
    void close() override;
    void clearDeadline() override;

    std::string written() const;
    bool deadlineCleared() const;
    bool closed() const;
    int readCalls() const;

private:
    mutable std::mutex mMutex;
    std::deque<std::string> mReads;
    std::string mWritten;
    bool mShut = false;
    bool mClosed = false;
    bool mNoDeadline = false;
    int mReadCalls = 0;
};

}  // namespace lan::http
