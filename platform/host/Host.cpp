#include "platform/host/Host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/WindowHost.h"

namespace host {
namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    ssize_t n = ::write(gSignalPipe[1], &c, 1);
    (void)n;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
    Options o;
    o.socketPath = envOr("KALVERNO_HEADLESS", "");
    o.headless = !o.socketPath.empty();
    o.manualClock = envOr("KALVERNO_MANUAL_CLOCK", "") == "1";
    o.scale = std::atof(envOr("KALVERNO_SCALE", "0").c_str());
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const std::string& flag) -> std::string {
            if (a.rfind(flag + "=", 0) == 0) return a.substr(flag.size() + 1);
            if (a == flag && i + 1 < argc) return argv[++i];
            return {};
        };
        if (a.rfind("--headless", 0) == 0) {
            o.socketPath = value("--headless");
            o.headless = !o.socketPath.empty();
        } else if (a == "--manual-clock") {
            o.manualClock = true;
        } else if (a.rfind("--scale", 0) == 0) {
            o.scale = std::atof(value("--scale").c_str());
        }
    }
    return o;
}

int runApplication(const std::shared_ptr<ui::ApplicationDelegate>& delegate, const Options& options) {
    if (options.manualClock) core::ManualClock::install();
    auto& loop = core::RunLoop::main();
    core::RunLoop::SourceId signalSource = 0;
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalSource = loop.addFd(gSignalPipe[0], POLLIN, [&loop](short) {
            char buf[16];
            while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
            }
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
    if (signalSource) {
        loop.removeFd(signalSource);
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
    return rc;
}

}  // namespace host
