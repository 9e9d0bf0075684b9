#pragma once
// host::HeadlessHost: drives the application without a display. It listens on a Unix socket
// and answers each JSON line with one JSON line ({"ok":true,...} or {"ok":false,"error":...}):
//
//   {"cmd":"tap","x":160,"y":240}             {"cmd":"tap","view":{"text":"确定"}}
//   {"cmd":"swipe","from":[x,y],"to":[x,y],"seconds":0.3}   or "view" + "direction" + "distance"
//   {"cmd":"touch","phase":"began|moved|ended","x":..,"y":..}   one step of a finger
//   {"cmd":"type","text":"..."}   {"cmd":"key","key":"backspace|return"}
//   {"cmd":"dump"}   the key window's tree: class, frame (window coordinates), tag, hidden,
//                    alpha, text, picture, enabled, selected, subviews
//   {"cmd":"find","view":{...}}   the matching views' dumps
//   {"cmd":"png","path":"...","scale":1}
//   {"cmd":"advance","seconds":15}   (manual clock only)   {"cmd":"wait","seconds":1} (real time)
//   {"cmd":"lifecycle","event":"background|foreground|resign|active|terminate|memory"}
//   {"cmd":"navigate","url":"..."}   a web view (the first, or "view") moves to an address
//   {"cmd":"status"}   {"cmd":"quit"}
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

    // Runs one command (also usable in process) and returns its answer.
    core::Value handle(const core::Value& command);

private:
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
