// A small file body sent by the loader from the caller's run loop, against a peer on loopback
// that answers from a script: the events match what the worker (curl) path delivers for the same
// answer, faults end with the documented codes, and cancelling or shutting down lets go of the
// connection without a word.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "TempHome.h"
#include "lan/http/LwURLLoader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace {

int listenOnLoopback(int* port, int receiveBuffer = 0) {
    return kvtest::listenOnLoopback(port, [receiveBuffer](int fd) {
        if (receiveBuffer <= 0) return;
        // A small window and segments of a real link's size: the sender's socket then takes far
        // less than a body of a megabyte before the peer reads (loopback's own segments are so
        // large that the sender's buffer starts out larger than that).
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        const int segment = 1200;
        setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    });
}

// Every event as text, in order; consecutive pieces of the answer's body are joined.
struct EventLog : LwURLLoaderDelegate {
    std::vector<std::string> events;
    int completions = 0;
    int code = -100;
    int64_t lastSent = 0;
    void onResponse(int status, const LwHeaderDictionary& headers, LwURLLoader*) override {
        std::string e = "response " + std::to_string(status);
        for (const auto& [k, v] : headers) e += " [" + k + "=" + v + "]";
        events.push_back(e);
    }
    void onSent(int64_t, int64_t all, int64_t total, LwURLLoader*) override {
        lastSent = all;
        events.push_back("sent " + std::to_string(all) + "/" + std::to_string(total));
    }
    void onReceive(const core::Bytes& data, LwURLLoader*) override {
        if (events.empty() || events.back().rfind("receive ", 0) != 0) events.push_back("receive ");
        events.back() += core::toString(data);
    }
    void onComplete(int c, LwURLLoader*) override {
        code = c;
        ++completions;
        events.push_back("complete " + std::to_string(c));
    }
};

// One connection taken by a scripted peer: it reads the request (nothing of it when
// readNothing, else the head, and then the body when wholeRequest), sends the answer's pieces a
// little apart (so that they arrive as separate reads), then closes, or first waits for release.
struct Peer {
    ~Peer() {
        if (done.valid()) done.wait();
        if (listenFd >= 0) close(listenFd);
    }
    // Listens on a port of its own; the port to send to.
    int open(int receiveBuffer = 0) {
        int port = 0;
        listenFd = listenOnLoopback(&port, receiveBuffer);
        return port;
    }

    int listenFd = -1;
    std::future<void> done;
    std::string request;
    std::atomic<bool> requestIn{false};
    std::atomic<bool> release{true};
    std::atomic<int> afterAnswer{-2};  // what a read returned once the answer was out (0: closed)

    bool readNothing = false;

    void serve(std::vector<std::string> pieces, size_t bodySize, bool wholeRequest, bool readAfter = false) {
        done = std::async(std::launch::async, [this, pieces, bodySize, wholeRequest, readAfter] {
            pollfd p{listenFd, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) return;
            int c = accept(listenFd, nullptr, nullptr);
            if (c < 0) return;
            const int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            timeval tv{10, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buf[65536];
            while (!readNothing) {
                const size_t head = request.find("\r\n\r\n");
                if (head != std::string::npos && (!wholeRequest || request.size() >= head + 4 + bodySize)) break;
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            requestIn = true;
            for (const auto& piece : pieces) {
                send(c, piece.data(), piece.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            if (readAfter) {
                ssize_t n;
                do {
                    n = recv(c, buf, sizeof buf, 0);
                } while (n > 0);
                afterAnswer = static_cast<int>(n);
            }
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            close(c);
        });
    }
};

class LoopFileBody : public ::testing::Test {
protected:
    void SetUp() override {
        core::setLogEnabled(false);
        path = home.path() + "/small body.bin";
        writeBody(path, 4096);
    }
    void TearDown() override {
        core::Settings::instance().unset("lan.http.timeout");
        core::Clock::reset();
        core::RunLoop::main().runUntilIdle();
        core::setLogEnabled(true);
    }
    static void writeBody(const std::string& p, size_t size) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
        std::fclose(f);
    }
    std::shared_ptr<LwURLLoader> loaderTo(int port, const std::shared_ptr<EventLog>& log, bool throughCurl = false,
                                          int64_t size = 4096) {
        auto loader = LwURLLoader::create();
        loader->setUrl("http://127.0.0.1:" + std::to_string(port) + "/Home/small body.bin");
        loader->addArgWithKey("name", "small body.bin");
        loader->setHttpMethodPostWithInputStream(size == 4096 ? path : bigPath, size);
        loader->setSendsBodyThroughCurl(throughCurl);
        loader->setMDelegate(log);
        return loader;
    }
    // A request whose body the peer takes whole and leaves unanswered (until released; when
    // readAfter, the peer then reads on until the loader closes); false when it never came in.
    bool sendUnanswered(Peer& peer, const std::shared_ptr<EventLog>& log, bool readAfter,
                        std::shared_ptr<LwURLLoader>& loader) {
        const int port = peer.open();
        peer.serve({}, 4096, true, readAfter);
        loader = loaderTo(port, log);
        loader->run();
        return core::RunLoop::main().runUntil([&] { return peer.requestIn.load(); }, core::seconds(10));
    }
    // The events of one request answered by pieces, on the loop or through curl.
    std::vector<std::string> eventsFor(const std::vector<std::string>& pieces, bool throughCurl) {
        Peer peer;
        const int port = peer.open();
        peer.serve(pieces, 4096, true);
        auto log = std::make_shared<EventLog>();
        auto loader = loaderTo(port, log, throughCurl);
        loader->run();
        EXPECT_EQ(loader->runsOnLoop(), !throughCurl);
        EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return log->completions == 1; }, core::seconds(20)));
        peer.done.get();
        core::RunLoop::main().runFor(core::seconds(0.05));  // nothing follows the end
        return log->events;
    }

    kvtest::TempHome home;
    std::string path;
    std::string bigPath;
};

// Answers the way peers give them, whole or in pieces: the loop delivers what the worker does.
TEST_F(LoopFileBody, AnswersInPiecesChunkedInterimOrUntilCloseGiveTheWorkersEvents) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"in pieces",
         {"HT", "TP/1.1 2", "00 OK\r", "\nX-A:   v  \r\nContent-Le", "ngth: 11\r\n\r", "\nhello", " world"},
         {"sent 4096/4096", "response 200 [Content-Length=11] [X-A=v  ]", "receive hello world", "complete 0"}},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6;x=1\r\n world\r\n0\r\nX-T: t\r\n\r\n"},
         {"sent 4096/4096", "response 200 [Transfer-Encoding=chunked]", "receive hello world", "complete 0"}},
        {"interim first",
         {"HTTP/1.1 100 Continue\r\nX-B: 1\r\n\r\n", "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"},
         {"sent 4096/4096", "response 201 [Content-Length=0]", "complete 0"}},
        {"until close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall ", "of it"},
         {"sent 4096/4096", "response 200 [Connection=close]", "receive all of it", "complete 0"}},
        {"no content", {"HTTP/1.1 204 No Content\r\n\r\n"}, {"sent 4096/4096", "response 204", "complete 0"}},
        {"bare line ends", {"HTTP/1.0 200 OK\nContent-Length: 2\n\nok"},
         {"sent 4096/4096", "response 200 [Content-Length=2]", "receive ok", "complete 0"}},
        {"closed mid-head", {"HTTP/1.1 200 OK\r\nContent-Le"}, {"sent 4096/4096", "complete -1005"}},
        {"closed without a word", {}, {"sent 4096/4096", "complete -1005"}},
        {"body cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"},
         {"sent 4096/4096", "response 200 [Content-Length=10]", "receive abcd", "complete -1005"}},
        {"chunks cut short", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"},
         {"sent 4096/4096", "response 200 [Transfer-Encoding=chunked]", "receive hel", "complete -1005"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto onLoop = eventsFor(c.pieces, false);
        EXPECT_EQ(onLoop, c.expected);
        EXPECT_EQ(onLoop, eventsFor(c.pieces, true));
    }
}

// A peer that answers before it has taken the body (it refuses it, reading none of it) is
// heard, and the loader ends; it does not wait for the rest of the body to go.
TEST_F(LoopFileBody, AnAnswerBeforeTheBodyIsOutIsHeard) {
    bigPath = home.path() + "/big body.bin";
    writeBody(bigPath, static_cast<size_t>(LwURLLoader::kLoopBodyLimit));
    for (bool throughCurl : {false, true}) {
        SCOPED_TRACE(throughCurl);
        Peer peer;
        const int port = peer.open(4096);
        peer.release = false;
        peer.readNothing = true;
        peer.serve({"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 4\r\n\r\nfull"}, 0, false);
        auto log = std::make_shared<EventLog>();
        auto loader = loaderTo(port, log, throughCurl, LwURLLoader::kLoopBodyLimit);
        loader->run();
        EXPECT_EQ(loader->runsOnLoop(), !throughCurl);
        EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return log->completions == 1; }, core::seconds(20)));
        peer.release = true;
        peer.done.get();
        ASSERT_GE(log->events.size(), 3u);
        EXPECT_EQ(log->events[log->events.size() - 3], "response 413 [Content-Length=4]");
        EXPECT_EQ(log->events[log->events.size() - 2], "receive full");
        EXPECT_EQ(log->events.back(), "complete 0");
        EXPECT_LT(log->lastSent, LwURLLoader::kLoopBodyLimit);
    }
}

TEST_F(LoopFileBody, ARefusedConnectionEndsWithCannotConnect) {
    int port;
    const int fd = listenOnLoopback(&port);
    close(fd);  // nobody listens there now
    for (bool throughCurl : {false, true}) {
        auto log = std::make_shared<EventLog>();
        auto loader = loaderTo(port, log, throughCurl);
        loader->run();
        EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return log->completions == 1; }, core::seconds(20)));
        EXPECT_EQ(log->events, std::vector<std::string>{"complete -1004"}) << throughCurl;
    }
}

TEST_F(LoopFileBody, ALocalAddressIsRefusedBeforeAnyConnection) {
    int port;
    const int fd = listenOnLoopback(&port);
    auto log = std::make_shared<EventLog>();
    auto loader = loaderTo(port, log);
    loader->setRefusesLocalAddresses(true);
    loader->run();
    EXPECT_TRUE(loader->runsOnLoop());
    EXPECT_TRUE(log->events.empty());  // never an event inside run()
    EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return log->completions == 1; }, core::seconds(10)));
    EXPECT_EQ(log->events, std::vector<std::string>{"complete -1004"});
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0);  // nothing ever connected
    close(fd);
}

// A peer that takes the body and never answers: after the setting's seconds without a byte
// either way (on the run loop's clock) the request ends timed out, not before.
TEST_F(LoopFileBody, APeerThatNeverAnswersTimesOutAfterTheSetting) {
    core::Settings::instance().set("lan.http.timeout", "2");
    auto clock = core::ManualClock::install();
    Peer peer;
    peer.release = false;
    auto log = std::make_shared<EventLog>();
    std::shared_ptr<LwURLLoader> loader;
    ASSERT_TRUE(sendUnanswered(peer, log, false, loader));
    core::RunLoop::main().runFor(core::seconds(0.05));
    clock->advanceSeconds(1.5);
    core::RunLoop::main().runFor(core::seconds(0.1));
    EXPECT_EQ(log->completions, 0);
    clock->advanceSeconds(1);
    EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return log->completions == 1; }, core::seconds(5)));
    EXPECT_EQ(log->events, (std::vector<std::string>{"sent 4096/4096", "complete -1001"}));
    peer.release = true;
    peer.done.get();
}

// Cancelled with the body out and the answer not yet in: nothing is delivered, not even the
// held report of the body, and the peer sees the connection closed.
TEST_F(LoopFileBody, ACancelMidRequestDeliversNothingAndClosesTheConnection) {
    Peer peer;
    auto log = std::make_shared<EventLog>();
    std::shared_ptr<LwURLLoader> loader;
    ASSERT_TRUE(sendUnanswered(peer, log, true, loader));
    core::RunLoop::main().runFor(core::seconds(0.05));
    loader->cancel();
    core::RunLoop::main().runFor(core::seconds(0.2));
    peer.done.get();
    EXPECT_EQ(peer.afterAnswer.load(), 0);
    EXPECT_TRUE(log->events.empty());
}

// The engine's shutdown ends requests on loops too: on the very loop that calls it (which
// cannot wait for itself) and on another thread's loop.
TEST_F(LoopFileBody, CancelAllAndWaitEndsRequestsOnTheCallersLoopAndOnOthers) {
    {
        Peer peer;
        auto log = std::make_shared<EventLog>();
        std::shared_ptr<LwURLLoader> loader;
        ASSERT_TRUE(sendUnanswered(peer, log, true, loader));
        LwURLLoader::cancelAllAndWait(10);
        peer.done.get();
        EXPECT_EQ(peer.afterAnswer.load(), 0);
        core::RunLoop::main().runFor(core::seconds(0.1));
        EXPECT_TRUE(log->events.empty());
    }
    {
        Peer peer;
        const int port = peer.open();
        peer.serve({}, 4096, true, true);
        auto log = std::make_shared<EventLog>();
        std::atomic<bool> stop{false}, onLoop{false};
        std::thread other([&] {
            auto loader = loaderTo(port, log);
            loader->run();
            onLoop = loader->runsOnLoop();
            core::RunLoop::current().runUntil([&] { return stop.load(); }, core::seconds(20));
        });
        ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return peer.requestIn.load(); }, core::seconds(10)));
        LwURLLoader::cancelAllAndWait(10);
        peer.done.get();
        EXPECT_EQ(peer.afterAnswer.load(), 0);
        stop = true;
        other.join();
        EXPECT_TRUE(onLoop.load());
        EXPECT_TRUE(log->events.empty());
    }
}

}  // namespace
