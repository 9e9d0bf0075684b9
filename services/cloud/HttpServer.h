#pragma once
// The reference services' HTTP server: cpp-httplib's request handling behind a front of our own,
// with what a real service promises and the library does not.
//
// The library gives each accepted connection a worker from its first byte on, so slow heads
// from a few hundred connections hold every worker. Here one front thread accepts and reads
// request heads over non-blocking sockets (epoll) and a connection reaches a worker only once
// its head is whole; after its answer a kept-alive connection goes back to the front to wait
// for its next head. The front holds at most maxHeads unfinished heads in all and
// maxHeadsPerAddress from one peer address, dropping the oldest first; a head must be whole
// within the head deadline of its first byte, and a connection waits at most the keep-alive
// time for that byte. Framing that leaves a body in doubt (two lengths, a length with chunked,
// a length that is no number, a length over the payload limit) is answered by the front itself
// and the connection closed, so no worker ever waits for such a body.
//
// Use listen_after_bind(), is_running() and stop() of this class (they hide the library's): the
// front runs on the thread that calls listen_after_bind(), until stop().
//
// The pre-routing handler must call headComplete() first (on the connection's own thread): the
// head deadline ends there, else it would also cover the body.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "services/cloud/HttpFront.h"

namespace cloudsvc {

class HttpServer : public httplib::Server {
public:
    struct FrontLimits {
        int maxHeads = 1024;             // unfinished heads (and idle kept-alive connections) in all
        int maxHeadsPerAddress = 128;    // of those, from one peer address
        size_t maxHeadBytes = 32 * 1024;  // a head longer than this is refused (431)
    };

    HttpServer();
    ~HttpServer() override;

    void setHeadDeadline(std::chrono::milliseconds deadline) { mHeadDeadline = deadline; }
    void setFrontLimits(FrontLimits limits) { mLimits = limits; }
    // Ends the head deadline of the request being handled on this thread.
    static void headComplete();
    // The connection of the request being handled on this thread ends after its answer (a body
    // left unread must never be read as the next request).
    static void closeAfterAnswer();
    // After a bind: lets up to n connections wait to be accepted.
    bool setListenBacklog(int n);

    // Runs the front on this thread until stop(); false when it could not start.
    bool listen_after_bind();
    bool is_running() const { return mRunning.load(); }
    // Ends the front, wakes every worker blocked on a connection and waits until
    // listen_after_bind() has returned. Safe from any thread, also before the front runs.
    void stop();

    // Connections the front holds now (unfinished heads and idle kept-alive ones).
    size_t frontConnections() const;

private:
    friend class HttpFront;

    // On a worker: serves the requests whose heads the front handed over, then gives the
    // connection back to the front or closes it.
    void serve(std::unique_ptr<HttpFront::Head> h);
    // Registers or forgets a socket a worker is using, so that stop() can wake it.
    void trackBusy(int fd, bool busy);

    std::chrono::milliseconds mHeadDeadline{30000};
    FrontLimits mLimits;
    std::unique_ptr<HttpFront> mFront;
    std::unique_ptr<httplib::TaskQueue> mWorkers;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopping{false};
    mutable std::mutex mBusyMutex;
    std::condition_variable mDoneCv;
    bool mDone = true;
    std::set<int> mBusy;  // sockets handed to workers (mBusyMutex)
};

}  // namespace cloudsvc
