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

private:
    core::Value run(const core::Value& command);

    struct Client {
        int fd = -1;
        core::RunLoop::SourceId source = 0;
        std::string buffer;
    };
    void onAccept();
    void onReadable(int fd);
    void closeClient(int fd);
    void setSourcesPaused(bool paused);
    void settle();

    std::string mPath;
    int mListenFd = -1;
    core::RunLoop::SourceId mListenSource = 0;
    std::map<int, Client> mClients;
    bool mQuit = false;
};

}  // namespace host
