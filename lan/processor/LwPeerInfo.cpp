/*
 * Turns a "hostinfo" dictionary or the text of a Cookie header into an LwPeer, and writes the
 * fields of a device as cookies on an outgoing request. Both readers pass the device name through
 * decodeName and the product id through lwtext::intValue, so these read alike whichever way a peer
 * introduces itself. The functions share no state; the one lasting effect is the avatar file that
 * createPeerFromDictionary may write under the peer's id.
 */
#include "lan/processor/LwPeerInfo.h"

#include "lan/http/LwURLLoader.h"
#include "lan/processor/HTTPTools.h"
#include "lan/processor/LwValueText.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {

// The name travels as base64, so any character fits in an attribute or a cookie. Bytes that are
// not valid UTF-8 give an empty name instead of broken text.
std::string decodeName(const std::string& base64) {
    std::string name = core::toString(HTTPTools::base64DataFromString(base64));
    return lwtext::isValidUtf8(name) ? name : std::string();
}

}  // namespace

// Null only when hostinfo is not an object. Unlike the cookie reader it accepts a peer without an
// id, so callers may get one whose mPeerId is empty. Missing text attributes become empty, except
// kv_auth, which becomes "0".
std::shared_ptr<LwPeer> LwPeerInfo::createPeerFromDictionary(const core::Value& hostinfo, const std::string& senderPeerId) {
    if (!hostinfo.is_object()) return nullptr;
    auto peer = LwPeer::create();
    peer->mPeerId = lwtext::textOf(hostinfo, "peer_id").value_or("");
    peer->mDeviceName = decodeName(lwtext::textOf(hostinfo, "device_name").value_or(""));
    auto ip = lwtext::textOf(hostinfo, "ip");
    // Without an ip attribute mIp and mDeviceType keep what LwPeer::create gave them.
    if (ip) {
        peer->mIp = *ip;
        peer->mDeviceType = 1;
    }
    peer->mPort = lwtext::textOf(hostinfo, "kv_port").value_or("");
    peer->mUiVersion = lwtext::textOf(hostinfo, "sw_version").value_or("");
    peer->mOsVersion = lwtext::textOf(hostinfo, "os_version").value_or("");
    peer->mAuth = lwtext::textOf(hostinfo, "kv_auth").value_or("0");
    peer->mProductType = lwtext::intValue(lwtext::textOf(hostinfo, "product_id").value_or(""));

    auto files = LwFileManager::manager();
    // Set even when this document carries no icon, so an avatar stored earlier is still found.
    peer->mIconPath = files->getAvatarPath(peer->mPeerId);

    const core::Value& icon = lwtext::childOf(hostinfo, "icon");
    auto iconText = lwtext::textOf(icon, "text");
    // If the sender is peer A and the hostinfo names peer B, the ids differ and B's stored picture
    // stays as it is.
    if (iconText && !peer->mIconPath.empty() && !senderPeerId.empty() && peer->mPeerId == senderPeerId) {
        core::Bytes bytes = HTTPTools::base64DataFromString(*iconText);
        // The bounds count decoded bytes, not base64 text: 64 is refused, 65 and 1048576 are
        // written.
        if (bytes.size() > 64 && bytes.size() <= kMaxIconBytes) {
            files->ensureAvatarHome();
            core::files::writeAtomically(peer->mIconPath, bytes);
        }
    }
    return peer;
}

// Cuts the header at each semicolon, trims the pieces and matches names exactly. Unknown names are
// skipped, and when a name is repeated the last value wins.
std::shared_ptr<LwPeer> LwPeerInfo::createPeerFromCookies(const std::string& cookieHeader) {
    if (cookieHeader.empty()) return nullptr;
    auto peer = LwPeer::create();
    bool hasPeerId = false;
    size_t pos = 0;
    // After a trailing semicolon pos equals the size; substr then gives an empty piece, find
    // returns npos and the loop ends.
    while (pos <= cookieHeader.size()) {
        size_t semi = cookieHeader.find(';', pos);
        std::string piece =
            HTTPTools::trim(cookieHeader.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
        // Only the first "=" splits, so base64 padding survives: "device_name=QQ==" yields the
        // value "QQ==", which decodes to "A".
        size_t eq = piece.find('=');
        if (eq != std::string::npos) {
            std::string name = piece.substr(0, eq);
            std::string value = piece.substr(eq + 1);
            if (name == "ip") {
                peer->mIp = value;
            } else if (name == "kv_port") {
                peer->mPort = value;
            } else if (name == "kv_auth") {
                peer->mAuth = value;
            } else if (name == "peer_id") {
                peer->mPeerId = value;
                // Follows the last peer_id seen, so "peer_id=abc; peer_id=" ends in null.
                hasPeerId = !value.empty();
            } else if (name == "product_id") {
                peer->mProductType = lwtext::intValue(value);
            } else if (name == "device_name") {
                peer->mDeviceName = decodeName(value);
            } else if (name == "os_version") {
                peer->mOsVersion = value;
            } else if (name == "sw_version") {
                peer->mUiVersion = value;
            }
        }
        if (semi == std::string::npos) break;
        pos = semi + 1;
    }
    return hasPeerId ? peer : nullptr;
}

// Writes the names createPeerFromCookies reads, plus server_type, which that reader skips. The
// device name is base64 because decodeName expects it so. A null device adds no cookies.
void LwPeerInfo::setCookiesWithDevice(std::shared_ptr<LwDevice> device, LwURLLoader& loader) {
    if (!device) return;
    loader.addCookieWithKey("server_type", "kal_verno");
    loader.addCookieWithKey("ip", device->getIp());
    loader.addCookieWithKey("kv_port", device->getPort());
    loader.addCookieWithKey("kv_auth", device->getAuth());
    loader.addCookieWithKey("peer_id", device->getPeerId());
    KV_LOG("[device getPeerId] = %s", device->getPeerId().c_str());
    loader.addCookieWithKey("product_id", std::to_string(device->getProductType()));
    loader.addCookieWithKey("device_name", HTTPTools::base64StringFromData(device->getDeviceName()));
    loader.addCookieWithKey("os_version", device->getOsVersion());
    loader.addCookieWithKey("sw_version", device->getUiVersion());
}
