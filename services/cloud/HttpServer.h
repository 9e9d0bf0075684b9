#pragma once
// The reference service's HTTP server: cpp-httplib's, with what a real service promises and the
// library does not. A request head must be complete within a whole deadline counted from its
// first byte (not a time-out per read), so a client that trickles its head cannot hold a
// worker for longer than that; and the listening socket gets a real backlog.
//
// The head ends when the pre-routing handler runs: that handler must call headComplete() first
// (on the connection's own thread), or the deadline would also cover the body.
#include <httplib.h>

#include <chrono>

namespace cloudsvc {

class HttpServer : public httplib::Server {
public:
    void setHeadDeadline(std::chrono::milliseconds deadline) { mHeadDeadline = deadline; }
    // Ends the head deadline of the request being handled on this thread.
    static void headComplete();
    // The connection of the request being handled on this thread ends after its answer (a body
    // left unread must never be read as the next request).
    static void closeAfterAnswer();
    // After a bind: lets up to n connections wait to be accepted.
    bool setListenBacklog(int n);

private:
    bool process_and_close_socket(socket_t sock) override;
    // Waits up to the keep-alive time for the next request's first byte; false when none comes
    // or the server stops.
    bool waitForRequest(socket_t sock) const;

    std::chrono::milliseconds mHeadDeadline{30000};
};

}  // namespace cloudsvc
