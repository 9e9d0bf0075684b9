/*
 * Reads hardware addresses from core::DeviceFacts and writes them as peer id text, with data_cmp
 * filtering out unsuitable ones.
 */
#include "cloud/tools/DeviceInfo.h"

#include "platform/foundation/Crypto.h"
#include "platform/foundation/DeviceFacts.h"

namespace cloud {
namespace {

std::string peerIdText(const core::DeviceFacts::MacAddress& mac) {
    // Six bytes make 12 digits, so with the suffix the text is 16 characters long.
    return core::Crypto::hexUpper(core::Bytes(mac.begin(), mac.end())) + "000V";
}

}  // namespace

std::optional<std::string> DeviceInfo::getMacAddr() {
    auto mac = core::DeviceFacts::macAddress(core::DeviceFacts::wifiInterfaceName());
    if (!mac) return std::nullopt;
    return peerIdText(*mac);
}

std::optional<std::string> DeviceInfo::getVirtualMacAddr() {
    static const unsigned char kZero[3] = {0, 0, 0};
    static const unsigned char kVirtual[6] = {0x00, 0x50, 0x56, 0xC0, 0x00, 0x01};
    for (auto& [name, mac] : core::DeviceFacts::macAddresses()) {
        // A prefix test, so "en10" is passed over as well as "en1".
        if (name.rfind("en1", 0) == 0) continue;
        if (data_cmp(mac.data(), kZero, 3) == 0) continue;
        if (data_cmp(mac.data(), kVirtual, 6) == 0) continue;
        // The first address to survive the filters wins, so the result depends on the order
        // macAddresses lists them.
        return peerIdText(mac);
    }
    return std::nullopt;
}

int data_cmp(const unsigned char* first, const unsigned char* second, int length) {
    if (!first || !second || length < 0) return -1;
    for (int i = 0; i < length; ++i) {
        if (first[i] != second[i]) return static_cast<int>(first[i]) - static_cast<int>(second[i]);
    }
    return 0;
}

}  // namespace cloud
