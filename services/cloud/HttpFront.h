#pragma once
// The front of the services' HTTP server: one thread that accepts connections and reads their
// request heads over non-blocking sockets (epoll), so that a connection costs a worker only once
// its head is whole.
//
// It guarantees: at most maxHeads connections wait in it (unfinished heads and kept-alive
// connections waiting for their next head), at most maxHeadsPerAddress from one peer address,
// the oldest going first when a new one comes; a connection that sends nothing gets the
// keep-alive time, and a head must be whole within the head deadline of its first byte; a head
// whose framing leaves the body in doubt is answered here and closed.
//
// Everything but giveBack() and wake() runs on the thread that called run(). A connection handed
// to the server belongs to it until it comes back through giveBack() or is closed by it.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace cloudsvc {

class HttpServer;

class HttpFront {
public:
    using Clock = std::chrono::steady_clock;

    // A whole head and the bytes that came after it, handed to a worker.
    struct Head {
        int fd = -1;
        std::string address;     // the peer's address, the key of the per-address cap
        std::string bytes;       // the head, and whatever came after it
        size_t headLength = 0;   // bytes of the head in bytes
        uint64_t contentLength = 0;
        bool chunked = false;
        Clock::time_point firstByte;
        size_t served = 0;       // requests already answered on this connection
        bool closing = false;    // answered for the last time: read away what still comes, then close
    };

    // Checks the framing of a whole head (its bytes up to and including the blank line): 0 when
    // the body is unambiguous (and sets contentLength and chunked), else the status to refuse it
    // with. maxBody is the largest body length let through.
    static int checkFraming(const std::string& head, uint64_t maxBody, uint64_t* contentLength, bool* chunked);
    // Where the head in bytes ends (just after its blank line), or 0 while it is not whole.
    static size_t headEnd(const std::string& bytes, size_t from = 0);

    HttpFront(HttpServer& server, int listenFd);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    bool ready() const { return mEpoll >= 0 && mWake >= 0; }
    // Serves until stop is seen (HttpServer::mStopping), then closes every connection it holds.
    void run();
    // From a worker: the connection waits here for its next head (bytes: already read), or, when
    // closing, is read away for a moment before it is closed. After run() has ended the
    // connection is closed at once.
    void giveBack(std::unique_ptr<Head> head);
    void wake();
    size_t size() const;

private:
    struct Conn {
        int fd = -1;
        uint64_t seq = 0;
        std::string address;
        std::string bytes;
        bool started = false;      // its head's first byte came
        Clock::time_point firstByte;
        Clock::time_point deadline;
        size_t served = 0;
        bool closing = false;      // answered and shut for sending: what still comes is read away
        size_t discarded = 0;
    };

    void acceptAll();
    void admit(int fd, std::string address, std::string bytes, size_t served, bool closing = false);
    void readFrom(int fd);
    // Hands a whole head over, refuses it, or leaves it to wait; false when the connection went.
    bool advance(Conn& c);
    void refuse(Conn& c, int status);
    void drop(int fd);
    void expire();
    void takeReturns();

    HttpServer& mServer;
    int mListen;
    int mEpoll = -1;
    int mWake = -1;
    uint64_t mNextSeq = 1;
    std::unordered_map<int, Conn> mConns;
    std::map<uint64_t, int> mOrder;                            // seq -> fd, oldest first
    std::unordered_map<std::string, std::set<uint64_t>> mByAddress;
    Clock::time_point mNextScan;

    mutable std::mutex mMutex;                  // guards the two below, and mCount
    std::vector<std::unique_ptr<Head>> mReturns;  // connections given back by workers
    bool mEnded = false;
    size_t mCount = 0;                          // mConns.size(), readable from any thread
};

}  // namespace cloudsvc
