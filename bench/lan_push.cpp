// A large push between two LAN engines against a plain TCP copy of the same bytes, in one run.
//
// Two kalverno-lan processes on loopback, each with its own app home and port: the receiver
// accepts every offer, the sender offers one file and ends when its task has ended. Printed:
// both throughputs, their ratio (goal: at least 0.5) and the receiver's peak resident memory
// (goal: under 64 MiB whatever the size, since bodies stream to disk). KV_BENCH_BYTES sets the
// size (default 1 GiB).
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
    const std::string prog = std::string(KV_BINARY_DIR) + "/kalverno-lan";
    auto spawn = [&](const std::string& home, int httpPort, std::vector<std::string> args, int* out, int* in) {
        mkdir(home.c_str(), 0700);
        int o[2], i[2];
        if (pipe(o) != 0 || pipe(i) != 0) return pid_t(-1);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(i[0], STDIN_FILENO);
            dup2(o[1], STDOUT_FILENO);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            close(o[0]);
            close(i[1]);
            const std::string portSetting = "127.0.0.1:" + std::to_string(httpPort);
            setenv("KALVERNO_LAN_HTTP_PORT", portSetting.c_str(), 1);
            setenv("KALVERNO_LOG", "0", 1);
            std::vector<char*> argv = {const_cast<char*>(prog.c_str()), const_cast<char*>("--home"),
                                       const_cast<char*>(home.c_str())};
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
        close(o[1]);
        close(i[0]);
        *out = o[0];
        *in = i[1];
        return pid;
    };
    auto readLineFrom = [](int fd) {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    };

    int recvOut = -1, recvIn = -1;
    const pid_t receiver = spawn(dir + "/receiver", port, {"--accept"}, &recvOut, &recvIn);
    const std::string started = readLineFrom(recvOut);
    const auto idAt = started.find("\"peer_id\":\"");
    if (receiver < 0 || idAt == std::string::npos) {
        std::printf("receiver did not start: %s\n", started.c_str());
        if (receiver > 0) kill(receiver, SIGKILL);
        return 1;
    }
    const std::string receiverId = started.substr(idAt + 11, started.find('"', idAt + 11) - idAt - 11);

    int sendOut = -1, sendIn = -1;
    auto t0 = Clock::now();
    const pid_t sender = spawn(dir + "/sender", freePort(),
                               {"--exit-when-done", "--send", receiverId + "@127.0.0.1:" + std::to_string(port), src},
                               &sendOut, &sendIn);
    std::string result;
    for (std::string line; !(line = readLineFrom(sendOut)).empty();) {
        if (line.find("\"task_end\"") != std::string::npos || line.find("\"task_reject\"") != std::string::npos) {
            result = line;
        }
    }
    int status = 0;
    waitpid(sender, &status, 0);
    auto t1 = Clock::now();
    const long peak = peakKiB(receiver);
    if (write(recvIn, "quit\n", 5) < 0) {
    }
    close(recvIn);
    waitpid(receiver, &status, 0);
    const bool done = result.find("\"status\":1") != std::string::npos;

    const double engine = std::chrono::duration<double>(t1 - t0).count();
    const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
    std::printf("bytes: %llu\n", static_cast<unsigned long long>(size));
    std::printf("plain TCP copy: %.1f MiB/s\n", mib / plain);
    std::printf("engine push:    %.1f MiB/s (file %s)\n", mib / engine, done ? "done" : "NOT done");
    std::printf("ratio engine/plain: %.2f (goal >= 0.50)\n", plain / engine);
    std::printf("receiver peak memory: %.1f MiB (goal < 64 MiB)\n", static_cast<double>(peak) / 1024.0);
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
