// kalverno-cloud: the reference cloud service. Usage:
//   kalverno-cloud --data DIR [--port N] [--host ADDR] [--seed-demo]
// Port 0 picks a free port. The chosen port is printed as "port N" on standard output.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/cloud/CloudService.h"

namespace {
int usage() {
    std::fprintf(stderr, "usage: kalverno-cloud --data DIR [--port N] [--host ADDR] [--seed-demo]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    cloudsvc::CloudService::Options options;
    options.port = 8960;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--data" && i + 1 < argc) {
            options.dataDir = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long p = std::strtol(argv[++i], &end, 10);
            if (!end || *end || p < 0 || p > 65535) return usage();
            options.port = static_cast<int>(p);
        } else if (a == "--host" && i + 1 < argc) {
            options.host = argv[++i];
        } else if (a == "--seed-demo") {
            options.seedDemo = true;
        } else {
            return usage();
        }
    }
    if (options.dataDir.empty()) return usage();
    // SIGINT and SIGTERM stay blocked in every thread (the service's threads inherit the mask)
    // and are taken by sigwait below: a stop signal sent at any moment, even before the wait or
    // to a busy process, is kept pending until it is taken.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    cloudsvc::CloudService service(options);
    if (!service.start()) {
        std::fprintf(stderr, "kalverno-cloud: cannot serve on %s:%d with data in %s\n", options.host.c_str(),
                     options.port, options.dataDir.c_str());
        return 1;
    }
    std::printf("port %d\n", service.port());
    // The demo password is never printed: the README tells it.
    if (options.seedDemo) std::printf("demo account \"%s\"\n", cloudsvc::CloudService::kDemoAccount);
    std::fflush(stdout);
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    service.stop();
    return 0;
}
