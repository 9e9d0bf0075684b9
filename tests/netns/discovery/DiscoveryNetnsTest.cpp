// Discovery between two hosts on the real port 2012 and group 239.255.255.250, each host a
// network namespace of its own. The peers are this same program started with KV_NETNS_ROLE.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "Netns.h"
#include "lan/LwPeer.h"
#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/http/ssdp/PacketTransfor.h"
#include "platform/foundation/RunLoop.h"

using namespace std::chrono_literals;

namespace {

std::string selfPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// ---- the peer role ------------------------------------------------------------------------------

struct Printer : ILwDiscoveraDelegate {
    void onMeetDevice(std::shared_ptr<LwPeer> p) override {
        std::printf("MEET %s %s %s\n", p->mPeerId.c_str(), p->mIp.c_str(), p->mPort.c_str());
        std::fflush(stdout);
    }
    void onUpdateDevice(std::shared_ptr<LwPeer>) override {}
    void onMissDevice(std::shared_ptr<LwPeer> p) override {
        std::printf("MISS %s\n", p->mPeerId.c_str());
        std::fflush(stdout);
    }
};

// Starts discovery, prints what it hears; stdin "stop" sends the byebyes and ends it.
int runPeer() {
    auto printer = std::make_shared<Printer>();
    auto& ssdp = OvSsdpInterface::instance();
    ssdp.startDiscoverWithDelegate(printer);
    std::printf("SELF %s\n", ssdp.getCurrentPeer()->mPeerId.c_str());
    std::fflush(stdout);
    std::atomic<bool> done{false};
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "stop") break;
        }
        core::RunLoop::main().post([&] {
            OvSsdpInterface::instance().stopDiscover();
            std::printf("STOPPED\n");
            std::fflush(stdout);
            done = true;
        });
    });
    core::RunLoop::main().runUntil([&] { return done.load(); }, core::seconds(120));
    input.join();
    std::fflush(stdout);
    _exit(0);  // the receiver thread lives as long as the process
}

// Sends one datagram (argument) from the given source address to group and port 2012.
int runForger(const std::string& source, const std::string& text) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return 2;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(2012);
    inet_pton(AF_INET, "239.255.255.250", &to.sin_addr);
    ssize_t n = sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    return n == static_cast<ssize_t>(text.size()) ? 0 : 3;
}

std::string peerIdFrom(const std::string& output) {
    size_t at = output.find("SELF ");
    if (at == std::string::npos) return {};
    size_t end = output.find('\n', at);
    return output.substr(at + 5, end - at - 5);
}

class DiscoveryNetns : public ::testing::Test {
protected:
    kvtest::NetnsProcess* startPeer(kvtest::NetnsPair& pair, int side) {
        auto* p = pair.spawn(side, {selfPath()},
                             {{"KV_NETNS_ROLE", "peer"}, {"KALVERNO_HOME", pair.makeHome(side)}, {"KALVERNO_LOG", "0"}});
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_TRUE(p->waitForOutput("SELF ", 10s)) << p->errorOutput();
        }
        return p;
    }
};

TEST_F(DiscoveryNetns, TwoHostsMeetEachOtherAndAByebyeRemovesThePeer) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    auto* a = startPeer(*pair, 0);
    auto* b = startPeer(*pair, 1);
    ASSERT_TRUE(a && b);
    std::string idA = peerIdFrom(a->output());
    std::string idB = peerIdFrom(b->output());
    ASSERT_FALSE(idA.empty());
    ASSERT_NE(idA, idB);

    // b's alive and search reach a directly (a.b.c.1) and through the group; a answers b's
    // search to b's port 2012, so b meets a even though a started first.
    EXPECT_TRUE(a->waitForOutput("MEET " + idB + " " + pair->address(1) + " 2146", 10s)) << a->output();
    EXPECT_TRUE(b->waitForOutput("MEET " + idA + " " + pair->address(0) + " 2146", 10s)) << b->output();
    // Nobody meets itself through the multicast loop.
    EXPECT_EQ(a->countInOutput("MEET " + idA), 0);
    EXPECT_EQ(b->countInOutput("MEET " + idB), 0);

    // A byebye naming b from another address of b's host is not believed.
    ASSERT_EQ(pair->run(1, {"ip", "addr", "add", "10.231.0.3/24", "dev", "en0"}), 0);
    PacketTransfor forged;
    _COOKIE c{};
    std::snprintf(c.server_type, sizeof c.server_type, "kal_verno");
    std::snprintf(c.kv_ip, sizeof c.kv_ip, "10.231.0.3");
    std::snprintf(c.kv_port, sizeof c.kv_port, "2146");
    std::snprintf(c.peer_id, sizeof c.peer_id, "%s", idB.c_str());
    forged.setCook(&c);
    auto* forger = pair->spawn(1, {selfPath()},
                               {{"KV_NETNS_ROLE", "forger"}, {"KV_FORGE_FROM", "10.231.0.3"}, {"KV_FORGE_TEXT", forged.packetText(2)}});
    ASSERT_NE(forger, nullptr);
    EXPECT_EQ(forger->wait(10s), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(a->countInOutput("MISS " + idB), 0);

    // b's own stop sends three byebyes from its stored address: a lets b go, once.
    b->writeStdin("stop\n");
    EXPECT_TRUE(b->waitForOutput("STOPPED", 10s));
    EXPECT_TRUE(a->waitForOutput("MISS " + idB, 10s)) << a->output();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(a->countInOutput("MISS " + idB), 1);
}

TEST_F(DiscoveryNetns, TwoEnginesEachSendExactlyOneServerInfoRequest) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    std::string lan = std::string(KV_BINARY_DIR) + "/kalverno-lan";
    if (access(lan.c_str(), X_OK) != 0) GTEST_SKIP() << "kalverno-lan is not built";
    auto* a = pair->spawn(0, {lan, "--home", pair->makeHome(0)}, {{"KALVERNO_LOG", "1"}});
    auto* b = pair->spawn(1, {lan, "--home", pair->makeHome(1)}, {{"KALVERNO_LOG", "1"}});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->waitForOutput("\"peer_met\"", 15s)) << a->output() << a->errorOutput();
    EXPECT_TRUE(b->waitForOutput("\"peer_met\"", 15s)) << b->output() << b->errorOutput();
    // Both keep announcing and answering for a while; the information is fetched once.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(a->countInOutput("server_info_req str = ", true), 1) << a->errorOutput();
    EXPECT_EQ(b->countInOutput("server_info_req str = ", true), 1) << b->errorOutput();
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* role = std::getenv("KV_NETNS_ROLE")) {
        std::string r = role;
        if (r == "peer") return runPeer();
        if (r == "forger") return runForger(std::getenv("KV_FORGE_FROM"), std::getenv("KV_FORGE_TEXT"));
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
