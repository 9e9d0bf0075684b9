#pragma once
// Where discovery listens and sends: UDP port "lan.ssdp.port" (2012) and the group
// "lan.ssdp.group" ("239.255.255.250"); the command port announced is the port of
// "lan.http.port" ("2146"). Tests on loopback move the ports; network tests keep them.
#include <string>

namespace ssdp {

int udpPort();
std::string groupAddress();
std::string announcedHttpPort();

}  // namespace ssdp
