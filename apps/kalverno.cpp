// kalverno: the application. It picks the host (a desktop window when a display is there, else
// the headless host with its control socket) and starts the application delegate.
#include <signal.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/root/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/TextLayout.h"
#include "platform/host/Host.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/Renderer.h"

namespace {

const char* kHelp =
    "Usage: kalverno [options]\n"
    "\n"
    "Starts the application on an app home: the LAN transfer engine (discovery on UDP 2012, the\n"
    "HTTP server on TCP 2146), the cloud client (hosts from the settings) and the screens.\n"
    "With a display (DISPLAY or WAYLAND_DISPLAY set) it opens a 320x480 window; without one it\n"
    "runs headless and is driven over a Unix socket that takes one JSON command per line\n"
    "(tap, swipe, type, dump, png, advance, wait, lifecycle, status, quit; see the README).\n"
    "Once the first frame is drawn it prints one JSON line on standard output:\n"
    "  {\"event\":\"ready\",\"socket\":PATH,\"home\":DIR,\"first_frame_ms\":N}\n"
    "\n"
    "Options:\n"
    "  --home DIR           the app home (default: $KALVERNO_HOME or ~/.local/share/kalverno)\n"
    "  --window             open the window (fails without a display)\n"
    "  --headless[=PATH]    run headless; the socket is PATH (default <home>/tmp/kalverno.sock)\n"
    "  --manual-clock       headless only: time moves only by the socket's \"advance\" command\n"
    "  --scale=N            the window's pixels per point (1 or 2)\n"
    "  --help               this text\n"
    "\n"
    "SIGINT and SIGTERM end the application as a terminating app would.\n";

// A variable that is set but empty counts as no display.
bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The path must be shorter than sun_path to leave room for its closing zero. With the 108 bytes
// Linux gives, 107 characters still fit and 108 fall back to /tmp, where the user and process ids
// keep instances apart.
std::string defaultSocketPath() {
    std::string path = core::AppHome::tmp() + "/kalverno.sock";
    if (path.size() < sizeof(sockaddr_un{}.sun_path)) return path;
    return "/tmp/kalverno-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid()) + ".sock";
}

}  // namespace

// Sorts the arguments, settles on window or headless, queues the first frame and hands control to
// the host until the application ends.
int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    ::signal(SIGPIPE, SIG_IGN);

    bool wantWindow = false, wantHeadless = false;
    std::string socketPath;
    // Arguments meant for the host are collected behind the program name, since its parser takes
    // them in the form of a command line.
    std::vector<char*> hostArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kHelp << "\n" << host::commandHelp();
            return 0;
        } else if (a == "--home" && i + 1 < argc) {
            core::AppHome::setPath(argv[++i]);
        } else if (a.rfind("--home=", 0) == 0) {
            // 7 is the length of "--home=".
            core::AppHome::setPath(a.substr(7));
        } else if (a == "--window") {
            wantWindow = true;
        } else if (a == "--headless") {
            wantHeadless = true;
        } else if (a.rfind("--headless=", 0) == 0) {
            wantHeadless = true;
            // Nothing after the equals sign leaves the path empty, so the default socket is used.
            socketPath = a.substr(11);
        } else if (a == "--manual-clock" || a.rfind("--scale", 0) == 0) {
            hostArgs.push_back(argv[i]);
            // In the form "--scale 2" the number is a separate argument. It is passed along here,
            // or the next round would reject it as unknown.
            if (a == "--scale" && i + 1 < argc) hostArgs.push_back(argv[++i]);
        } else {
            std::cerr << "kalverno: unknown option " << a << "\n\n" << kHelp;
            return 2;
        }
    }

    host::Options options = host::parseOptions(int(hostArgs.size()), hostArgs.data());
    if (wantWindow && wantHeadless) {
        std::cerr << "kalverno: --window and --headless exclude each other\n";
        return 2;
    }
    // Headless is chosen on request, or when there is no display and no --window. With --window
    // and no display the window branch is still taken, so the run fails rather than turning
    // headless unasked.
    if (wantHeadless || options.headless || (!wantWindow && !hasDisplay())) {
        options.headless = true;
        if (!socketPath.empty()) options.socketPath = socketPath;
        // Reached only after all arguments are read, because the default lies under the home that
        // --home may have changed. A path from --headless=PATH comes first, then one from the host
        // options.
        if (options.socketPath.empty()) options.socketPath = defaultSocketPath();
    } else {
        options.headless = false;
    }
    // The first frame sets text: the font configuration is read on a thread of its own while the
    // application starts.
    gfx::prepareText();
    // Sounds are heard in the window; headless they play in silence, in the host's time.
    if (!options.headless) media::AudioOutput::shared().setDeviceEnabled(true);

    // Runs once the application has launched: the first frame, then the ready line.
    core::RunLoop::main().post([options, started] {
        // Captures a copy of the options, so the mode and socket path must be final before the
        // block is posted.
        ui::Renderer::renderScreen(1.0);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // The time is rounded to a tenth: 123.456 becomes 1234.56, then 1235, then 123.5.
        core::Value ready = {{"event", "ready"},
                             {"home", core::AppHome::path()},
                             {"first_frame_ms", std::round(ms * 10) / 10}};
        // The key is present in both modes and is null with a window.
        ready["socket"] = options.headless ? core::Value(options.socketPath) : core::Value(nullptr);
        std::cout << ready.dump() << std::endl;
    });

    const int rc = host::runApplication(std::make_shared<AppDelegate>(), options);
    // _Exit does not flush, so the C++ stream and all C streams are written out by hand first.
    std::cout.flush();
    std::fflush(nullptr);
    // Engine threads (discovery, the HTTP server, the cloud worker) run until the process ends.
    std::_Exit(rc);
}
