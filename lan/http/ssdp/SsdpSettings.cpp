/*
 * Reads the discovery endpoint and the announced command port from the shared settings on each
 * call, so nothing is cached here.
 */
#include "lan/http/ssdp/SsdpSettings.h"

#include <cstdlib>

#include "platform/foundation/Settings.h"

namespace ssdp {

int udpPort() { return core::Settings::instance().getInt("lan.ssdp.port", 2012); }

std::string groupAddress() { return core::Settings::instance().get("lan.ssdp.group", "239.255.255.250"); }

// Takes the text after the last colon, so "host:3000" gives "3000"; zero, text without a leading
// number, or 70000 gives "2146".
std::string announcedHttpPort() {
    std::string ports = core::Settings::instance().get("lan.http.port", "2146");
    size_t colon = ports.find_last_of(':');
    std::string port = colon == std::string::npos ? ports : ports.substr(colon + 1);
    int n = std::atoi(port.c_str());
    return n > 0 && n <= 65535 ? std::to_string(n) : std::string("2146");
}

}  // namespace ssdp
