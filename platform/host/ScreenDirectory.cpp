/*
 * Keeps one opener per name in a process-wide map and runs it on request.
 */
#include "platform/host/ScreenDirectory.h"

#include <map>

namespace host {

namespace {
// Built on first use, so a registration made during static initialisation elsewhere still finds a
// constructed map.
std::map<std::string, ScreenOpener>& openers() {
    static std::map<std::string, ScreenOpener> map;
    return map;
}
}  // namespace

void registerScreen(const std::string& name, ScreenOpener opener) {
    if (opener) openers()[name] = std::move(opener);
    else openers().erase(name);
}

bool openScreen(const std::string& name) {
    auto it = openers().find(name);
    if (it == openers().end()) return false;
    // A copy: the opener may register screens itself.
    ScreenOpener opener = it->second;
    return opener();
}

// Names come out sorted, as the map orders them.
std::vector<std::string> registeredScreens() {
    std::vector<std::string> names;
    for (const auto& [name, opener] : openers()) names.push_back(name);
    return names;
}

}  // namespace host
