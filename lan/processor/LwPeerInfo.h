#pragma once
// Peers described by a command's "hostinfo" element or by a "Cookie" header, and the cookies
// that describe a device on outgoing requests.
//
// An avatar carried in "hostinfo" is written only for the peer the request came from: callers
// pass that peer id (the Cookie's peer id for an incoming command, the peer id of the device
// the request went to for an answer). It is written only when the id may become a file name,
// the icon is more than 64 bytes and at most 1 MiB; otherwise any stored avatar stays.
#include <memory>
#include <string>

#include "lan/LwPeer.h"
#include "platform/foundation/Value.h"

class LwURLLoader;

class LwPeerInfo {
public:
    static std::shared_ptr<LwPeer> createPeerFromDictionary(const core::Value& hostinfo, const std::string& senderPeerId);
    // Null when the text is empty or names no peer id.
    static std::shared_ptr<LwPeer> createPeerFromCookies(const std::string& cookieHeader);
    static void setCookiesWithDevice(std::shared_ptr<LwDevice> device, LwURLLoader& loader);

    static constexpr size_t kMaxIconBytes = 1024 * 1024;
};
