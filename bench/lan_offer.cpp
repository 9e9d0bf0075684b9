// A very large offer against the receiving engine, in process: how long the answer takes and
// how long the main loop is held while the offer's files are ended.
//
// The engine runs on loopback with a monitor that accepts at once. A plain socket posts an
// offer of KV_BENCH_FILES files (default 30000) and times the whole answer. Then the task's
// time-out is run on the main loop, as its timer would (failing every file and its row), and
// that run is timed. Throughout, a 5 ms timer on the main loop records the longest gap between
// its firings: the longest time the main loop was held. KV_BENCH_ROUNDS offers (default 3) are
// made one after another, so the later ones meet a database that already holds the earlier
// ones. Goals: answered in under 2 s; the main loop never held for more than 100 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lan/LwSpider.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/processor/LwProcessorParser.h"
#include "lan/task/LwTaskManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* kPeer = "aabbccddeeff";
const std::string kCookie = std::string("server_type=kal_verno; ip=127.0.0.1; kv_port=2146; peer_id=") + kPeer +
                            "; product_id=25; device_name=UGVlcg==";

class Accept : public ILwServerMonitor {
public:
    void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup>, std::shared_ptr<LwDevice>,
                                      std::shared_ptr<ILwServerMonitorSession> session) override {
        session->responseWithChooise(true);
    }
};

// The whole answer's head (through the blank line and its body), or "" when the post failed.
std::string post(int port, const std::string& body) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    const std::string head = "POST /ov_server_info?cmd HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + kCookie +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::string all = head + body;
    for (size_t sent = 0; sent < all.size();) {
        ssize_t n = send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        reply.append(buf, static_cast<size_t>(n));
        const auto end = reply.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto cl = reply.find("Content-Length: ");
            const size_t length = cl == std::string::npos ? 0 : std::strtoul(reply.c_str() + cl + 16, nullptr, 10);
            if (reply.size() >= end + 4 + length) break;
        }
    }
    close(fd);
    return reply;
}

std::string cookieValue(const std::string& head, const std::string& name) {
    auto p = head.find(name + "=");
    if (p == std::string::npos) return {};
    p += name.size() + 1;
    return head.substr(p, head.find_first_of(";\r\n", p) - p);
}

}  // namespace

int main() {
    core::setLogEnabled(false);
    const int files = std::getenv("KV_BENCH_FILES") ? std::atoi(std::getenv("KV_BENCH_FILES")) : 30000;
    const int rounds = std::getenv("KV_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("KV_BENCH_ROUNDS"))) : 3;
    char tmpl[] = "/tmp/kv_lan_offer_XXXXXX";
    const std::string home = mkdtemp(tmpl);
    core::AppHome::setPath(home);
    SMPDbUtil::defaultSMPDb().createDatabase();
    core::Settings::instance().set("lan.http.port", "127.0.0.1:0");
    LwHttpInterface::instance().startServer();
    const int port = LwHttpInterface::instance().listeningPort();
    LwSpider::defaultSpider().setSpiderMonitor(std::make_shared<Accept>());

    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo %05d.jpg", i);
        names.emplace_back(name);
        sizes.push_back(1000 + static_cast<uint64_t>(i));
    }
    const std::string xml = LwProcessorParser::xmlSendFileFromFilePathsRequest(names, sizes);
    std::printf("offer: %d files, %zu bytes of XML, %d rounds\n", files, xml.size(), rounds);

    auto& loop = core::RunLoop::main();
    // The main loop's pulse: the longest gap between two firings of a 5 ms timer.
    std::atomic<double> longest{0};
    Clock::time_point last = Clock::now();
    std::function<void()> pulse = [&] {
        const auto now = Clock::now();
        longest = std::max(longest.load(), std::chrono::duration<double>(now - last).count());
        last = now;
        loop.postDelayed(0.005, &pulse, pulse);
    };
    auto measure = [&](auto fn) {
        auto f = std::async(std::launch::async, fn);
        loop.runUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                      core::seconds(600));
        return f.get();
    };

    double worstAnswer = 0, worstHeld = 0;
    bool allAnswered = true;
    for (int r = 0; r < rounds; ++r) {
        last = Clock::now();
        longest = 0;
        loop.post(pulse);
        const auto t0 = Clock::now();
        const std::string reply = measure([&] { return post(port, xml); });
        const double answer = std::chrono::duration<double>(Clock::now() - t0).count();
        const std::string tid = cookieValue(reply, "transaction_id");
        const bool ok = reply.rfind("HTTP/1.1 200", 0) == 0 && !tid.empty();
        allAnswered = allAnswered && ok;
        // The rows are written after the answer: wait until they are (they make the next
        // offer's database bigger, as a device's history does).
        const LwToken token(kPeer, tid);
        const auto t1 = Clock::now();
        measure([&] {
            while (FileInfoTable::getItemCountByTaskId(tid) < files) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        });
        const double stored = std::chrono::duration<double>(Clock::now() - t1).count();
        // The time-out, on the main loop as its timer runs it.
        std::atomic<bool> ended{false};
        double ending = 0;
        loop.post([&] {
            const auto t = Clock::now();
            if (auto c = LwTaskManager::taskManager()->controllerForPeerId(kPeer)) c->serverTaskOutTimeUpdate(token);
            ending = std::chrono::duration<double>(Clock::now() - t).count();
            ended = true;
        });
        loop.runUntil([&] { return ended.load(); }, core::seconds(600));
        loop.runFor(std::chrono::milliseconds(50));
        loop.cancel(&pulse);
        const double held = longest.load();
        worstAnswer = std::max(worstAnswer, answer);
        worstHeld = std::max(worstHeld, held);
        std::printf("round %d: answer %s in %.3f s, rows stored %.3f s later, time-out ended the files in %.3f s, "
                    "main loop held at most %.1f ms\n",
                    r + 1, ok ? "200" : "MISSING", answer, stored, ending, held * 1000);
        std::fflush(stdout);
    }
    std::printf("worst answer %.3f s (goal < 2 s)%s; main loop held at most %.1f ms (goal < 100 ms)\n", worstAnswer,
                allAnswered ? "" : ", SOME OFFER UNANSWERED", worstHeld * 1000);
    LwHttpInterface::instance().stopServer();
    std::system(("rm -rf " + home).c_str());
    std::_Exit(0);
}
