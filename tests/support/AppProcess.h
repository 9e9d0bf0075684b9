#pragma once
// The programs of the system started by a test as processes of their own:
//
//   CloudProcess   kalverno-cloud on a free loopback port with the demo account ("demo" /
//                  "demo1234"); env() gives the KALVERNO_CLOUD_* settings that point a client at it.
//   AppProcess     kalverno headless on a private home (manual clock by default), waited for until
//                  it printed its ready line; ask() sends one command over its control socket.
//
// Either can run inside a network namespace instead (NetnsPair::spawn with argv()/env(), then
// AppProcess::attach): Unix sockets are files, so the test reaches the app's socket from outside
// the namespace. Everything started here is ended (SIGTERM, then SIGKILL) when its object goes.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace kvtest {

class NetnsProcess;

// One client connection to a headless host: a JSON line out, a JSON line back.
class HostClient {
public:
    explicit HostClient(const std::string& socketPath, std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~HostClient();
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;
    bool connected() const { return mFd >= 0; }
    // The answer (null when the connection failed or closed).
    core::Value ask(const core::Value& command);

private:
    int mFd = -1;
    std::string mBuffer;
};

// A child process whose standard output and error go to files.
class ChildProcess {
public:
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const std::map<std::string, std::string>& env,
                                               const std::string& outputPrefix);
    ~ChildProcess();
    pid_t pid() const { return mPid; }
    std::string output() const;
    std::string errorOutput() const;
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) const;
    // The same on standard error, where the process's diagnostic lines go.
    bool waitForErrorOutput(const std::string& text, std::chrono::milliseconds limit) const;
    // Exit status (128 + signal when killed); -1 when it did not end within limit.
    int wait(std::chrono::milliseconds limit);
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    pid_t mPid = -1;
    int mStatus = -1;
    bool mReaped = false;
    std::string mOut, mErr;
};

class CloudProcess {
public:
    // Starts kalverno-cloud with its data under dataDir; nullptr (reason in whyNot) on failure.
    static std::unique_ptr<CloudProcess> start(const std::string& dataDir, std::string* whyNot = nullptr);
    int port() const { return mPort; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(mPort); }
    std::map<std::string, std::string> env() const { return envFor(baseUrl()); }
    static std::map<std::string, std::string> envFor(const std::string& baseUrl);
    ChildProcess& process() { return *mProcess; }

private:
    std::unique_ptr<ChildProcess> mProcess;
    int mPort = 0;
};

class AppProcess {
public:
    struct Options {
        std::string home;                         // the app home (made when missing)
        std::map<std::string, std::string> env;  // extra environment (settings)
        bool manualClock = true;
        std::vector<std::string> args;  // further arguments
    };
    // The command line and socket path the app is started with.
    static std::vector<std::string> argv(const Options& o);
    static std::string socketPath(const Options& o) { return o.home + "/ui.sock"; }
    // Starts kalverno and waits (up to limit) for its ready line; nullptr with the reason when not.
    static std::unique_ptr<AppProcess> start(const Options& o, std::string* whyNot = nullptr,
                                             std::chrono::milliseconds limit = std::chrono::seconds(20));
    // An app started in a namespace: waits for its ready line and connects.
    static std::unique_ptr<AppProcess> attach(NetnsProcess& process, const Options& o, std::string* whyNot = nullptr,
                                              std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The ready line ({"event":"ready","socket":...,"first_frame_ms":...}).
    const core::Value& ready() const { return mReady; }
    core::Value ask(const core::Value& command) { return mClient->ask(command); }
    // Sends "quit" and waits for the exit (own processes only); the exit status.
    int quit(std::chrono::milliseconds limit = std::chrono::seconds(10));
    ChildProcess* process() { return mProcess.get(); }

private:
    static bool readReady(const std::string& output, core::Value& ready);
    std::unique_ptr<ChildProcess> mProcess;
    std::unique_ptr<HostClient> mClient;
    core::Value mReady;
};

}  // namespace kvtest
