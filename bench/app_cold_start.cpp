// Cold start of the application: kalverno started headless on a fresh home until it printed its
// ready line (the first frame is drawn), and its resident memory once started. Goals on this
// machine: under 100 ms to the first frame and under 64 MiB resident. Run by hand:
//   build/bench/bench_app_cold_start [runs]
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            in >> kib;
            return kib;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return -1;
}

struct Run {
    double wallMs = -1;    // fork to the ready line
    double reportedMs = -1;  // the app's own count, from main() to the drawn frame
    long rssKiB = -1;
};

Run once(const std::string& home) {
    Run r;
    ::mkdir(home.c_str(), 0700);
    int out[2];
    if (::pipe(out) != 0) return r;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::setenv("KALVERNO_LAN_HTTP_PORT", "127.0.0.1:0", 1);
        ::setenv("KALVERNO_LAN_SSDP_PORT", "0", 1);
        ::setenv("KALVERNO_UI_RESOURCES_DIR", KV_SOURCE_DIR "/resources/pictures", 1);
        const std::string sock = "--headless=" + home + "/ui.sock";
        ::execl(KV_BINARY_DIR "/kalverno", "kalverno", "--home", home.c_str(), sock.c_str(), "--manual-clock",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The ready line; the engine may print other lines before it.
    std::string line, current;
    char c;
    while (::read(out[0], &c, 1) == 1) {
        if (c != '\n') {
            current += c;
            continue;
        }
        if (current.find("\"ready\"") != std::string::npos) {
            line = current;
            break;
        }
        current.clear();
    }
    r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    auto at = line.find("\"first_frame_ms\":");
    if (at != std::string::npos) r.reportedMs = std::atof(line.c_str() + at + 17);
    r.rssKiB = residentKiB(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

// Each run is a new process; "fresh" runs start on an empty home (the databases are created),
// "second" runs on the home an earlier run left (as a person's later starts are).
int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char tmpl[] = "/tmp/kalverno-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string base = tmpl;
    for (const bool fresh : {true, false}) {
        std::vector<double> wall, reported, rss;
        for (int i = 0; i < runs; ++i) {
            const std::string home = base + (fresh ? "/fresh" + std::to_string(i) : std::string("/kept"));
            Run r = once(home);
            if (r.wallMs < 0 || r.reportedMs < 0) {
                std::fprintf(stderr, "run %d: kalverno did not get ready\n", i);
                return 1;
            }
            wall.push_back(r.wallMs);
            reported.push_back(r.reportedMs);
            rss.push_back(r.rssKiB / 1024.0);
        }
        const double w = median(wall), f = median(reported), m = median(rss);
        std::printf("kalverno cold start on a %s home, %d runs (median):\n", fresh ? "fresh" : "second-start", runs);
        std::printf("  fork to first frame  %7.1f ms   (goal < 100 ms: ratio %.2f)\n", w, w / 100.0);
        std::printf("  main to first frame  %7.1f ms\n", f);
        std::printf("  resident after start %7.1f MiB  (goal < 64 MiB: ratio %.2f)\n", m, m / 64.0);
    }
    std::system(("rm -rf '" + base + "'").c_str());
    return 0;
}
