#pragma once
// Requests whose framing leaves their body in doubt, and the answer each must get at once from
// a service: the status, sent without waiting for a body that may never come.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "LoopbackClient.h"

namespace kvtest {

struct LooseFramingCase {
    std::string name;
    std::string request;
    int status;
};

// Every case posts to path, a route that takes small bodies.
inline std::vector<LooseFramingCase> looseFramingCases(const std::string& path) {
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    return {
        {"two different lengths", head + "Content-Length: 3\r\nContent-Length: 7\r\n\r\nabcdefg", 400},
        {"two different lengths, either case", head + "content-length: 7\r\nCONTENT-LENGTH: 3\r\n\r\nabcdefg", 400},
        {"length with chunked", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", 400},
        {"chunked with length", head + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", 400},
        {"negative length", head + "Content-Length: -1\r\n\r\n", 400},
        {"signed length", head + "Content-Length: +5\r\n\r\nabcde", 400},
        {"overflowing length", head + "Content-Length: 184467440737095516160\r\n\r\n", 400},
        {"length that is not a number", head + "Content-Length: 5x\r\n\r\nabcde", 400},
        {"continue asked for a terabyte", head + "Content-Length: 1099511627776\r\nExpect: 100-continue\r\n\r\n", 413},
        {"a terabyte without continue", head + "Content-Length: 1099511627776\r\n\r\n", 413},
    };
}

// Sends the request and reads the answer until the service closes or one second passes; the
// answer and how long it took.
inline std::pair<std::string, std::chrono::milliseconds> askOnce(int port, const std::string& request) {
    auto began = std::chrono::steady_clock::now();
    int fd = connectTo(port, 1);
    if (fd < 0) return {"", std::chrono::milliseconds(0)};
    sendAll(fd, request);
    std::string answer = readAll(fd);
    ::close(fd);
    return {answer, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)};
}

}  // namespace kvtest
