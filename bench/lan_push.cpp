// Pushes between two LAN engines against a plain copy of the same bytes, interleaved in one run.
//
// As root, both sides run in two network namespaces joined by one veth link (the real link a
// LAN transfer crosses); otherwise on loopback, which the output says. Each workload is run
// KV_BENCH_ROUNDS times (default 4, so that each side goes first equally often), the plain copy
// and the engine alternating which goes first, with the page cache written back (sync) before
// every run so that one round's dirty pages are not paid for by the next:
//   raw copy  one TCP connection, each file sendfile()d and, on the other side, read in 1 MiB
//             pieces and written to a new file (a plain copy: the least any transfer of these
//             files can cost on this link, not handicapped by small reads);
//   engine    a sender `kalverno-lan --exit-when-done --send` started per round against a
//             receiver `kalverno-lan --accept` that runs for the whole bench, so the receiver's
//             database grows from round to round as a device's history does.
// Both are timed from starting the sending process (process start counts on the sending side
// for both) to the same event: the receiving side has every file whole (raw: the receiver has
// written the last byte and said so; engine: the receiver's task_end). The receiver's resident
// memory is sampled from the offer until its CPU time stops moving (thumbnails and rows
// included), and its peak is printed. Printed per workload: median seconds, ms a file,
// raw/engine throughput ratio, CPU a file of the sender and receiver for the engine and for the
// raw copy, and the goals. KV_BENCH_BYTES sets the big file's size (default 1 GiB);
// KV_BENCH_SETS picks workloads ("big,100x1M,100x4K,1000x4K,10000x4K"); KV_BENCH_PROGRAM runs
// another kalverno-lan binary. bench_lan_receiver_memory measures what the receiver keeps.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LanBench.h"
#include "Netns.h"

namespace {

using namespace lanbench;

// KV_BENCH_PROGRAM names another build of the program (to compare before and after a change).
const std::string kProgram =
    std::getenv("KV_BENCH_PROGRAM") ? std::getenv("KV_BENCH_PROGRAM") : std::string(KV_BINARY_DIR) + "/kalverno-lan";

// ---- the raw copy, run as this program in "raw-recv" / "raw-send" mode ---------------------

bool readAll(int fd, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// raw-recv ADDRESS DIR: prints the port, takes one connection of framed files
// ([u32 name length][name][u64 size][bytes]) and writes each to DIR, then answers one byte.
int rawReceive(const std::string& address, const std::string& dir) {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0) return 1;
    socklen_t len = sizeof a;
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    int c = accept(ls, nullptr, nullptr);
    // Large reads, as a plain copy makes them: small ones would cost the baseline time the
    // engine does not spend.
    std::vector<char> buf(1 << 20);
    for (;;) {
        uint32_t nameLen = 0;
        if (!readAll(c, &nameLen, sizeof nameLen)) break;
        std::string name(nameLen, '\0');
        uint64_t size = 0;
        if (!readAll(c, name.data(), nameLen) || !readAll(c, &size, sizeof size)) return 1;
        int out = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        while (size > 0) {
            ssize_t n = read(c, buf.data(), std::min<uint64_t>(size, buf.size()));
            if (n <= 0) return 1;
            if (write(out, buf.data(), static_cast<size_t>(n)) != n) return 1;
            size -= static_cast<uint64_t>(n);
        }
        close(out);
    }
    char done = 1;
    if (write(c, &done, 1) != 1) return 1;
    close(c);
    return 0;
}

// raw-send ADDRESS PORT FILE...
int rawSend(const std::string& address, int port, const std::vector<std::string>& files) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    for (const auto& path : files) {
        int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        fstat(in, &st);
        const std::string name = path.substr(path.rfind('/') + 1);
        const uint32_t nameLen = static_cast<uint32_t>(name.size());
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        std::string head(reinterpret_cast<const char*>(&nameLen), sizeof nameLen);
        head += name;
        head.append(reinterpret_cast<const char*>(&size), sizeof size);
        if (write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) return 1;
        off_t off = 0;
        while (static_cast<uint64_t>(off) < size) {
            if (sendfile(fd, in, &off, size - static_cast<uint64_t>(off)) <= 0) return 1;
        }
        close(in);
    }
    shutdown(fd, SHUT_WR);
    char done = 0;
    return readAll(fd, &done, 1) ? 0 : 1;
}

struct Workload {
    std::string name;
    size_t count;
    uint64_t size;
    std::vector<std::string> files;
    std::vector<double> raw, engine, senderCpu, receiverCpu, rawSenderCpu, rawReceiverCpu;
    long peakKiB = 0;
    int failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "raw-recv") return rawReceive(argv[2], argv[3]);
    if (argc >= 4 && std::string(argv[1]) == "raw-send") {
        return rawSend(argv[2], std::atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
    }
    signal(SIGPIPE, SIG_IGN);
    const char* roundsText = std::getenv("KV_BENCH_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 4;
    const uint64_t bigSize = std::getenv("KV_BENCH_BYTES") ? std::strtoull(std::getenv("KV_BENCH_BYTES"), nullptr, 10)
                                                           : (1ull << 30);
    const std::string sets = std::getenv("KV_BENCH_SETS") ? std::getenv("KV_BENCH_SETS")
                                                          : "big,100x1M,100x4K,1000x4K,10000x4K";
    char self[4096];
    const ssize_t selfLen = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLen <= 0) return 1;
    const std::string me(self, static_cast<size_t>(selfLen));

    std::string why;
    std::unique_ptr<kvtest::NetnsPair> pair;
    if (geteuid() == 0) pair = kvtest::NetnsPair::create(&why);
    if (!pair && why.empty()) why = "not root";
    const std::string sendAddress = pair ? pair->address(0) : "127.0.0.1";
    const std::string recvAddress = pair ? pair->address(1) : "127.0.0.1";
    auto inSide = [&](int side, std::vector<std::string> argv) {
        if (pair) argv.insert(argv.begin(), {"ip", "netns", "exec", pair->name(side)});
        return argv;
    };
    std::printf("link: %s\n", pair ? "veth between two network namespaces"
                                   : ("loopback (" + why + "; run as root for a veth link)").c_str());

    char tmpl[] = "/tmp/kv_lan_push_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::vector<Workload> loads;
    for (std::stringstream in(sets); in.good();) {
        std::string s;
        std::getline(in, s, ',');
        if (s.empty()) continue;
        Workload w;
        w.name = s;
        if (s == "big") {
            w.count = 1;
            w.size = bigSize;
        } else {
            const auto x = s.find('x');
            w.count = std::strtoul(s.c_str(), nullptr, 10);
            const char unit = s.back();
            w.size = std::strtoull(s.c_str() + x + 1, nullptr, 10) * (unit == 'M' ? 1024 * 1024 : unit == 'K' ? 1024 : 1);
        }
        const std::string folder = dir + "/src-" + s;
        mkdir(folder.c_str(), 0700);
        for (size_t i = 0; i < w.count; ++i) {
            w.files.push_back(folder + "/f" + std::to_string(i) + ".bin");
            writeFile(w.files.back(), w.size, static_cast<uint32_t>(i * 2654435761u + 7));
        }
        loads.push_back(std::move(w));
    }

    const std::string recvHome = dir + "/receiver", rawDir = dir + "/raw";
    mkdir(recvHome.c_str(), 0700);
    mkdir(rawDir.c_str(), 0700);
    const std::vector<std::string> env = {"KALVERNO_LOG=0"};
    const std::string recvPort = pair ? "2146" : "21460";
    std::vector<std::string> recvEnv = env;
    if (!pair) recvEnv.push_back("KALVERNO_LAN_HTTP_PORT=127.0.0.1:" + recvPort);
    Proc receiver(inSide(1, {kProgram, "--home", recvHome, "--accept"}), recvEnv);
    const int startedAt = receiver.waitLine("\"event\":\"started\"", 0, 15s);
    const std::string started = receiver.line(startedAt);
    const auto idAt = started.find("\"peer_id\":\"");
    if (idAt == std::string::npos) {
        std::printf("receiver did not start\n");
        return 1;
    }
    const std::string receiverId = started.substr(idAt + 11, started.find('"', idAt + 11) - idAt - 11);
    const std::string target = receiverId + "@" + recvAddress + ":" + recvPort;
    const std::string received = recvHome + "/Documents/Kalverno/Cache/Spider/Home";

    auto runRaw = [&](Workload& w) {
        sync();
        Proc recv(inSide(1, {me, "raw-recv", recvAddress, rawDir}), {});
        const std::string port = recv.line(recv.waitLine("", 0, 10s));
        std::vector<std::string> args = inSide(0, {me, "raw-send", recvAddress, port});
        args.insert(args.end(), w.files.begin(), w.files.end());
        const auto t0 = Clock::now();
        Proc send(args, {});
        const int rc = send.wait();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        recv.wait();
        if (rc != 0) ++w.failures;
        w.raw.push_back(s);
        w.rawSenderCpu.push_back(send.cpuSeconds());
        w.rawReceiverCpu.push_back(recv.cpuSeconds());
        std::system(("rm -rf " + rawDir + "/*").c_str());
    };
    auto runEngine = [&](Workload& w) {
        const size_t from = receiver.lineCount();
        const std::string home = dir + "/sender";
        std::system(("rm -rf " + home).c_str());
        mkdir(home.c_str(), 0700);
        std::vector<std::string> args = inSide(0, {kProgram, "--home", home, "--exit-when-done", "--send", target});
        args.insert(args.end(), w.files.begin(), w.files.end());
        std::vector<std::string> sendEnv = env;
        if (!pair) sendEnv.push_back("KALVERNO_LAN_HTTP_PORT=127.0.0.1:21461");
        sync();
        MemoryWatch memory(receiver.pid());
        const long ticks0 = cpuTicks(receiver.pid());
        const auto t0 = Clock::now();
        Proc send(args, sendEnv);
        const int end = receiver.waitLine(
            {"\"event\":\"task_end\"", "\"event\":\"task_timeout\"", "\"event\":\"task_reject\""}, from, 600s);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        const int rc = send.wait();
        const std::string line = receiver.line(end);
        const bool whole = end >= 0 && line.find("\"task_end\"") != std::string::npos &&
                           line.find("\"status\":2") == std::string::npos && rc == 0;
        if (!whole) {
            ++w.failures;
            std::printf("  engine round failed (sender exit %d): %.300s\n", rc, line.c_str());
        }
        w.peakKiB = std::max(w.peakKiB, memory.untilIdle());
        w.engine.push_back(s);
        w.senderCpu.push_back(send.cpuSeconds());
        w.receiverCpu.push_back(static_cast<double>(cpuTicks(receiver.pid()) - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK)));
        std::system(("rm -rf '" + received + "'/*").c_str());
    };

    for (int r = 0; r < rounds; ++r) {
        for (auto& w : loads) {
            if (r % 2 == 0) {
                runRaw(w);
                runEngine(w);
            } else {
                runEngine(w);
                runRaw(w);
            }
            // The receiver lives for the whole run: its CPU a file, round by round, shows whether
            // the history it keeps makes later files dearer.
            const double n = static_cast<double>(w.count);
            std::printf("round %d %-10s raw %.3f s  engine %.3f s  cpu ms/file s+r %.3f+%.3f\n", r + 1, w.name.c_str(),
                        w.raw.back(), w.engine.back(), 1000.0 * w.senderCpu.back() / n,
                        1000.0 * w.receiverCpu.back() / n);
            std::fflush(stdout);
        }
    }
    receiver.say("quit\n");
    receiver.wait();

    std::printf("\ncompared: the engine's push against a plain TCP copy of the same files, both timed from the "
                "sender's start until the receiver has every file; eng/raw = raw seconds / engine seconds\n");
    std::printf("%-10s %9s %9s %10s %9s %10s %16s %16s %8s\n", "workload", "raw s", "engine s", "ms/file", "eng/raw",
                "peak MiB", "cpu ms/file s+r", "raw cpu s+r", "failed");
    for (const auto& w : loads) {
        const double raw = median(w.raw), engine = median(w.engine);
        const double n = static_cast<double>(w.count);
        std::printf("%-10s %9.3f %9.3f %10.3f %9.3f %10.1f %7.2f+%-8.2f %7.2f+%-8.2f %5d/%d\n", w.name.c_str(), raw,
                    engine, 1000.0 * engine / n, raw / engine, static_cast<double>(w.peakKiB) / 1024.0,
                    1000.0 * median(w.senderCpu) / n, 1000.0 * median(w.receiverCpu) / n,
                    1000.0 * median(w.rawSenderCpu) / n, 1000.0 * median(w.rawReceiverCpu) / n, w.failures, rounds);
    }
    std::printf("load average at the end: ");
    std::fflush(stdout);
    std::system("cut -d' ' -f1-3 /proc/loadavg");
    std::printf("goals: big >= 0.85 of raw with the receiver under 64 MiB until idle; 10000x4K at most 0.6 ms a "
                "file, flat from 100 to 10000\n");
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
