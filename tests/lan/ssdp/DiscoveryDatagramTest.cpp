// Discovery datagrams byte for byte, the parser, and the receiver's handling of foreign datagrams.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TempHome.h"
#include "lan/http/ssdp/OvSsdpServer.h"
#include "lan/http/ssdp/PacketTransfor.h"
#include "lan/http/ssdp/TransforTool.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace {

// Zeroing first leaves product_id empty and ends every string. The copies are unbounded, so
// arguments must fit: at most 15 characters for ip, 19 for peerId and 59 for nameBase64.
_COOKIE makeCookie(const std::string& ip, const std::string& peerId, const std::string& nameBase64, int wifiType = 0) {
    _COOKIE c;
    std::memset(&c, 0, sizeof c);
    std::strcpy(c.server_type, "kal_verno");
    std::strcpy(c.kv_ip, ip.c_str());
    std::strcpy(c.kv_port, "2146");
    std::strcpy(c.kv_auth, "1");
    std::strcpy(c.peer_id, peerId.c_str());
    std::strcpy(c.device_name, nameBase64.c_str());
    std::strcpy(c.os_version, "Linux 6.1.0");
    std::strcpy(c.sw_version, "1.0");
    c.wifi_type = wifiType;
    return c;
}

// The description expected for the cookie built in the first test. The missing space before
// product_id is part of the exact format.
const char kDesc[] =
    "SERVER-DESC: server_type=kal_verno; ip=10.0.0.5; kv_port=2146; kv_auth=1; peer_id=a1b2c3d4e5f6; "
    "device_name=S2l0Y2hlbg==; os_version=Linux 6.1.0; sw_version=1.0;product_id=25;\r\n";
const char kLocation[] = "LOCATION: http://10.0.0.5:2146/ov_server_info\r\n";

TEST(DiscoveryDatagrams, TheFourTextsAreWrittenByteForByte) {
    PacketTransfor p;
    _COOKIE c = makeCookie("10.0.0.5", "a1b2c3d4e5f6", "S2l0Y2hlbg==");
    std::strcpy(c.product_id, "99");  // never used: the texts always carry 25
    p.setCook(&c);
    const std::string host = "HOST: 239.255.255.250:2012\r\n";
    const std::string st = "ST: ovwx_share:1\r\n";
    // The argument selects the text: 1 is alive, 2 byebye, 3 a search and 4 the reply to a search.
    // The line order differs between them, the byebye has no CACHE-CONTROL, and the search carries
    // no description.
    EXPECT_EQ(p.packetText(1), "NOTIFY * HTTP/1.1\r\n" + host + "CACHE-CONTROL: max-age=900\r\n" + kLocation +
                                   "NTS: alive\r\n" + st + kDesc + "\r\n");
    EXPECT_EQ(p.packetText(2), "NOTIFY * HTTP/1.1\r\n" + host + kLocation + "NTS: byebye\r\n" + st + kDesc + "\r\n");
    EXPECT_EQ(p.packetText(3), "M-SEARCH * HTTP/1.1\r\n" + host + "NTS: discover\r\nMX: 6\r\n" + st + kLocation + "\r\n");
    EXPECT_EQ(p.packetText(4), std::string("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=180\r\n") + kLocation + kDesc + st +
                                   "\r\n\r\n");

    char buf[1024];
    // Writing into a buffer returns 0 on success and 1 for an unknown type such as 9 or a null
    // buffer.
    EXPECT_EQ(p.muxPacket(buf, 1), 0);
    EXPECT_EQ(std::string(buf), p.packetText(1));
    EXPECT_EQ(p.muxPacket(buf, 9), 1);
    EXPECT_EQ(p.muxSSDPOnlinePacket(nullptr), 1);
}

TEST(DiscoveryDatagrams, LongestRecordStillFitsTheBuffer) {
    PacketTransfor p;
    _COOKIE c;
    // Filling the record with "x" and then ending each string at its field's last byte gives the
    // longest values the fields can hold.
    std::memset(&c, 'x', sizeof c);
    c.server_type[19] = c.kv_ip[15] = c.kv_port[7] = c.kv_auth[3] = c.peer_id[19] = c.device_name[59] = 0;
    c.os_version[19] = c.sw_version[9] = c.product_id[9] = 0;
    p.setCook(&c);
    // The size must stay below 1024, not equal it, because the terminating zero needs a byte in
    // the buffer as well.
    for (int t = 1; t <= 4; ++t) EXPECT_LT(p.packetText(t).size(), 1024u) << t;
}

TEST(DiscoveryDatagrams, ParserReadsKindLocationAndDescription) {
    // The expected kind is 0 for alive, 1 for byebye, 2 for a search and 3 for a reply. The nts
    // value is 0 when the line is missing or unknown, otherwise 1, 2 or 3 in the same order.
    struct Case {
        const char* what;
        std::string text;
        int kind, nts;
    };
    const std::string desc = kDesc;
    // The rows separate a missing NTS line, which makes a reply, from one with an unknown value,
    // which still makes an alive. Each row has a LOCATION, so the address checks in the loop apply
    // to all of them.
    const std::vector<Case> cases = {
        {"alive", std::string("NOTIFY * HTTP/1.1\r\n") + kLocation + "NTS: alive\r\n" + desc, 0, 1},
        {"byebye", std::string("NOTIFY * HTTP/1.1\r\n") + kLocation + "NTS: byebye\r\n" + desc, 1, 2},
        {"discover", std::string("M-SEARCH * HTTP/1.1\r\nNTS: discover\r\n") + kLocation, 2, 3},
        {"no NTS is a reply whatever the first line", std::string("NOTIFY * HTTP/1.1\r\n") + kLocation + desc, 3, 0},
        {"unknown NTS counts as alive", std::string("NOTIFY * HTTP/1.1\r\n") + kLocation + "NTS: sleepy\r\n" + desc, 0, 0},
        {"NTS not at a line start is no NTS", std::string("X-NTS: alive\r\n") + kLocation + desc, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacketTransfor p;
        _PACKET_INFO info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(p.demuxPacket(c.text.c_str(), &info), 0);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.nts, c.nts);
        EXPECT_STREQ(info.location_ip, "10.0.0.5");
        EXPECT_STREQ(info.location_port, "2146");
    }
    PacketTransfor p;
    _PACKET_INFO info;
    std::memset(&info, 0, sizeof info);
    p.demuxPacket(cases[0].text.c_str(), &info);
    EXPECT_STREQ(info.cookie.server_type, "kal_verno");
    EXPECT_STREQ(info.cookie.kv_ip, "10.0.0.5");
    EXPECT_STREQ(info.cookie.kv_port, "2146");
    EXPECT_STREQ(info.cookie.kv_auth, "1");
    EXPECT_STREQ(info.cookie.peer_id, "a1b2c3d4e5f6");
    // The name arrives as Base64 and is stored decoded: "S2l0Y2hlbg==" becomes "Kitchen".
    EXPECT_STREQ(info.cookie.device_name, "Kitchen");
    EXPECT_STREQ(info.cookie.os_version, "Linux 6.1.0");
    EXPECT_STREQ(info.cookie.sw_version, "1.0");
    EXPECT_STREQ(info.cookie.product_id, "25");
    // Without a place for the result the parser returns 1.
    EXPECT_EQ(p.demuxPacket("x", nullptr), 1);
}

TEST(DiscoveryDatagrams, OverlongValuesNeverOverflowTheirFields) {
    // At 300 characters the value is longer than any field it is aimed at, so each copy has to be
    // cut to the field size less one for the terminator.
    std::string longText(300, 'z');
    std::string text = "NTS: alive\r\nLOCATION: http://" + longText + ":" + longText + "/x\r\nSERVER-DESC: server_type=" +
                       longText + "; ip=" + longText + "; kv_port=" + longText + "; kv_auth=" + longText +
                       "; os_version=" + longText + "; sw_version=" + longText + ";product_id=" + longText + ";\r\n";
    PacketTransfor p;
    _PACKET_INFO info;
    std::memset(&info, 0, sizeof info);
    p.demuxPacket(text.c_str(), &info);
    EXPECT_EQ(std::strlen(info.location_ip), 15u);
    EXPECT_EQ(std::strlen(info.location_port), 7u);
    EXPECT_EQ(std::strlen(info.cookie.server_type), 19u);
    EXPECT_EQ(std::strlen(info.cookie.kv_ip), 15u);
    EXPECT_EQ(std::strlen(info.cookie.product_id), 9u);
    // Cutting these values does not set the flag. This text has no peer_id, and the next one shows
    // that an overlong peer_id does.
    EXPECT_FALSE(p.mOverlong);

    // The id has 25 characters where the field takes 19. A shortened id could match another peer,
    // so the parser reports it instead of only cutting it.
    std::string longId = "NTS: alive\r\nLOCATION: http://1.2.3.4:2146/x\r\nSERVER-DESC: peer_id=" + std::string(25, 'a') + ";\r\n";
    std::memset(&info, 0, sizeof info);
    p.demuxPacket(longId.c_str(), &info);
    EXPECT_TRUE(p.mOverlong);
}

TEST(TransforToolTest, SearchHelpers) {
    const char* text = "HEAD x\nKEY: 1\nMORE KEY: 2\n";
    // The result is the offset just after the key: "KEY: " starts at 7 and is 5 long, which gives
    // 12. A missing or empty key gives -1.
    EXPECT_EQ(TransforTool::getValueByKey(text, "KEY: "), 12);
    EXPECT_EQ(TransforTool::getValueByKey(text, "NONE"), -1);
    EXPECT_EQ(TransforTool::getValueByKey(text, ""), -1);
    // This search accepts the key only at the very start of the text, so "KEY" on a later line is
    // not found.
    EXPECT_EQ(TransforTool::getHeadValueByKey(text, "HEAD "), 5);
    EXPECT_EQ(TransforTool::getHeadValueByKey(text, "KEY"), -1);
    // Here the result is where the key begins. Starting at 8 passes over the first "KEY" at 7 and
    // finds the one at 19, and a start beyond the text gives -1.
    EXPECT_EQ(TransforTool::getNextOffsetByKey(text, "KEY", 8), 19);
    EXPECT_EQ(TransforTool::getNextOffsetByKey(text, "KEY", 100), -1);
    EXPECT_EQ(TransforTool::findContentLength("A\nContent-Length: 1234\r\n"), 1234);
    EXPECT_EQ(TransforTool::findContentLength("A\r\n"), 0);
    // The function counts decimal digits: zero has one, and a minus sign is not counted.
    EXPECT_EQ(TransforTool::medianOfInteger(0), 1);
    EXPECT_EQ(TransforTool::medianOfInteger(-12345), 5);
    // 90 + 5 + 4 = 99, two digits: 101 has three, so one more.
    EXPECT_EQ(TransforTool::calcContentLength(90, "12345"), 102);
    // The total includes its own digits: 10 + 2 + 4 = 16, and the two digits of the number make 18
    // without needing a third.
    EXPECT_EQ(TransforTool::calcContentLength(10, "ab"), 18);
}

// ---- the receiver -------------------------------------------------------------------------------

struct Listener : ILwDiscoveraDelegate {
    std::mutex m;
    // Events in order of arrival: M for met, U for updated, X for missed. Keeping the shared
    // pointer lets a test check that a miss delivers the very object that was stored.
    std::vector<std::pair<char, std::shared_ptr<LwPeer>>> events;
    void onMeetDevice(std::shared_ptr<LwPeer> p) override {
        std::lock_guard<std::mutex> l(m);
        events.push_back({'M', p});
    }
    void onUpdateDevice(std::shared_ptr<LwPeer> p) override {
        std::lock_guard<std::mutex> l(m);
        events.push_back({'U', p});
    }
    void onMissDevice(std::shared_ptr<LwPeer> p) override {
        std::lock_guard<std::mutex> l(m);
        events.push_back({'X', p});
    }
};

// Builds a notification whose LOCATION and description agree. An empty nts leaves the line out,
// which turns the text into a reply, and extraDesc is appended to the description as it is.
std::string datagram(const std::string& nts, const std::string& peerId, const std::string& extraDesc = "",
                     const std::string& ip = "10.0.0.9", const std::string& port = "2146") {
    std::string text = "NOTIFY * HTTP/1.1\r\nLOCATION: http://" + ip + ":" + port + "/ov_server_info\r\n";
    if (!nts.empty()) text += "NTS: " + nts + "\r\n";
    text += "SERVER-DESC: server_type=kal_verno; ip=" + ip + "; kv_port=" + port + "; kv_auth=1; peer_id=" + peerId +
            "; device_name=S2l0Y2hlbg==; os_version=Linux; sw_version=2.5;" + extraDesc + "\r\n\r\n";
    return text;
}

// Feeds datagrams straight into a server, with the sender's address given as an argument. Events
// are therefore recorded by the time handleDatagram returns, and no multicast traffic is needed.
class Receiver : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_shared<OvSsdpServer>();
        // The id 00aa00aa00aa becomes the server's own, which is what later tells its own
        // datagrams from those of others.
        server->initwithCookie(makeCookie("10.0.0.2", "00aa00aa00aa", "TWU="));
        listener = std::make_shared<Listener>();
        server->setMListener(listener);
    }
    kvtest::TempHome home;
    std::shared_ptr<OvSsdpServer> server;
    std::shared_ptr<Listener> listener;
};

TEST_F(Receiver, AliveFromAPeerIsMetWithTheSenderAddress) {
    server->handleDatagram(datagram("alive", "a1b2c3d4e5f6", "product_id=26;").c_str(), "10.0.0.7");
    ASSERT_EQ(listener->events.size(), 1u);
    auto p = listener->events[0].second;
    EXPECT_EQ(listener->events[0].first, 'M');
    EXPECT_EQ(p->mPeerId, "a1b2c3d4e5f6");
    EXPECT_EQ(p->mIp, "10.0.0.7");  // the source, not the announced 10.0.0.9
    EXPECT_EQ(p->mPort, "2146");
    EXPECT_EQ(p->mDeviceName, "Kitchen");
    EXPECT_EQ(p->mOsVersion, "Linux");
    EXPECT_EQ(p->mUiVersion, "2.5");
    EXPECT_EQ(p->mProductType, 26);
    EXPECT_EQ(p->mDeviceType, 1);
    // The announced kv_auth=1 is not taken over into the peer.
    EXPECT_EQ(p->mAuth, "0");
    EXPECT_EQ(server->getDeviceList().size(), 1u);
}

TEST_F(Receiver, OnTheHotspotTheAnnouncedAddressIsKept) {
    // Initialising again with wifi type 1 switches to the hotspot case. The listener set before
    // stays in place.
    server->initwithCookie(makeCookie("10.0.0.2", "00aa00aa00aa", "TWU=", 1));
    server->handleDatagram(datagram("alive", "a1b2c3d4e5f6").c_str(), "10.0.0.7");
    ASSERT_EQ(listener->events.size(), 1u);
    EXPECT_EQ(listener->events[0].second->mIp, "10.0.0.9");
}

TEST_F(Receiver, ForeignDatagramsAreIgnored) {
    // Each row breaks one condition for a peer. A kv_port in the description does not replace a
    // LOCATION, 70000 exceeds the largest port 65535, "80x" must not pass as 80, and an id of 40
    // characters is rejected rather than shortened.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"own peer id", datagram("alive", "00aa00aa00aa")},
        {"no LOCATION", "NOTIFY * HTTP/1.1\r\nNTS: alive\r\nSERVER-DESC: peer_id=a1b2c3d4e5f6; kv_port=2146;\r\n"},
        {"reply without peer id", datagram("", "")},
        {"port zero", datagram("alive", "a1b2c3d4e5f6", "", "10.0.0.9", "0")},
        {"port too large", datagram("alive", "a1b2c3d4e5f6", "", "10.0.0.9", "70000")},
        {"port not a number", datagram("alive", "a1b2c3d4e5f6", "", "10.0.0.9", "80x")},
        {"overlong peer id", datagram("alive", std::string(40, 'b'))},
        {"empty text", ""},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        server->handleDatagram(text.c_str(), "10.0.0.7");
    }
    // The rows share one server, so checking once at the end covers them all.
    EXPECT_TRUE(listener->events.empty());
    EXPECT_TRUE(server->getDeviceList().empty());
}

TEST_F(Receiver, UnknownNtsIsAliveAndBadNamesShowTheAddress) {
    // "//79" decodes to bytes that are not UTF-8.
    std::string text = datagram("sleepy", "a1b2c3d4e5f6");
    // The 12 characters replaced are the whole Base64 name. The new one decodes to FF FE FD, so
    // the sender's address is shown instead.
    text.replace(text.find("S2l0Y2hlbg=="), 12, "//79");
    server->handleDatagram(text.c_str(), "10.0.0.7");
    ASSERT_EQ(listener->events.size(), 1u);
    EXPECT_EQ(listener->events[0].second->mDeviceName, "10.0.0.7");
    EXPECT_EQ(listener->events[0].second->mProductType, 0);  // no product id
}

TEST_F(Receiver, AliveAgainReplacesAndByebyeRemovesOnlyFromTheStoredAddress) {
    server->handleDatagram(datagram("alive", "a1b2c3d4e5f6").c_str(), "10.0.0.7");
    // The table is keyed by peer id, so the same id from another address replaces the entry
    // instead of adding one, and the listener is told again.
    server->handleDatagram(datagram("alive", "a1b2c3d4e5f6").c_str(), "10.0.0.8");
    ASSERT_EQ(listener->events.size(), 2u);
    EXPECT_EQ(server->getDeviceList().at("a1b2c3d4e5f6")->mIp, "10.0.0.8");

    // A byebye counts only from the address stored for the peer, now 10.0.0.8. Otherwise any host
    // on the network could remove a peer by naming its id.
    server->handleDatagram(datagram("byebye", "a1b2c3d4e5f6").c_str(), "10.0.0.66");  // someone else
    EXPECT_EQ(listener->events.size(), 2u);
    EXPECT_EQ(server->getDeviceList().size(), 1u);

    server->handleDatagram(datagram("byebye", "ffffffffffff").c_str(), "10.0.0.8");  // unknown peer
    EXPECT_EQ(listener->events.size(), 2u);

    // Fetched before the byebye, because the entry is gone from the table afterwards.
    auto stored = server->getDeviceList().at("a1b2c3d4e5f6");
    server->handleDatagram(datagram("byebye", "a1b2c3d4e5f6").c_str(), "10.0.0.8");
    ASSERT_EQ(listener->events.size(), 3u);
    EXPECT_EQ(listener->events[2].first, 'X');
    EXPECT_EQ(listener->events[2].second, stored);
    EXPECT_TRUE(server->getDeviceList().empty());
}

TEST_F(Receiver, PeerTableKeepsTheNewest256) {
    // 300 distinct ids go into a table of 256, so 44 entries have to leave. The first one added
    // must be among them and the last one must not.
    for (int i = 0; i < 300; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "peer%04d", i);
        server->handleDatagram(datagram("alive", id).c_str(), "10.0.0.7");
    }
    auto table = server->getDeviceList();
    EXPECT_EQ(table.size(), 256u);
    EXPECT_EQ(table.count("peer0000"), 0u);
    EXPECT_EQ(table.count("peer0299"), 1u);
    // Starting again empties the table.
    server->initwithCookie(makeCookie("10.0.0.2", "00aa00aa00aa", "TWU="));
    EXPECT_TRUE(server->getDeviceList().empty());
}

TEST_F(Receiver, MSearchIsAnsweredToPort2012OfTheAskerAndYieldsNoPeerWithoutDescription) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Points the reply at this test's socket instead of port 2012. It has to be set before the
    // search is handled, and the port is stored in host byte order.
    core::Settings::instance().set("lan.ssdp.port", std::to_string(ntohs(a.sin_port)));
    // Without a receive time-out, a reply that never came would hang the test instead of failing
    // it.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:2012\r\nNTS: discover\r\nMX: 6\r\nST: ovwx_share:1\r\n"
                         "LOCATION: http://10.0.0.9:2146/ov_server_info\r\n\r\n";
    server->handleDatagram(search.c_str(), "127.0.0.1");
    EXPECT_TRUE(listener->events.empty());
    core::RunLoop::main().runUntilIdle();  // the reply goes out from the main loop

    char buf[1100] = {};
    ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
    ASSERT_GT(n, 0);
    PacketTransfor expected;
    // The same record as in SetUp, so the reply can be compared with the full text of type 4.
    _COOKIE own = makeCookie("10.0.0.2", "00aa00aa00aa", "TWU=");
    expected.setCook(&own);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), expected.packetText(4));
    close(fd);

    // A discover that carries a description is also a peer.
    server->handleDatagram(datagram("discover", "a1b2c3d4e5f6").c_str(), "10.0.0.7");
    core::RunLoop::main().runUntilIdle();
    // The one event comes from this datagram, since the earlier search added none.
    EXPECT_EQ(listener->events.size(), 1u);
}

}  // namespace
