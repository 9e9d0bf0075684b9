// The embedded server on real loopback sockets: threads, queue, answers from other threads.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "LoopbackClient.h"
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lan/http/server/mg_server.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"

namespace {

using namespace std::chrono_literals;
using kvtest::connectTo;
using kvtest::readAll;
using kvtest::sendAll;
using kvtest::waitFor;

// The reply carries the request target as its body, so a client can tell that it got its own
// answer. finish_connection then closes the socket, which is what ends a client's readAll.
void answerOk(mg_connection* conn, const mg_request_info* ri, void*) {
    mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n%s", strlen(ri->uri), ri->uri);
    finish_connection(conn);
}

// Starts a server without a port; each test sets its hooks first and then calls listen, so that no
// request can arrive before its hook is in place.
class ServerSockets : public ::testing::Test {
protected:
    void SetUp() override {
        core::setLogEnabled(false);
        // These tests speak from one address only: no per-address limit.
        core::Settings::instance().set("lan.http.max_per_address", "0");
        ctx = mg_start();
        // The setting is needed only while mg_start runs. Removing it at once keeps it from
        // reaching servers that other tests start.
        core::Settings::instance().unset("lan.http.max_per_address");
        ASSERT_NE(ctx, nullptr);
        mg_set_log_callback(ctx, [](mg_connection*, const char*) {});
    }
    void TearDown() override {
        // A test that stops the server itself sets ctx to null, so that it is not stopped twice.
        if (ctx) mg_stop(ctx);
        core::setLogEnabled(true);
    }
    // Binds to a port chosen by the system and returns its number, so parallel runs do not collide
    // on a fixed one.
    int listen() {
        EXPECT_EQ(mg_set_option(ctx, "ports", "127.0.0.1:0"), 1);
        return mg_get_listening_port(ctx);
    }
    mg_context* ctx = nullptr;
};

// Each client has its own thread and its own path, so a reply sent to the wrong socket shows up as
// a wrong body. The last two checks hold the server to its default limit of 100 threads and to a
// queue of 20.
TEST_F(ServerSockets, HundredConcurrentConnectionsAreAllAnsweredAndClosed) {
    mg_set_get_callback(ctx, answerOk, nullptr);
    int port = listen();
    constexpr int kClients = 100;
    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < kClients; ++i) {
        replies.push_back(std::async(std::launch::async, [port, i] {
            int fd = connectTo(port);
            if (fd < 0) return std::string("connect failed");
            sendAll(fd, "GET /c" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
            std::string r = readAll(fd);
            close(fd);
            return r;
        }));
    }
    for (int i = 0; i < kClients; ++i) {
        std::string path = "/c" + std::to_string(i);
        EXPECT_EQ(replies[i].get(), "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) +
                                        "\r\nConnection: close\r\n\r\n" + path);
    }
    // A client can see the end of its stream slightly before the server has updated its count, so
    // this check waits.
    EXPECT_TRUE(waitFor([&] { return mg_get_stats(ctx).open == 0; }));
    mg_stats s = mg_get_stats(ctx);
    EXPECT_LE(s.threads, 100);
    EXPECT_LE(s.max_queued, 20);
}

// Ten requests in a row must be served by one thread.
TEST_F(ServerSockets, AnIdleWorkerIsReusedBeforeAnotherStarts) {
    mg_set_get_callback(ctx, answerOk, nullptr);
    int port = listen();
    for (int i = 0; i < 10; ++i) {
        int fd = connectTo(port);
        sendAll(fd, "GET /seq HTTP/1.0\r\n\r\n");
        EXPECT_NE(readAll(fd).find("/seq"), std::string::npos);
        close(fd);
        // The next client may connect only once the worker is idle again; otherwise the server
        // could rightly start a second one and the count below would fail.
        ASSERT_TRUE(waitFor([&] { return mg_get_stats(ctx).idle == 1; }));
    }
    EXPECT_EQ(mg_get_stats(ctx).threads, 1);
}

// Holds back the worker inside its hook until the test opens it. open is read and written under m,
// so the wake-up cannot be missed.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::vector<mg_connection*> held;
};
Gate* gGate = nullptr;

// With a single worker stuck in the gate, 24 connections split into 1 with the worker, 20 queued,
// 1 held by the master and 2 in the listen backlog. Opening the gate must then get all 24
// answered.
TEST_F(ServerSockets, TwentyQueuedConnectionsHoldTheNextUntilAWorkerTakesOne) {
    Gate gate;
    gGate = &gate;
    ASSERT_EQ(mg_set_option(ctx, "max_threads", "1"), 1);
    mg_set_get_callback(
        ctx,
        [](mg_connection* c, const mg_request_info* ri, void* u) {
            std::unique_lock<std::mutex> lock(gGate->m);
            // The predicate also lets later requests straight through, since the gate stays open
            // once it has been opened.
            gGate->cv.wait(lock, [] { return gGate->open; });
            lock.unlock();
            answerOk(c, ri, u);
        },
        nullptr);
    int port = listen();
    std::vector<int> fds;
    for (int i = 0; i < 24; ++i) {
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /q" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
        fds.push_back(fd);
    }
    // One connection is with the blocked worker, twenty wait in the queue, the master holds the
    // next one and the rest stay in the listen backlog.
    ASSERT_TRUE(waitFor([&] { return mg_get_stats(ctx).queued == 20; }));
    // The pause gives a queue that ignores its limit time to grow past 20; the first check alone
    // could catch it on the way up.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(mg_get_stats(ctx).queued, 20);
    EXPECT_EQ(mg_get_stats(ctx).max_queued, 20);
    EXPECT_EQ(mg_get_stats(ctx).threads, 1);
    {
        std::lock_guard<std::mutex> lock(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    for (size_t i = 0; i < fds.size(); ++i) {
        EXPECT_NE(readAll(fds[i]).find("/q" + std::to_string(i)), std::string::npos) << i;
        close(fds[i]);
    }
    EXPECT_TRUE(waitFor([&] { return mg_get_stats(ctx).open == 0; }));
    // The gate lives on this stack frame, so the pointer is dropped only after the connections are
    // gone and no hook can be waiting on it.
    gGate = nullptr;
}

// The hook only passes the connection on and returns without an answer, which leaves the
// connection open while its worker becomes free. Another thread then writes and finishes it.
TEST_F(ServerSockets, AnswerFromAnotherThreadAfterTheWorkerMovedOn) {
    // A hook without captures cannot see the local promise, so it goes through this static
    // pointer, which is set before the hook is registered.
    static std::promise<mg_connection*>* held;
    std::promise<mg_connection*> p;
    held = &p;
    mg_set_get_callback(ctx, [](mg_connection* c, const mg_request_info*, void*) { held->set_value(c); }, nullptr);
    int port = listen();
    int fd = connectTo(port);
    sendAll(fd, "GET /later HTTP/1.1\r\n\r\n");
    mg_connection* conn = p.get_future().get();
    // The worker is back waiting for the next connection while this one is still open.
    ASSERT_TRUE(waitFor([&] { return mg_get_stats(ctx).idle == 1; }));
    EXPECT_EQ(mg_get_stats(ctx).open, 1);
    std::thread([conn] {
        mg_printf(conn, "HTTP/1.1 204 No Content\r\n\r\n");
        finish_connection(conn);
    }).join();
    EXPECT_EQ(readAll(fd), "HTTP/1.1 204 No Content\r\n\r\n");
    close(fd);
    // No waiting is needed here: the thread that finished the connection has been joined, so the
    // count must already be down.
    EXPECT_EQ(mg_get_stats(ctx).open, 0);
}

// Only 7 of the announced 1000000 bytes are sent, so the worker is left reading a body that will
// not be completed. Finishing the connection from this thread has to end that read, and the
// body-end hook must still run exactly once.
TEST_F(ServerSockets, AnswerWhileTheBodyIsStillArrivingEndsTheRead) {
    static std::promise<mg_connection*>* held;
    static std::atomic<int> bodyEnds{0};
    std::promise<mg_connection*> p;
    held = &p;
    // Statics outlive a test run, so the counter is reset for repeated runs.
    bodyEnds = 0;
    mg_set_post_callback(ctx, [](mg_connection* c, const mg_request_info*, void*) { held->set_value(c); }, nullptr);
    mg_set_post_finished_callback(ctx, [](mg_connection*, const mg_request_info*, void*) { ++bodyEnds; }, nullptr);
    int port = listen();
    int fd = connectTo(port);
    sendAll(fd, "POST /f HTTP/1.1\r\nContent-Length: 1000000\r\n\r\npartial");
    mg_connection* conn = p.get_future().get();
    mg_printf(conn, "HTTP/1.1 400 Bad Request\r\n\r\n");
    finish_connection(conn);
    EXPECT_EQ(readAll(fd), "HTTP/1.1 400 Bad Request\r\n\r\n");
    EXPECT_TRUE(waitFor([&] { return bodyEnds.load() == 1; }));
    close(fd);
    EXPECT_TRUE(waitFor([&] { return mg_get_stats(ctx).open == 0; }));
}

// mg_stop has to block while an unanswered connection is open, so it runs on a thread of its own;
// called here, it would wait for a finish that this thread could not give.
TEST_F(ServerSockets, StopWaitsForEveryOpenConnection) {
    static std::promise<mg_connection*>* held;
    std::promise<mg_connection*> p;
    held = &p;
    mg_set_get_callback(ctx, [](mg_connection* c, const mg_request_info*, void*) { held->set_value(c); }, nullptr);
    int port = listen();
    int fd = connectTo(port);
    sendAll(fd, "GET / HTTP/1.1\r\n\r\n");
    mg_connection* conn = p.get_future().get();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        mg_stop(ctx);
        stopped = true;
    });
    // Long enough to tell a stop that waits from one that is merely slow; only after this does the
    // test let it go.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(stopped.load());
    finish_connection(conn);
    stopper.join();
    EXPECT_TRUE(stopped.load());
    ctx = nullptr;
    close(fd);
}

// With idle_time 0 the worker should end after about one second; the five-second limit leaves room
// for a slow machine. A thread count of zero must not be final, which the second request checks.
TEST_F(ServerSockets, IdleWorkersEndAfterIdleTimePlusOneSecond) {
    ASSERT_EQ(mg_set_option(ctx, "idle_time", "0"), 1);
    mg_set_get_callback(ctx, answerOk, nullptr);
    int port = listen();
    int fd = connectTo(port);
    sendAll(fd, "GET / HTTP/1.1\r\n\r\n");
    readAll(fd);
    close(fd);
    EXPECT_TRUE(waitFor([&] { return mg_get_stats(ctx).threads == 0; }, 5s));
    // The next connection starts a new worker.
    fd = connectTo(port);
    sendAll(fd, "GET /again HTTP/1.1\r\n\r\n");
    EXPECT_NE(readAll(fd).find("/again"), std::string::npos);
    close(fd);
}

// One client stops within its head and the other within its body, and the server has to close both
// after the one-second read time-out. The post hook does not answer, so nothing but the time-out
// can end the second connection.
TEST(ServerStall, ConnectionsThatStopSendingAreClosed) {
    core::setLogEnabled(false);
    core::Settings::instance().set("lan.http.read_timeout", "1");
    mg_context* ctx = mg_start();
    core::Settings::instance().unset("lan.http.read_timeout");
    ASSERT_NE(ctx, nullptr);
    static std::atomic<int> overs{0};
    static std::atomic<int> bodyEnds{0};
    overs = 0;
    bodyEnds = 0;
    mg_set_log_callback(ctx, [](mg_connection*, const char*) {});
    mg_set_post_callback(ctx, [](mg_connection*, const mg_request_info*, void*) {}, nullptr);
    mg_set_post_finished_callback(ctx, [](mg_connection*, const mg_request_info*, void*) { ++bodyEnds; }, nullptr);
    mg_set_over_callback(ctx, [](mg_connection*, const mg_request_info*, void*) { ++overs; }, nullptr);
    ASSERT_EQ(mg_set_option(ctx, "ports", "127.0.0.1:0"), 1);
    int port = mg_get_listening_port(ctx);

    int headStall = connectTo(port);
    sendAll(headStall, "GET / HTTP/1.1\r\nHost:");
    int bodyStall = connectTo(port);
    sendAll(bodyStall, "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nab");
    EXPECT_EQ(readAll(headStall), "");  // closed without an answer
    EXPECT_EQ(readAll(bodyStall), "");
    // Both connections end, giving two over calls, but only the POST got as far as a body, giving
    // one body end.
    EXPECT_TRUE(waitFor([&] { return overs.load() == 2 && bodyEnds.load() == 1; }));
    EXPECT_TRUE(waitFor([&] { return mg_get_stats(ctx).open == 0; }));
    close(headStall);
    close(bodyStall);
    mg_stop(ctx);
    core::setLogEnabled(true);
}

// The listener hands a connection over only with its first bytes (or a second after it came, if
// it stays silent): a peer that sends its head a little after connecting, before or after that
// second, is answered; one that never speaks is not taken at once and is still closed by the
// head's deadline, counted from when it connected.
class DeferredAccept : public ::testing::Test {
protected:
    void SetUp() override {
        core::setLogEnabled(false);
        core::Settings::instance().set("lan.http.read_timeout", "2");
        ctx = mg_start();
        core::Settings::instance().unset("lan.http.read_timeout");
        ASSERT_NE(ctx, nullptr);
        mg_set_log_callback(ctx, [](mg_connection*, const char*) {});
        mg_set_get_callback(ctx, answerOk, nullptr);
        ASSERT_EQ(mg_set_option(ctx, "ports", "127.0.0.1:0"), 1);
        port = mg_get_listening_port(ctx);
    }
    void TearDown() override {
        if (ctx) mg_stop(ctx);
        core::setLogEnabled(true);
    }
    mg_context* ctx = nullptr;
    int port = -1;
};

TEST_F(DeferredAccept, AHeadSentAfterConnectingIsAnswered) {
    // The pauses fall before and after the one-second hand-over, and the longest still leaves 0.7
    // s of the two-second head deadline.
    for (auto pause : {0ms, 300ms, 1300ms}) {
        int fd = connectTo(port, 5);
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(pause);
        sendAll(fd, "GET /late HTTP/1.1\r\n\r\n");
        EXPECT_NE(readAll(fd).find("/late"), std::string::npos) << pause.count() << " ms";
        close(fd);
    }
    EXPECT_TRUE(waitFor([&] { return mg_get_stats(ctx).open == 0 && mg_get_stats(ctx).heads == 0; }));
}

// The clock starts before the connect, so the measured time cannot come out shorter than the
// server's own wait.
TEST_F(DeferredAccept, ASilentConnectionIsClosedByTheHeadsDeadline) {
    const auto t0 = std::chrono::steady_clock::now();
    int fd = connectTo(port, 6);
    ASSERT_GE(fd, 0);
    // Not handed over before it has sent anything (the master is not woken for it).
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(mg_get_stats(ctx).heads, 0);
    // Closed unanswered two seconds after connecting (the read time-out), not two seconds after
    // the listener handed it over.
    EXPECT_EQ(readAll(fd), "");
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 1900ms);
    // Were the deadline counted from the hand-over, the close would come after 1 + 2 = 3 seconds.
    // The limit of 2.8 s rules that out.
    EXPECT_LT(waited, 2800ms);
    close(fd);
    EXPECT_TRUE(waitFor([&] { return mg_get_stats(ctx).open == 0 && mg_get_stats(ctx).heads == 0; }));
}

// Connects from a chosen loopback address, so one machine can play several peers. The source port
// is left at 0 for the system to pick. Returns -1 if the connect fails; otherwise the caller owns
// the descriptor.
int connectFrom(const char* sourceIp, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, sourceIp, &src.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        close(fd);
        return -1;
    }
    // A read gives up after five seconds, so a server that neither answers nor closes makes the
    // test fail instead of hang.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// A peer that sends one byte of a head at a time gets no more time than a silent one, and one
// address cannot take the workers from everybody else.
TEST(ServerTrickle, TricklingConnectionsFromOneAddressShutNobodyOut) {
    core::setLogEnabled(false);
    core::Settings::instance().set("lan.http.read_timeout", "2");
    mg_context* ctx = mg_start();
    core::Settings::instance().unset("lan.http.read_timeout");
    ASSERT_NE(ctx, nullptr);
    mg_set_log_callback(ctx, [](mg_connection*, const char*) {});
    mg_set_get_callback(ctx, answerOk, nullptr);
    ASSERT_EQ(mg_set_option(ctx, "ports", "127.0.0.1:0"), 1);
    const int port = mg_get_listening_port(ctx);

    std::vector<int> trickle;
    // Connecting works even for those the server will drop, because the system completes the
    // handshake before the server accepts.
    for (int i = 0; i < 200; ++i) {
        int fd = connectFrom("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /t HTTP/1.1\r\nX-Slow: ");
        trickle.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        while (!stop) {
            // Many of these sockets are already closed by the server: MSG_NOSIGNAL keeps the write
            // from killing the process with SIGPIPE, and MSG_DONTWAIT keeps one full socket from
            // holding up the others.
            for (int fd : trickle) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(100ms);
        }
    });
    // Sixteen are taken from that address (their heads read without a worker); the rest were
    // closed at accept.
    auto taken = [&] {
        mg_stats s = mg_get_stats(ctx);
        // A connection may be having its head read, be queued or be with a worker, so the three
        // counts are added to find how many hold a place.
        return s.open + s.queued + s.heads;
    };
    EXPECT_TRUE(waitFor([&] { return taken() == 16; }, 3s));

    // Another address is answered at once.
    const auto t0 = std::chrono::steady_clock::now();
    int other = connectFrom("127.0.0.2", port);
    ASSERT_GE(other, 0);
    sendAll(other, "GET /other HTTP/1.1\r\n\r\n");
    EXPECT_NE(readAll(other).find("/other"), std::string::npos);
    // One second is less than the two-second head deadline, so this answer cannot have come from
    // waiting for the trickling connections to expire.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    close(other);

    // The head's deadline is one for all its reads: the trickle ends though bytes keep coming.
    EXPECT_TRUE(waitFor([&] { return taken() == 0; }, 5s));
    // The address that had used up its sixteen places is served again, which shows that expired
    // connections give their places back.
    int same = connectFrom("127.0.0.1", port);
    ASSERT_GE(same, 0);
    sendAll(same, "GET /again HTTP/1.1\r\n\r\n");
    EXPECT_NE(readAll(same).find("/again"), std::string::npos);
    close(same);

    stop = true;
    // The sender has to be gone before the sockets are closed, or it could write to a descriptor
    // number that has been reused.
    trickler.join();
    for (int fd : trickle) close(fd);
    mg_stop(ctx);
    core::setLogEnabled(true);
}

// The list is changed while the server is listening and applies to the next connection. A refused
// client still connects, but its stream ends without a byte. In the second list both entries match
// the client, and the allowing one decides.
TEST_F(ServerSockets, AccessListRefusesAddressesItDoesNotAllow) {
    mg_set_get_callback(ctx, answerOk, nullptr);
    int port = listen();
    ASSERT_EQ(mg_set_option(ctx, "acl", "+10.0.0.0/8"), 1);
    int fd = connectTo(port);
    sendAll(fd, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readAll(fd), "");
    close(fd);
    ASSERT_EQ(mg_set_option(ctx, "acl", "-0.0.0.0/0,+127.0.0.1"), 1);
    fd = connectTo(port);
    sendAll(fd, "GET /ok HTTP/1.1\r\n\r\n");
    EXPECT_NE(readAll(fd).find("/ok"), std::string::npos);
    close(fd);
}

TEST_F(ServerSockets, FileStreamSendsTheWholeFile) {
    static std::string fileText(5000, 'z');
    mg_set_get_callback(
        ctx,
        [](mg_connection* c, const mg_request_info*, void*) {
            FILE* fp = tmpfile();
            fwrite(fileText.data(), 1, fileText.size(), fp);
            // Writing left the file position at the end; without going back to the start there
            // would be nothing to send.
            rewind(fp);
            send_opened_file_stream(c, fp, fileText.size());
            // The hook closes the file itself after sending, and that also deletes it, as tmpfile
            // promises.
            fclose(fp);
            finish_connection(c);
        },
        nullptr);
    int port = listen();
    int fd = connectTo(port);
    sendAll(fd, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readAll(fd), fileText);
    close(fd);
}

// An answer far larger than the socket's buffers, to a client that starts reading only a while
// later: every byte arrives (a write that finds no room waits for it instead of ending short).
TEST_F(ServerSockets, ALargeAnswerWaitsForRoomAndArrivesWhole) {
    static std::string answer;
    static std::atomic<int64_t> written{0};
    answer.assign(16 << 20, 'a');
    // Marks the start of each 4096-byte block with one of twenty letters in turn, so a lost or
    // repeated block changes the text and not just its size.
    for (size_t i = 0; i < answer.size(); i += 4096) answer[i] = static_cast<char>('b' + (i / 4096) % 20);
    written = 0;
    mg_set_get_callback(
        ctx,
        [](mg_connection* c, const mg_request_info*, void*) {
            // The count is stored before the connection is finished, so it is ready once the
            // client has seen the end of the stream.
            written = mg_write(c, answer.data(), answer.size());
            finish_connection(c);
        },
        nullptr);
    int port = listen();
    int fd = connectTo(port);
    sendAll(fd, "GET / HTTP/1.1\r\n\r\n");
    // The client reads nothing for a while, so the 16777216-byte answer fills the socket buffers
    // and mg_write has to wait for room.
    std::this_thread::sleep_for(300ms);
    const std::string got = readAll(fd);
    close(fd);
    EXPECT_EQ(written.load(), static_cast<int64_t>(answer.size()));
    EXPECT_EQ(got.size(), answer.size());
    // A plain comparison keeps a failure from printing both 16 MiB texts.
    EXPECT_TRUE(got == answer);
}

}  // namespace
