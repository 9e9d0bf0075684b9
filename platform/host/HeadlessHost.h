#pragma once
// host::HeadlessHost: drives the application without a display. It listens on a Unix socket
// and answers each JSON line with one JSON line ({"ok":true,...} or {"ok":false,"error":...}).
// The commands (tap, touch, swipe, pinch, rotate, type, key, find, waitFor, dump, png, advance,
// wait, lifecycle, network, status, navigate, quit) are listed in host::commandHelp() (Host.h).
//
// A command naming a view (a query of ViewQuery.h) first scrolls it into sight inside its
// scroll views, then touches the middle of its part that shows (above the keyboard).
// "waitFor" runs the main loop on real time until its query matches, at most "timeout"
// seconds; "network" sets what reachability reports (core::Reachability's injection);
// "status" lists core::DeviceActivity.
//
// Every command runs on the main run loop; after it, whatever became due runs before the answer.
// The socket file is made private (0600) and removed when the host ends.
//
// Answers are written without blocking: what a client does not read yet waits in its own
// buffer, and while that holds more than kOutputPause its further commands wait unread, so a
// client that never reads holds up neither the screens nor other clients. A client whose
// buffer passes kOutputLimit is closed. Numbers in commands must be finite and within the
// bounds each command names (an advance of at most a day, which the host moves through in steps
// of 0.1 s); others are refused.
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

namespace host {

class HeadlessHost {
public:
    explicit HeadlessHost(std::string socketPath);
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Binds and listens; false (with a logged reason) when the socket cannot be made.
    bool start();
    void stop();
    const std::string& socketPath() const { return mPath; }
    bool quitRequested() const { return mQuit; }

    // Runs one command (also usable in process) and returns its answer; a command whose fields
    // have the wrong types is answered {"ok":false,"error":"bad command: ..."}.
    core::Value handle(const core::Value& command);

    static constexpr size_t kOutputPause = 1u << 20;
    static constexpr size_t kOutputLimit = 16u << 20;
    static constexpr double kMaxAdvanceSeconds = 24.0 * 3600;

private:
    core::Value run(const core::Value& command);

    struct Client {
        int fd = -1;
        core::RunLoop::SourceId source = 0;
        std::string buffer;  // read, not yet run
        std::string output;  // answered, not yet sent
        bool ended = false;  // the client sends no more; it goes once its answers are out
    };
    void onAccept();
    void onEvents(int fd, short revents);
    void readFrom(int fd);
    void runBuffered(int fd);
    // Sends what the socket takes now; false when the client is gone or past its limit.
    bool flush(Client& client);
    short eventsFor(const Client& client) const;
    // Closes a client that ended and has nothing left to send, else asks for the events it needs.
    void updateClient(int fd);
    void closeClient(int fd);
    void setSourcesPaused(bool paused);
    void settle();

    std::string mPath;
    int mListenFd = -1;
    core::RunLoop::SourceId mListenSource = 0;
    std::map<int, Client> mClients;
    bool mQuit = false;
    bool mPaused = false;
};

}  // namespace host
