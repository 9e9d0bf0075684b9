/*
 * Drives UrlConnection against small HTTP servers on the loopback address and checks what its
 * callbacks report and in which order. A test writes its reply in a RawServer handler, starts a
 * request, usually through startRecording, and runs the main loop, where the callbacks fill an
 * Events record. Server threads and the test thread share the list of recorded requests under a
 * mutex. Some tests set the callbacks by hand, to cancel from inside them or to start on another
 * thread's loop. Callbacks hold the test's variables by reference, so those must outlive the
 * connection's last event.
 */
#include "platform/foundation/UrlConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <fstream>
#include <list>
#include <mutex>
#include <thread>

#include <sched.h>

#include "platform/foundation/Thread.h"
#include "TempHome.h"

using core::RunLoop;
using core::UrlConnection;
using core::UrlError;
using core::UrlRequest;
using core::UrlResponse;
using namespace std::chrono_literals;

namespace {

// What the test server read of one request.
struct ServerRequest {
    // The head runs from the request line through the blank line that ends it.
    std::string method, path, head;
    std::map<std::string, std::string> headers;  // lower-case names; repeated names keep the last
    // Raw lines in arrival order, where a repeated field stays visible although the map above
    // folds it away.
    std::vector<std::string> headerLines;
    // Counts body bytes even when the body itself is too large to keep. It stays 0 when the server
    // does not read bodies or the request has no Content-Length.
    uint64_t bodyBytes = 0;
    std::string body;  // kept when small
};

// send may take part of the data, so the loop goes on from the first unsent byte. MSG_NOSIGNAL
// turns a write to a client that has hung up into a false result; without it SIGPIPE would end the
// whole test process.
bool sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A raw HTTP/1.1 server on 127.0.0.1, one thread per connection, whose replies the test writes
// byte by byte so that it can stall, trickle or break a reply where it wants.
class RawServer {
public:
    using Handler = std::function<void(int fd, const ServerRequest&)>;

    // readHead false: the handler runs at once, before the client sent anything.
    explicit RawServer(Handler handler, bool readBody = true, bool readHead = true)
        : mHandler(std::move(handler)), mReadBody(readBody), mReadHead(readHead) {
        mListen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the zeroed address is 0, so the kernel picks a free one. getsockname then
        // tells which, and url() builds on that number.
        bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
        listen(mListen, 16);
        // Started in the constructor body, when the members declared after mAcceptor, such as
        // mMutex and mWorkers, already exist. The listening socket is ready too, so a client may
        // connect as soon as the constructor returns.
        mAcceptor = std::thread([this] { acceptLoop(); });
    }

    // The order matters. shutdown wakes the acceptor out of accept, and joining it first means
    // that no worker can be added afterwards. The workers are then joined, so destruction waits
    // until running handlers have returned, including any sleep in them.
    ~RawServer() {
        mStopping = true;
        shutdown(mListen, SHUT_RDWR);
        close(mListen);
        mAcceptor.join();
        std::list<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // The threads are moved out and joined without the lock, because serve() takes the
            // same mutex to record its request; joining under the lock could wait forever.
            workers.swap(mWorkers);
        }
        for (auto& t : workers) t.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }
    std::vector<ServerRequest> requests() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRequests;
    }

private:
    void acceptLoop() {
        while (!mStopping) {
            int fd = accept(mListen, nullptr, nullptr);
            // A failed accept ends the loop; this is also how the destructor's shutdown gets the
            // thread to finish.
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(mMutex);
            mWorkers.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Runs on a thread of its own for one connection: reads the head, splits it into fields, reads
    // a sized body if asked to, records the request and then hands the socket to the handler. The
    // socket is closed on each way out, so a handler ends its reply by returning and must not
    // close it.
    void serve(int fd) {
        if (!mReadHead) {
            mHandler(fd, ServerRequest{});
            close(fd);
            return;
        }
        std::string buffer;
        char chunk[65536];
        size_t headEnd;
        // The search covers the whole buffer each time, so a blank line split between two reads is
        // still found.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                close(fd);
                return;
            }
            buffer.append(chunk, static_cast<size_t>(n));
        }
        ServerRequest req;
        req.head = buffer.substr(0, headEnd + 4);
        // The last read may have gone past the head; those bytes are the start of the body and
        // count towards its length.
        std::string rest = buffer.substr(headEnd + 4);
        size_t lineEnd = req.head.find("\r\n");
        std::string requestLine = req.head.substr(0, lineEnd);
        req.method = requestLine.substr(0, requestLine.find(' '));
        // The path lies between the first and the last space. In "GET /sized?x=1 HTTP/1.1" the
        // method has 3 characters and the last space is at 14, so 14 - 3 - 1 = 10 characters are
        // taken from position 4: "/sized?x=1".
        req.path = requestLine.substr(req.method.size() + 1, requestLine.rfind(' ') - req.method.size() - 1);
        size_t pos = lineEnd + 2;
        // headEnd is where the last field line stops. The line break found there moves pos to
        // headEnd + 2 and ends the loop. A request without fields starts at that value and skips
        // the loop.
        while (pos < headEnd) {
            size_t e = req.head.find("\r\n", pos);
            std::string line = req.head.substr(pos, e - pos);
            req.headerLines.push_back(line);
            size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            // The cast to unsigned char is needed because tolower is undefined for negative values
            // other than EOF.
            for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : "";
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            req.headers[name] = value;
            pos = e + 2;
        }
        // A body sent without Content-Length, such as a chunked one, is not read here.
        if (mReadBody && req.headers.count("content-length")) {
            const uint64_t want = std::stoull(req.headers["content-length"]);
            req.bodyBytes = rest.size();
            // Bodies up to 1 MiB are kept; beyond that the bytes are just counted, so a 100 MiB
            // upload does not pile up in memory.
            if (want <= (1u << 20)) req.body = rest;
            while (req.bodyBytes < want) {
                ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                // A client that stops early still gets its request recorded, with bodyBytes below
                // the declared length.
                if (n <= 0) break;
                req.bodyBytes += static_cast<uint64_t>(n);
                if (want <= (1u << 20)) req.body.append(chunk, static_cast<size_t>(n));
            }
        }
        {
            // Recorded before the handler can reply, so a test that has seen a reply finds its
            // request in requests().
            std::lock_guard<std::mutex> lock(mMutex);
            mRequests.push_back(req);
        }
        mHandler(fd, req);
        close(fd);
    }

    Handler mHandler;
    bool mReadBody;
    bool mReadHead;
    int mListen = -1;
    int mPort = 0;
    // Atomic because the destructor sets it while the acceptor thread reads it.
    std::atomic<bool> mStopping{false};
    std::thread mAcceptor;
    std::mutex mMutex;
    std::list<std::thread> mWorkers;
    std::vector<ServerRequest> mRequests;
};

// Everything a connection reported, in order.
struct Events {
    std::vector<std::string> order;
    UrlResponse response;
    std::string body;
    std::vector<std::array<int64_t, 3>> sent;
    // Not 0, so a connection that never completes cannot look like a success.
    int code = 1;
    int completions = 0;
    bool done() const { return completions > 0; }
};

// Starts a connection whose callbacks write into ev. The record is captured by reference and must
// stay in place until the completion has run. Callers may drop the returned pointer, as several
// tests do, and still get their events.
std::shared_ptr<UrlConnection> startRecording(UrlRequest request, Events& ev) {
    UrlConnection::Callbacks cb;
    cb.onResponse = [&ev](const UrlResponse& r) {
        ev.order.push_back("response");
        ev.response = r;
    };
    cb.onData = [&ev](const uint8_t* d, size_t n) {
        // Data calls in a row leave a single "data" entry. How many pieces a body arrives in
        // depends on the network, and this keeps the expected order the same for one piece or ten.
        if (ev.order.empty() || ev.order.back() != "data") ev.order.push_back("data");
        ev.body.append(reinterpret_cast<const char*>(d), n);
    };
    cb.onSent = [&ev](int64_t step, int64_t total, int64_t expected) { ev.sent.push_back({step, total, expected}); };
    cb.onComplete = [&ev](int code) {
        ev.order.push_back("complete");
        ev.code = code;
        ++ev.completions;
    };
    return UrlConnection::start(std::move(request), std::move(cb));
}

UrlRequest get(const std::string& url) {
    UrlRequest r;
    r.url = url;
    return r;
}

// Reaching the limit raises no failure here. The caller notices it from its own checks, as code is
// then still 1 and completions 0.
void runUntilDone(Events& ev, std::chrono::seconds limit = 20s) {
    RunLoop::main().runUntil([&] { return ev.done(); }, limit);
}

}  // namespace

class UrlConnectionTest : public ::testing::Test {
protected:
    kvtest::TempHome mHome;
};

TEST_F(UrlConnectionTest, SizedReplyArrivesAsResponseDataThenCompletion) {
    RawServer server([](int fd, const ServerRequest&) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Thing: a b\r\n\r\nhello world");
    });
    Events ev;
    auto c = startRecording(get(server.url("/sized?x=1")), ev);
    // Nothing is reported from inside start().
    EXPECT_TRUE(ev.order.empty());
    runUntilDone(ev);
    EXPECT_EQ(ev.code, 0);
    EXPECT_EQ(ev.response.statusCode, 200);
    // The server sent "X-Thing", so this lookup also shows that field names are found whatever
    // their case.
    EXPECT_EQ(ev.response.headerFields["x-thing"], "a b");
    EXPECT_EQ(ev.response.headerFields["Content-Length"], "11");
    EXPECT_EQ(ev.body, "hello world");
    EXPECT_EQ(ev.order, (std::vector<std::string>{"response", "data", "complete"}));
    EXPECT_EQ(server.requests().at(0).path, "/sized?x=1");
    EXPECT_TRUE(c->isFinished());
}

TEST_F(UrlConnectionTest, ChunkedReplyIsJoinedAndRepeatedFieldsAreFolded) {
    RawServer server([](int fd, const ServerRequest&) {
        sendAll(fd,
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
                "set-cookie: c=3\r\n\r\n");
        // The pauses make the head and the two chunks likely to arrive in separate reads.
        std::this_thread::sleep_for(20ms);
        sendAll(fd, "5\r\nfirst\r\n");
        std::this_thread::sleep_for(20ms);
        sendAll(fd, "6\r\nsecond\r\n0\r\n\r\n");
    });
    Events ev;
    startRecording(get(server.url("/chunked")), ev);
    runUntilDone(ev);
    EXPECT_EQ(ev.code, 0);
    EXPECT_EQ(ev.body, "firstsecond");
    // The third cookie field is spelled in lower case and still joins the other two. That leaves
    // two names in the map, Set-Cookie and Transfer-Encoding.
    EXPECT_EQ(ev.response.headerFields["Set-Cookie"], "a=1, b=2, c=3");
    EXPECT_EQ(ev.response.headerFields.size(), 2u);
}

TEST_F(UrlConnectionTest, RequestHeadersFollowTheCallersFields) {
    RawServer server([](int fd, const ServerRequest&) { sendAll(fd, "HTTP/1.1 204 No Content\r\n\r\n"); });
    UrlRequest r = get(server.url("/post"));
    r.setPostBody(core::toBytes("a=1&b=2"));
    // An empty value asks for the field to be sent with nothing after the colon, not for it to be
    // left out; the count of 1 below tells these two apart.
    r.setHeader("Cookie", "");
    r.setHeader("user-agent", "Mozilla/4.0");
    r.setHeader("Accept-Encoding", "");
    r.setHeader("Content-Length", "999");  // the body decides
    r.setHeader("Expect", "100-continue");  // never sent
    Events ev;
    startRecording(r, ev);
    runUntilDone(ev);
    ASSERT_EQ(ev.code, 0);
    EXPECT_EQ(ev.response.statusCode, 204);
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, "a=1&b=2");
    // "a=1&b=2" has 7 bytes, and that length wins over the caller's 999.
    EXPECT_EQ(req.headers["content-length"], "7");
    EXPECT_EQ(req.headers["user-agent"], "Mozilla/4.0");
    EXPECT_EQ(req.headers.count("expect"), 0u);
    ASSERT_EQ(req.headers.count("cookie"), 1u);
    EXPECT_EQ(req.headers["cookie"], "");
    EXPECT_EQ(req.headers["accept-encoding"], "");
    int userAgents = 0;
    // The headers map keeps one entry per name, so a second User-Agent sent beside the caller's
    // would show up just in the raw lines.
    for (auto& line : req.headerLines)
        if (strncasecmp(line.c_str(), "user-agent:", 11) == 0) ++userAgents;
    EXPECT_EQ(userAgents, 1);
}

TEST_F(UrlConnectionTest, DefaultHeadersAreSentWhenTheCallerGivesNone) {
    RawServer server([](int fd, const ServerRequest&) { sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); });
    Events ev;
    startRecording(get(server.url("/")), ev);
    runUntilDone(ev);
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "GET");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // value begins with this prefix.
    EXPECT_EQ(req.headers["user-agent"].rfind("Kalverno/", 0), 0u);
    EXPECT_EQ(req.headers["accept"], "*/*");
    EXPECT_EQ(req.headers.count("cookie"), 0u);
}

TEST_F(UrlConnectionTest, StalledBodyTimesOutButASteadyTrickleDoesNot) {
    // Inactivity is measured on real time, like the sockets themselves; keep it short here.
    const double timeout = 0.4;
    RawServer stall([](int fd, const ServerRequest&) {
        // Sends 7 of the 100 promised bytes, then stays silent for 2 s, well past the 0.4 s
        // timeout and with the socket still open. Closing it earlier would be reported as a lost
        // connection instead.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
        std::this_thread::sleep_for(2s);
    });
    RawServer trickle([](int fd, const ServerRequest&) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n");
        for (int i = 0; i < 20; ++i) {  // 20 x 80 ms: four times the timeout in all
            std::this_thread::sleep_for(80ms);
            sendAll(fd, "x");
        }
    });
    Events stalled, steady;
    UrlRequest a = get(stall.url("/stall"));
    a.timeoutInterval = timeout;
    UrlRequest b = get(trickle.url("/trickle"));
    b.timeoutInterval = timeout;
    const auto begin = std::chrono::steady_clock::now();
    startRecording(a, stalled);
    startRecording(b, steady);
    // Both transfers run side by side on the main loop, so the stalled one timing out must not
    // disturb the steady one.
    RunLoop::main().runUntil([&] { return stalled.done() && steady.done(); }, 20s);
    EXPECT_EQ(stalled.code, UrlError::TimedOut);
    EXPECT_EQ(stalled.body, "partial");
    EXPECT_EQ(stalled.order.front(), "response");
    EXPECT_EQ(steady.code, 0);
    EXPECT_EQ(steady.body, std::string(20, 'x'));
    // The trickle takes at least 20 x 80 ms = 1.6 s; the bound shows that it really outlasted the
    // timeout several times over.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1500ms);
}

TEST_F(UrlConnectionTest, WaitingForTheReplyCountsAsInactivity) {
    // A server that reads the request and never answers.
    RawServer server([](int fd, const ServerRequest&) { std::this_thread::sleep_for(1500ms); });
    UrlRequest r = get(server.url("/silent"));
    r.timeoutInterval = 0.3;
    Events ev;
    startRecording(r, ev);
    runUntilDone(ev);
    EXPECT_EQ(ev.code, UrlError::TimedOut);
    EXPECT_TRUE(ev.order == std::vector<std::string>{"complete"});
}

TEST_F(UrlConnectionTest, CancelRightAfterTheResponseStopsEverything) {
    RawServer server([](int fd, const ServerRequest&) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
        // The body follows 100 ms after the head, by which time the response callback should have
        // cancelled.
        std::this_thread::sleep_for(100ms);
        sendAll(fd, "0123456789");
    });
    Events ev;
    // Declared before the callbacks because they capture it by reference. It is assigned when
    // start() returns, which is early enough as no event is reported from inside start().
    std::shared_ptr<UrlConnection> c;
    UrlConnection::Callbacks cb;
    cb.onResponse = [&](const UrlResponse& r) {
        ev.order.push_back("response");
        c->cancel();
    };
    cb.onData = [&](const uint8_t*, size_t) { ev.order.push_back("data"); };
    cb.onComplete = [&](int) { ev.order.push_back("complete"); };
    c = UrlConnection::start(get(server.url("/cancel")), cb);
    RunLoop::main().runUntil([&] { return !ev.order.empty(); }, 10s);
    // Runs on well past the server's 100 ms pause, so that a late data or completion event would
    // be recorded and fail the check below.
    RunLoop::main().runFor(400ms);
    EXPECT_EQ(ev.order, std::vector<std::string>{"response"});
    EXPECT_TRUE(c->isCancelled());
}

TEST_F(UrlConnectionTest, CancelInsideADataChunkAndBeforeAnyEvent) {
    RawServer server([](int fd, const ServerRequest&) {
        // Half of the body comes at once and the rest after a pause, so the cancel falls in the
        // middle of the transfer.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc");
        std::this_thread::sleep_for(100ms);
        sendAll(fd, "def");
    });
    int chunks = 0, completions = 0;
    std::shared_ptr<UrlConnection> c;
    UrlConnection::Callbacks cb;
    cb.onData = [&](const uint8_t*, size_t) {
        ++chunks;
        c->cancel();
        // The connection has to stay alive until this callback returns, although the test no
        // longer holds it.
        c.reset();  // the last outside reference goes inside the callback
    };
    cb.onComplete = [&](int) { ++completions; };
    c = UrlConnection::start(get(server.url("/a")), cb);
    // Taken before the loop runs, since the callback empties c. Once it has expired, nothing holds
    // on to the cancelled connection any more.
    std::weak_ptr<UrlConnection> weak = c;
    RunLoop::main().runUntil([&] { return chunks > 0; }, 10s);
    RunLoop::main().runFor(300ms);
    EXPECT_EQ(chunks, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(weak.expired());

    int events = 0;
    UrlConnection::Callbacks counting;
    counting.onResponse = [&](const UrlResponse&) { ++events; };
    counting.onComplete = [&](int) { ++events; };
    auto early = UrlConnection::start(get(server.url("/b")), counting);
    // Cancelled before the loop has had a turn, so not even the response or a completion may be
    // delivered.
    early->cancel();
    RunLoop::main().runFor(300ms);
    EXPECT_EQ(events, 0);
}

TEST_F(UrlConnectionTest, StreamedHundredMegabytePostReportsProgressAddingUpToItsSize) {
    // 100 x 1048576 = 104857600 bytes, written below as a hundred blocks of 1 MiB.
    const uint64_t size = 100ull << 20;
    const std::string path = mHome.path() + "/big.bin";
    {
        std::ofstream f(path, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (int i = 0; i < 100; ++i) f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Replies with the number of body bytes it received, so the client can compare that with the
    // file size.
    RawServer server([](int fd, const ServerRequest& req) {
        std::string body = std::to_string(req.bodyBytes);
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    UrlRequest r = get(server.url("/upload"));
    r.setPostFile(path, size);
    r.setHeader("Connection", "Keep-alive");
    Events ev;
    startRecording(r, ev);
    runUntilDone(ev, 120s);
    ASSERT_EQ(ev.code, 0);
    EXPECT_EQ(ev.body, std::to_string(size));
    EXPECT_EQ(server.requests().at(0).headers["content-length"], std::to_string(size));
    ASSERT_FALSE(ev.sent.empty());
    int64_t sum = 0, previous = 0;
    // Each report must advance: step is what was added since the last one, total is the sum of the
    // steps so far, and expected stays at the full size from the first report on.
    for (auto& [step, total, expected] : ev.sent) {
        EXPECT_GT(step, 0);
        sum += step;
        EXPECT_EQ(total, sum);
        EXPECT_GT(total, previous);
        previous = total;
        EXPECT_EQ(expected, static_cast<int64_t>(size));
    }
    EXPECT_EQ(sum, static_cast<int64_t>(size));
    // A single report at the end would satisfy the sums above, so more than one is required.
    EXPECT_GT(ev.sent.size(), 1u);
}

TEST_F(UrlConnectionTest, FileAboveFourGigabytesDeclaresItsFullLength) {
    // 5 x 1073741824 + 3 = 5368709123. Cut to 32 bits this would become 1073741827, so a length
    // narrowed on the way shows up in the header check.
    const uint64_t size = (5ull << 30) + 3;
    const std::string path = mHome.path() + "/sparse.bin";
    {
        std::ofstream f(path, std::ios::binary);
    }
    // Sets the length without writing data, so on file systems with sparse files the 5 GiB take up
    // next to no space.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    // The server answers from the head alone and hangs up.
    RawServer server([](int fd, const ServerRequest&) { sendAll(fd, "HTTP/1.1 413 Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"); },
                     /*readBody=*/false);
    UrlRequest r = get(server.url("/big"));
    r.setPostFile(path, size);
    Events ev;
    startRecording(r, ev);
    runUntilDone(ev, 60s);
    // The result code is not checked: closing a socket with unread input may reset the connection,
    // so whether the 413 gets through depends on timing. Exactly one completion is due either way.
    EXPECT_EQ(ev.completions, 1);
    EXPECT_EQ(server.requests().at(0).headers["content-length"], "5368709123");
}

TEST_F(UrlConnectionTest, FailuresAreToldApart) {
    const int closedPort = kvtest::freeTcpPort();
    RawServer brokenBody([](int fd, const ServerRequest&) { sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"); });
    RawServer hangsUp([](int, const ServerRequest&) {});
    // Answers in plain text without waiting for a head, since a TLS greeting need not contain the
    // blank line that serve() looks for.
    RawServer plainAtOnce([](int fd, const ServerRequest&) { sendAll(fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); },
                          false, false);
    const std::string shortFile = mHome.path() + "/short.bin";
    // The unnamed stream closes at the end of this statement, so the three bytes are in the file
    // before a request reads it.
    std::ofstream(shortFile) << "abc";

    struct Case {
        const char* what;
        UrlRequest request;
        int code;
    };
    UrlRequest missingFile = get(brokenBody.url("/x"));
    missingFile.setPostFile(mHome.path() + "/missing.bin", 10);
    UrlRequest shortBody = get(brokenBody.url("/x"));
    // Declares 1000 bytes for a file of 3, so the body runs out before the promised length is
    // reached.
    shortBody.setPostFile(shortFile, 1000);
    UrlRequest badHeader = get(brokenBody.url("/x"));
    // The line break inside the value would start a second header field on the wire; the request
    // must fail instead of being sent like that.
    badHeader.setHeader("Cookie", "a=1\r\nX-Injected: 1");
    std::vector<Case> cases = {
        {"refused", get("http://127.0.0.1:" + std::to_string(closedPort) + "/"), UrlError::CannotConnectToHost},
        {"malformed", get("http://127.0.0.1:99999999/"), UrlError::BadUrl},
        {"space", get("http://127.0.0.1/a b"), UrlError::BadUrl},
        {"scheme", get("ftp://127.0.0.1/x"), UrlError::UnsupportedUrl},
        {"file scheme", get("file:///etc/hostname"), UrlError::UnsupportedUrl},
        {"cut body", get(brokenBody.url("/x")), UrlError::NetworkConnectionLost},
        {"no reply", get(hangsUp.url("/x")), UrlError::NetworkConnectionLost},
        {"missing body file", missingFile, UrlError::FileDoesNotExist},
        {"short body file", shortBody, UrlError::BodyStreamExhausted},
        {"header injection", badHeader, UrlError::BadUrl},
        {"tls to a plain server", get("https://127.0.0.1:" + plainAtOnce.url("/").substr(17)), UrlError::SecureConnectionFailed},
    };
    for (auto& c : cases) {
        // A fresh record per case, so a code or completion from one failure cannot pass for the
        // next.
        Events ev;
        startRecording(c.request, ev);
        EXPECT_FALSE(ev.done()) << c.what;  // never inside start()
        runUntilDone(ev);
        EXPECT_EQ(ev.code, c.code) << c.what;
        EXPECT_EQ(ev.completions, 1) << c.what;
    }
}

TEST_F(UrlConnectionTest, RedirectsAreFollowedOnlyWhenAllowed) {
    RawServer server([](int fd, const ServerRequest& req) {
        if (req.path == "/from") {
            sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 5\r\n\r\nmoved");
        } else {
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhere");
        }
    });
    // Without allowRedirects the 302 is an ordinary reply, delivered with its own fields and body.
    Events plain;
    startRecording(get(server.url("/from")), plain);
    runUntilDone(plain);
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(plain.response.statusCode, 302);
    EXPECT_EQ(plain.response.headerFields["Location"], "/to");
    EXPECT_EQ(plain.body, "moved");

    // With redirects allowed, the intermediate reply stays hidden: one response is reported, its
    // url is the final address, and "moved" does not appear in the body.
    Events followed;
    UrlRequest r = get(server.url("/from"));
    r.allowRedirects = true;
    startRecording(r, followed);
    runUntilDone(followed);
    EXPECT_EQ(followed.code, 0);
    EXPECT_EQ(followed.response.statusCode, 200);
    EXPECT_EQ(followed.response.headerFields.count("Location"), 0u);
    EXPECT_EQ(followed.response.url, server.url("/to"));
    EXPECT_EQ(followed.body, "here");
    EXPECT_EQ(std::count(followed.order.begin(), followed.order.end(), "response"), 1);
}

TEST_F(UrlConnectionTest, EventsArriveOnTheStartingThread) {
    RawServer server([](int fd, const ServerRequest&) { sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
    core::Thread worker("url-worker");
    worker.start();
    std::mutex m;
    std::vector<std::thread::id> ids;
    std::thread::id workerId;
    // Written on the worker and polled by the test thread. The 1 means that no completion has come
    // yet.
    std::atomic<int> code{1};
    worker.runLoop().invoke([&] {
        workerId = std::this_thread::get_id();
        UrlConnection::Callbacks cb;
        cb.onResponse = [&](const UrlResponse&) {
            std::lock_guard<std::mutex> l(m);
            ids.push_back(std::this_thread::get_id());
        };
        cb.onData = [&](const uint8_t*, size_t) {
            std::lock_guard<std::mutex> l(m);
            ids.push_back(std::this_thread::get_id());
        };
        cb.onComplete = [&](int c) {
            {
                std::lock_guard<std::mutex> l(m);
                ids.push_back(std::this_thread::get_id());
            }
            code = c;
        };
        UrlConnection::start(get(server.url("/")), cb);  // the connection keeps itself
    });
    // Waits up to 200 x 20 ms = 4 s. Sleeping is enough, because the events are run by the
    // worker's loop and not by the main loop.
    for (int i = 0; i < 200 && code == 1; ++i) std::this_thread::sleep_for(20ms);
    worker.stop();
    worker.join();
    EXPECT_EQ(code, 0);
    // One entry each for the response, the two-byte body and the completion. The worker has been
    // joined, so ids is read without the lock.
    ASSERT_EQ(ids.size(), 3u);
    for (auto& id : ids) EXPECT_EQ(id, workerId);
}

TEST_F(UrlConnectionTest, ManyConnectionsAtOnce) {
    RawServer server([](int fd, const ServerRequest& req) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(req.path.size()) + "\r\n\r\n" + req.path);
    });
    // Sized once and never grown, because the callbacks keep references to the elements. The
    // server answers with the request's own path, so replies that were mixed up between
    // connections would show in the bodies.
    std::vector<Events> events(20);
    for (size_t i = 0; i < events.size(); ++i) startRecording(get(server.url("/n" + std::to_string(i))), events[i]);
    RunLoop::main().runUntil(
        [&] { return std::all_of(events.begin(), events.end(), [](const Events& e) { return e.done(); }); }, 20s);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, 0);
        EXPECT_EQ(events[i].body, "/n" + std::to_string(i));
    }
}

// In a network namespace of the test's own, with no interface up and no route, nothing can
// leave: an address has no route and a name cannot be resolved.
TEST_F(UrlConnectionTest, NoRouteAndNoResolverAreToldApart) {
    core::Thread isolated("no-network");
    isolated.start();
    std::promise<std::string> setup;
    isolated.runLoop().invoke([&] {
        // unshare moves just the calling thread into the new network namespace, so it has to run
        // on the isolated thread; the rest of the process keeps its network. errno is per thread
        // too and is read right there.
        setup.set_value(unshare(CLONE_NEWNET) == 0 ? "" : std::string("unshare: ") + std::strerror(errno));
    });
    const std::string problem = setup.get_future().get();
    // Creating a network namespace needs privileges that a test run may lack, so this counts as a
    // skip and not as a failure.
    if (!problem.empty()) GTEST_SKIP() << problem;

    struct Case {
        std::string url;
        int code;
    };
    // The first address is numeric and needs no lookup, so it fails on the missing route. The
    // second uses the reserved .invalid domain and fails while the name is being resolved.
    const Case cases[] = {
        {"http://10.123.45.67:8080/", UrlError::NotConnectedToInternet},
        {"http://kalverno-test-host.invalid/", UrlError::CannotFindHost},
    };
    for (const auto& c : cases) {
        std::promise<int> done;
        isolated.runLoop().invoke([&] {
            UrlConnection::Callbacks cb;
            // A promise accepts one value, so a second completion would throw here.
            cb.onComplete = [&](int code) { done.set_value(code); };
            UrlConnection::start(get(c.url), cb);
        });
        // The future may be taken after the completion has run, since the promise's shared state
        // keeps the value.
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << c.url;
        EXPECT_EQ(future.get(), c.code) << c.url;
    }
    isolated.stop();
    isolated.join();
}
