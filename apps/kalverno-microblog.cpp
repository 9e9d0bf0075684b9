// kalverno-microblog: the stand-in for the two microblog services. Usage:
//   kalverno-microblog [--port N] [--host ADDR]
// The registered applications come from the environment, never the command line (other users
// can read a command line): KALVERNO_MICROBLOG_TENCENT_KEY, KALVERNO_MICROBLOG_TENCENT_SECRET,
// KALVERNO_MICROBLOG_SINA_KEY, KALVERNO_MICROBLOG_SINA_SECRET and
// KALVERNO_MICROBLOG_SINA_REDIRECT_URI (by default http://HOST:PORT/oauth2/default.html when a
// port is given). An empty key leaves that service refusing everything. The app reads the same
// variables as its settings. Port 0 picks a free port; the chosen one is printed as "port N".
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/microblog/MicroblogService.h"

namespace {
int usage() {
    std::fprintf(stderr, "usage: kalverno-microblog [--port N] [--host ADDR]\n");
    return 2;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

int main(int argc, char** argv) {
    mbsvc::MicroblogService::Options options;
    options.port = 8961;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long p = std::strtol(argv[++i], &end, 10);
            if (!end || *end || p < 0 || p > 65535) return usage();
            options.port = static_cast<int>(p);
        } else if (a == "--host" && i + 1 < argc) {
            options.host = argv[++i];
        } else {
            return usage();
        }
    }
    options.tencentKey = env("KALVERNO_MICROBLOG_TENCENT_KEY");
    options.tencentSecret = env("KALVERNO_MICROBLOG_TENCENT_SECRET");
    options.sinaKey = env("KALVERNO_MICROBLOG_SINA_KEY");
    options.sinaSecret = env("KALVERNO_MICROBLOG_SINA_SECRET");
    options.sinaRedirectUri = env("KALVERNO_MICROBLOG_SINA_REDIRECT_URI");
    if (options.sinaRedirectUri.empty() && options.port != 0)
        options.sinaRedirectUri = "http://" + options.host + ":" + std::to_string(options.port) + "/oauth2/default.html";
    // SIGINT and SIGTERM stay blocked in every thread (the service's threads inherit the mask)
    // and are taken by sigwait below: a stop signal sent at any moment, even before the wait or
    // to a busy process, is kept pending until it is taken.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    mbsvc::MicroblogService service(options);
    if (!service.start()) {
        std::fprintf(stderr, "kalverno-microblog: cannot serve on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    std::printf("port %d\n", service.port());
    std::fflush(stdout);
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    service.stop();
    return 0;
}
