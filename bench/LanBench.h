/*
 * Runs a program with pipes on its standard input and output, while a reader thread splits what it
 * prints into lines that callers look up or wait for by index. The reader and the waiting callers
 * share one mutex and one condition variable. While the child lives, its memory and CPU counters
 * can be read by pid, and a sampling thread keeps the peak until the CPU count stands still.
 * Reaping the child comes last: only then is its total CPU time known, and its /proc entry is
 * gone.
 */
#pragma once
// What the LAN benches share: a child process whose standard output is read line by line, its
// memory and CPU time from /proc, and files of pseudo-random bytes.
#include <fcntl.h>
#include <signal.h>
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
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lanbench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- processes --------------------------------------------------------------------------------

class Proc {
public:
    Proc(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int o[2], i[2];
        if (pipe(o) != 0 || pipe(i) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            dup2(i[0], STDIN_FILENO);
            dup2(o[1], STDOUT_FILENO);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            // Descriptors 0 to 2 are already in place. A child still holding the write end of its
            // own input pipe would never see end of file there.
            for (int fd = 3; fd < 256; ++fd) close(fd);
            // putenv keeps the pointer, not a copy; the strings last in the child's memory until
            // the exec. Each must read NAME=value.
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // _exit skips the exit handlers and stdio buffers inherited from the parent. 127 is
            // the shell's code for a command that was not found.
            _exit(127);
        }
        // With the parent's copy of the write end open, the reader would never get end of file and
        // joining it would hang.
        close(o[1]);
        close(i[0]);
        mIn = i[1];
        // Started in the body, when the lock, the condition and the line list, declared after
        // mReader, already exist.
        mReader = std::thread([this, fd = o[0]] {
            char buf[65536];
            // Carries an unfinished line over to the next read: "ab\ncd" and then "e\n" give the
            // lines "ab" and "cde". A tail without a newline is not stored.
            std::string partial;
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) {
                partial.append(buf, static_cast<size_t>(n));
                size_t nl;
                std::lock_guard<std::mutex> lock(mLock);
                while ((nl = partial.find('\n')) != std::string::npos) {
                    mLines.push_back(partial.substr(0, nl));
                    partial.erase(0, nl + 1);
                }
                mChanged.notify_all();
            }
            close(fd);
            std::lock_guard<std::mutex> lock(mLock);
            // Wakes waiters at end of output, so they need not sit out their limit.
            mClosed = true;
            mChanged.notify_all();
        });
    }
    ~Proc() {
        // The kill comes before the join, as the reader ends only when the output closes. A reaped
        // pid may belong to another process by now, so it gets no signal.
        if (mPid > 0 && !mReaped) {
            kill(mPid, SIGKILL);
            wait();
        }
        if (mIn >= 0) close(mIn);
        if (mReader.joinable()) mReader.join();
    }
    pid_t pid() const { return mPid; }
    // Waits for the first line at or after index `from` holding text; its index, or -1.
    int waitLine(const std::string& text, size_t from, std::chrono::milliseconds limit) {
        return waitLine(std::vector<std::string>{text}, from, limit);
    }
    // The same for the first line holding any of the texts.
    int waitLine(const std::vector<std::string>& texts, size_t from, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mLock);
        // One fixed deadline: new lines wake the loop again and again, and a fresh limit each time
        // could stretch the wait without end.
        const auto until = Clock::now() + limit;
        auto find = [&] {
            for (size_t i = from; i < mLines.size(); ++i) {
                for (const auto& t : texts) {
                    if (mLines[i].find(t) != std::string::npos) return static_cast<int>(i);
                }
            }
            return -1;
        };
        for (;;) {
            if (int i = find(); i >= 0) return i;
            if (mClosed || mChanged.wait_until(lock, until) == std::cv_status::timeout) return find();
        }
    }
    // Returns a copy, since the reader may move the list as it grows. The -1 of a failed waitLine
    // gives an empty string.
    std::string line(int i) {
        std::lock_guard<std::mutex> lock(mLock);
        return i >= 0 && static_cast<size_t>(i) < mLines.size() ? mLines[static_cast<size_t>(i)] : std::string();
    }
    // Taken before say(), the count can serve as `from`, so that older lines cannot match.
    size_t lineCount() {
        std::lock_guard<std::mutex> lock(mLock);
        return mLines.size();
    }
    void say(const std::string& text) {
        if (write(mIn, text.data(), text.size()) < 0) {
        }
    }
    // Blocks until the child ends. Death by a signal gives 128 plus its number, so SIGKILL (9)
    // gives 137.
    int wait() {
        int status = 0;
        struct rusage usage {};
        wait4(mPid, &status, 0, &usage);
        mCpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        mReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // CPU time the process used, once waited for.
    double cpuSeconds() const { return mCpuSeconds; }

private:
    double mCpuSeconds = 0;
    pid_t mPid = -1;
    int mIn = -1;
    bool mReaped = false;
    std::thread mReader;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
    bool mClosed = false;
};

// The key includes its colon: with "VmRSS:", the line "VmRSS:  2048 kB" gives 2048. Gives -1 when
// the process or the key is absent.
inline long statusKiB(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    }
    return -1;
}

inline long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or ")", so fields are
    // counted from the last one; two characters on starts field 3.
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::strtol(field.c_str(), nullptr, 10);
        if (i == 15) {
            stime = std::strtol(field.c_str(), nullptr, 10);
            break;
        }
    }
    return utime + stime;
}

// Samples a process's resident memory every 5 ms until stopped.
class MemoryWatch {
public:
    explicit MemoryWatch(pid_t pid) : mPid(pid) {
        mThread = std::thread([this] {
            while (!mStop) {
                mPeak = std::max(mPeak.load(), statusKiB(mPid, "VmRSS:"));
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    // Waits until the process's CPU time has not moved for 300 ms, then stops; peak KiB.
    long untilIdle() {
        long last = cpuTicks(mPid);
        auto still = Clock::now();
        const auto limit = Clock::now() + 60s;
        // A process that has gone reads as -1 each time and so counts as idle. One that stays busy
        // is given up after 60 s.
        while (Clock::now() - still < 300ms && Clock::now() < limit) {
            std::this_thread::sleep_for(20ms);
            const long now = cpuTicks(mPid);
            if (now != last) {
                last = now;
                still = Clock::now();
            }
        }
        mStop = true;
        mThread.join();
        return mPeak;
    }
    ~MemoryWatch() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
    }

private:
    pid_t mPid;
    std::atomic<bool> mStop{false};
    std::atomic<long> mPeak{0};
    std::thread mThread;
};

inline void writeFile(const std::string& path, uint64_t size, uint32_t seed) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint32_t> block(1 << 18);
    // Xorshift never leaves zero, so the lowest bit is forced on; seeds 4 and 5 therefore write
    // the same bytes.
    uint32_t x = seed | 1u;
    for (uint64_t written = 0; written < size;) {
        for (auto& v : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = x;
        }
        // Blocks are 1 MiB and the last is cut to fit: 1.5 MiB is written as 1 MiB and then 512
        // KiB.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - written, block.size() * 4));
        std::fwrite(block.data(), 1, n, f);
        written += n;
    }
    std::fclose(f);
}

// Sorts its own copy. An even count averages the middle two: {9, 1, 4, 2} gives 3.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace lanbench
