/*
 * Checks the packet framer, the two cell lists and the message queue directly, with no peer
 * process beside them. Bytes enter the framer in arbitrary cuts and whole packets come out of
 * push; the unfinished rest waits inside for the following push, so the order of calls matters.
 * The queue is also watched through its descriptor with select. Each test builds its own object,
 * so no state passes between tests.
 */
#include <gtest/gtest.h>

#include "lan/wlan/LwDeviceCellManager.h"
#include "lan/wlan/LwFileCellManager.h"
#include "lan/wlan/NSQueue.h"
#include "lan/wlan/StfPacketFramer.h"

namespace {

TEST(StfPacketFramer, PacketSplitAcrossTwoReadsIsJoined) {
    StfPacketFramer f;
    EXPECT_TRUE(f.push("HTTP/1.1 200 OK\r\n\r\n<?xml ver").empty());
    // The 18 bytes are 16 of text, the written \0 and the literal's own closing zero. The first
    // zero ends the packet; the second must not yield an empty one.
    auto packets = f.push(std::string_view("sion=\"1.0\"?><a/>\0", 18));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?><a/>");
    EXPECT_EQ(f.pending(), 0u);
}

TEST(StfPacketFramer, TwoPacketsInOneReadAreSeparated) {
    StfPacketFramer f;
    // The length is given because a plain literal would end at its first zero: 5 + 1 + 6 + 1 + 3 =
    // 16, which leaves "thi" waiting.
    auto packets = f.push(std::string_view("first\0second\0thi", 16));
    EXPECT_EQ(packets, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(f.push(std::string_view("rd\0", 3)), std::vector<std::string>{"third"});
}

TEST(StfPacketFramer, ContentLengthCompletesAPacketWithoutItsTerminator) {
    StfPacketFramer f;
    std::string a = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>";
    std::string b = "POST /kalverno_interface HTTP/1.1\r\ncontent-length: 3\r\n\r\n<b>";
    // The four body bytes complete a, so the ten bytes of b in the same read must start a new
    // packet. The lower-case header in b must match too.
    auto packets = f.push(a + b.substr(0, 10));
    EXPECT_EQ(packets, std::vector<std::string>{a});
    packets = f.push(b.substr(10));
    EXPECT_EQ(packets, std::vector<std::string>{b});
    // A terminator that follows a packet complete by its length adds nothing.
    EXPECT_TRUE(f.push(std::string_view("\0", 1)).empty());
    EXPECT_TRUE(f.push(std::string_view("\0\0", 2)).empty());
}

TEST(StfPacketFramer, OversizedPacketIsDroppedWhole) {
    StfPacketFramer f;
    std::string big(StfPacketFramer::kMaxPacket + 10, 'x');
    EXPECT_TRUE(f.push(big.substr(0, 6000)).empty());
    EXPECT_TRUE(f.push(big.substr(6000)).empty());
    // "tail" still belongs to the oversized packet, so bytes are skipped up to the first zero.
    EXPECT_EQ(f.push(std::string_view("tail\0next\0", 10)), std::vector<std::string>{"next"});
}

TEST(LwDeviceCellManager, DevIdIsTheKey) {
    LwDeviceCellManager m;
    auto a = LwDeviceCell::create();
    a->dev_id = "D1";
    a->mPeerId = "p1";
    auto dup = LwDeviceCell::create();
    dup->dev_id = "D1";
    auto b = LwDeviceCell::create();
    b->dev_id = "D2";
    m.addDevice(a);
    // The first cell under a dev_id stays; a later one is ignored, as is null.
    m.addDevice(dup);
    m.addDevice(b);
    m.addDevice(nullptr);
    ASSERT_EQ(m.getDevices().size(), 2u);
    EXPECT_EQ(m.deviceWithDevID("D1"), a);
    EXPECT_EQ(m.deviceWithPeerID("p1"), a);
    EXPECT_FALSE(m.deviceWithPeerID("none"));
    m.removeDevice(a);
    EXPECT_EQ(m.getDevices(), std::vector<LwDeviceCellPtr>{b});
    auto snapshot = m.getDevices();
    m.cleanDevice();
    EXPECT_EQ(snapshot.size(), 1u);  // a snapshot is a copy
    EXPECT_TRUE(m.getDevices().empty());
}

TEST(LwFileCellManager, LookupsAndBounds) {
    LwFileCellManager m;
    auto a = LwFileCell::create();
    a->file_id = "F1";
    a->file_name = "a.jpg";
    m.addFile(a);
    m.addFile(a);  // no duplicate test
    m.addFile(nullptr);
    EXPECT_EQ(m.count(), 2u);
    EXPECT_EQ(m.FileWithFileID("F1"), a);
    EXPECT_EQ(m.FileWithFileName("a.jpg"), a);
    EXPECT_FALSE(m.FileWithFileName("b"));
    EXPECT_EQ(m.FileAtIndex(1), a);
    EXPECT_FALSE(m.FileAtIndex(2));
    // One call removes both entries of a.
    m.removeFile(a);
    EXPECT_EQ(m.count(), 0u);
}

TEST(NSQueue, FirstInFirstOutAndWakes) {
    NSQueue q;
    EXPECT_FALSE(q.dequeue());
    q.enqueue(MessageCell::text("a"));
    q.enqueue(MessageCell::data({1, 2}));
    EXPECT_EQ(q.count(), 2u);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(q.wakeFd(), &set);
    timeval zero{0, 0};
    EXPECT_EQ(::select(q.wakeFd() + 1, &set, nullptr, nullptr, &zero), 1);
    // One clearWake covers both enqueues and leaves the messages queued, so a reader must drain
    // the queue rather than take one message per wake.
    q.clearWake();
    FD_SET(q.wakeFd(), &set);
    EXPECT_EQ(::select(q.wakeFd() + 1, &set, nullptr, nullptr, &zero), 0);
    EXPECT_EQ(q.dequeue()->Message, "a");
    auto data = q.dequeue();
    EXPECT_EQ(data->isData, 1);
    EXPECT_EQ(data->Data, (core::Bytes{1, 2}));
    q.enqueue(MessageCell::text("x"));
    q.clear();
    EXPECT_EQ(q.count(), 0u);
}

}  // namespace
