// Slow clients from many addresses against the three servers: a connection whose head trickles
// in holds no worker, so a fresh client is answered at once however many of them are open.
//
// Side 0 of a namespace pair runs the server (its threads are made by a thread inside that
// namespace, so they live there too); side 1 holds twenty extra addresses, ten slow
// connections from each, and the fresh client on its own address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Netns.h"
#include "TempHome.h"
#include "lan/http/server/mg_server.h"
#include "platform/foundation/Log.h"
#include "services/cloud/CloudService.h"
#include "services/microblog/MicroblogService.h"

namespace {

using namespace std::chrono_literals;

constexpr int kAddresses = 20;
constexpr int kPerAddress = 10;

// Runs fn on a thread of its own inside the named namespace; false when it cannot enter it.
bool inNetns(const std::string& ns, const std::function<void()>& fn) {
    bool entered = false;
    std::thread t([&] {
        entered = kvtest::enterNetns(ns);
        if (entered) fn();
    });
    t.join();
    return entered;
}

// "10.231.N." of an address "10.231.N.x".
std::string prefixOf(const std::string& address) { return address.substr(0, address.rfind('.') + 1); }

int connectFrom(const std::string& source, const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &dst.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first bytes of the answer to a whole request sent on a fresh connection, waiting at most
// limit for them ("" when nothing came).
std::string askWithin(const std::string& source, const std::string& host, int port, const std::string& request,
                      std::chrono::milliseconds limit) {
    int fd = connectFrom(source, host, port);
    if (fd < 0) return "";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    auto until = std::chrono::steady_clock::now() + limit;
    while (answer.size() < 12) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[256];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

class SlowHeads : public ::testing::Test {
protected:
    void SetUp() override {
        core::setLogEnabled(false);
        std::string why;
        pair = kvtest::NetnsPair::create(&why);
        if (!pair) GTEST_SKIP() << "network namespaces cannot be made here (" << why << "); this test needs root";
        const std::string prefix = prefixOf(pair->address(1));
        for (int i = 0; i < kAddresses; ++i) {
            std::string address = prefix + std::to_string(100 + i);
            ASSERT_EQ(pair->run(1, {"ip", "addr", "add", address + "/24", "dev", "en0"}), 0);
            sources.push_back(address);
        }
    }
    void TearDown() override {
        for (int fd : slow) ::close(fd);
        core::setLogEnabled(true);
    }

    // Opens ten connections from each of the twenty addresses, each with the first byte of a
    // head; then checks that a fresh client on another address is answered within a second.
    void expectFreshClientAnswered(int port, const std::string& request) {
        const std::string host = pair->address(0);
        ASSERT_TRUE(inNetns(pair->name(1), [&] {
            for (const auto& source : sources) {
                for (int i = 0; i < kPerAddress; ++i) {
                    int fd = connectFrom(source, host, port);
                    if (fd < 0) continue;
                    ::send(fd, "G", 1, MSG_NOSIGNAL);
                    slow.push_back(fd);
                }
            }
        }));
        ASSERT_EQ(slow.size(), static_cast<size_t>(kAddresses * kPerAddress));
        // Let the server take every one of them in before the fresh client comes.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(inNetns(pair->name(1), [&] {
            for (int fd : slow) ::send(fd, "E", 1, MSG_NOSIGNAL);
        }));
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::string answer;
            ASSERT_TRUE(inNetns(pair->name(1), [&] { answer = askWithin(pair->address(1), host, port, request, 1s); }));
            EXPECT_EQ(answer.rfind("HTTP/1.", 0), 0u) << "attempt " << attempt << " got [" << answer << "]";
        }
    }

    std::unique_ptr<kvtest::NetnsPair> pair;
    std::vector<std::string> sources;
    std::vector<int> slow;
};

void answerOk(mg_connection* conn, const mg_request_info*, void*) {
    mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    finish_connection(conn);
}

TEST_F(SlowHeads, TheLanServerAnswersAFreshPeer) {
    mg_context* ctx = nullptr;
    ASSERT_TRUE(inNetns(pair->name(0), [&] {
        ctx = mg_start();
        if (!ctx) return;
        mg_set_log_callback(ctx, [](mg_connection*, const char*) {});
        mg_set_get_callback(ctx, answerOk, nullptr);
        if (mg_set_option(ctx, "ports", (pair->address(0) + ":2012").c_str()) != 1) {
            mg_stop(ctx);
            ctx = nullptr;
        }
    }));
    ASSERT_NE(ctx, nullptr);
    expectFreshClientAnswered(2012, "GET /fresh HTTP/1.1\r\n\r\n");
    for (int fd : slow) ::close(fd);
    slow.clear();
    mg_stop(ctx);
}

TEST_F(SlowHeads, TheCloudServiceAnswersAFreshClient) {
    kvtest::TempHome home;
    std::unique_ptr<cloudsvc::CloudService> svc;
    bool started = false;
    ASSERT_TRUE(inNetns(pair->name(0), [&] {
        cloudsvc::CloudService::Options o;
        o.dataDir = home.path() + "/data";
        o.host = pair->address(0);
        o.seedDemo = true;
        svc = std::make_unique<cloudsvc::CloudService>(o);
        started = svc->start();
    }));
    ASSERT_TRUE(started);
    expectFreshClientAnswered(svc->port(), "GET /check/?u=demo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    svc->stop();
}

TEST_F(SlowHeads, TheMicroblogAnswersAFreshClient) {
    std::unique_ptr<mbsvc::MicroblogService> svc;
    bool started = false;
    ASSERT_TRUE(inNetns(pair->name(0), [&] {
        mbsvc::MicroblogService::Options o;
        o.host = pair->address(0);
        svc = std::make_unique<mbsvc::MicroblogService>(o);
        started = svc->start();
    }));
    ASSERT_TRUE(started);
    expectFreshClientAnswered(svc->port(), "GET /oauth2/authorize HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    svc->stop();
}

}  // namespace
