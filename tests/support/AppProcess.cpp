/*
 * Runs the application and the cloud service as child processes and talks to the application over
 * a Unix socket. A child's output goes to files, which are polled until a wanted text appears;
 * that is how a start learns the port or sees the ready event. Only then is the socket connected,
 * and commands and answers pass over it as one JSON value per line. A start that fails returns
 * null, puts the reason in whyNot if given, and drops the half-built object, which stops its
 * child.
 */
#include "AppProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "Netns.h"
#include "platform/foundation/FileManager.h"

namespace kvtest {

namespace {

// Gives what has been written so far, and "" for a file that cannot be opened, so it can be polled
// while the child is still writing.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Tries every 20 ms until the limit, and at least once even if the limit is zero. Each try uses a
// new socket, since one whose connect failed cannot be relied on for another.
HostClient::HostClient(const std::string& socketPath, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The address was zeroed and its last byte is never written, so the path stays terminated.
        std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            mFd = fd;
            return;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
}

HostClient::~HostClient() {
    if (mFd >= 0) ::close(mFd);
}

// Sends one line and waits for one line back, so answers are matched to commands by order alone.
// Null means the connection is missing or broke on the way.
core::Value HostClient::ask(const core::Value& command) {
    if (mFd < 0) return nullptr;
    const std::string line = command.dump() + "\n";
    size_t off = 0;
    while (off < line.size()) {
        // send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; otherwise SIGPIPE would end the test process.
        ssize_t n = ::send(mFd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return nullptr;
        off += size_t(n);
    }
    for (;;) {
        // The buffer is searched before reading, because an earlier recv may have brought more
        // than one line. What follows the newline stays for the next call.
        const size_t nl = mBuffer.find('\n');
        if (nl != std::string::npos) {
            std::string got = mBuffer.substr(0, nl);
            mBuffer.erase(0, nl + 1);
            return core::Value::parse(got, nullptr, false);
        }
        char buf[65536];
        ssize_t n = ::recv(mFd, buf, sizeof buf, 0);
        if (n <= 0) return nullptr;
        mBuffer.append(buf, size_t(n));
    }
}

// A program that cannot be executed still yields an object: the fork has succeeded, and the
// failure shows as exit status 127.
std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::map<std::string, std::string>& env,
                                                  const std::string& outputPrefix) {
    auto p = std::unique_ptr<ChildProcess>(new ChildProcess());
    p->mOut = outputPrefix + ".out";
    p->mErr = outputPrefix + ".err";
    pid_t pid = ::fork();
    if (pid < 0) return nullptr;
    if (pid == 0) {
        // O_TRUNC empties files left by an earlier run with the same prefix, so old text cannot
        // satisfy a wait.
        int out = ::open(p->mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(p->mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Added to the inherited environment, replacing variables of the same name.
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        // execvp wants a null-terminated array of pointers. They point into argv, which stays
        // alive in the child's own copy of memory.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    p->mPid = pid;
    return p;
}

ChildProcess::~ChildProcess() { stop(); }

std::string ChildProcess::output() const { return readAll(mOut); }
std::string ChildProcess::errorOutput() const { return readAll(mErr); }

namespace {

bool waitForText(pid_t pid, const std::function<std::string()>& read, const std::string& text,
                 std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        if (read().find(text) != std::string::npos) return true;
        int status = 0;
        // The child may have written the text between the read above and its end, so a finished
        // child gets one last look before the answer is false.
        if (::waitpid(pid, &status, WNOHANG) == pid) return read().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
    return waitForText(mPid, [this] { return output(); }, text, limit);
}

bool ChildProcess::waitForErrorOutput(const std::string& text, std::chrono::milliseconds limit) const {
    return waitForText(mPid, [this] { return errorOutput(); }, text, limit);
}

// Answers the exit status, or -1 if the child is still running at the limit; mReaped tells that
// from a stored result.
int ChildProcess::wait(std::chrono::milliseconds limit) {
    if (mReaped) return mStatus;
    if (mPid <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        pid_t r = ::waitpid(mPid, &status, WNOHANG);
        if (r == mPid || r < 0) {
            // A child can be collected only once, so the result is kept for later calls.
            mReaped = true;
            // A normal exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137, as shells
            // report it.
            mStatus = r < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return mStatus;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return -1;
}

// Asks with SIGTERM first and uses SIGKILL only if the grace runs out.
int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (mReaped || mPid <= 0) return mStatus;
    ::kill(mPid, SIGTERM);
    int s = wait(grace);
    // -1 alone is not enough, since it can also be a stored result. Once the child is collected
    // its pid may belong to another process and must not be signalled.
    if (s == -1 && !mReaped) {
        ::kill(mPid, SIGKILL);
        s = wait(std::chrono::seconds(5));
    }
    return s;
}

// Points all the service's host settings at one address, for example KALVERNO_CLOUD_PORTAL_HOST.
// The web address alone gets a trailing slash.
std::map<std::string, std::string> CloudProcess::envFor(const std::string& baseUrl) {
    std::map<std::string, std::string> env;
    for (const char* key : {"PORTAL_HOST", "MEMBER_HOST", "VERIFY_IMAGE_HOST", "REGISTER_HOST", "MEMBER_INFO_HOST",
                            "FEEDBACK_HOST", "PORTRAIT_HOST"})
        env[std::string("KALVERNO_CLOUD_") + key] = baseUrl;
    env["KALVERNO_CLOUD_WEB_ADDRESS"] = baseUrl + "/";
    return env;
}

std::unique_ptr<CloudProcess> CloudProcess::start(const std::string& dataDir, std::string* whyNot) {
    core::files::createDirectory(dataDir);
    auto c = std::unique_ptr<CloudProcess>(new CloudProcess());
    c->mProcess = ChildProcess::start(
        {KV_BINARY_DIR "/kalverno-cloud", "--data", dataDir, "--port", "0", "--seed-demo"}, {}, dataDir + "/cloud");
    // Port 0 lets the system pick a free port, which the service prints. Waiting for the newline
    // ensures the number is complete before it is read.
    if (!c->mProcess || !c->mProcess->waitForOutput("\n", std::chrono::seconds(20))) {
        if (whyNot) *whyNot = "kalverno-cloud did not start: " + (c->mProcess ? c->mProcess->errorOutput() : "");
        return nullptr;
    }
    std::string out = c->mProcess->output();
    if (std::sscanf(out.c_str(), "port %d", &c->mPort) != 1) {
        if (whyNot) *whyNot = "kalverno-cloud printed no port: " + out;
        return nullptr;
    }
    return c;
}

std::vector<std::string> AppProcess::argv(const Options& o) {
    std::vector<std::string> a = {KV_BINARY_DIR "/kalverno", "--home", o.home, "--headless=" + socketPath(o)};
    if (o.manualClock) a.push_back("--manual-clock");
    a.insert(a.end(), o.args.begin(), o.args.end());
    return a;
}

// Looks for the ready event among other output. Lines that are not JSON, or are only half written,
// are passed over, and ready is untouched when the answer is false.
bool AppProcess::readReady(const std::string& output, core::Value& ready) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        core::Value v = core::Value::parse(line, nullptr, false);
        if (v.is_object() && v.value("event", "") == "ready") {
            ready = v;
            return true;
        }
    }
    return false;
}

std::unique_ptr<AppProcess> AppProcess::start(const Options& o, std::string* whyNot, std::chrono::milliseconds limit) {
    core::files::createDirectory(o.home);
    auto app = std::unique_ptr<AppProcess>(new AppProcess());
    auto env = o.env;
    // emplace keeps an existing entry, so a directory set by the test wins.
    env.emplace("KALVERNO_UI_RESOURCES_DIR", KV_BINARY_DIR "/resources/pictures");
    app->mProcess = ChildProcess::start(argv(o), env, o.home + "/kalverno");
    if (!app->mProcess || !app->mProcess->waitForOutput("\"ready\"", limit) ||
        !readReady(app->mProcess->output(), app->mReady)) {
        if (whyNot) *whyNot = "kalverno did not get ready: " + (app->mProcess ? app->mProcess->errorOutput() : "");
        return nullptr;
    }
    app->mClient = std::make_unique<HostClient>(socketPath(o));
    if (!app->mClient->connected()) {
        if (whyNot) *whyNot = "cannot connect to " + socketPath(o);
        return nullptr;
    }
    return app;
}

// For an application already started through a NetnsProcess. mProcess stays empty, so the caller
// keeps charge of that process.
std::unique_ptr<AppProcess> AppProcess::attach(NetnsProcess& process, const Options& o, std::string* whyNot,
                                               std::chrono::milliseconds limit) {
    auto app = std::unique_ptr<AppProcess>(new AppProcess());
    if (!process.waitForOutput("\"ready\"", limit) || !readReady(process.output(), app->mReady)) {
        if (whyNot) *whyNot = "kalverno did not get ready: " + process.errorOutput();
        return nullptr;
    }
    app->mClient = std::make_unique<HostClient>(socketPath(o));
    if (!app->mClient->connected()) {
        if (whyNot) *whyNot = "cannot connect to " + socketPath(o);
        return nullptr;
    }
    return app;
}

int AppProcess::quit(std::chrono::milliseconds limit) {
    ask({{"cmd", "quit"}});
    mClient.reset();
    // An attached application has no child here to wait for, so 0 says nothing about how it ended.
    return mProcess ? mProcess->wait(limit) : 0;
}

}  // namespace kvtest
