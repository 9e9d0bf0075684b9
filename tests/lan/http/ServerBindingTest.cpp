// The server binding (hooks to delegate calls, responses) and the URL loader, on loopback.
#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <ifaddrs.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "TempHome.h"
#include "lan/LwClientRequestInfo.h"
#include "lan/LwPeer.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/http/LwURLLoader.h"
#include "lan/http/LwWifiConnection.h"
#include "lan/http/LwWifiContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

using namespace std::chrono_literals;

namespace {

// Drives the HTTP server binding and the URL loader through real loopback sockets. In the
// ServerBinding tests the fixture starts the server, a test writes raw bytes to it, and Recorder
// keeps the delegate calls; the test waits until their number is right and then answers through
// the recorded request. The loader tests turn the roles round: a bare listening socket plays the
// peer, usually captureOneRequest on its own thread, while the test thread runs the main run loop
// until the completion arrives. The last test joins both halves, so client and server talk to each
// other inside one process.
int connectTo(int port) { return kvtest::connectTo(port, 10); }
using kvtest::readAll;
using kvtest::sendAll;
using kvtest::waitFor;

// add, snapshot and last each take m, because the delegate calls and the test thread meet here.
// Tests use the length of calls as their signal, so a callback stores its data first and adds its
// line last.
struct Recorder : ILwServerDelegate, ILwDiscoveraDelegate {
    std::mutex m;
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<LwServerRequest>> requests;
    std::vector<std::shared_ptr<LwPeer>> met;
    std::string body;

    void add(const std::string& c) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(c);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> l(m);
        return calls;
    }
    // Gives null while no request has come in, so a test waits for a "request" line before it uses
    // the result.
    std::shared_ptr<LwServerRequest> last() {
        std::lock_guard<std::mutex> l(m);
        return requests.empty() ? nullptr : requests.back();
    }
    bool onClientRequest(std::shared_ptr<LwServerRequest> r) override {
        {
            // The record is stored before the line is added, so a test that sees "request ..." can
            // call last() at once. The inner block releases m first: add() locks the same mutex,
            // which is not recursive, and would otherwise block forever.
            std::lock_guard<std::mutex> l(m);
            requests.push_back(r);
        }
        add("request " + r->mMethod + " " + r->mUrl);
        return true;
    }
    bool onClientData(LwBodyPiece d, std::shared_ptr<LwServerRequest> r) override {
        {
            // Body bytes go in before the "data" line, so a test that has counted its "data" lines
            // finds those bytes in body.
            std::lock_guard<std::mutex> l(m);
            body.append(d.begin(), d.end());
        }
        // A piece that comes without its request gets a line of its own, which makes the
        // comparison of the whole call list fail.
        add(r ? "data" : "data without request");
        return true;
    }
    bool onCompletedRequest(std::shared_ptr<LwServerRequest>) override {
        add("completed");
        return true;
    }
    void onKillRequest(std::shared_ptr<LwServerRequest>) override { add("kill"); }
    void onMeetDevice(std::shared_ptr<LwPeer> p) override {
        // Meetings are kept out of calls, so they don't shift the call counts the tests wait for.
        std::lock_guard<std::mutex> l(m);
        met.push_back(p);
    }
    void onUpdateDevice(std::shared_ptr<LwPeer>) override {}
    void onMissDevice(std::shared_ptr<LwPeer>) override {}
};

class ServerBinding : public ::testing::Test {
protected:
    // The settings must be in place before startServer reads its address. Port 0 lets the system
    // pick a free port, so the real number has to be read back from listeningPort() afterwards.
    void SetUp() override {
        core::setLogEnabled(false);
        core::Settings::instance().set("lan.http.port", "127.0.0.1:0");
        core::Settings::instance().set("lan.ssdp.port", "0");  // discovery, if started, stays off the real port
        LwHttpInterface::resetForTesting();
        LwHttpInterface::instance().startServer();
        port = LwHttpInterface::instance().listeningPort();
        ASSERT_GT(port, 0);
        rec = std::make_shared<Recorder>();
        LwWifiContext::defaultContext().setServerDelegate(rec);
        LwWifiContext::defaultContext().setDiscoverDelegate(rec);
    }
    // This also reaches requests a test has already answered, so ending a request a second time
    // has to stay harmless. The requests are ended before the interface is reset.
    void TearDown() override {
        // Answer whatever is still open so the server can stop.
        for (auto& r : rec->requests) r->interruptWithDevice(nullptr);
        LwHttpInterface::resetForTesting();
        core::setLogEnabled(true);
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the temporary home
    // outlasts the server.
    kvtest::TempHome home;
    int port = -1;
    std::shared_ptr<Recorder> rec;
};

TEST_F(ServerBinding, GetProducesOneRequestAndTheAnswerEndsIt) {
    int fd = connectTo(port);
    sendAll(fd, "GET /some/file.jpg HTTP/1.1\r\nCookie: peer_id=a1\r\nX-Case: Kept\r\nEmpty:\r\n\r\n");
    // A GET without a body gives the "request" line alone, with no "data" or "completed" after it.
    ASSERT_TRUE(waitFor([&] { return rec->snapshot().size() == 1; }));
    // The wait above ends at the first call; the pause gives an unwanted second one time to appear
    // before the list is compared.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rec->snapshot(), std::vector<std::string>{"request GET /some/file.jpg"});
    auto r = rec->last();
    EXPECT_EQ(r->mType, 1);
    EXPECT_EQ(r->mHeaders.at("Cookie"), "peer_id=a1");
    EXPECT_EQ(r->mHeaders.at("X-Case"), "Kept");
    // A header sent with nothing after its colon doesn't reach the map, so a handler must look it
    // up with count or find before using at().
    EXPECT_EQ(r->mHeaders.count("Empty"), 0u);
    // The cookies stay as raw text in the Cookie header; mCookies of the request is not filled
    // from it.
    EXPECT_TRUE(r->mCookies.empty());
    EXPECT_EQ(LwHttpInterface::instance().requestCount(), 1u);

    r->mResponse->setMResponseStatus(200);
    r->mResponse->mResponseData = core::toBytes("hello");
    r->mResponse->mCookies["transaction_id"] = "t1";
    auto me = LwPeer::create();
    me->mPeerId = "00aa00aa00aa";
    me->mProductType = 25;
    // The expected cookies mix those of the device with the transaction_id set on the response, in
    // alphabetical order, each ending in "; ". kv_auth=0 is the default of a new LwPeer, and the
    // address and port left empty here don't appear. Content-Length 5 is the length of "hello".
    r->responseWithDevice(me);
    EXPECT_EQ(readAll(fd),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\nContent-Type: text/html\r\n"
              "Cookie: kv_auth=0; peer_id=00aa00aa00aa; product_id=25; server_type=kal_verno; transaction_id=t1; \r\n\r\nhello");
    close(fd);
    // "kill" also marks the end of a request that was answered normally, and by then the interface
    // no longer counts it.
    EXPECT_TRUE(waitFor([&] { return rec->snapshot().size() == 2; }));
    EXPECT_EQ(rec->snapshot().back(), "kill");
    EXPECT_EQ(LwHttpInterface::instance().requestCount(), 0u);
    // A second answer does nothing.
    r->responseWithDevice(me);
}

// The nine body bytes come as 3 + 3 + 3, the first three together with the head. The calls
// therefore grow from 2 (request, data) to 3 and then to 5, as the last piece brings both "data"
// and "completed". The lower-case header name is accepted as well.
TEST_F(ServerBinding, CommandPostInThreeReads) {
    int fd = connectTo(port);
    sendAll(fd, "POST /ov_server_info?cmd HTTP/1.1\r\ncontent-length: 9\r\n\r\nabc");
    ASSERT_TRUE(waitFor([&] { return rec->snapshot().size() == 2; }));
    // Each piece goes out only after the previous one was reported; sent back to back, TCP could
    // deliver them as one read and the count of "data" lines would change.
    sendAll(fd, "def");
    ASSERT_TRUE(waitFor([&] { return rec->snapshot().size() == 3; }));
    sendAll(fd, "ghi");
    ASSERT_TRUE(waitFor([&] { return rec->snapshot().size() == 5; }));
    EXPECT_EQ(rec->snapshot(), (std::vector<std::string>{"request POST /ov_server_info?cmd", "data", "data", "data", "completed"}));
    EXPECT_EQ(rec->body, "abcdefghi");
    auto r = rec->last();
    r->mResponse->setMResponseStatus(404);
    // With message and headers cleared and no device to add cookies, only the status line is left.
    // The space after 404 stays even though the reason text is empty.
    r->mResponse->mResponseMessage.clear();
    r->mResponse->mResponseHeaders.clear();
    r->responseWithDevice(nullptr);
    EXPECT_EQ(readAll(fd), "HTTP/1.1 404 \r\n\r\n");
    close(fd);
    EXPECT_TRUE(waitFor([&] { return rec->snapshot().size() == 6; }));
}

TEST_F(ServerBinding, DesktopPeerBehindAnotherAddressIsMetOncePerChunk) {
    int fd = connectTo(port);
    sendAll(fd, "POST /ov_server_info?cmd HTTP/1.1\r\nContent-Length: 4\r\nCookie: peer_id=pc01; product_id=24; ip=192.168.9.9; "
                "kv_port=2146\r\n\r\nab");
    ASSERT_TRUE(waitFor([&] { return rec->snapshot().size() == 2; }));
    sendAll(fd, "cd");
    ASSERT_TRUE(waitFor([&] { return rec->snapshot().size() == 4; }));
    {
        // The block ends this lock before rec->last() is called below, since last() takes the same
        // mutex.
        std::lock_guard<std::mutex> l(rec->m);
        ASSERT_EQ(rec->met.size(), 2u);
        EXPECT_EQ(rec->met[0]->mIp, "127.0.0.1");
        EXPECT_EQ(rec->met[0]->mPeerId, "pc01");
        EXPECT_EQ(rec->met[0]->mDeviceType, 1);
    }
    // Interrupting ends the connection without writing a byte, where responseWithDevice would send
    // a status line.
    rec->last()->interruptWithDevice(nullptr);
    EXPECT_EQ(readAll(fd), "");
    close(fd);

    // A phone (25), or a desktop announcing the address it comes from, is not met this way.
    fd = connectTo(port);
    sendAll(fd, "POST /ov_server_info?cmd HTTP/1.1\r\nContent-Length: 1\r\nCookie: peer_id=pc02; product_id=24; ip=127.0.0.1\r\n\r\nx");
    // Eight calls are four from the first request, one for its end after the interrupt, and
    // request, data and completed from the second.
    ASSERT_TRUE(waitFor([&] { return rec->snapshot().size() == 8; }));
    std::lock_guard<std::mutex> l(rec->m);
    EXPECT_EQ(rec->met.size(), 2u);
    close(fd);
}

TEST_F(ServerBinding, OversizedCommandBodyIsRefusedWithoutReachingTheDelegate) {
    int fd = connectTo(port);
    // 4194305 is 4 * 1024 * 1024 + 1, one byte above 4 MiB. The refusal comes from the declared
    // length alone, as no body byte is ever sent.
    sendAll(fd, "POST /ov_server_info?cmd HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n");
    std::string reply = readAll(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
    close(fd);
    std::this_thread::sleep_for(100ms);
    // rfind with position 0 looks only at the start of the text, so npos means the line doesn't
    // begin with "request". Other kinds of calls would be tolerated.
    for (const auto& c : rec->snapshot()) EXPECT_EQ(c.rfind("request", 0), std::string::npos) << c;
}

// The server answers this one itself: no request reaches the recorder, so the test has nothing to
// answer before it reads the reply.
TEST_F(ServerBinding, GetOnTheCommandPathIsAnswered404AndClosed) {
    int fd = connectTo(port);
    sendAll(fd, "GET /ov_server_info?cmd HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string reply = readAll(fd);  // ends because the server closes, not by the 10 s receive limit
    EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << reply;
    close(fd);
    for (const auto& c : rec->snapshot()) EXPECT_EQ(c.rfind("request", 0), std::string::npos) << c;
}

// ---- the loader ---------------------------------------------------------------------------------

// Accepts one connection, keeps what arrives until the head (and up to bodyLimit body bytes)
// is in, answers reply and closes.
std::string captureOneRequest(int listenFd, const std::string& reply, size_t bodyLimit) {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return {};  // a cancelled loader may never connect
    int c = accept(listenFd, nullptr, nullptr);
    if (c < 0) return {};
    // If the sender goes quiet before enough has arrived, recv fails after 10 seconds, the loop
    // ends, and what came so far is still answered and returned.
    timeval tv{10, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[4096];
    for (;;) {
        size_t head = got.find("\r\n\r\n");
        // The 4 is the blank line that closes the head. With bodyLimit 0 the head is enough; with
        // 1000 and a head ending at offset 200, reading goes on to at least 1204 bytes. The result
        // may hold more than that, since one recv takes up to 4096.
        if (head != std::string::npos && got.size() >= head + 4 + bodyLimit) break;
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    // MSG_NOSIGNAL turns a write to a connection that is already gone, as after a cancel, into an
    // error instead of a SIGPIPE that would end the test program.
    send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    close(c);
    return got;
}

// The zeroed port asks the system for a free one, and getsockname fetches it for the caller.
// Returns -1, with port left untouched, where the IPv6 loopback can't be used; otherwise the
// caller owns and closes the socket.
int listenLoopback6(int* port) {
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin6_port);
    return fd;
}

// There is no lock here: the tests run the main run loop on their own thread and look at the
// fields once it returns. -100 stands for "no completion yet" and differs from 0, the code of
// success. completions is what the tests wait on, and it has to stay 0 after a cancel.
struct LoaderEvents : LwURLLoaderDelegate {
    int status = 0;
    std::string body;
    int completed = -100;
    int completions = 0;
    LwHeaderDictionary headers;
    void onResponse(int s, const LwHeaderDictionary& h, LwURLLoader*) override {
        status = s;
        headers = h;
    }
    // Appends, because a body may come in several pieces.
    void onReceive(const core::Bytes& d, LwURLLoader*) override { body += core::toString(d); }
    void onComplete(int code, LwURLLoader*) override {
        completed = code;
        ++completions;
    }
};

TEST(LwURLLoaderTest, CookieHeaderWithTwoCookiesAndWithNone) {
    kvtest::TempHome home;
    core::setLogEnabled(false);
    int port;
    int lfd = kvtest::listenOnLoopback(&port);
    // Round 0 sends two cookies, round 1 none. Without cookies the Cookie header is still sent,
    // with an empty value.
    for (int round = 0; round < 2; ++round) {
        auto events = std::make_shared<LoaderEvents>();
        auto loader = LwURLLoader::create();
        loader->setUrl("http://127.0.0.1:" + std::to_string(port) + "/my file.jpg");
        if (round == 0) {
            loader->addCookieWithKey("peer_id", "a1");
            loader->addCookieWithKey("transaction_id", "t=1");
        }
        // Arguments travel as request headers, not in the query, so the space in this value stays
        // while the one in the path becomes %20.
        loader->addArgWithKey("name", "my file.jpg");
        loader->setMDelegate(events);
        // The peer needs its own thread because this one has to run the main run loop. The future
        // from std::async waits in its destructor, so even a failed assertion below doesn't leave
        // the thread using locals that are gone.
        auto got = std::async(std::launch::async, [&] { return captureOneRequest(lfd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0); });
        loader->run();
        ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return events->completions == 1; }, core::seconds(10)));
        std::string head = got.get();
        EXPECT_EQ(head.rfind("GET /my%20file.jpg HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_NE(head.find("\r\nname: my file.jpg\r\n"), std::string::npos) << head;
        if (round == 0) {
            // The value "t=1" goes out as it is, with its equals sign, and the last pair also ends
            // in a semicolon.
            EXPECT_NE(head.find("\r\nCookie: peer_id=a1; transaction_id=t=1;\r\n"), std::string::npos) << head;
        } else {
            EXPECT_NE(head.find("\r\nCookie:\r\n"), std::string::npos) << head;
        }
        EXPECT_EQ(events->status, 200);
        EXPECT_EQ(events->body, "ok");
        EXPECT_EQ(events->completed, 0);
    }
    close(lfd);
    core::setLogEnabled(true);
}

// 5368709120 is 5 GiB and doesn't fit in 32 bits; cut to 32 bits it would be announced as
// 1073741824.
TEST(LwURLLoaderTest, StreamedPostAbove4GBSendsItsFullLength) {
    kvtest::TempHome home;
    core::setLogEnabled(false);
    std::string path = home.path() + "/big.bin";
    int f = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(f, 5368709120LL), 0);  // sparse: no disk used
    close(f);
    int port;
    int lfd = kvtest::listenOnLoopback(&port);
    auto events = std::make_shared<LoaderEvents>();
    auto loader = LwURLLoader::create();
    loader->setUrl("http://127.0.0.1:" + std::to_string(port) + "/big.bin");
    loader->setHttpMethodPostWithInputStream(path, 5368709120LL);
    loader->setMDelegate(events);
    // The peer answers after the head and 1000 body bytes, so the 5 GiB are never transferred.
    // Only the announced length is checked, not how the broken-off request ends.
    auto got = std::async(std::launch::async, [&] { return captureOneRequest(lfd, "HTTP/1.1 400 Bad Request\r\n\r\n", 1000); });
    loader->run();
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return events->completions == 1; }, core::seconds(20)));
    std::string head = got.get();
    EXPECT_NE(head.find("\r\nContent-Length: 5368709120\r\n"), std::string::npos) << head.substr(0, 300);
    close(lfd);
    core::setLogEnabled(true);
}

// Keeps the running total and the full size of the latest report, so after a complete upload
// lastSent and total are both the size of the body.
struct SentEvents : LoaderEvents {
    int64_t lastSent = 0, total = 0;
    int reports = 0;
    void onSent(int64_t, int64_t all, int64_t t, LwURLLoader*) override {
        lastSent = all;
        total = t;
        ++reports;
    }
};

// A file body sent by the loader itself (from the caller's loop, or after curl's head on a
// worker) puts on the wire exactly the bytes curl sends when it reads the body itself: head and
// body, byte for byte, whatever the URL, its arguments and cookies.
TEST(LwURLLoaderTest, AFileBodySentFromTheFileIsTheSameOnTheWireAsCurlsOwn) {
    kvtest::TempHome home;
    core::setLogEnabled(false);
    // The cases sit on both sides of this limit: a body of exactly this size still goes from the
    // loop, one byte more goes to curl.
    const int64_t loopLimit = LwURLLoader::kLoopBodyLimit;
    struct Case {
        int64_t size;
        bool cookies;
        bool args;
        std::string host;  // "" for 127.0.0.1
        std::string path;
        bool escaped;
        bool onLoop;  // whether the loader sends it from the caller's loop
    };
    const Case cases[] = {
        {1, false, true, "", "/Home/body x.bin", false, true},
        {4096, true, true, "", "/Home/body x.bin", false, true},
        {4096, false, false, "", "/Home/body x.bin", false, true},
        // Already escaped, with a query of its own that the arguments do not touch.
        {4096, true, true, "", "/Home/caf%C3%A9%201.bin?folder=a%2Fb&n=1", true, true},
        {4096, true, true, "[::1]", "/Home/body x.bin", false, true},
        {loopLimit, true, true, "", "/Home/body x.bin", false, true},
        // What the loop leaves to curl: a fragment, dot segments, a large body.
        {4096, true, true, "", "/Home/x#1.bin", false, false},
        {4096, true, true, "", "/Home/../Home/x.bin", false, false},
        {loopLimit + 1, true, true, "", "/Home/body x.bin", false, false},
        {3 * 1024 * 1024 + 17, true, true, "", "/Home/body x.bin", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + c.host + c.path);
        const std::string path = home.path() + "/body " + std::to_string(c.size) + ".bin";
        std::string content(static_cast<size_t>(c.size), '\0');
        // The bytes vary with their position rather than being one fill value, so a lost, repeated
        // or shifted block shows up in the comparison.
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
        {
            // The file is closed before a loader opens it; until then part of the content could
            // still sit in the stdio buffer.
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
            std::fclose(f);
        }
        // wire[0] is what the loader sends by its own choice, wire[1] the same request with curl
        // reading the body, which serves as the reference.
        std::string wire[2];
        int port;
        const bool v6 = c.host == "[::1]";
        int lfd = v6 ? listenLoopback6(&port) : kvtest::listenOnLoopback(&port);
        if (lfd < 0) {
            // Without a loopback listener, as on a machine lacking IPv6, only this case fails and
            // the rest still run.
            ADD_FAILURE() << "no loopback listener";
            continue;
        }
        for (int throughCurl = 0; throughCurl < 2; ++throughCurl) {
            auto events = std::make_shared<SentEvents>();
            auto loader = LwURLLoader::create();
            loader->setUrl("http://" + (c.host.empty() ? std::string("127.0.0.1") : c.host) + ":" + std::to_string(port) + c.path,
                           c.escaped);
            if (c.args) {
                loader->addArgWithKey("name", "body x.bin");
                loader->addArgWithKey("size", std::to_string(c.size));
                // Colon, semicolon and equals sign are separators in headers and cookies; inside
                // an argument value both ways of sending must treat them alike.
                loader->addArgWithKey("X-Kind", "a:b; c=d");
            }
            if (c.cookies) {
                loader->addCookieWithKey("peer_id", "a1");
                loader->addCookieWithKey("transaction_id", "t=1");
            }
            loader->setHttpMethodPostWithInputStream(path, c.size);
            loader->setSendsBodyThroughCurl(throughCurl == 1);
            loader->setMDelegate(events);
            auto got = std::async(std::launch::async, [&] {
                // The limit is the whole body, so the peer doesn't answer until every byte is in
                // and the captured text can be compared to its end.
                return captureOneRequest(lfd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                         content.size());
            });
            loader->run();
            // The way of sending is already settled when run() returns, and asking for curl
            // overrides it even for a small body.
            EXPECT_EQ(loader->runsOnLoop(), throughCurl == 0 && c.onLoop);
            ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return events->completions == 1; }, core::seconds(20)));
            wire[throughCurl] = got.get();
            EXPECT_EQ(events->status, 200);
            EXPECT_EQ(events->completed, 0);
            EXPECT_EQ(events->lastSent, c.size);
            EXPECT_EQ(events->total, c.size);
        }
        close(lfd);
        const size_t headEnd = wire[1].find("\r\n\r\n");
        // Stops here if no head was captured: npos + 4 wraps round to 3, and the comparisons below
        // would look at three characters.
        ASSERT_NE(headEnd, std::string::npos);
        // The heads are compared on their own first, so a difference there is printed in readable
        // form. The full comparison at the end uses a plain truth check and reports sizes only,
        // which keeps megabytes of body out of the output.
        EXPECT_EQ(wire[0].substr(0, headEnd + 4), wire[1].substr(0, headEnd + 4));
        EXPECT_NE(wire[1].find("\r\nContent-Length: " + std::to_string(c.size) + "\r\n"), std::string::npos) << wire[1];
        EXPECT_EQ(wire[1].substr(headEnd + 4), content);
        EXPECT_TRUE(wire[0] == wire[1]) << "sizes " << wire[0].size() << " and " << wire[1].size();
    }
    core::setLogEnabled(true);
}

// A peer that stops reading holds the body; cancelling ends the request without a word, and a
// peer that answers before the whole body is in is heard.
TEST(LwURLLoaderTest, AFileBodyThatThePeerStopsReadingEndsOnCancel) {
    kvtest::TempHome home;
    core::setLogEnabled(false);
    const std::string path = home.path() + "/big.bin";
    int f = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    // 256 MiB without using disk space, far more than the socket buffers are expected to hold, so
    // the sender gets stuck midway once the peer stops reading.
    ASSERT_EQ(ftruncate(f, 256LL << 20), 0);
    close(f);
    int port;
    int lfd = kvtest::listenOnLoopback(&port);
    auto events = std::make_shared<SentEvents>();
    auto loader = LwURLLoader::create();
    loader->setUrl("http://127.0.0.1:" + std::to_string(port) + "/big.bin");
    loader->setHttpMethodPostWithInputStream(path, 256LL << 20);
    loader->setMDelegate(events);
    // This body is well above the loop limit, so it doesn't depend on the caller's loop. That is
    // why the test thread can play the peer itself with blocking calls before it runs the main
    // loop.
    loader->run();
    pollfd p{lfd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    int c = accept(lfd, nullptr, nullptr);
    ASSERT_GE(c, 0);
    // Some of the body arrives and is reported, then the peer reads no more.
    char buf[65536];
    size_t got = 0;
    while (got < (1u << 20)) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    // The bytes have arrived, but the reports reach the delegate only once the main loop runs.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return events->reports > 0; }, core::seconds(10)));
    EXPECT_GT(events->lastSent, 0);
    EXPECT_LT(events->lastSent, 256LL << 20);
    // The peer's socket stays open until the checks are done, so the request ends through the
    // cancel and not through a closed connection. The loop then runs another 0.3 seconds so that a
    // completion already queued would still be delivered and counted.
    loader->cancel();
    LwURLLoader::cancelAllAndWait(10);
    core::RunLoop::main().runFor(core::seconds(0.3));
    EXPECT_EQ(events->completions, 0);
    close(c);

    // The same body again; this time the peer answers after 1 MiB and closes.
    auto answered = std::make_shared<SentEvents>();
    auto again = LwURLLoader::create();
    again->setUrl("http://127.0.0.1:" + std::to_string(port) + "/big.bin");
    again->setHttpMethodPostWithInputStream(path, 256LL << 20);
    again->setMDelegate(answered);
    auto reply = std::async(std::launch::async,
                            [&] { return captureOneRequest(lfd, "HTTP/1.1 507 Insufficient Storage\r\n\r\n", 1u << 20); });
    again->run();
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return answered->completions == 1; }, core::seconds(20)));
    reply.get();
    // The peer closes with body bytes still unread, which can reset the connection and discard the
    // reply on its way. The loader then sees either the 507 or a lost connection, reported as
    // -1005, and both are accepted.
    EXPECT_TRUE(answered->status == 507 || answered->completed == -1005)
        << answered->status << " " << answered->completed;
    close(lfd);
    core::setLogEnabled(true);
}

TEST(LwURLLoaderTest, CancelledLoaderReportsNothing) {
    kvtest::TempHome home;
    int port;
    int lfd = kvtest::listenOnLoopback(&port);
    auto events = std::make_shared<LoaderEvents>();
    auto loader = LwURLLoader::create();
    loader->setUrl("http://127.0.0.1:" + std::to_string(port) + "/x");
    loader->setMDelegate(events);
    auto got = std::async(std::launch::async, [&] { return captureOneRequest(lfd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0); });
    loader->run();
    // The cancel comes before the main loop has run, so the peer may or may not see a connection.
    // got.get() covers both: without one, captureOneRequest gives up after 3 seconds and returns
    // an empty string.
    loader->cancel();
    got.get();
    core::RunLoop::main().runFor(core::seconds(0.3));
    EXPECT_EQ(events->completions, 0);
    EXPECT_EQ(events->status, 0);
    close(lfd);
}

TEST(LwURLLoaderTest, AnswerHeaderNamesAreFoundInAnySpelling) {
    kvtest::TempHome home;
    core::setLogEnabled(false);
    int port;
    int lfd = kvtest::listenOnLoopback(&port);
    for (const std::string name : {"Content-Length", "CONTENT-LENGTH", "content-length"}) {
        SCOPED_TRACE(name);
        auto events = std::make_shared<LoaderEvents>();
        auto loader = LwURLLoader::create();
        loader->setUrl("http://127.0.0.1:" + std::to_string(port) + "/x");
        loader->setMDelegate(events);
        auto got = std::async(std::launch::async,
                              [&] { return captureOneRequest(lfd, "HTTP/1.1 200 OK\r\n" + name + ": 2\r\n\r\nok", 0); });
        loader->run();
        ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return events->completions == 1; }, core::seconds(10)));
        got.get();
        // An assertion rather than an expectation, because at() below throws when the name is
        // missing.
        ASSERT_EQ(events->headers.count("Content-Length"), 1u);
        EXPECT_EQ(events->headers.at("content-length"), "2");
    }
    close(lfd);
    core::setLogEnabled(true);
}

TEST(LwURLLoaderTest, LocalAddressesAreThoseOfLoopbackLinkLocalUnspecifiedAndThisMachine) {
    auto v4 = [](const char* text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, text, &a.sin_addr);
        return LwURLLoader::isLocalAddress(reinterpret_cast<sockaddr*>(&a));
    };
    auto v6 = [](const char* text) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a.sin6_addr);
        return LwURLLoader::isLocalAddress(reinterpret_cast<sockaddr*>(&a));
    };
    for (const char* local : {"127.0.0.1", "127.255.3.4", "0.0.0.0", "0.1.2.3", "169.254.10.20", "255.255.255.255"}) {
        EXPECT_TRUE(v4(local)) << local;
    }
    // The last two are IPv4 addresses wrapped in IPv6 form; they must be judged by the IPv4
    // address inside.
    for (const char* local : {"::1", "::", "fe80::1", "::ffff:127.0.0.1", "::ffff:169.254.1.1"}) EXPECT_TRUE(v6(local)) << local;
    // Both addresses come from ranges reserved for documentation, so no test machine should have
    // them on an interface.
    EXPECT_FALSE(v4("192.0.2.77"));
    EXPECT_FALSE(v6("2001:db8::77"));
    // Every address of this machine, whatever its interface.
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, and the list can hold entries of other
        // families, so both are skipped before the check.
        if (i->ifa_addr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6)) {
            EXPECT_TRUE(LwURLLoader::isLocalAddress(i->ifa_addr)) << i->ifa_name;
        }
    }
    freeifaddrs(list);
}

TEST(LwURLLoaderTest, ALoaderThatRefusesLocalAddressesNeverConnectsToThem) {
    kvtest::TempHome home;
    core::setLogEnabled(false);
    int port;
    int lfd = kvtest::listenOnLoopback(&port);
    // 2130706433 is 127 * 16777216 + 1, the same number as 0x7f000001, and both mean 127.0.0.1. A
    // check on the text of the URL would miss them; the resolved address has to be checked.
    for (const std::string host : {"127.0.0.1", "2130706433", "0x7f000001", "localhost."}) {
        SCOPED_TRACE(host);
        auto events = std::make_shared<LoaderEvents>();
        auto loader = LwURLLoader::create();
        loader->setRefusesLocalAddresses(true);
        loader->setUrl("http://" + host + ":" + std::to_string(port) + "/x");
        loader->setMDelegate(events);
        loader->run();
        ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return events->completions == 1; }, core::seconds(10)));
        // Refused (or, where "localhost." has no address here, never resolved).
        EXPECT_TRUE(events->completed == -1004 || (host == "localhost." && events->completed == -1003)) << events->completed;
        EXPECT_EQ(events->status, 0);
        pollfd p{lfd, POLLIN, 0};
        // Nobody accepts on this socket, so a connection would wait in its queue and make it
        // readable. A poll that doesn't wait is therefore enough to show there was none.
        EXPECT_EQ(poll(&p, 1, 0), 0);  // nothing ever connected
    }
    close(lfd);
    core::setLogEnabled(true);
}

TEST(LwURLLoaderTest, ArgumentsAndEscaping) {
    // The separators of a URL are escaped too, and é becomes its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(LwURLLoader::stringByURLEncoding("a b&c=d/é!*'();:@+$,?%#[]"),
              "a%20b%26c%3Dd%2F%C3%A9%21%2A%27%28%29%3B%3A%40%2B%24%2C%3F%25%23%5B%5D");
    // The expected text has b before a, the reverse of the order given. A URL that already has a
    // query gets its arguments joined with & instead of ?.
    EXPECT_EQ(LwURLLoader::addArgsToURL("http://h/p", {{"a", "1"}, {"b", "x y"}}), "http://h/p?b=x%20y&a=1");
    EXPECT_EQ(LwURLLoader::addArgsToURL("http://h/p?q=1", {{"a", "1"}}), "http://h/p?q=1&a=1");
    // Keeps the separators of a full URL but turns % into %25, so text that is already escaped
    // must not pass through it again: %20 would become %2520.
    EXPECT_EQ(LwURLLoader::escapeUrlText("http://h/a b%\"é?x=1&y"), "http://h/a%20b%25%22%C3%A9?x=1&y");
}

// ---- the Wi-Fi context end to end ----------------------------------------------------------------

struct ConnectionEvents : ILwConnectionDelegate {
    int status = 0;
    std::string body;
    int completed = -100;
    LwHeaderDictionary headers;
    void onResponseWithStatus(int s, const LwHeaderDictionary& h, std::shared_ptr<ILwConnection>) override {
        status = s;
        headers = h;
    }
    void onDataSent(uint64_t, uint64_t, std::shared_ptr<ILwConnection>) override {}
    void onDataReceived(const core::Bytes& d, std::shared_ptr<ILwConnection>) override { body += core::toString(d); }
    void onCompletedWitErr(int e, std::shared_ptr<ILwConnection>) override { completed = e; }
};

TEST_F(ServerBinding, WifiContextPostsACommandToAServerAndReadsTheAnswer) {
    auto target = LwPeer::create();
    target->mDeviceType = 1;
    auto info = LwClientRequestInfo::create();
    info->mUrl = "http://127.0.0.1:" + std::to_string(port) + "/ov_server_info?cmd";
    info->mMethod = "POST";
    info->mContent = core::toBytes("<doc/>");
    info->mCookies["transaction_id"] = "t9";
    auto events = std::make_shared<ConnectionEvents>();
    auto conn = LwWifiContext::defaultContext().sendRequest(info, target, events);
    ASSERT_NE(conn, nullptr);
    conn->setUserData(std::string("tag"));
    // The cast must name the exact type stored; had a plain literal been passed, any_cast to
    // std::string would throw.
    EXPECT_EQ(std::any_cast<std::string>(conn->getUserData()), "tag");

    // Answer on a thread of our own once the body is in.
    std::thread answerer([&] {
        ASSERT_TRUE(waitFor([&] {
            auto s = rec->snapshot();
            return !s.empty() && s.back() == "completed";
        }));
        auto r = rec->last();
        EXPECT_NE(r->mHeaders.at("Cookie").find("transaction_id=t9;"), std::string::npos);
        r->mResponse->setMResponseStatus(200);
        r->mResponse->mResponseData = core::toBytes("answer");
        auto me = LwPeer::create();
        me->mPeerId = "00aa00aa00aa";
        r->responseWithDevice(me);
    });
    // The test thread has to keep the main loop running here for the client's events to arrive,
    // which is why the answer is given from another thread.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return events->completed != -100; }, core::seconds(10)));
    // The thread uses rec and other locals by reference, so it is joined before they are read and
    // before the test returns.
    answerer.join();
    EXPECT_EQ(rec->body, "<doc/>");
    EXPECT_EQ(events->status, 200);
    EXPECT_EQ(events->body, "answer");
    EXPECT_EQ(events->completed, 0);
    EXPECT_NE(events->headers.at("Cookie").find("peer_id=00aa00aa00aa; "), std::string::npos);
}

}  // namespace
