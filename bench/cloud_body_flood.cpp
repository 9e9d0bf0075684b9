// How much memory a flood of large bodies from nobody leaves kalverno-cloud holding: 1500 posts
// of 1 MiB each, 50 at a time, to its enveloped routes, without a session or with one it does
// not know. Prints the service's resident size when idle, after the flood, and the growth, which
// should stay under 64 MB.
//
//   build/bench/bench_cloud_body_flood [path to kalverno-cloud]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPosts = 1500;
// One thread per post under way, so at most 50 MiB of bodies are being sent at once, out of 1500
// MiB in all.
constexpr int kInFlight = 50;
constexpr size_t kBody = 1024 * 1024;
constexpr double kGoalMb = 64.0;

// Skips the six characters of the key; atol passes the blanks and stops before the unit. Gives -1
// when the process has no such line.
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Bounds each send and receive to 10 s, so a stalled connection cannot hold its sender thread
    // for good.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

// One post; its status, or 0 when the connection ended without one.
int postOnce(int port, int i, const std::string& body) {
    // Taken in turn by post number, 500 posts each: enveloped without a session, enveloped with an
    // unknown one, and the timeline route. "Connection: close" asks the service to end the
    // connection, which is how the reading loop knows the answer is complete.
    static const char* kHeads[] = {
        "POST /wireless_interface_netdisk?encrypt=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n",
        "POST /wireless_interface_netdisk?encrypt=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Cookie: sessionid=00000000000000000000000000000000\r\n",
        "POST /wireless_interface_timeline HTTP/1.1\r\nHost: x\r\nConnection: close\r\n",
    };
    int fd = connectTo(port);
    if (fd < 0) return 0;
    std::string head = std::string(kHeads[i % 3]) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    size_t sent = 0;
    while (sent < body.size()) {
        ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
        // The service may answer and close before the whole body has arrived. That only ends the
        // sending; the answer is still read below.
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    char buf[512];
    std::string answer;
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // The status starts after nine characters: "HTTP/1.1 400 Bad Request" gives 400.
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = argc > 1 ? argv[1] : std::string(KV_BINARY_DIR) + "/kalverno-cloud";
    char dir[] = "/tmp/kv-flood-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    // Carries the child's standard output, whose first line must be "port " and a number. Port 0
    // lets the service take a free one, so the number is known only from there.
    int out[2];
    if (::pipe(out) != 0) return 1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(program.c_str(), program.c_str(), "--data", dir, "--port", "0", "--seed-demo", nullptr);
        _exit(127);
    }
    ::close(out[1]);
    std::string first;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first += c;
    if (first.rfind("port ", 0) != 0) {
        std::fprintf(stderr, "kalverno-cloud did not start (%s)\n", program.c_str());
        return 1;
    }
    const int port = std::atoi(first.c_str() + 5);
    // Lets start-up work settle, so that it counts in the idle figure and not as growth.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long idle = residentKb(pid);

    // One body shared by all senders, which only read it.
    const std::string body(kBody, 'x');
    std::atomic<int> next{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> senders;
    auto began = std::chrono::steady_clock::now();
    for (int t = 0; t < kInFlight; ++t) {
        senders.emplace_back([&] {
            // The atomic counter hands out each post number once. Every thread takes one number
            // past the end before it stops, so the counter finishes at 1550.
            for (int i = next++; i < kPosts; i = next++) {
                // Any status counts as answered, a refusal too.
                if (postOnce(port, i, body) != 0) ++answered;
            }
        });
    }
    for (auto& t : senders) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Gives the service time to close its last connections and free their buffers before the
    // second reading, which must come before the SIGTERM.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = residentKb(pid);

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);

    // KiB to MiB: from 20480 to 51200 is a growth of 30.
    const double grownMb = static_cast<double>(after - idle) / 1024.0;
    std::printf("posts %d of %zu bytes, %d at a time, %d answered, %.1f s\n", kPosts, kBody, kInFlight, answered.load(),
                seconds);
    std::printf("resident idle %.1f MB, after %.1f MB, grown %.1f MB (goal: under %.0f MB)\n", idle / 1024.0,
                after / 1024.0, grownMb, kGoalMb);
    // The exit status carries the verdict for scripts; growth of exactly 64 fails.
    return grownMb < kGoalMb ? 0 : 1;
}
