// Start-up of the application, timed from outside as a person sees it: fork and exec until the
// program says it is ready, in interleaved rounds so that load on a shared machine hits every
// subject alike. The subjects of one round, in an order that turns each round:
//   kalverno fresh      headless on an empty home (the databases are created) to its ready line
//   kalverno second     headless on the home an earlier round left, to its ready line
//   kalverno --help     exec to exit: what loading the program alone costs
//   kalverno-lan        the engine without screens on an empty home, to its "started" line
//   kalverno-lan --help exec to exit
//   trivial             /bin/true: what fork and exec cost on this machine
//   kalverno window     (when Xvfb is installed) the window on a virtual display to its ready line
// Prints the median of each, the app's starts against kalverno-lan's and against the goals
// (under 100 ms to the ready line headless, under 200 ms to the window's first frame), and the
// resident memory once started (goal under 64 MiB).
//   build/bench/bench_app_cold_start [rounds=15]
// KV_BENCH_BUILD_DIR=<another build folder> times that build's programs instead (before/after).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    double wallMs = -1;      // fork to the awaited line (or to exit)
    double reportedMs = -1;  // the app's own count, main() to the drawn frame, when it prints one
    long rssKiB = -1;
};

// Starts argv with the environment additions; waits for a line holding `marker` (then ends the
// program) or, with an empty marker, for the program to exit.
Run once(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
         const std::string& marker) {
    Run r;
    int out[2];
    if (::pipe(out) != 0) return r;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line, current;
    char buf[4096];
    bool found = marker.empty();
    ssize_t n;
    while (!(found && !marker.empty()) && (n = ::read(out[0], buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n && !(found && !marker.empty()); ++i) {
            if (buf[i] != '\n') {
                current += buf[i];
                continue;
            }
            if (!marker.empty() && current.find(marker) != std::string::npos) {
                line = current;
                found = true;
            }
            current.clear();
        }
    }
    int status = 0;
    if (marker.empty()) {
        ::waitpid(pid, &status, 0);
        r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.wallMs = -1;
    } else {
        r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!found) r.wallMs = -1;
        auto at = line.find("\"first_frame_ms\":");
        if (at != std::string::npos) r.reportedMs = std::atof(line.c_str() + at + 17);
        r.rssKiB = residentKiB(pid);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// A virtual display for the window subject, ended with the bench.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;
    explicit VirtualDisplay(const std::string& xvfb) {
        if (xvfb.empty()) return;
        for (int n = 90; n < 120 && pid < 0; ++n) {
            if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
            if (::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            name = ":" + std::to_string(n);
            pid = ::fork();
            if (pid == 0) {
                int devnull = ::open("/dev/null", O_WRONLY);
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
                ::execl(xvfb.c_str(), "Xvfb", name.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // Ready once its socket exists (bounded wait: 5 s).
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 500 && ::access(sock.c_str(), F_OK) != 0; ++i) ::usleep(10000);
            if (::access(sock.c_str(), F_OK) != 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct Subject {
    std::string name;
    std::function<Run(int round)> run;
    std::vector<double> wall, reported, rss;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    char tmpl[] = "/tmp/kalverno-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string base = tmpl;
    const char* other = std::getenv("KV_BENCH_BUILD_DIR");
    const std::string build = other && *other ? other : KV_BINARY_DIR;
    const std::string app = build + "/kalverno", lan = build + "/kalverno-lan";
    const std::vector<std::pair<std::string, std::string>> engineEnv = {
        {"KALVERNO_LAN_HTTP_PORT", "127.0.0.1:0"},
        {"KALVERNO_LAN_SSDP_PORT", "0"},
        {"KALVERNO_UI_RESOURCES_DIR", KV_BINARY_DIR "/resources/pictures"},
    };
    auto headless = [&](const std::string& home) {
        ::mkdir(home.c_str(), 0700);
        return once({app, "--home", home, "--headless=" + home + "/ui.sock", "--manual-clock"}, engineEnv,
                    "\"ready\"");
    };

    std::vector<Subject> subjects;
    subjects.push_back({"kalverno fresh home", [&](int i) { return headless(base + "/fresh" + std::to_string(i)); }});
    subjects.push_back({"kalverno second start", [&](int) { return headless(base + "/kept"); }});
    subjects.push_back({"kalverno --help", [&](int) { return once({app, "--help"}, {}, ""); }});
    subjects.push_back({"kalverno-lan fresh home", [&](int i) {
                            const std::string home = base + "/lan" + std::to_string(i);
                            ::mkdir(home.c_str(), 0700);
                            return once({lan, "--home", home}, engineEnv, "\"started\"");
                        }});
    subjects.push_back({"kalverno-lan --help", [&](int) { return once({lan, "--help"}, {}, ""); }});
    subjects.push_back({"trivial (/bin/true)", [&](int) { return once({"/bin/true"}, {}, ""); }});

    VirtualDisplay display(findInPath("Xvfb"));
    if (display.pid > 0) {
        subjects.push_back({"kalverno window (Xvfb)", [&](int i) {
                                const std::string home = base + "/window" + std::to_string(i);
                                ::mkdir(home.c_str(), 0700);
                                auto env = engineEnv;
                                env.push_back({"DISPLAY", display.name});
                                env.push_back({"SDL_AUDIODRIVER", "dummy"});
                                return once({app, "--home", home, "--window"}, env, "\"ready\"");
                            }});
    }
    // The second-start home exists before the first timed round.
    headless(base + "/kept");

    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < subjects.size(); ++k) {
            Subject& s = subjects[(k + size_t(round)) % subjects.size()];
            Run r = s.run(round);
            if (r.wallMs < 0) {
                std::fprintf(stderr, "round %d: %s did not get ready\n", round, s.name.c_str());
                std::filesystem::remove_all(base);
                return 1;
            }
            s.wall.push_back(r.wallMs);
            if (r.reportedMs >= 0) s.reported.push_back(r.reportedMs);
            if (r.rssKiB >= 0) s.rss.push_back(r.rssKiB / 1024.0);
        }
    }
    std::filesystem::remove_all(base);

    std::printf("start-up, fork+exec to ready (or to exit), %d interleaved rounds, medians:\n", rounds);
    std::printf("  %-26s %9s %12s %10s\n", "", "wall ms", "own count ms", "RSS MiB");
    for (const auto& s : subjects) {
        std::printf("  %-26s %9.1f", s.name.c_str(), median(s.wall));
        if (!s.reported.empty()) std::printf(" %12.1f", median(s.reported));
        else std::printf(" %12s", "");
        if (!s.rss.empty()) std::printf(" %10.1f", median(s.rss));
        std::printf("\n");
    }
    const double fresh = median(subjects[0].wall), second = median(subjects[1].wall);
    const double help = median(subjects[2].wall), lanStart = median(subjects[3].wall);
    const double lanHelp = median(subjects[4].wall);
    std::printf("ratios (the app against the engine alone, same machine, same rounds):\n");
    std::printf("  fresh start / kalverno-lan start     %.2f\n", fresh / lanStart);
    std::printf("  second start / kalverno-lan start    %.2f\n", second / lanStart);
    std::printf("  kalverno --help / kalverno-lan --help %.2f\n", help / lanHelp);
    std::printf("against the goals (ratio <= 1 meets it):\n");
    std::printf("  fresh start / 100 ms                 %.2f\n", fresh / 100.0);
    std::printf("  second start / 100 ms                %.2f\n", second / 100.0);
    std::printf("  resident after a fresh start / 64 MiB %.2f\n", median(subjects[0].rss) / 64.0);
    if (subjects.size() > 6) std::printf("  window first frame / 200 ms         %.2f\n", median(subjects[6].wall) / 200.0);
    else std::printf("  window first frame: not measured (no Xvfb)\n");
    return 0;
}
