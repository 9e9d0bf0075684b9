// What a receiving LAN engine keeps after many files: its resident memory once idle after one
// offer of a few files against one offer of many, each received by a fresh engine.
//
// For each count (KV_BENCH_COUNTS, default "100,10000") a receiver `kalverno-lan --accept` is
// started on a fresh home, a sender pushes that many 4 KiB files to it in one offer over
// loopback, and once the task has ended and the receiver's CPU time has stood still for 2 s
// (the engine gives freed memory back a second after a task ends) its VmRSS is read. Rounds
// (KV_BENCH_ROUNDS, default 3) alternate which count goes first; medians are printed. Printed:
// idle and peak MiB per count, the difference between the largest and the smallest count, what
// that is a file, and the goal (idle memory after the most files within 5 MiB of that after
// the fewest). The task records of every offer stay in memory by design (the transfer history),
// so a few hundred bytes a file are expected. KV_BENCH_PROGRAM runs another kalverno-lan binary.
#include <sys/stat.h>

#include <map>
#include <memory>

#include "LanBench.h"

namespace {

using namespace lanbench;

const std::string kProgram =
    std::getenv("KV_BENCH_PROGRAM") ? std::getenv("KV_BENCH_PROGRAM") : std::string(KV_BINARY_DIR) + "/kalverno-lan";

// Waits until the process's CPU time has not moved for `still`.
void waitIdle(pid_t pid, std::chrono::milliseconds still) {
    long last = cpuTicks(pid);
    auto since = Clock::now();
    const auto limit = Clock::now() + 120s;
    while (Clock::now() - since < still && Clock::now() < limit) {
        std::this_thread::sleep_for(50ms);
        const long now = cpuTicks(pid);
        if (now != last) {
            last = now;
            since = Clock::now();
        }
    }
}

struct Sample {
    long idleKiB = -1;
    long peakKiB = -1;
    bool whole = false;
};

Sample receive(const std::string& dir, const std::vector<std::string>& files, int port) {
    Sample out;
    const std::string home = dir + "/receiver", senderHome = dir + "/sender";
    std::system(("rm -rf '" + home + "' '" + senderHome + "'").c_str());
    mkdir(home.c_str(), 0700);
    mkdir(senderHome.c_str(), 0700);
    Proc receiver({kProgram, "--home", home, "--accept"},
                  {"KALVERNO_LOG=0", "KALVERNO_LAN_HTTP_PORT=127.0.0.1:" + std::to_string(port)});
    const std::string started = receiver.line(receiver.waitLine("\"event\":\"started\"", 0, 15s));
    const auto idAt = started.find("\"peer_id\":\"");
    if (idAt == std::string::npos) return out;
    const std::string id = started.substr(idAt + 11, started.find('"', idAt + 11) - idAt - 11);
    std::vector<std::string> args = {kProgram, "--home", senderHome, "--exit-when-done", "--send",
                                     id + "@127.0.0.1:" + std::to_string(port)};
    args.insert(args.end(), files.begin(), files.end());
    Proc sender(args, {"KALVERNO_LOG=0", "KALVERNO_LAN_HTTP_PORT=127.0.0.1:" + std::to_string(port + 1)});
    const int end = receiver.waitLine(std::vector<std::string>{"\"event\":\"task_end\"", "\"event\":\"task_timeout\""}, 0, 600s);
    sender.wait();
    const std::string line = receiver.line(end);
    out.whole = line.find("\"task_end\"") != std::string::npos && line.find("\"status\":2") == std::string::npos;
    waitIdle(receiver.pid(), 2000ms);
    out.idleKiB = statusKiB(receiver.pid(), "VmRSS:");
    out.peakKiB = statusKiB(receiver.pid(), "VmHWM:");
    receiver.say("quit\n");
    receiver.wait();
    return out;
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    const char* roundsText = std::getenv("KV_BENCH_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 3;
    std::vector<size_t> counts;
    {
        std::stringstream in(std::getenv("KV_BENCH_COUNTS") ? std::getenv("KV_BENCH_COUNTS") : "100,10000");
        for (std::string c; std::getline(in, c, ',');) {
            if (!c.empty()) counts.push_back(std::strtoul(c.c_str(), nullptr, 10));
        }
    }
    if (counts.size() < 2) {
        std::printf("KV_BENCH_COUNTS needs two counts or more\n");
        return 1;
    }
    std::sort(counts.begin(), counts.end());
    char tmpl[] = "/tmp/kv_lan_memory_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string src = dir + "/src";
    mkdir(src.c_str(), 0700);
    std::vector<std::string> all;
    for (size_t i = 0; i < counts.back(); ++i) {
        all.push_back(src + "/f" + std::to_string(i) + ".bin");
        writeFile(all.back(), 4096, static_cast<uint32_t>(i * 2654435761u + 7));
    }
    const int port = 21480;
    std::map<size_t, std::vector<double>> idle, peak;
    int failures = 0;
    for (int r = 0; r < rounds; ++r) {
        std::vector<size_t> order = counts;
        if (r % 2) std::reverse(order.begin(), order.end());
        for (size_t n : order) {
            const Sample s = receive(dir, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(n)), port);
            if (!s.whole) ++failures;
            idle[n].push_back(static_cast<double>(s.idleKiB) / 1024.0);
            peak[n].push_back(static_cast<double>(s.peakKiB) / 1024.0);
            std::printf("round %d %6zu files: idle %.1f MiB, peak %.1f MiB%s\n", r + 1, n, idle[n].back(), peak[n].back(),
                        s.whole ? "" : " (not every file arrived)");
            std::fflush(stdout);
        }
    }
    std::printf("\ncompared: a receiver's resident memory once idle after one offer of N 4 KiB files, fresh engine "
                "each time, medians of %d rounds\n",
                rounds);
    std::printf("%8s %10s %10s\n", "files", "idle MiB", "peak MiB");
    for (size_t n : counts) std::printf("%8zu %10.1f %10.1f\n", n, median(idle[n]), median(peak[n]));
    const double grown = median(idle[counts.back()]) - median(idle[counts.front()]);
    std::printf("kept: %.1f MiB more after %zu files than after %zu, %.2f KiB a file; failed rounds %d\n", grown,
                counts.back(), counts.front(), grown * 1024.0 / static_cast<double>(counts.back() - counts.front()),
                failures);
    std::printf("goal: idle memory after %zu files within 5 MiB of that after %zu\n", counts.back(), counts.front());
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
