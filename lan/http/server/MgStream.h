#pragma once
// The byte stream under one server connection.
//
// The request reader and the reply writers of the embedded server see a connection only
// through this interface, so the whole request path runs on a plain socket in production and on
// a scripted list of reads in table tests and the fuzz target. A stream is owned by its
// connection record and used by at most two threads: the worker that reads the request and the
// thread that writes the answer; close() runs once, after both are done with it.
#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace lan::http {

class MgStream {
public:
    virtual ~MgStream() = default;
    // Up to len bytes: >0 bytes read, 0 the peer ended, -1 an error, -2 nothing arrived within
    // the stream's read time-out.
    virtual long readSome(char* buf, size_t len) = 0;
    // Writes up to len bytes; returns the count written or -1.
    virtual long writeSome(const char* buf, size_t len) = 0;
    // Ends the sending side, wakes a reader blocked in readSome(), discards what is left unread.
    virtual void shutdownAndDrain() {}
    virtual void close() {}
};

// A connected TCP socket. Reads wait at most readTimeoutSeconds (0: no limit) for data.
class MgSocketStream : public MgStream {
public:
    MgSocketStream(int fd, int readTimeoutSeconds);
    ~MgSocketStream() override;
    long readSome(char* buf, size_t len) override;
    long writeSome(const char* buf, size_t len) override;
    void shutdownAndDrain() override;
    void close() override;
    int fd() const { return mFd; }

protected:
    // Waits like readSome() and looks at one byte without taking it (used under TLS).
    long peek(char* c);

private:
    int mFd;
    int mReadTimeoutSeconds;
};

// Reads come from a scripted list, one entry per read; what the server writes is kept.
// An entry equal to kStall stands for a read that timed out.
class MgMemoryStream : public MgStream {
public:
    static const std::string kStall;

    void addRead(std::string chunk) { mReads.push_back(std::move(chunk)); }
    long readSome(char* buf, size_t len) override;
    long writeSome(const char* buf, size_t len) override;
    void shutdownAndDrain() override;
    void close() override;

    std::string written() const;
    bool closed() const;
    int readCalls() const;

private:
    mutable std::mutex mMutex;
    std::deque<std::string> mReads;
    std::string mWritten;
    bool mShut = false;
    bool mClosed = false;
    int mReadCalls = 0;
};

}  // namespace lan::http
