/*
 * Formats diagnostic lines and writes them to standard error under a mutex, behind a switch that
 * is settled on first use.
 */
#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace core {
namespace {
// -1 means undecided: the environment is read at the first line logged, unless setLogEnabled has
// already chosen.
std::atomic<int> gEnabled{-1};
std::mutex gLogMutex;

bool enabled() {
    int e = gEnabled.load();
    if (e < 0) {
        const char* env = std::getenv("KALVERNO_LOG");
        e = (env && std::strcmp(env, "0") == 0) ? 0 : 1;
        gEnabled = e;
    }
    return e == 1;
}
}  // namespace

void setLogEnabled(bool on) { gEnabled = on ? 1 : 0; }

void logLine(const char* function, int line, const char* format, ...) {
    if (!enabled()) return;
    char buf[2048];
    va_list args;
    va_start(args, format);
    // Text beyond 2047 bytes is cut off.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::fprintf(stderr, "%s(%d): %s\n", function, line, buf);
}

std::string redactUrl(std::string_view url) {
    auto cut = url.find_first_of("?#");
    // With neither mark found, cut is npos and substr keeps the whole text.
    return std::string(url.substr(0, cut));
}

}  // namespace core
