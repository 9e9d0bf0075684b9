#pragma once
// The hardware address behind the cloud peer id. The Wi-Fi interface is the setting
// "device.wifi_interface" (see core::DeviceFacts). Class operations, safe from any thread.
#include <optional>
#include <string>

namespace cloud {

class DeviceInfo {
public:
    // The Wi-Fi interface's 6 address bytes as 12 upper-case hexadecimal digits followed by
    // "000V"; nullopt when the interface is missing or its address cannot be read.
    static std::optional<std::string> getMacAddr();
    // The first interface whose name does not begin with "en1", whose address does not start
    // with three zero bytes and is not 00:50:56:C0:00:01, in the same text form; nullopt when
    // none qualifies.
    static std::optional<std::string> getVirtualMacAddr();
};

// -1 when a range is absent or length is negative, else the difference of the first pair of
// differing bytes (first minus second), else 0.
int data_cmp(const unsigned char* first, const unsigned char* second, int length);

}  // namespace cloud
