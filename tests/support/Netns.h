#pragma once
// Two network namespaces joined by a veth pair, for tests that run LAN peers on the real ports.
//
// NetnsPair::create() makes namespaces with names unique to this process and call, a veth pair
// whose end is named "en0" in each (10.231.N.1/24 on side 0, 10.231.N.2/24 on side 1), brings
// up en0 and lo, and adds a multicast route (224.0.0.0/4 dev en0) and a default route via the
// other side, so "the Wi-Fi interface" of each side is en0. spawn() runs a program inside one
// namespace with its output captured to files; the destructor ends every spawned process
// (SIGTERM, then SIGKILL after 3 s) and deletes both namespaces, also when the test failed.
// Namespaces left behind by a crashed run of an earlier process are removed on the next create().
//
// Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN) and iproute2. Use KV_NETNS_PAIR_OR_SKIP(var) at
// the start of a test: it skips with the reason when namespaces cannot be made here.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

// Moves the calling thread into the named namespace (a thread's network namespace is its own,
// and a forked child keeps it); false when it cannot.
bool enterNetns(const std::string& name);

class NetnsProcess {
public:
    ~NetnsProcess();
    NetnsProcess(const NetnsProcess&) = delete;
    NetnsProcess& operator=(const NetnsProcess&) = delete;

    pid_t pid() const { return mPid; }
    // Everything the process wrote so far to standard output / standard error.
    std::string output() const;
    std::string errorOutput() const;
    // Waits until standard output holds text (true) or the time passed or the process ended.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    // Number of times text occurs in standard output (or standard error with fromStderr).
    int countInOutput(const std::string& text, bool fromStderr = false) const;
    void writeStdin(const std::string& text);
    void closeStdin();
    void signal(int sig);
    // Waits for the exit; the exit status (or 128 + signal), -1 when it did not end in time.
    int wait(std::chrono::milliseconds limit);
    bool running();
    // SIGTERM, then SIGKILL after grace; returns the status as wait() does.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    friend class NetnsPair;
    NetnsProcess() = default;
    pid_t mPid = -1;
    int mStdin = -1;
    int mStatus = -1;
    bool mReaped = false;
    std::string mOutPath;
    std::string mErrPath;
};

class NetnsPair {
public:
    // nullptr, with the reason in whyNot, when namespaces cannot be made here.
    static std::unique_ptr<NetnsPair> create(std::string* whyNot);
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    // side is 0 or 1.
    const std::string& name(int side) const { return mNames[side]; }
    const std::string& address(int side) const { return mAddresses[side]; }
    // Starts argv[0] (a path or a name found in PATH) inside the namespace of side, with the
    // extra environment variables. The process lives until stop() or this pair goes.
    NetnsProcess* spawn(int side, const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env = {});
    // Runs a command inside the namespace to its end (at most limit); its exit status, and its
    // standard output and error in output when given.
    int run(int side, const std::vector<std::string>& argv, std::string* output = nullptr,
            std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
    // A fresh private folder for one side's app home (removed with the pair).
    std::string makeHome(int side);

private:
    NetnsPair() = default;
    bool setUp(std::string* whyNot);
    std::string mNames[2];
    std::string mAddresses[2];
    std::string mWorkDir;
    std::vector<std::unique_ptr<NetnsProcess>> mProcesses;
};

}  // namespace kvtest

#define KV_NETNS_PAIR_OR_SKIP(var)                                                        \
    std::string var##_why;                                                               \
    auto var = ::kvtest::NetnsPair::create(&var##_why);                                  \
    if (!var) {                                                                          \
        GTEST_SKIP() << "network namespaces cannot be made here (" << var##_why          \
                     << "); this test needs root and iproute2";                          \
    }
