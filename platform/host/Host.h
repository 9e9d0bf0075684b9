#pragma once
// host::runApplication: the process's application main loop. It launches the application
// delegate, then runs the main run loop under one of the two hosts until the application
// quits: the SDL2 window (the default), or the headless host on a Unix socket.
//
// Options (command line, else environment): --headless=PATH (KALVERNO_HEADLESS=PATH) selects
// the headless host; --manual-clock (KALVERNO_MANUAL_CLOCK=1) installs a manual clock moved
// only by "advance"; --scale=2 (KALVERNO_SCALE) draws the window at two pixels per point.
// SIGINT and SIGTERM end the application with terminate. Returns the exit code.
#include <memory>
#include <string>

#include "platform/ui/Application.h"

namespace host {

struct Options {
    bool headless = false;
    std::string socketPath;
    bool manualClock = false;
    double scale = 0;  // 0: the window host chooses (2 on a high-density display)
};

Options parseOptions(int argc, char** argv);
// The headless host's socket commands, one per line, for a program's --help.
const char* commandHelp();
int runApplication(const std::shared_ptr<ui::ApplicationDelegate>& delegate, const Options& options);

}  // namespace host
