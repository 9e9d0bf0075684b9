#pragma once
// A raw TCP client on 127.0.0.1 for tests that speak to a server byte by byte.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kvtest {

// A socket listening on 127.0.0.1 on a port the system picked (*port), or -1. beforeListen,
// when given, sets options on it first (those an accepted connection inherits).
int listenOnLoopback(int* port, const std::function<void(int fd)>& beforeListen = nullptr);
// A connected socket, or -1. Reads give up after receiveTimeoutSeconds of silence.
int connectTo(int port, int receiveTimeoutSeconds = 20);
// Sends the whole text (stops early only if the peer goes away).
void sendAll(int fd, const std::string& s);
// Everything until the peer closes or the receive time-out passes.
std::string readAll(int fd);

// Polls pred every 5 ms of real time until it holds or limit passes (for other threads' work).
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace kvtest
