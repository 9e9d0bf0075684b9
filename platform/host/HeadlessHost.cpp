/*
 * Serves commands on a Unix socket, one JSON object per line, and answers each with one JSON line.
 * The main run loop calls onAccept() and onEvents(); received bytes gather in the client's buffer,
 * runBuffered() cuts out lines and passes them through handle() to run(), and flush() sends what
 * has gathered in the client's output. Commands may turn the run loop themselves, so the host's
 * sockets are paused meanwhile. A client can be gone after a command, which is why clients are
 * looked up again by descriptor instead of being held across one.
 */
#include "platform/host/HeadlessHost.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceActivity.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Reachability.h"
#include "platform/host/ScreenDirectory.h"
#include "platform/host/ViewQuery.h"
#include "platform/media/AudioSession.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace host {

HeadlessHost::HeadlessHost(std::string socketPath) : mPath(std::move(socketPath)) {}

HeadlessHost::~HeadlessHost() { stop(); }

bool HeadlessHost::start() {
    sockaddr_un addr{};
    // The path needs room for its terminating zero, so one that fills sun_path completely is
    // refused as well.
    if (mPath.empty() || mPath.size() >= sizeof addr.sun_path) {
        KV_LOG("bad socket path");
        return false;
    }
    mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mListenFd < 0) return false;
    ::unlink(mPath.c_str());
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, mPath.c_str(), sizeof addr.sun_path - 1);
    // bind() creates the socket file, and the mask makes it accessible to the owner alone from its
    // first moment. The mask belongs to the whole process, so it is put back right after.
    const mode_t old = ::umask(0077);
    const int rc = ::bind(mListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(mListenFd, 8) != 0) {
        KV_LOG("cannot listen on %s: %s", mPath.c_str(), std::strerror(errno));
        ::close(mListenFd);
        // Marks the host as not listening, so that a later stop() or pause leaves the closed
        // descriptor alone.
        mListenFd = -1;
        return false;
    }
    ::chmod(mPath.c_str(), 0600);
    mListenSource = core::RunLoop::main().addFd(mListenFd, POLLIN, [this](short) { onAccept(); });
    return true;
}

void HeadlessHost::stop() {
    // Walks a copy of the map, because closeClient() erases from mClients and would invalidate the
    // loop's iterator.
    for (auto& [fd, c] : std::map<int, Client>(mClients)) closeClient(fd);
    // A second stop(), such as the destructor's after an explicit one, finds -1 here and does
    // nothing.
    if (mListenFd >= 0) {
        core::RunLoop::main().removeFd(mListenSource);
        ::close(mListenFd);
        ::unlink(mPath.c_str());
        mListenFd = -1;
    }
}

void HeadlessHost::onAccept() {
    // Takes every waiting connection. The listening socket does not block, so the loop ends when
    // accept4() has none left or fails.
    for (;;) {
        int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        Client c;
        c.fd = fd;
        // The callback keeps the descriptor, not the Client, since the map entry may be erased
        // before an event arrives. A client accepted during a pause starts with no events, and the
        // end of the pause turns them on.
        c.source = core::RunLoop::main().addFd(fd, mPaused ? 0 : POLLIN, [this, fd](short revents) { onEvents(fd, revents); });
        mClients[fd] = c;
    }
}

// The source leaves the run loop before the descriptor is closed, because the system may give the
// same number to the next connection. An unknown descriptor is ignored, so closing twice does no
// harm.
void HeadlessHost::closeClient(int fd) {
    auto it = mClients.find(fd);
    if (it == mClients.end()) return;
    core::RunLoop::main().removeFd(it->second.source);
    ::close(fd);
    mClients.erase(it);
}

// Works out what to wait for from the client's state alone. One that has ended its side but has
// answers left is watched only for writing.
short HeadlessHost::eventsFor(const Client& c) const {
    if (mPaused) return 0;
    short events = 0;
    // A client with answers piling up unread gets no further command run until it reads.
    if (!c.ended && c.output.size() <= kOutputPause) events |= POLLIN;
    if (!c.output.empty()) events |= POLLOUT;
    return events;
}

// To be called after a client's buffers or state changed. A client that has ended is closed once
// its last answer is sent; until then only its events are renewed.
void HeadlessHost::updateClient(int fd) {
    auto it = mClients.find(fd);
    if (it == mClients.end()) return;
    if (it->second.ended && it->second.output.empty()) {
        closeClient(fd);
        return;
    }
    core::RunLoop::main().setFdEvents(it->second.source, eventsFor(it->second));
}

void HeadlessHost::setSourcesPaused(bool paused) {
    // Set before the loop below, because eventsFor() reads it.
    mPaused = paused;
    auto& loop = core::RunLoop::main();
    if (mListenFd >= 0) loop.setFdEvents(mListenSource, paused ? 0 : POLLIN);
    for (auto& [fd, c] : mClients) loop.setFdEvents(c.source, eventsFor(c));
}

// Lets what the command set off run (posted calls, due timers) before the answer goes out.
// The host's own sockets are not read meanwhile, so commands never nest.
void HeadlessHost::settle() {
    // The pause is a flag and not a count: settling within a stretch that is already paused would
    // let the sockets be read again too early.
    setSourcesPaused(true);
    core::RunLoop::main().runUntilIdle();
    setSourcesPaused(false);
}

// Sends as much as the socket takes and keeps the rest for the next POLLOUT. False means that the
// client should be closed: sending failed, or more than kOutputLimit is still unsent.
bool HeadlessHost::flush(Client& c) {
    size_t sent = 0;
    while (sent < c.output.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error result; otherwise SIGPIPE could end the
        // process.
        const ssize_t n = ::send(c.fd, c.output.data() + sent, c.output.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        sent += size_t(n);
    }
    c.output.erase(0, sent);
    return c.output.size() <= kOutputLimit;
}

void HeadlessHost::onEvents(int fd, short revents) {
    auto it = mClients.find(fd);
    if (it == mClients.end()) return;
    // Writing comes first: it can bring the output back under kOutputPause, which the reading
    // below requires.
    if (revents & POLLOUT) {
        if (!flush(it->second)) {
            closeClient(fd);
            return;
        }
        // Commands that waited for the client to read its answers run now.
        runBuffered(fd);
        // runBuffered() may have closed this client, so the old iterator must not be used.
        it = mClients.find(fd);
        if (it == mClients.end() || mQuit) return;
    }
    // A hang-up is handled by reading too: recv() still delivers what the client sent before it
    // left, and then reports the end.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && !it->second.ended && it->second.output.size() <= kOutputPause) {
        readFrom(fd);
        if (mQuit) return;
    }
    updateClient(fd);
}

// Reads at most 4096 bytes per call and leaves the rest to the next event, so one busy client does
// not hold up the others.
void HeadlessHost::readFrom(int fd) {
    auto it = mClients.find(fd);
    if (it == mClients.end()) return;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
        // These three errors only mean that there is nothing to read right now; the client stays
        // connected.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closeClient(fd);
        return;
    }
    if (n == 0) {
        it->second.ended = true;  // the lines it sent are still answered
    } else {
        it->second.buffer.append(buf, size_t(n));
        // The limit of 1,048,576 bytes is checked before lines are cut out, so it counts
        // everything buffered, complete lines included.
        if (it->second.buffer.size() > (1u << 20)) {  // a line that never ends
            closeClient(fd);
            return;
        }
    }
    runBuffered(fd);
}

// Runs the complete lines in the buffer one after another. It stops when no newline is left, when
// too much output is unread, or when the client is gone. Lines left behind by the output pause are
// taken up again from onEvents() after a successful flush.
void HeadlessHost::runBuffered(int fd) {
    for (;;) {
        auto it = mClients.find(fd);
        if (it == mClients.end()) return;
        if (it->second.output.size() > kOutputPause) return;
        auto& buffer = it->second.buffer;
        const size_t nl = buffer.find('\n');
        if (nl == std::string::npos) return;
        std::string line = buffer.substr(0, nl);
        // The line is copied and removed before it runs, since the reference to the buffer may no
        // longer be valid after the command.
        buffer.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines get no answer, so a client that counts answers must not count them.
        if (line.empty()) continue;
        core::Value answer;
        // With exceptions turned off, a syntax error gives a discarded value, which the next line
        // turns into an answer.
        core::Value cmd = core::Value::parse(line, nullptr, false);
        if (cmd.is_discarded() || !cmd.is_object()) answer = {{"ok", false}, {"error", "bad json"}};
        else answer = handle(cmd);
        it = mClients.find(fd);  // the command may have ended the host's clients
        if (it == mClients.end()) return;
        // The compact form escapes line breaks inside strings, so an answer is always one line.
        // Invalid UTF-8 is replaced, where the library would otherwise throw.
        it->second.output += answer.dump(-1, ' ', false, core::Value::error_handler_t::replace) + "\n";
        if (!flush(it->second)) {
            closeClient(fd);
            return;
        }
        // The client's socket does not block, so the answer to quit may still be partly unsent. Up
        // to ten waits of 100 ms give it about a second before the run loop is stopped.
        if (mQuit) {
            // The application ends: its last answer gets a moment to leave.
            for (int i = 0; i < 10 && !it->second.output.empty(); ++i) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                if (!flush(it->second)) break;
            }
            core::RunLoop::main().stop();
            return;
        }
    }
}

static core::Value error(const std::string& e) { return {{"ok", false}, {"error", e}}; }

// Each view is listed without its subviews, so a match high in the tree does not bring the whole
// tree along.
static core::Value dumpList(const std::vector<ui::ViewPtr>& views) {
    core::Value list = core::Value::array();
    for (auto& v : views) {
        core::Value d = v->dump();
        d.erase("subviews");
        list.push_back(d);
    }
    return list;
}

static core::Value controllerName(const std::shared_ptr<ui::ViewController>& vc) {
    if (!vc) return nullptr;
    core::Value v = {{"class", vc->className()}};
    if (!vc->title().empty()) v["title"] = vc->title();
    return v;
}

// The controllers from the window's root down: each navigation stack bottom to top, and the
// controller presented over each one.
static core::Value controllerDump(const std::shared_ptr<ui::ViewController>& vc) {
    // A missing controller becomes JSON null, which also ends the recursion.
    if (!vc) return nullptr;
    core::Value v = controllerName(vc);
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc)) {
        core::Value stack = core::Value::array();
        for (auto& s : nav->viewControllers()) stack.push_back(controllerDump(s));
        v["stack"] = stack;
    }
    if (auto modal = vc->modalViewController()) v["presented"] = controllerDump(modal);
    return v;
}

// A number of a command that is not finite or lies outside what its field allows. Thrown inside
// run() only, and answered by handle().
struct BadNumber {
    std::string field;
};

// Points lie on or near the screen; nothing needs more than this.
constexpr double kCoordinateLimit = 1e5;
constexpr double kGestureSecondsLimit = 60;
constexpr int kGestureStepsLimit = 1000;

// The number of field key, or fallback when the command has none. A number that is not finite
// or lies outside [lo, hi] refuses the command; a field of another type is the library's error.
static double numberOf(const core::Value& c, const char* key, double fallback, double lo, double hi) {
    // Only an absent field takes the fallback. One that is present but null is a type error and
    // refuses the command.
    if (!c.contains(key)) return fallback;
    const double v = c[key].get<double>();
    if (!std::isfinite(v) || v < lo || v > hi) throw BadNumber{key};
    return v;
}

// The range is checked before the cast, so the conversion cannot overflow as long as lo and hi fit
// an int. Fractions are cut off: 2.9 becomes 2.
static int integerOf(const core::Value& c, const char* key, int fallback, int lo, int hi) {
    return static_cast<int>(numberOf(c, key, fallback, lo, hi));
}

static double coordinate(const core::Value& v, const char* field) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > kCoordinateLimit) throw BadNumber{field};
    return d;
}

// A wrong shape returns false, while a number out of range throws: [10] gives false, and [1000000,
// 0] throws BadNumber with the field's name.
static bool readPoint(const core::Value& v, ui::Point& p, const char* field) {
    if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
        p = {coordinate(v[0], field), coordinate(v[1], field)};
        return true;
    }
    return false;
}

core::Value HeadlessHost::handle(const core::Value& c) {
    // A field of the wrong type ({"cmd":1}, {"seconds":"x"}) makes the JSON library throw; the
    // client gets an answer and the host keeps running.
    try {
        return run(c);
    } catch (const core::Value::exception& e) {
        return error(std::string("bad command: ") + e.what());
    } catch (const BadNumber& e) {
        return error("bad " + e.field);
    }
}

// Compares the command name branch by branch. The key window may be null, so the branches that
// need one test it first. Commands that act on the application mostly settle before they answer,
// so that effects already due are in place when the client sends its next command.
core::Value HeadlessHost::run(const core::Value& c) {
    auto& app = ui::Application::shared();
    auto window = app.keyWindow();
    const std::string cmd = c.value("cmd", "");
    auto hitInfo = [&](ui::Point p) {
        core::Value r = {{"ok", true}, {"x", p.x}, {"y", p.y}};
        if (window) {
            if (auto hit = window->hitTest(window->convertPointFrom(p, nullptr))) {
                r["hit"] = {{"class", hit->className()}, {"tag", hit->tag()}};
            }
        }
        return r;
    };
    // Finds the point a command is aimed at, writes it to p and returns an empty string, or
    // returns the reason for failing. A "view" field takes precedence over "x" and "y".
    auto target = [&](ui::Point& p) -> std::string {
        if (c.contains("view")) {
            if (!window) return "no window";
            // Pending layout is done first, so that the search and the rectangles work with
            // current frames.
            window->layoutIfNeeded();
            auto v = findView(window, c["view"]);
            if (!v) return "no such view";
            // A row or field scrolled away is brought into sight first, as a person would.
            if (scrollIntoSight(*v)) {
                // Scrolling can set off further work and layout, so both are finished before the
                // rectangle is measured.
                settle();
                window->layoutIfNeeded();
            }
            ui::Rect r = visibleWindowRect(*v);
            if (window->isKeyboardVisible()) {
                const ui::Rect k = window->keyboardFrame();
                // The part behind the keyboard is cut away. A view from 400 to 600 with the
                // keyboard starting at 480 keeps 80 points, and its centre is at 440. A view lying
                // wholly behind it is left with height 0 and is reported as off screen.
                if (r.maxY() > k.minY()) r = ui::Rect(r.x(), r.y(), r.width(), std::max(0.0, k.minY() - r.y()));
            }
            if (r.isEmpty()) return "view is off screen";
            p = r.center();
            return {};
        }
        if (c.contains("x") && c.contains("y") && c["x"].is_number() && c["y"].is_number()) {
            p = {coordinate(c["x"], "x"), coordinate(c["y"], "y")};
            return {};
        }
        return "no point";
    };

    if (cmd == "tap") {
        if (!window) return error("no window");
        ui::Point p;
        if (auto e = target(p); !e.empty()) return error(e);
        // Looked up before the tap, because the tap may replace what lies under the point.
        core::Value r = hitInfo(p);
        window->tap(p);
        settle();
        return r;
    }
    if (cmd == "touch") {
        if (!window) return error("no window");
        ui::Point p;
        if (auto e = target(p); !e.empty()) return error(e);
        const std::string phase = c.value("phase", "");
        ui::TouchPhase ph;
        if (phase == "began") ph = ui::TouchPhase::Began;
        else if (phase == "moved") ph = ui::TouchPhase::Moved;
        else if (phase == "ended") ph = ui::TouchPhase::Ended;
        else if (phase == "cancelled") ph = ui::TouchPhase::Cancelled;
        else return error("bad phase");
        window->sendTouch(ph, p, integerOf(c, "finger", 0, 0, 9));
        settle();
        // Unlike for a tap, this reports what lies under the point after the touch has taken
        // effect.
        return hitInfo(p);
    }
    if (cmd == "swipe") {
        if (!window) return error("no window");
        ui::Point from, to;
        // Giving either end requires both: a missing one is read as null, which readPoint()
        // rejects.
        if (c.contains("from") || c.contains("to")) {
            if (!readPoint(c.value("from", core::Value()), from, "from") || !readPoint(c.value("to", core::Value()), to, "to"))
                return error("from and to are [x, y]");
        } else {
            if (auto e = target(from); !e.empty()) return error(e);
            const std::string dir = c.value("direction", "left");
            // A negative distance reverses the direction: "left" with -50 moves 50 to the right.
            const double d = numberOf(c, "distance", 100.0, -kCoordinateLimit, kCoordinateLimit);
            to = from;
            if (dir == "left") to.x -= d;
            else if (dir == "right") to.x += d;
            else if (dir == "up") to.y -= d;
            else if (dir == "down") to.y += d;
            else return error("bad direction");
        }
        const double seconds = numberOf(c, "seconds", 0.2, 0, kGestureSecondsLimit);
        const int steps = integerOf(c, "steps", 10, 1, kGestureStepsLimit);
        window->drag(from, to, steps, seconds);
        settle();
        return {{"ok", true}};
    }
    if (cmd == "type") {
        if (!window) return error("no window");
        if (!c.contains("text") || !c["text"].is_string()) return error("no text");
        // Checked first so that the client gets an error when no view has the focus to receive the
        // text.
        if (!window->firstResponder()) return error("nothing takes text");
        window->sendText(c["text"].get<std::string>());
        settle();
        return {{"ok", true}};
    }
    if (cmd == "key") {
        if (!window) return error("no window");
        const std::string key = c.value("key", "");
        if (key == "backspace") window->sendBackspace();
        else if (key == "return") window->sendText("\n");
        else return error("bad key");
        settle();
        return {{"ok", true}};
    }
    if (cmd == "pinch") {
        if (!window) return error("no window");
        ui::Point p;
        if (auto e = target(p); !e.empty()) return error(e);
        const double scale = numberOf(c, "scale", 2.0, 0, 100);
        const double distance = numberOf(c, "distance", 80.0, 0, kCoordinateLimit);
        // The ranges above let 0 through, so it is refused here. The defaults spread the fingers
        // from 80 to 160.
        if (!(scale > 0) || !(distance > 0)) return error("bad scale or distance");
        const int steps = integerOf(c, "steps", 8, 1, kGestureStepsLimit);
        window->pinch(p, distance, distance * scale, steps, numberOf(c, "seconds", 0.3, 0, kGestureSecondsLimit));
        settle();
        return hitInfo(p);
    }
    if (cmd == "rotate") {
        // Stays -1 for an unknown name or a value of another type, and is then refused below. A
        // whole number outside 0 to 6 is already refused by integerOf(). 0 has no name and can
        // only be given as a number.
        int o = -1;
        const core::Value ov = c.value("orientation", core::Value());
        if (ov.is_number_integer()) o = integerOf(c, "orientation", -1, 0, 6);
        else if (ov.is_string()) {
            const std::string n = ov.get<std::string>();
            if (n == "portrait") o = 1;
            else if (n == "upsideDown") o = 2;
            else if (n == "landscapeLeft") o = 3;
            else if (n == "landscapeRight") o = 4;
            else if (n == "faceUp") o = 5;
            else if (n == "faceDown") o = 6;
        }
        if (o < 0 || o > 6) return error("bad orientation");
        ui::Device::current().setOrientation(o);
        settle();
        return {{"ok", true}, {"orientation", o}, {"interfaceOrientation", window ? window->interfaceOrientation() : 1}};
    }
    if (cmd == "waitFor") {
        if (!window) return error("no window");
        if (!c.contains("view") || !c["view"].is_object()) return error("no view query");
        const double timeout = numberOf(c, "timeout", 10.0, 0, 600);
        const bool gone = c.value("gone", false);
        const core::Value q = c["view"];
        // Asks for the key window every time, since it may change during the wait. With no window
        // the condition does not hold, not even when waiting for a view to be gone.
        auto matches = [&] {
            auto w = app.keyWindow();
            if (!w) return false;
            w->layoutIfNeeded();
            return gone ? findViews(w, q).empty() : findView(w, q) != nullptr;
        };
        // Real time: the engines and sockets go on meanwhile; the host's own socket waits.
        setSourcesPaused(true);
        const auto start = std::chrono::steady_clock::now();
        // Tested once before the run loop turns, so a condition that already holds is answered at
        // once, even with a timeout of 0.
        const bool ok = matches() ||
                        core::RunLoop::main().runUntil(matches, core::seconds(timeout));
        setSourcesPaused(false);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) return {{"ok", false}, {"error", "timed out"}, {"waited", waited}};
        core::Value r = {{"ok", true}, {"waited", waited}};
        // The views are searched for again in the window that is current now, not the one from the
        // start of the command.
        if (!gone) r["views"] = dumpList(findViews(app.keyWindow(), q));
        return r;
    }
    if (cmd == "network") {
        const std::string status = c.value("status", "");
        // Empty and 0 differ: "real" leaves it empty, so no flags are injected, while "none"
        // injects flags with no bit set, a network that cannot be reached.
        std::optional<uint32_t> flags;
        using R = core::Reachability;
        if (status == "wifi") flags = R::Reachable | R::IsDirect;
        else if (status == "cellular") flags = R::Reachable | R::IsWWAN | R::TransientConnection;
        else if (status == "none") flags = 0u;
        else if (status != "real") return error("status is wifi, cellular, none or real");
        R::injectFlagsForTesting(flags);
        settle();
        return {{"ok", true}, {"status", status}};
    }
    if (cmd == "dump") {
        if (!window) return error("no window");
        window->layoutIfNeeded();
        core::Value r = {{"ok", true}, {"tree", window->dump()}, {"statusBarHidden", app.isStatusBarHidden()}};
        const ui::Rect k = window->keyboardFrame();
        // Four numbers in braces make a JSON array of x, y, width and height; a hidden keyboard
        // gives null.
        r["keyboard"] = window->isKeyboardVisible() ? core::Value{k.x(), k.y(), k.width(), k.height()} : core::Value();
        r["controllers"] = controllerDump(window->rootViewController());
        r["orientation"] = window->interfaceOrientation();
        return r;
    }
    if (cmd == "find") {
        if (!window) return error("no window");
        window->layoutIfNeeded();
        return {{"ok", true}, {"views", dumpList(findViews(window, c.value("view", core::Value::object())))}};
    }
    if (cmd == "png") {
        const std::string path = c.value("path", "");
        if (path.empty()) return error("no path");
        const double scale = numberOf(c, "scale", 1.0, 1, 2);
        // The range check alone would let 1.5 through.
        if (scale != 1.0 && scale != 2.0) return error("scale is 1 or 2");
        if (!ui::Renderer::writeScreenPng(path, scale)) return error("cannot write " + path);
        return {{"ok", true}, {"path", path}};
    }
    if (cmd == "advance") {
        auto& clock = core::Clock::current();
        // The cast below depends on this check, as only a manual clock may be treated as a
        // ManualClock.
        if (!clock.isManual()) return error("the clock is not manual");
        const double s = numberOf(c, "seconds", 0.0, 0, kMaxAdvanceSeconds);
        // In small steps so that repeating timers and animations see the time pass.
        double left = s;
        while (left > 0) {
            // 0.25 seconds run as 0.1, 0.1 and what is left, settling after each step. The last
            // step equals the remainder exactly, so the loop ends at 0 without a rounding residue.
            const double step = std::min(left, 0.1);
            static_cast<core::ManualClock&>(clock).advanceSeconds(step);
            settle();
            left -= step;
        }
        // Also lets pending work run when the command asked for 0 seconds and the loop was
        // skipped.
        settle();
        return {{"ok", true}};
    }
    if (cmd == "wait") {
        const double s = numberOf(c, "seconds", 0.0, 0, 600);
        // The run loop turns for real time here, so the host's sockets are paused to keep a second
        // command from starting inside this one.
        setSourcesPaused(true);
        core::RunLoop::main().runFor(core::seconds(s));
        setSourcesPaused(false);
        return {{"ok", true}};
    }
    if (cmd == "lifecycle") {
        if (!app.sendLifecycle(c.value("event", ""))) return error("bad event");
        settle();
        return {{"ok", true}, {"state", int(app.state())}};
    }
    if (cmd == "status") {
        core::Value r = core::DeviceActivity::shared().snapshot();
        // Set after the snapshot is taken, so these fields replace any of the same name in it.
        r["ok"] = true;
        r["state"] = int(app.state());
        r["manualClock"] = core::Clock::current().isManual();
        return r;
    }
    if (cmd == "photos") {
        // What the photo library answers from now on, or a change it announces.
        const std::string event = c.value("event", "");
        if (event == "deny") media::PhotoLibrary::setInjectedError(media::LibraryError::withCode(media::kPhotoLibraryAccessUserDeniedError));
        else if (event == "unavailable") media::PhotoLibrary::setInjectedError(media::LibraryError::withCode(media::kPhotoLibraryDataUnavailableError));
        else if (event == "fail") {
            // Insists on a whole number, because integerOf() would quietly cut 2.5 down to 2.
            if (!c.contains("code") || !c["code"].is_number_integer()) return error("no code");
            media::LibraryError e = media::LibraryError::withCode(integerOf(c, "code", 0, INT32_MIN, INT32_MAX));
            if (c.contains("description") && c["description"].is_string()) e.description = c["description"].get<std::string>();
            media::PhotoLibrary::setInjectedError(e);
        } else if (event == "allow") media::PhotoLibrary::setInjectedError(std::nullopt);
        else if (event == "changed") media::PhotoLibrary::postChanged();
        else return error("event is deny, unavailable, fail, allow or changed");
        settle();
        // Read back from the library, so the answer shows the error in force after this event, or
        // null when there is none.
        auto e = media::PhotoLibrary::injectedError();
        return {{"ok", true}, {"folder", media::PhotoLibrary::folder()}, {"error", e ? core::Value(e->code) : core::Value()}};
    }
    if (cmd == "audio") {
        // What the phone's audio session would report from outside the application.
        auto& session = media::AudioSession::shared();
        const std::string event = c.value("event", "");
        if (event == "interrupt") session.beginInterruption();
        else if (event == "resume") session.endInterruption();
        else if (event == "route") {
            if (!c.contains("reason") || !c["reason"].is_number_integer()) return error("no reason");
            // The full 32-bit range is allowed; the bounds only keep the conversion to int from
            // overflowing.
            session.routeChange(integerOf(c, "reason", 0, INT32_MIN, INT32_MAX));
        } else if (event == "input") session.setInputAvailable(c.value("available", true));
        else return error("event is interrupt, resume, route or input");
        settle();
        return {{"ok", true}, {"interrupted", session.isInterrupted()}};
    }
    // This form has to come before the plain "navigate" below, which would take the same command
    // for a web view. It does not ask for a window.
    if (cmd == "navigate" && c.contains("screen")) {
        if (!c["screen"].is_string()) return error("no screen");
        const std::string name = c["screen"].get<std::string>();
        const auto names = registeredScreens();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            // The refusal lists the registered names, so a client can find out what it may open.
            return {{"ok", false}, {"error", "no such screen"}, {"screens", names}};
        }
        if (!openScreen(name)) return error("the screen could not be opened");
        settle();
        return {{"ok", true}, {"screen", name}};
    }
    if (cmd == "navigate") {
        if (!window) return error("no window");
        core::Value q = c.value("view", core::Value{{"class", "WebView"}});
        // The cast gives null both when nothing matched and when the match is another kind of
        // view; either way the answer is "no web view".
        auto web = std::dynamic_pointer_cast<ui::WebView>(findView(window, q));
        if (!web) return error("no web view");
        if (!c.contains("url") || !c["url"].is_string()) return error("no url");
        web->navigate(c["url"].get<std::string>());
        settle();
        return {{"ok", true}, {"url", web->url()}};
    }
    if (cmd == "quit") {
        app.sendLifecycle(ui::LifecycleEvent::Terminate);
        // Only raises the flag. runBuffered() stops the run loop after this answer has had its
        // chance to leave, and lines still in the buffer are not run.
        mQuit = true;
        return {{"ok", true}};
    }
    return error("unknown command");
}

}  // namespace host
