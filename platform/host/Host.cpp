/*
 * Turns the environment and command line into Options, then runs the application with them until
 * its host returns. The same delegate is launched either behind a HeadlessHost, which takes
 * commands over a socket, or in a WindowHost on a display. SIGINT and SIGTERM reach the main run
 * loop through a pipe shared by the handler and runApplication, so termination is handled as
 * ordinary loop work. In both modes the host must start before the application launches.
 */
#include "platform/host/Host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/PictureScale.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/WindowHost.h"

namespace host {
namespace {

// Read end first, write end second; -1 means no pipe is open.
int gSignalPipe[2] = {-1, -1};

// A handler may interrupt code at any point, so it makes only an async-signal-safe call and leaves
// the real work to the loop. The pipe does not block: if it is full, the byte is dropped, and
// those already waiting still wake the loop.
void onSignal(int) {
    const char c = 1;
    ssize_t n = ::write(gSignalPipe[1], &c, 1);
    (void)n;
}

// A variable that is set but empty gives an empty string, not the fallback.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

}  // namespace

// The adjacent literals join into one static string, so callers must not free it.
const char* commandHelp() {
    return
        "Headless socket commands (one JSON object a line, one JSON answer a line):\n"
        "  {\"cmd\":\"tap\",\"x\":160,\"y\":240}  or  {\"cmd\":\"tap\",\"view\":QUERY}\n"
        "      a view is first scrolled into sight inside its scroll views\n"
        "  {\"cmd\":\"touch\",\"phase\":\"began|moved|ended|cancelled\",\"x\":..,\"y\":..,\"finger\":0}\n"
        "  {\"cmd\":\"swipe\",\"from\":[x,y],\"to\":[x,y],\"seconds\":0.2}  or  view + direction + distance\n"
        "  {\"cmd\":\"pinch\",\"view\":QUERY,\"scale\":2,\"distance\":80}  two fingers, apart (scale > 1) or together\n"
        "  {\"cmd\":\"rotate\",\"orientation\":\"portrait|upsideDown|landscapeLeft|landscapeRight\"}  (or 1 to 4)\n"
        "  {\"cmd\":\"type\",\"text\":\"...\"}   {\"cmd\":\"key\",\"key\":\"backspace|return\"}\n"
        "  {\"cmd\":\"find\",\"view\":QUERY}   the matching views\n"
        "  {\"cmd\":\"waitFor\",\"view\":QUERY,\"timeout\":10,\"gone\":false}  real time until it matches (or is gone)\n"
        "  {\"cmd\":\"dump\"}   the view tree (scroll views with contentOffset, contentSize, zoomScale), the\n"
        "      controllers (navigation stacks and presented ones), the keyboard's frame, the orientation\n"
        "  {\"cmd\":\"png\",\"path\":\"...\",\"scale\":1}\n"
        "  {\"cmd\":\"advance\",\"seconds\":15}  (manual clock)   {\"cmd\":\"wait\",\"seconds\":1}  (real time)\n"
        "  {\"cmd\":\"lifecycle\",\"event\":\"background|foreground|resign|active|terminate|memory\"}\n"
        "  {\"cmd\":\"network\",\"status\":\"wifi|cellular|none|real\"}  what reachability reports\n"
        "  {\"cmd\":\"status\"}  sounds, vibrations, openIn, openedURLs, messages (each in order), app state\n"
        "  {\"cmd\":\"photos\",\"event\":\"deny|unavailable|allow|changed\"}  the photo library refuses (-3311),\n"
        "      is unavailable (-3310), answers again, or announces a change; \"fail\" with \"code\" (and\n"
        "      \"description\") for any other failure\n"
        "  {\"cmd\":\"navigate\",\"url\":\"...\"}  a web view goes to the address\n"
        "  {\"cmd\":\"navigate\",\"screen\":NAME}  opens a screen the application registered by name\n"
        "      (AudioRecorderViewController)\n"
        "  {\"cmd\":\"audio\",\"event\":\"interrupt|resume|route|input\",\"reason\":2,\"available\":true}\n"
        "      the audio session's interruption begins or ends, the route changes for a reason, the input\n"
        "      comes or goes\n"
        "  {\"cmd\":\"quit\"}\n"
        "QUERY: {\"text\":..., \"textContains\":..., \"class\":..., \"tag\":n, \"tags\":[n,...], \"picture\":...,\n"
        "        \"index\":n}; all given keys must match; only views that show are found.\n";
}

// Environment values come first and arguments override them; of repeated flags the last wins.
// Unknown arguments are skipped.
Options parseOptions(int argc, char** argv) {
    Options o;
    o.socketPath = envOr("KALVERNO_HEADLESS", "");
    o.headless = !o.socketPath.empty();
    o.manualClock = envOr("KALVERNO_MANUAL_CLOCK", "") == "1";
    o.scale = std::atof(envOr("KALVERNO_SCALE", "0").c_str());
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Accepts both spellings: "--scale=2" is cut after its 8 characters "--scale=" to give
        // "2", while "--scale 2" takes the next argument and moves i past it, so the loop does not
        // read it again. A flag that ends the line gives an empty string.
        auto value = [&](const std::string& flag) -> std::string {
            if (a.rfind(flag + "=", 0) == 0) return a.substr(flag.size() + 1);
            if (a == flag && i + 1 < argc) return argv[++i];
            return {};
        };
        if (a.rfind("--headless", 0) == 0) {
            o.socketPath = value("--headless");
            // An empty path turns headless mode off, even when the environment had turned it on.
            o.headless = !o.socketPath.empty();
        } else if (a == "--manual-clock") {
            o.manualClock = true;
        } else if (a.rfind("--scale", 0) == 0) {
            // Text that is not a number becomes 0.
            o.scale = std::atof(value("--scale").c_str());
        }
    }
    return o;
}

// Returns 0 after a normal run and 2 when the chosen host cannot start.
int runApplication(const std::shared_ptr<ui::ApplicationDelegate>& delegate, const Options& options) {
    if (options.manualClock) core::ManualClock::install();
    auto& loop = core::RunLoop::main();
    core::RunLoop::SourceId signalSource = 0;
    // If no pipe can be made, the handlers are not installed and signals keep their previous
    // effect.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalSource = loop.addFd(gSignalPipe[0], POLLIN, [&loop](short) {
            char buf[16];
            // Empties the pipe, so several signals arriving together end in one Terminate. The
            // read end must not block, or the last read would hang the loop.
            while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
            }
            // Sent before the loop is asked to stop, so the application hears of its end first.
            ui::Application::shared().sendLifecycle(ui::LifecycleEvent::Terminate);
            loop.stop();
        });
        ::signal(SIGINT, onSignal);
        ::signal(SIGTERM, onSignal);
    }
    auto& app = ui::Application::shared();
    int rc = 0;
    if (options.headless) {
        HeadlessHost headless(options.socketPath);
        if (!headless.start()) return 2;
        // Set before launch, so pictures loaded during launch already see it. A scale of 3 also
        // gives 2; below 2 nothing is set.
        if (options.scale >= 2) gfx::setPictureResourceScale(2);
        app.launch(delegate);
        loop.run();
    } else {
        WindowHost window(options.scale);
        if (!window.open()) {
            KV_LOG("no display: run with --headless=SOCKET to drive the application over a socket");
            return 2;
        }
        app.launch(delegate);
        window.run();
    }
    // Zero means the pipe was never set up. The source leaves the loop before its descriptor
    // closes, since the number could be reused.
    if (signalSource) {
        loop.removeFd(signalSource);
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        // The handlers remain installed; with -1 a later signal's write simply fails instead of
        // reaching an unrelated descriptor.
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
    return rc;
}

}  // namespace host
