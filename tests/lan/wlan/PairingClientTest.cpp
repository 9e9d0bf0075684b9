/*
 * Drives the pairing client at two levels. Most tests hand packets straight to an action wired to
 * a queue, device and file lists and a recording delegate, then look at what was queued, stored
 * and reported. The others run the real client threads against a small loopback server in this
 * process, whose port reaches the client through Settings before it connects. On that connection a
 * packet ends at a zero byte, and results that appear on another thread are polled with a time
 * limit. Default actions and Settings are shared by the whole process, so the tests reset them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "TempHome.h"
#include "lan/wlan/LwSTFPAction.h"
#include "lan/wlan/LwSTFPFileServerThread.h"
#include "lan/wlan/LwSTFPInterface.h"
#include "lan/wlan/LwSTFPTransferAction.h"
#include "lan/LwClientRequestInfo.h"
#include "lan/wlan/LwWlanContext.h"
#include "lan/wlan/PacketTransforSTF.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"

namespace {

using namespace std::chrono_literals;

// Polls a condition that another thread makes true over a real socket.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline catches a condition that became true during the final
    // sleep, or on a slow machine that was paused past the limit.
    return pred();
}

// A small pairing server on loopback: one listening socket, packets end at their zero byte.
class TestPairingServer {
public:
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. Tests
    // can then run side by side without fighting over a fixed number. The socket listens once the
    // constructor returns, so a client may connect before accept is called.
    TestPairingServer() {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(mListen, 4);
        socklen_t len = sizeof addr;
        ::getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len);
        mPort = ntohs(addr.sin_port);
    }
    ~TestPairingServer() {
        closeClient();
        ::close(mListen);
    }
    int port() const { return mPort; }

    bool accept(int timeoutMs = 5000) {
        // The wait is bounded by poll because a plain accept would hang the test run if the client
        // never connected.
        pollfd p{mListen, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return false;
        mClient = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        return mClient >= 0;
    }
    void closeClient() {
        if (mClient >= 0) ::close(mClient);
        mClient = -1;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error that the assertion reports, where
    // SIGPIPE would end the whole test program. The bytes go out unchanged, so the caller supplies
    // the closing zero byte.
    void send(const std::string& bytes) { ASSERT_EQ(::send(mClient, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    // A whole packet up to its zero byte; "" on timeout or when the client closed.
    std::string readPacket(int timeoutMs = 5000) {
        for (;;) {
            // The buffer is searched before the socket is read, since one recv may bring several
            // packets. With "A\0B\0" waiting, the first call returns A and keeps "B\0", and the
            // second answers without touching the socket. The timeout applies to each wait, not to
            // the whole packet.
            auto zero = mBuffer.find('\0');
            if (zero != std::string::npos) {
                std::string packet = mBuffer.substr(0, zero);
                mBuffer.erase(0, zero + 1);
                return packet;
            }
            pollfd p{mClient, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1) return {};
            char buf[4096];
            ssize_t n = ::recv(mClient, buf, sizeof buf, 0);
            if (n <= 0) {
                // Remembered because clientClosed may be asked later, and it can then answer
                // without reading again.
                mClosed = true;
                return {};
            }
            mBuffer.append(buf, static_cast<size_t>(n));
        }
    }
    // Whatever bytes arrive within the time.
    std::string readRaw(int timeoutMs) {
        // Reads past mBuffer, directly from the socket, for text that is not taken apart at zero
        // bytes.
        pollfd p{mClient, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return {};
        char buf[4096];
        ssize_t n = ::recv(mClient, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    bool clientClosed(int timeoutMs = 5000) {
        if (mClosed) return true;
        pollfd p{mClient, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return false;
        char c;
        // recv returns 0 only when the peer has closed in an orderly way. A byte still waiting in
        // the socket gives 1, hence false, so packets that are expected should be read before this
        // call.
        return ::recv(mClient, &c, 1, 0) == 0;
    }

private:
    int mListen = -1;
    int mClient = -1;
    int mPort = 0;
    std::string mBuffer;
    bool mClosed = false;
};

// The shape must match the client's own documents exactly, down to the last newline, because the
// tests also compare the client's answers with this text.
std::string document(const std::string& command) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kalverno version=\"1.0\">" + command + "</Kalverno>\n";
}

std::string serverResponse(const std::string& command) {
    std::string packet;
    PacketTransforSTF::muxSTFResqPacket(packet, document(command));
    // The count-and-character constructor is needed: a "\0" literal would be read as an empty C
    // string and the packet would lack its end mark.
    return packet + std::string(1, '\0');
}

std::string serverRequest(const std::string& command) {
    std::string packet;
    PacketTransforSTF::muxSTFReqPacket(packet, document(command));
    return packet + std::string(1, '\0');
}

// Gives an empty string when the packet has no XML declaration at the start of a line, so a
// comparison with an expected document then fails visibly.
std::string xmlOf(const std::string& packet) {
    std::string store;
    PacketTransforSTF::demuxSTFPacket(packet, store);
    return store;
}

// Keeps each callback in order, so tests can check both the count and the latest status. The
// vectors are read right after ActionParsePacket returns, which relies on the callbacks running
// inside that call.
class RecordingDelegate : public LwSTFPActionDelegate {
public:
    void ShowDeviceList(const std::optional<std::vector<LwDeviceCellPtr>>& devices, int32_t status) override {
        std::lock_guard<std::mutex> l(lock);
        lists.push_back({devices, status});
    }
    void ShowWantPairPlayDevice(const std::string& devId, const std::string& seq) override {
        std::lock_guard<std::mutex> l(lock);
        wants.push_back({devId, seq});
    }
    void CompleteReceiveShake(const std::string& sessionId, int32_t status) override {
        std::lock_guard<std::mutex> l(lock);
        received.push_back({sessionId, status});
    }
    void CompleteSendShake(const std::string& sessionId, const std::string& url, int32_t status) override {
        std::lock_guard<std::mutex> l(lock);
        // Session and URL are joined with a space to fit the same pair type as the receiver's
        // record.
        sent.push_back({sessionId + " " + url, status});
    }
    std::mutex lock;
    std::vector<std::pair<std::optional<std::vector<LwDeviceCellPtr>>, int32_t>> lists;
    std::vector<std::pair<std::string, std::string>> wants;
    std::vector<std::pair<std::string, int32_t>> received;
    std::vector<std::pair<std::string, int32_t>> sent;
};

// Returns a new record on each call. Its values come back in the requests under other names:
// product type 25 as client_ver and the OS version as dev_model.
std::shared_ptr<LwPeer> ownPeer() {
    auto peer = LwPeer::create();
    peer->mPeerId = "a1b2c3d4e5f6";
    peer->mDeviceName = "Phone";
    peer->mProductType = 25;
    peer->mOsVersion = "Linux 6.1.0";
    return peer;
}

class PairingTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::setLogEnabled(false);
        // The default action is built from this record on first use and then kept. Dropping it
        // here and again in TearDown stops an action made in one test from being handed to the
        // next.
        LwSTFPAction::setCurrentPeerProvider([] { return ownPeer(); });
        LwSTFPAction::resetDefaultForTesting();
        LwSTFPTransferAction::resetDefaultForTesting();
    }
    void TearDown() override {
        LwSTFPAction::resetDefaultForTesting();
        LwSTFPAction::setCurrentPeerProvider(nullptr);
        core::setLogEnabled(true);
    }

    // An action wired to a queue, lists and a recording delegate, without any socket.
    struct Wired {
        std::shared_ptr<LwSTFPAction> action = std::make_shared<LwSTFPAction>(*ownPeer());
        std::shared_ptr<NSQueue> queue = std::make_shared<NSQueue>();
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
        LwDeviceCellManagerPtr devices = std::make_shared<LwDeviceCellManager>();
        LwFileCellManagerPtr sendFiles = std::make_shared<LwFileCellManager>();
        LwFileCellManagerPtr receiveFiles = std::make_shared<LwFileCellManager>();
        Wired() {
            action->setPacketQueue(queue);
            action->setDelegate(delegate);
            action->setDeviceArray(devices);
            action->setSendFilesArray(sendFiles);
            action->setReceiveFilesArray(receiveFiles);
        }
        // Takes the packets in the order they were queued and leaves the queue empty, so a later
        // count covers only what came after. It depends on dequeue returning null on an empty
        // queue.
        std::vector<std::string> drain() {
            std::vector<std::string> out;
            while (auto cell = queue->dequeue()) out.push_back(cell->Message);
            return out;
        }
    };

    // Being a member of the base fixture, it exists before any SetUp runs, so a derived fixture
    // can place files under it.
    kvtest::TempHome home;
};

TEST_F(PairingTest, NoOwnRecordMeansNoAction) {
    LwSTFPAction::setCurrentPeerProvider([] { return std::shared_ptr<LwPeer>(); });
    // The missing record gives null without blocking later attempts: as soon as a provider returns
    // a peer, the next call creates the action, and further calls return that same object.
    EXPECT_FALSE(LwSTFPAction::defaultLwSTFPAction());
    LwSTFPAction::setCurrentPeerProvider([] { return ownPeer(); });
    auto action = LwSTFPAction::defaultLwSTFPAction();
    ASSERT_TRUE(action);
    EXPECT_EQ(LwSTFPAction::defaultLwSTFPAction(), action);
    const auto& identity = action->getmxmlbuilder().basicInfo();
    EXPECT_EQ(identity.peer_id, "a1b2c3d4e5f6");
    EXPECT_EQ(identity.device_name, "Phone");
    EXPECT_EQ(identity.client_ver, "25");
    EXPECT_EQ(identity.dev_model, "Linux 6.1.0");
    EXPECT_EQ(identity.ability, "3");
}

TEST_F(PairingTest, WithoutAQueueNothingIsQueued) {
    LwSTFPAction action(*ownPeer());
    EXPECT_FALSE(action.enqueuePacket("x"));
    EXPECT_TRUE(action.sendMPReqPacket());  // sends answer YES; the packet is dropped
    EXPECT_EQ(LwSTFPAction::getNowTimeSeq().size(), 8u);
}

TEST_F(PairingTest, UnrecognisedPacketsAreRefused) {
    Wired w;
    EXPECT_FALSE(w.action->ActionParsePacket("HTTP/1.1 400 Bad Request\r\n\r\n"));
    EXPECT_FALSE(w.action->ActionParsePacket("HTTP/1.1 504 Gateway Timeout\r\n\r\n"));
    EXPECT_FALSE(w.action->ActionParsePacket("hello"));
    // Recognition depends on the status line, so a 200 OK is accepted even when its body is no
    // document. Nothing is queued in reply to any of the four packets.
    EXPECT_TRUE(w.action->ActionParsePacket("HTTP/1.1 200 OK\r\n\r\nnot a document"));
    EXPECT_EQ(w.queue->count(), 0u);
}

TEST_F(PairingTest, MatchPairResponseListsEachDeviceOnceAndReplacesTheList) {
    Wired w;
    const std::string first = serverResponse(
        "<Command type=\"match_pair_resq\" seq=\"1\" status=\"0\" message=\"\"><Response dev_id=\"ME\" pair_dev_num=\"3\">"
        "<pair_dev dev_id=\"D1\" dev_name=\"One\" ability=\"3\"/><pair_dev dev_id=\"D1\" dev_name=\"Again\" ability=\"3\"/>"
        "<pair_dev dev_id=\"D2\" dev_name=\"Two\" ability=\"3\"/></Response></Command>");
    // Three entries are announced and sent, but D1 appears twice, so two devices remain and the
    // first name, "One", is kept.
    EXPECT_TRUE(w.action->ActionParsePacket(first));
    EXPECT_EQ(w.action->getmdev_id(), "ME");
    ASSERT_EQ(w.devices->getDevices().size(), 2u);
    EXPECT_EQ(w.devices->getDevices()[0]->mDeviceName, "One");
    w.action->ActionParsePacket(serverResponse(
        "<Command type=\"match_pair_resq\" seq=\"2\" status=\"0\"><Response dev_id=\"ME\" pair_dev_num=\"1\">"
        "<pair_dev dev_id=\"D3\" dev_name=\"Three\"/></Response></Command>"));
    ASSERT_EQ(w.devices->getDevices().size(), 1u);
    EXPECT_EQ(w.devices->getDevices()[0]->dev_id, "D3");
    // Five answers have been parsed by the end but only four reach the delegate: the 500 is not
    // reported. An empty list is reported as status 1, and 604 arrives with no list at all, which
    // differs from an empty one.
    w.action->ActionParsePacket(serverResponse(
        "<Command type=\"match_pair_resq\" status=\"0\"><Response dev_id=\"ME2\" pair_dev_num=\"0\"/></Command>"));
    w.action->ActionParsePacket(serverResponse(
        "<Command type=\"match_pair_resq\" status=\"604\"><Response pair_dev_num=\"1\"/></Command>"));
    w.action->ActionParsePacket(serverResponse(
        "<Command type=\"match_pair_resq\" status=\"500\"><Response pair_dev_num=\"1\"/></Command>"));
    ASSERT_EQ(w.delegate->lists.size(), 4u);
    EXPECT_EQ(w.delegate->lists[0].second, 0);
    EXPECT_EQ(w.delegate->lists[0].first->size(), 2u);
    EXPECT_EQ(w.delegate->lists[2].second, 1);
    EXPECT_EQ(w.delegate->lists[3].second, 604);
    EXPECT_FALSE(w.delegate->lists[3].first);
    EXPECT_EQ(w.action->getmdev_id(), "");  // the last answer named no dev_id
    // The next match_pair_req carries the id the server gave.
    w.action->setmdev_id("ME");
    // Empties the queue first so that index 0 is certainly the request made on the next line.
    w.drain();
    w.action->sendMPReqPacket();
    EXPECT_NE(xmlOf(w.drain().at(0)).find("ability=\"3\" dev_id=\"ME\"/>"), std::string::npos);
}

TEST_F(PairingTest, PushedDevicesAreAddedAndAnswered) {
    Wired w;
    // D0 is there beforehand to show the difference from a match_pair answer: a push adds to the
    // list, so the count goes to 2 where an answer would have replaced D0.
    auto known = LwDeviceCell::create();
    known->dev_id = "D0";
    w.devices->addDevice(known);
    w.action->ActionParsePacket(serverRequest(
        "<Command type=\"push_dev_list_req\" seq=\"77\"><Request pair_dev_num=\"1\">"
        "<pair_dev dev_id=\"D5\" dev_name=\"Five\" ability=\"1\"/></Request></Command>"));
    EXPECT_EQ(w.devices->getDevices().size(), 2u);
    auto out = w.drain();
    // The answer is framed as a response and repeats seq 77 of the push. The delegate gets status
    // 2, which sets a pushed list apart from an answered one.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(xmlOf(out[0]), document("<Command type=\"push_dev_list_resq\" seq=\"77\" status=\"0\" message=\"\"/>"));
    ASSERT_EQ(w.delegate->lists.size(), 1u);
    EXPECT_EQ(w.delegate->lists[0].second, 2);
    // Nothing pushed: no answer.
    w.action->ActionParsePacket(serverRequest("<Command type=\"push_dev_list_req\" seq=\"78\"><Request pair_dev_num=\"0\"/></Command>"));
    EXPECT_EQ(w.queue->count(), 0u);
}

TEST_F(PairingTest, FileIdsAreAssignedByPositionOnlyWhenTheCountsAgree) {
    Wired w;
    auto a = LwFileCell::create();
    auto b = LwFileCell::create();
    w.sendFiles->addFile(a);
    w.sendFiles->addFile(b);
    // Ids are matched to files purely by position, so they are taken only if both sides count the
    // same. Here 3 ids meet 2 files and none is assigned. The next packet has the right count but
    // status 1 and is ignored too; only the third meets both conditions.
    w.action->ActionParsePacket(serverResponse(
        "<Command type=\"select_recver_file_resq\" status=\"0\"><Response file_id_num=\"3\">"
        "<file_id id=\"X\"/><file_id id=\"Y\"/><file_id id=\"Z\"/></Response></Command>"));
    EXPECT_EQ(a->file_id, "");
    w.action->ActionParsePacket(serverResponse(
        "<Command type=\"select_recver_file_resq\" status=\"1\"><Response file_id_num=\"2\">"
        "<file_id id=\"X\"/><file_id id=\"Y\"/></Response></Command>"));
    EXPECT_EQ(a->file_id, "");
    w.action->ActionParsePacket(serverResponse(
        "<Command type=\"select_recver_file_resq\" status=\"0\"><Response file_id_num=\"2\">"
        "<file_id id=\"X\"/><file_id id=\"Y\"/></Response></Command>"));
    EXPECT_EQ(a->file_id, "X");
    EXPECT_EQ(b->file_id, "Y");
}

TEST_F(PairingTest, PushedFileListReplacesTheReceiveList) {
    Wired w;
    auto old = LwFileCell::create();
    // This entry must be gone afterwards, which is why the count is expected to be 1 and not 2.
    w.receiveFiles->addFile(old);
    w.action->ActionParsePacket(serverRequest(
        "<Command type=\"push_file_list_recver_req\" seq=\"9\"><Request send_dev_name=\"S\" send_dev_id=\"SD\" "
        "file_elem_num=\"1\"><file_elem file_id=\"F1\" file_name=\"a.mov\" file_size=\"3000000000\"/></Request></Command>"));
    ASSERT_EQ(w.receiveFiles->count(), 1u);
    // 3000000000 is above 2147483647, so this fails if the size passes through a signed 32-bit
    // integer.
    EXPECT_EQ(w.receiveFiles->FileAtIndex(0)->file_size, 3000000000LL);
    ASSERT_EQ(w.delegate->wants.size(), 1u);
    EXPECT_EQ(w.delegate->wants[0], (std::pair<std::string, std::string>{"SD", "9"}));
}

TEST_F(PairingTest, ReceiverCompletionStoresUrlsThenAnswersThenQuits) {
    Wired w;
    auto f = LwFileCell::create();
    f->file_id = "F1";
    w.receiveFiles->addFile(f);
    // pair_result 1: no URLs, status 1.
    w.action->ActionParsePacket(serverRequest(
        "<Command type=\"return_succ_recver_req\" seq=\"5\" pair_result=\"1\"><Request session_id=\"S1\" "
        "download_url_num=\"1\"><file_url file_id=\"F1\" url=\"http://h/1\"/></Request></Command>"));
    EXPECT_EQ(f->url, "");
    auto out = w.drain();
    // Both the failed and the successful completion queue the answer first and "quit" second. The
    // order matters: "quit" ends the connection, so an answer queued behind it would not get out.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(xmlOf(out[0]), document("<Command type=\"return_succ_recver_resq\" seq=\"5\" status=\"0\" message=\"\"/>"));
    EXPECT_EQ(out[1], "quit");
    EXPECT_EQ(w.delegate->received.back(), (std::pair<std::string, int32_t>{"S1", 1}));

    // pair_result 0 with URLs: only the first download_url_num entries count.
    w.action->ActionParsePacket(serverRequest(
        "<Command type=\"return_succ_recver_req\" seq=\"6\" pair_result=\"0\"><Request session_id=\"S2\" "
        "download_url_num=\"1\"><file_url file_id=\"F1\" url=\"http://h/1\"/><file_url file_id=\"F1\" url=\"http://h/2\"/>"
        "<file_url file_id=\"NONE\" url=\"http://h/3\"/></Request></Command>"));
    EXPECT_EQ(f->url, "http://h/1");
    EXPECT_EQ(w.drain().size(), 2u);
    EXPECT_EQ(w.delegate->received.back(), (std::pair<std::string, int32_t>{"S2", 0}));
    EXPECT_EQ(w.action->getmsession_id(), "S2");

    // pair_result 0 and no URLs: nothing.
    w.action->ActionParsePacket(serverRequest(
        "<Command type=\"return_succ_recver_req\" seq=\"7\" pair_result=\"0\"><Request session_id=\"S3\" "
        "download_url_num=\"0\"/></Command>"));
    // The queue was drained after the second packet, so 0 means that this one added neither an
    // answer nor a "quit". The delegate count stays at 2 as well.
    EXPECT_EQ(w.queue->count(), 0u);
    EXPECT_EQ(w.delegate->received.size(), 2u);
}

TEST_F(PairingTest, SenderCompletionStoresSessionAndUploadUrl) {
    Wired w;
    w.action->ActionParsePacket(serverRequest(
        "<Command type=\"return_succ_sender_req\" seq=\"8\" pair_result=\"0\"><Request session_id=\"SS\" "
        "upload_url=\"http://h/up?x=1&amp;y=2\"/></Command>"));
    EXPECT_EQ(w.action->getmsession_id(), "SS");
    // The XML escape &amp; must be decoded before the URL is stored, or the upload address would
    // contain the escape itself.
    EXPECT_EQ(w.action->getmupload_url(), "http://h/up?x=1&y=2");
    auto out = w.drain();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(xmlOf(out[0]), document("<Command type=\"return_succ_sender_resq\" seq=\"8\" status=\"0\" message=\"\"/>"));
    EXPECT_EQ(out[1], "quit");
    // A pair_result of 0 is passed to the delegate as status 1 here, while the receiver's
    // completion passes 0 for the same value. Callers cannot treat the two statuses alike.
    EXPECT_EQ(w.delegate->sent.back(), (std::pair<std::string, int32_t>{"SS http://h/up?x=1&y=2", 1}));
}

TEST_F(PairingTest, ClientPairsAndExchangesAFileListWithTheServer) {
    TestPairingServer server;
    core::Settings::instance().set("pairing.server_address", "127.0.0.1");
    // The port is known only once the server listens, so it has to be set here, before the client
    // opens its connection.
    core::Settings::instance().set("pairing.server_port", std::to_string(server.port()));
    auto client = LwSTFPInterface::create();
    EXPECT_EQ(client->enablePair.load(), 1);

    ASSERT_TRUE(client->sendPairPlayRequest());
    // enablePair acts as the start permit: sending the request takes it, and while it is 0 a
    // further start has no effect.
    EXPECT_EQ(client->enablePair.load(), 0);
    ASSERT_TRUE(server.accept());
    std::string request = server.readPacket();
    EXPECT_EQ(request.rfind("POST /kalverno_interface HTTP/1.1\r\n", 0), 0u);
    std::string xml = xmlOf(request);
    // The length must equal the extracted XML exactly, and the body must follow the blank line
    // directly.
    EXPECT_NE(request.find("Content-Length: " + std::to_string(xml.size()) + "\r\n\r\n<?xml"), std::string::npos);
    EXPECT_NE(xml.find("<Command type=\"match_pair_req\" seq=\""), std::string::npos);
    EXPECT_NE(xml.find("<Request dev_name=\"Phone\" longitude=\"0.0\" latitude=\"0.0\" accuracy=\"0.0\" "
                       "peer_id=\"a1b2c3d4e5f6\" client_ver=\"25\" dev_model=\"Linux 6.1.0\" ability=\"3\" dev_id=\"\"/>"),
              std::string::npos);

    // A second start while the connection lives does nothing.
    client->sendPairPlayRequest();
    // A quiet 100 ms stands for "nothing sent". The short limit keeps the test fast, since this
    // read is expected to time out.
    EXPECT_FALSE(server.readPacket(100).size());

    // The device list arrives split over two writes, together with a pushed list in one write.
    std::string answer = serverResponse(
        "<Command type=\"match_pair_resq\" seq=\"1\" status=\"0\" message=\"\"><Response dev_id=\"ME\" pair_dev_num=\"1\">"
        "<pair_dev dev_id=\"D1\" dev_name=\"Laptop\" peer_id=\"0011aabbccdd\" ability=\"3\"/></Response></Command>");
    std::string push = serverRequest(
        "<Command type=\"push_dev_list_req\" seq=\"2\"><Request pair_dev_num=\"1\">"
        "<pair_dev dev_id=\"D2\" dev_name=\"Tablet\" ability=\"3\"/></Request></Command>");
    // The first 100 bytes end inside the HTTP header and hold no zero byte, so the client must
    // keep them and wait. The pause makes it likely that the two writes arrive separately. The
    // second write then brings two end marks, so two packets have to be cut from one stream.
    server.send(answer.substr(0, 100));
    std::this_thread::sleep_for(20ms);
    server.send(answer.substr(100) + push);
    ASSERT_TRUE(eventually([&] { return client->getDeviceList().size() == 2; }));
    EXPECT_EQ(client->getDeviceList()[0]->mPeerId, "0011aabbccdd");
    // The pushed device has no peer_id, so its name takes that place.
    EXPECT_EQ(client->getDeviceList()[1]->mPeerId, "Tablet");
    std::string pushAnswer = server.readPacket();
    EXPECT_EQ(xmlOf(pushAnswer), document("<Command type=\"push_dev_list_resq\" seq=\"2\" status=\"0\" message=\"\"/>"));

    // Offer a file to D1; the server gives it an id.
    auto file = LwFileCell::create();
    file->file_name = "clip.mov";
    file->file_size = 5000000000LL;
    // The file is added before the request is sent because the request lists what is in the send
    // list at that moment. Its file_id is still empty and is filled by the server's answer.
    client->mSendFilesArray->addFile(file);
    client->sendWantPlayDevRequest("D1");
    std::string select = xmlOf(server.readPacket());
    EXPECT_NE(select.find("<Request recv_dev_id=\"D1\" file_elem_num=\"1\"><file_elem file_id=\"\" "
                          "file_name=\"clip.mov\" file_size=\"5000000000\"/></Request>"),
              std::string::npos);
    server.send(serverResponse("<Command type=\"select_recver_file_resq\" seq=\"3\" status=\"0\" message=\"\">"
                               "<Response file_id_num=\"1\"><file_id id=\"FID1\"/></Response></Command>"));
    ASSERT_TRUE(eventually([&] { return client->mSendFilesArray->getFileCopies().at(0).file_id == "FID1"; }));

    // The server pushes a file list for us: accepted at once.
    server.send(serverRequest("<Command type=\"push_file_list_recver_req\" seq=\"4\"><Request send_dev_name=\"Laptop\" "
                              "send_dev_id=\"D1\" file_elem_num=\"1\"><file_elem file_id=\"G1\" file_name=\"b.jpg\" "
                              "file_size=\"10\"/></Request></Command>"));
    EXPECT_EQ(xmlOf(server.readPacket()),
              document("<Command type=\"push_file_list_recver_resq\" seq=\"4\" status=\"0\" message=\"\">"
                       "<Response send_dev_id=\"D1\"/></Command>"));
    // Reading the answer first is what allows these checks without polling: the test expects the
    // sequence number and the file list to be stored before the answer goes out.
    EXPECT_EQ(client->getmseq(), "4");
    ASSERT_EQ(client->mReceiveFilesArray->count(), 1u);

    // Completion: the URL is stored, the answer is sent, then the connection closes ("quit"
    // itself is never sent).
    server.send(serverRequest("<Command type=\"return_succ_recver_req\" seq=\"5\" pair_result=\"0\"><Request "
                              "session_id=\"SESSION\" download_url_num=\"1\"><file_url file_id=\"G1\" "
                              "url=\"http://127.0.0.1/g1\"/></Request></Command>"));
    EXPECT_EQ(xmlOf(server.readPacket()),
              document("<Command type=\"return_succ_recver_resq\" seq=\"5\" status=\"0\" message=\"\"/>"));
    // Had "quit" been waiting in the socket as text, the read would return a byte instead of the
    // end of the stream and this would be false.
    EXPECT_TRUE(server.clientClosed());
    EXPECT_EQ(client->mReceiveFilesArray->getFileCopies().at(0).url, "http://127.0.0.1/g1");
    // The thread must have ended before enablePair is checked, since a restart permit given on the
    // way out would otherwise be missed.
    ASSERT_TRUE(eventually([&] { return !client->mSTFPThread->isRunning(); }));
    EXPECT_EQ(client->enablePair.load(), 0);  // a finished pairing does not restart
    core::Settings::instance().resetForTesting();
}

TEST_F(PairingTest, ABrokenConnectionAllowsANewPairing) {
    TestPairingServer server;
    core::Settings::instance().set("pairing.server_port", std::to_string(server.port()));
    auto client = LwSTFPInterface::create();
    client->sendPairPlayRequest();
    ASSERT_TRUE(server.accept());
    EXPECT_FALSE(server.readPacket().empty());
    server.closeClient();
    // A lost connection gives the permit back, in contrast to a finished pairing, where it stays
    // 0. Waiting for it is required, because a start made earlier would be ignored.
    ASSERT_TRUE(eventually([&] { return client->enablePair.load() == 1; }));

    // Packets that are not understood change nothing and the pairing goes on.
    client->sendPairPlayRequest();
    ASSERT_TRUE(server.accept());
    EXPECT_NE(server.readPacket().find("match_pair_req"), std::string::npos);
    // The explicit std::string matters: adding '\0' to a bare literal would be pointer arithmetic
    // and append nothing.
    server.send(std::string("HTTP/1.1 400 Bad Request\r\n\r\n") + '\0');
    server.send(std::string("garbage") + '\0');
    client->sendWantPlayDevRequest("D9");
    // Both packets went in before this request, so its arrival shows that the connection outlived
    // them.
    EXPECT_NE(server.readPacket().find("select_recver_file_req"), std::string::npos);
    core::Settings::instance().resetForTesting();
}

TEST_F(PairingTest, TestPairingKeepsItsSampleFile) {
    TestPairingServer server;
    core::Settings::instance().set("pairing.server_port", std::to_string(server.port()));
    auto client = LwSTFPInterface::create();
    // The pairing request goes out as in a normal start, and the sample entry must still be on the
    // send list afterwards.
    client->test();
    ASSERT_TRUE(server.accept());
    EXPECT_NE(server.readPacket().find("match_pair_req"), std::string::npos);
    auto files = client->mSendFilesArray->getFileCopies();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].file_name, "123.avi");
    EXPECT_EQ(files[0].file_size, 20);
    core::Settings::instance().resetForTesting();
}

TEST_F(PairingTest, NoServerMeansABrokenConnection) {
    int port;
    {
        TestPairingServer closed;
        // The server is destroyed at the end of the block, which leaves a port number that was
        // free a moment ago and has no listener, so the connection attempt fails.
        port = closed.port();
    }
    core::Settings::instance().set("pairing.server_port", std::to_string(port));
    auto client = LwSTFPInterface::create();
    client->sendPairPlayRequest();
    // The value is already 1 before the start. The check has meaning only because
    // sendPairPlayRequest sets it to 0 before it returns, as the full exchange test verifies.
    EXPECT_TRUE(eventually([&] { return client->enablePair.load() == 1; }));
    core::Settings::instance().resetForTesting();
}

class TransferActionTest : public PairingTest {
protected:
    void SetUp() override {
        // The base setup runs first, and the lists and queue are attached after it, to the
        // instance this fixture already holds.
        PairingTest::SetUp();
        path = home.path() + "/f.bin";
        // The temporary stream is destroyed at the end of this statement, so the ten bytes are
        // flushed and the file is closed before a test opens it.
        std::ofstream(path, std::ios::binary) << "0123456789";
        auto file = LwFileCell::create();
        file->file_id = "F1";
        file->file_path = path;
        files->addFile(file);
        transfer->setSendFilesArray(files);
        transfer->setPacketQueue(queue);
    }
    std::string next() {
        auto cell = queue->dequeue();
        return cell ? core::toString(cell->Data) : std::string("<none>");
    }
    std::string path;
    LwFileCellManagerPtr files = std::make_shared<LwFileCellManager>();
    std::shared_ptr<NSQueue> queue = std::make_shared<NSQueue>();
    // Fetched while the fixture is constructed, before SetUp resets the default. The shared
    // pointer keeps this instance alive, so tests should go through it and not ask for the default
    // again.
    std::shared_ptr<LwSTFPTransferAction> transfer = LwSTFPTransferAction::defaultLwSTFPTransferAction();
};

TEST_F(TransferActionTest, DataRequestsAreAnsweredWhileAStreamIsOpen) {
    // File requests are refused until openFile has set the stream state to 1, and again after
    // closeFile sets it to 0. A refused request queues nothing.
    EXPECT_FALSE(transfer->sendFileData("D", "S", "F1", -1, -1));  // no stream
    EXPECT_EQ(queue->count(), 0u);
    transfer->openFile("F1");
    EXPECT_EQ(transfer->getFileStreamState(), 1);

    EXPECT_TRUE(transfer->ActionParsePacket("GET /f?dev_id=D&session_id=S&file_id=F1& HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(next(), "HTTP/1.1 200 OK\r\nDate: date\r\nCookie: dev_id=D;session_id=S;file_id=F1;range_hash=\r\n"
                      "Content-Type: application/octet-stream\r\nRange: bytes=0-9/10\r\nContent-Length: 10\r\n\r\n"
                      "0123456789");
    // Both ends are inclusive: 2-4 means 4 - 2 + 1 = 3 bytes, "234" out of "0123456789". Without a
    // Range line both ends are -1, which stands for the whole file, 0-9.
    transfer->ActionParsePacket("GET /f?dev_id=D&session_id=S&file_id=F1& HTTP/1.1\r\nRange: 2-4\r\n\r\n");
    std::string ranged = next();
    EXPECT_NE(ranged.find("Range: bytes=2-4/10\r\nContent-Length: 3\r\n\r\n234"), std::string::npos);
    EXPECT_EQ(ranged.substr(ranged.size() - 3), "234");
    // A file id not on the send list: the header alone.
    transfer->sendFileData("D", "S", "NOPE", -1, -1);
    std::string bare = next();
    EXPECT_EQ(bare.substr(bare.size() - 4), "\r\n\r\n");
    EXPECT_NE(bare.find("Content-Length: 0\r\n"), std::string::npos);

    EXPECT_FALSE(transfer->ActionParsePacket("HTTP/1.1 504 Gateway Timeout\r\n"));
    transfer->closeFile();
    EXPECT_EQ(transfer->getFileStreamState(), 0);
    EXPECT_FALSE(transfer->sendFileData("D", "S", "F1", -1, -1));
}

TEST_F(TransferActionTest, GetRequestsAndPacketTypes) {
    EXPECT_FALSE(transfer->sendGETPacket(std::nullopt));
    EXPECT_TRUE(transfer->sendGETPacket(std::string("/f?dev_id=D&file_id=F1&")));
    auto cell = queue->dequeue();
    EXPECT_EQ(cell->Message, "GET /f?dev_id=D&file_id=F1& HTTP/1.1\r\n\r\n");
    // The last argument is the packet type: 3 is refused and 1 accepted on the same queue. The
    // detached action shows that a valid type is not enough when no queue has been set.
    EXPECT_FALSE(transfer->enqueuePacket("x", {}, 3));
    EXPECT_TRUE(transfer->enqueuePacket("x", {}, 1));
    LwSTFPTransferAction detached;
    EXPECT_FALSE(detached.enqueuePacket("x", {}, 1));
}

TEST_F(PairingTest, EchoThreadSendsTheLastTextBackWithoutItsLastByte) {
    TestPairingServer peer;
    core::Settings::instance().set("pairing.test_port", std::to_string(peer.port()));
    LwSTFPFileServerThread echo;
    echo.initStfpBlock();
    ASSERT_TRUE(peer.accept());
    // The last of the six bytes is dropped, so "hello" comes back.
    peer.send("hello!");
    // Until the echo thread has read the text, a trigger has nothing to send back.
    std::string got;
    // Several triggers may each send the text, and a read may return only part of it, so the
    // pieces are collected and only the first 5 bytes are compared.
    ASSERT_TRUE(eventually([&] {
        echo.trigger();
        got += peer.readRaw(20);
        return got.size() >= 5;
    }));
    EXPECT_EQ(got.substr(0, 5), "hello");
    echo.stop();
    // No polling here: stop is expected to return only after the thread has ended.
    EXPECT_FALSE(echo.isRunning());
    core::Settings::instance().resetForTesting();
}

TEST(LwWlanContext, RequestsAnswerNoConnection) {
    LwWlanContext context;
    auto request = std::make_shared<LwClientRequestInfo>();
    // The content is no valid command, and the second call has no request at all. Both end in
    // false, so a caller need not tell the two apart.
    request->mContent = core::toBytes("<not a command/>");
    EXPECT_FALSE(context.sendRequest(request, nullptr, nullptr));
    EXPECT_FALSE(context.sendRequest(nullptr, nullptr, nullptr));
}

}  // namespace
