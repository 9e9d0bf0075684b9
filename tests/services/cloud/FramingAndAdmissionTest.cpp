// Requests the service must refuse before it reads their bodies: framing that leaves the body in
// doubt, and large bodies from nobody it knows.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LooseFraming.h"
#include "TempHome.h"
#include "services/cloud/CloudService.h"

using namespace cloudsvc;

namespace {

class Admission : public ::testing::Test {
protected:
    kvtest::TempHome home;
    std::unique_ptr<CloudService> svc;

    void SetUp() override {
        CloudService::Options o;
        o.dataDir = home.path() + "/data";
        o.seedDemo = true;
        svc = std::make_unique<CloudService>(o);
        ASSERT_TRUE(svc->start());
    }
    void TearDown() override { svc->stop(); }
};

TEST_F(Admission, LooseFramingIsRefusedAtOnce) {
    auto cases = kvtest::looseFramingCases("/sec2login/");
    // This route takes 64 KiB: a continue asked for more is refused before the body comes.
    cases.push_back({"continue asked for more than the route takes",
                     "POST /sec2login/ HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\nExpect: 100-continue\r\n\r\n", 413});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [answer, took] = kvtest::askOnce(svc->port(), c.request);
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << answer;
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
        EXPECT_LT(took, std::chrono::milliseconds(1000));
    }
    // The service still serves a plain request afterwards.
    auto [answer, took] = kvtest::askOnce(svc->port(), "GET /check/?u=demo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
}

// A large body to an enveloped route from a client without a live session is refused from its
// head alone: the service answers although not one byte of the body was sent.
TEST_F(Admission, ALargeBodyFromNobodyIsRefusedBeforeItIsRead) {
    const char* kHeads[] = {
        "POST /wireless_interface_netdisk?encrypt=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n",
        "POST /wireless_interface_netdisk?encrypt=1 HTTP/1.1\r\nHost: x\r\nCookie: sessionid=0123456789abcdef\r\nContent-Length: 1048576\r\n\r\n",
        "POST /wireless_interface_timeline HTTP/1.1\r\nHost: x\r\nContent-Length: 3000000\r\n\r\n",
    };
    for (const char* head : kHeads) {
        SCOPED_TRACE(head);
        auto [answer, took] = kvtest::askOnce(svc->port(), head);
        EXPECT_EQ(answer.rfind("HTTP/1.1 401 ", 0), 0u) << answer;
        EXPECT_LT(took, std::chrono::milliseconds(1000));
    }
}

// Bodies read whole share one budget: while sixteen bodies of 4 MiB are being read, one more
// gets 503 from its head alone; once they are gone the same request is taken again.
TEST_F(Admission, BodiesReadWholeShareOneBudget) {
    const size_t kBody = CloudService::kDocumentBodyLimit;
    const int holders = static_cast<int>(CloudService::kBodyBudget / kBody);
    const std::string head = "POST /_admin/file HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
    // One more than the budget holds. Their heads reach workers of their own at once, and which
    // of them a worker takes first is a race: the one left over is not known beforehand, so a
    // request sent after them could win the room of one of them and wait for its body.
    std::vector<int> held;
    for (int i = 0; i < holders + 1; ++i) {
        int fd = kvtest::connectTo(svc->port(), 5);
        ASSERT_GE(fd, 0);
        kvtest::sendAll(fd, head + "{\"partial\":");
        held.push_back(fd);
    }
    std::vector<std::string> answers(held.size());
    auto answered = [&] {
        int n = 0;
        for (size_t i = 0; i < held.size(); ++i) {
            char buf[512];
            ssize_t got = ::recv(held[i], buf, sizeof buf, MSG_DONTWAIT);
            if (got > 0) answers[i].append(buf, static_cast<size_t>(got));
            if (!answers[i].empty()) ++n;
        }
        return n;
    };
    ASSERT_TRUE(kvtest::waitFor([&] { return answered() > 0; }, std::chrono::seconds(20)));
    // Exactly one is refused before its body is read; the others are still being read.
    EXPECT_EQ(answered(), 1);
    int refused = 0;
    for (const auto& a : answers) refused += a.rfind("HTTP/1.1 503 ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(refused, 1);
    // While they are read, a request that comes later is refused from its head alone as well.
    auto [answer, took] = kvtest::askOnce(svc->port(), head);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer;
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    for (int fd : held) ::close(fd);
    // The budget comes back: a small body is read and answered (it names no account), no
    // longer refused for want of room.
    EXPECT_TRUE(kvtest::waitFor(
        [&] {
            auto [answer, took] = kvtest::askOnce(
                svc->port(), "POST /_admin/file HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}");
            return answer.rfind("HTTP/1.1 ", 0) == 0 && answer.rfind("HTTP/1.1 503 ", 0) != 0;
        },
        std::chrono::seconds(20)));
}

}  // namespace
