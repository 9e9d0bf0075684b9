// A large push into the LAN engine against a plain TCP copy of the same bytes, in one run.
//
// The receiver is a kalverno-lan process on loopback (its own app home, accepting every offer);
// the sender speaks the wire protocol itself: the offer to "/ov_server_info?cmd", then the body
// POSTed to "/<name>". Printed: both throughputs, their ratio (goal: at least 0.5) and the
// receiver's peak resident memory (goal: under 64 MiB whatever the size, since bodies stream
// to disk). KV_BENCH_BYTES sets the size (default 1 GiB).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lan/processor/LwProcessorParser.h"

namespace {

using Clock = std::chrono::steady_clock;

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

bool sendFileBody(int fd, const std::string& path, uint64_t size) {
    int in = open(path.c_str(), O_RDONLY);
    off_t off = 0;
    while (static_cast<uint64_t>(off) < size) {
        ssize_t n = sendfile(fd, in, &off, size - static_cast<uint64_t>(off));
        if (n <= 0) {
            close(in);
            return false;
        }
    }
    close(in);
    return true;
}

std::string readAll(int fd) {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<size_t>(n));
    return all;
}

long peakKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The plain copy: one connection, the bytes written to a file as they come.
double plainCopy(const std::string& src, const std::string& dst, uint64_t size) {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(ls, 1);
    socklen_t len = sizeof a;
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    std::thread receiver([&] {
        int c = accept(ls, nullptr, nullptr);
        FILE* out = std::fopen(dst.c_str(), "wb");
        std::vector<char> buf(1 << 16);
        ssize_t n;
        while ((n = recv(c, buf.data(), buf.size(), 0)) > 0) std::fwrite(buf.data(), 1, static_cast<size_t>(n), out);
        std::fclose(out);
        close(c);
    });
    auto t0 = Clock::now();
    int fd = connectTo(port);
    sendFileBody(fd, src, size);
    shutdown(fd, SHUT_WR);
    receiver.join();
    auto t1 = Clock::now();
    close(fd);
    close(ls);
    return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main() {
    const uint64_t size = std::getenv("KV_BENCH_BYTES") ? std::strtoull(std::getenv("KV_BENCH_BYTES"), nullptr, 10)
                                                        : (1ull << 30);
    char tmpl[] = "/tmp/kv_lan_push_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string src = dir + "/payload.bin";
    {
        FILE* f = std::fopen(src.c_str(), "wb");
        std::vector<uint32_t> block(1 << 18);
        uint32_t x = 2463534242u;
        for (uint64_t written = 0; written < size;) {
            for (auto& v : block) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                v = x;
            }
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size - written, block.size() * 4));
            std::fwrite(block.data(), 1, n, f);
            written += n;
        }
        std::fclose(f);
    }

    const double plain = plainCopy(src, dir + "/plain.bin", size);
    unlink((dir + "/plain.bin").c_str());

    const int port = freePort();
    const std::string home = dir + "/receiver";
    mkdir(home.c_str(), 0700);
    int toChild[2];
    if (pipe(toChild) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
        dup2(toChild[0], STDIN_FILENO);
        close(toChild[1]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        const std::string portSetting = "127.0.0.1:" + std::to_string(port);
        setenv("KALVERNO_LAN_HTTP_PORT", portSetting.c_str(), 1);
        setenv("KALVERNO_LOG", "0", 1);
        const std::string prog = std::string(KV_BINARY_DIR) + "/kalverno-lan";
        execl(prog.c_str(), prog.c_str(), "--home", home.c_str(), "--accept", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);

    const std::string cookie = "server_type=kal_verno; ip=127.0.0.1; kv_port=2146; peer_id=0a0b0c0d0e0f; product_id=25";
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        fd = connectTo(port);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) {
        std::printf("receiver did not start\n");
        kill(child, SIGKILL);
        return 1;
    }
    const std::string offer = LwProcessorParser::xmlSendFileFromFilePathsRequest({"payload.bin"}, {size});
    auto t0 = Clock::now();
    sendAll(fd, "POST /ov_server_info?cmd HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                    "\r\nContent-Length: " + std::to_string(offer.size()) + "\r\n\r\n" + offer);
    const std::string answer = readAll(fd);
    close(fd);
    if (answer.rfind("HTTP/1.1 200", 0) != 0) {
        std::printf("offer not accepted: %s\n", answer.substr(0, 40).c_str());
        kill(child, SIGKILL);
        return 1;
    }
    fd = connectTo(port);
    sendAll(fd, "POST /payload.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                    "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    sendFileBody(fd, src, size);
    const std::string done = readAll(fd);
    auto t1 = Clock::now();
    close(fd);
    const long peak = peakKiB(child);
    if (write(toChild[1], "quit\n", 5) < 0) {
    }
    close(toChild[1]);
    int status = 0;
    waitpid(child, &status, 0);

    const double engine = std::chrono::duration<double>(t1 - t0).count();
    const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
    std::printf("bytes: %llu\n", static_cast<unsigned long long>(size));
    std::printf("plain TCP copy: %.1f MiB/s\n", mib / plain);
    std::printf("engine push:    %.1f MiB/s (body answer: %s)\n", mib / engine,
                done.rfind("HTTP/1.1 200", 0) == 0 ? "200" : "not 200");
    std::printf("ratio engine/plain: %.2f (goal >= 0.50)\n", plain / engine);
    std::printf("receiver peak memory: %.1f MiB (goal < 64 MiB)\n", static_cast<double>(peak) / 1024.0);
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
