/*
 * Builds two joined network namespaces by running the ip command and looks after the programs
 * started inside them. create() checks for root and iproute2, clears leftovers and calls setUp(),
 * which notes each namespace once it exists so that the destructor can undo a partial setup. Short
 * commands go through runHost(), which blocks until the child ends; spawn() leaves its child
 * running and returns a process object the pair owns. Both capture output in files, so a child
 * never stalls on a full pipe. Spawned children are reaped only in running(), which wait(), stop()
 * and waitForOutput() poll.
 */
#include "Netns.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kvtest {

namespace {

// Keeps the names of several pairs made by one process apart, also when threads create them at
// once.
std::atomic<int> gCounter{0};

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs argv on the host to its end; its exit status, with stdout and stderr in out.
int runHost(const std::vector<std::string>& argv, std::string* out = nullptr,
            std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    char tmpl[] = "/tmp/kvt-run-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fd);
        unlink(tmpl);
        return -1;
    }
    if (pid == 0) {
        // Both streams share one open file and its offset, so neither overwrites the other's text.
        dup2(fd, 1);
        dup2(fd, 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec failed. _exit() skips the exit handlers and stdio buffers copied
        // from the test process; 127 is what the caller then gets.
        _exit(127);
    }
    close(fd);
    int status = -1;
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > end) {
            // Past the limit the child is killed and still reaped, so no zombie stays. The status
            // is then forced to -1, which keeps a timeout distinct from a death by signal (SIGKILL
            // would give 128 + 9 = 137).
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (out) *out = readFileText(tmpl);
    unlink(tmpl);
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Namespaces "kvt<pid>x..." of processes that no longer exist.
void removeStaleNamespaces() {
    std::string list;
    if (runHost({"ip", "netns", "list"}, &list) != 0) return;
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        // The list may add an id after the name: "kvt1234x0a (id: 3)" is cut to "kvt1234x0a",
        // whose x is at index 7, so the owner is the 4 characters from index 3, 1234.
        std::string name = line.substr(0, line.find(' '));
        if (name.rfind("kvt", 0) != 0) continue;
        size_t x = name.find('x', 3);
        if (x == std::string::npos) continue;
        pid_t owner = static_cast<pid_t>(std::atol(name.substr(3, x - 3).c_str()));
        // Signal 0 delivers nothing and only tests whether the process exists. ESRCH alone counts
        // as gone, so namespaces of a test program running in parallel are kept.
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) runHost({"ip", "netns", "del", name});
    }
}

}  // namespace

// ---- NetnsProcess ------------------------------------------------------------------------------

NetnsProcess::~NetnsProcess() {
    stop();
    if (mStdin >= 0) close(mStdin);
}

std::string NetnsProcess::output() const { return readFileText(mOutPath); }
std::string NetnsProcess::errorOutput() const { return readFileText(mErrPath); }

bool NetnsProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (output().find(text) != std::string::npos) return true;
        // Searches once more after the end or the timeout, since the text may have arrived between
        // the last read and that check.
        if (!running() || std::chrono::steady_clock::now() > end) return output().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int NetnsProcess::countInOutput(const std::string& text, bool fromStderr) const {
    std::string all = fromStderr ? errorOutput() : output();
    int n = 0;
    // Counts matches that do not overlap: "aa" occurs once in "aaa". text must not be empty,
    // because the search advances by its length.
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

void NetnsProcess::writeStdin(const std::string& text) {
    if (mStdin < 0) return;
    size_t off = 0;
    while (off < text.size()) {
        // A pipe may take only part of the text, so the rest is offered again from off.
        ssize_t n = write(mStdin, text.data() + off, text.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

void NetnsProcess::closeStdin() {
    if (mStdin >= 0) close(mStdin);
    mStdin = -1;
}

void NetnsProcess::signal(int sig) {
    // Once reaped, the pid may belong to another process, so it is never signalled again.
    if (!mReaped && mPid > 0) kill(mPid, sig);
}

// Polls without blocking. The kernel hands out an exit status once, so the first call that sees
// the end stores it in mStatus and later calls return early.
bool NetnsProcess::running() {
    if (mReaped || mPid <= 0) return false;
    int status;
    pid_t r = waitpid(mPid, &status, WNOHANG);
    if (r == mPid) {
        mReaped = true;
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
        return false;
    }
    return true;
}

int NetnsProcess::wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return mStatus;
}

int NetnsProcess::stop(std::chrono::milliseconds grace) {
    if (!running()) return mStatus;
    signal(SIGTERM);
    int status = wait(grace);
    // -1 alone does not prove a timeout, so running() confirms that the process is still there
    // before SIGKILL.
    if (status == -1 && running()) {
        signal(SIGKILL);
        status = wait(std::chrono::milliseconds(5000));
    }
    return status;
}

// ---- NetnsPair ---------------------------------------------------------------------------------

std::unique_ptr<NetnsPair> NetnsPair::create(std::string* whyNot) {
    std::string why;
    if (geteuid() != 0) {
        if (whyNot) *whyNot = "not running as root";
        return nullptr;
    }
    std::string out;
    if (runHost({"ip", "-V"}, &out) != 0) {
        if (whyNot) *whyNot = "iproute2 (ip) is not available";
        return nullptr;
    }
    removeStaleNamespaces();
    std::unique_ptr<NetnsPair> pair(new NetnsPair());
    if (!pair->setUp(&why)) {
        if (whyNot) *whyNot = why;
        return nullptr;  // the destructor removes whatever was made
    }
    return pair;
}

bool NetnsPair::setUp(std::string* why) {
    int n = gCounter.fetch_add(1);
    // For pid 1234 and the first pair this gives kvt1234x0, and the namespaces kvt1234x0a and
    // kvt1234x0b. removeStaleNamespaces() relies on this form to find the owner.
    std::string base = "kvt" + std::to_string(getpid()) + "x" + std::to_string(n);
    char tmpl[] = "/tmp/kvt-netns-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "cannot make a temporary folder";
        return false;
    }
    mWorkDir = tmpl;
    std::string out;
    auto step = [&](const std::vector<std::string>& argv) {
        if (runHost(argv, &out) == 0) return true;
        std::string cmd;
        for (const auto& a : argv) cmd += a + " ";
        *why = cmd + "failed: " + out;
        return false;
    };
    const std::string a = base + "a";
    const std::string b = base + "b";
    if (!step({"ip", "netns", "add", a})) return false;
    // Stored only after the add succeeded: the destructor deletes exactly the names that are set.
    mNames[0] = a;
    if (!step({"ip", "netns", "add", b})) return false;
    mNames[1] = b;
    mAddresses[0] = "10.231.0.1";
    mAddresses[1] = "10.231.0.2";
    if (!step({"ip", "link", "add", "en0", "netns", a, "type", "veth", "peer", "name", "en0", "netns", b})) return false;
    for (int side = 0; side < 2; ++side) {
        const std::string& ns = mNames[side];
        if (!step({"ip", "-n", ns, "addr", "add", mAddresses[side] + "/24", "dev", "en0"})) return false;
        if (!step({"ip", "-n", ns, "link", "set", "lo", "up"})) return false;
        if (!step({"ip", "-n", ns, "link", "set", "en0", "up"})) return false;
        if (!step({"ip", "-n", ns, "route", "add", "224.0.0.0/4", "dev", "en0"})) return false;
        if (!step({"ip", "-n", ns, "route", "add", "default", "via", mAddresses[1 - side]})) return false;
    }
    // Both ends report carrier before anything is started on them.
    for (int side = 0; side < 2; ++side) {
        // Each side gets up to 3 s; running out of time does not make the setup fail.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (runHost({"ip", "-n", mNames[side], "link", "show", "en0"}, &out) == 0 &&
               out.find("LOWER_UP") == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return true;
}

NetnsPair::~NetnsPair() {
    // Processes end before their namespaces and output files go. Pointers returned by spawn() are
    // invalid from here on.
    for (auto& p : mProcesses) p->stop();
    mProcesses.clear();
    for (const auto& name : mNames) {
        if (!name.empty()) runHost({"ip", "netns", "del", name});
    }
    if (!mWorkDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(mWorkDir, ec);
    }
}

std::string NetnsPair::makeHome(int side) {
    static std::atomic<int> homes{0};
    // The counter is shared by all pairs and both sides, so repeated calls never return the same
    // folder.
    std::string dir = mWorkDir + "/home" + std::to_string(side) + "-" + std::to_string(homes.fetch_add(1));
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0700);
    return dir;
}

NetnsProcess* NetnsPair::spawn(int side, const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    auto proc = std::unique_ptr<NetnsProcess>(new NetnsProcess());
    int index = static_cast<int>(mProcesses.size());
    proc->mOutPath = mWorkDir + "/proc" + std::to_string(index) + ".out";
    proc->mErrPath = mWorkDir + "/proc" + std::to_string(index) + ".err";
    // Close-on-exec keeps these descriptors out of other children. Above all, a stray copy of the
    // stdin pipe's write end would stop closeStdin() from causing end of file. The dup2() copies
    // at 0, 1 and 2 do survive exec.
    int out = open(proc->mOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(proc->mErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in[2];
    if (out < 0 || err < 0 || pipe2(in, O_CLOEXEC) != 0) {
        if (out >= 0) close(out);
        if (err >= 0) close(err);
        return nullptr;
    }
    std::vector<std::string> full = {"ip", "netns", "exec", mNames[side]};
    full.insert(full.end(), argv.begin(), argv.end());
    // ip netns exec replaces itself with the program, so this pid is the program's own and signals
    // reach it directly.
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        // Set after the fork, so the test's own environment stays unchanged.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out);
    close(err);
    if (pid < 0) {
        close(in[1]);
        return nullptr;
    }
    proc->mPid = pid;
    proc->mStdin = in[1];
    mProcesses.push_back(std::move(proc));
    // The vector holds owning pointers, so this address stays valid when later spawns make it
    // grow.
    return mProcesses.back().get();
}

int NetnsPair::run(int side, const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds limit) {
    std::vector<std::string> full = {"ip", "netns", "exec", mNames[side]};
    full.insert(full.end(), argv.begin(), argv.end());
    return runHost(full, output, limit);
}

bool enterNetns(const std::string& name) {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The thread keeps the namespace alive by itself, so the descriptor can be closed after the
    // switch.
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

}  // namespace kvtest
