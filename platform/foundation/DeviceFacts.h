#pragma once
// Facts about this machine that the system announces: its IPv4 interfaces, a hardware
// address, the device name, the OS version text and the build version.
//
// Linux has no fixed Wi-Fi ("en0") or hotspot ("ap0") interface, so both names are settings:
// "device.wifi_interface" (default: the interface carrying the default route, else the first
// interface that is up, not loopback and has an IPv4 address) and "device.hotspot_interface"
// (default: none). Everything here reads the system afresh at each call and is safe from any
// thread. Tests may replace the interface table and the hardware addresses with the
// ...ForTesting hooks; the replacement holds for the whole process until it is cleared.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace core {

class DeviceFacts {
public:
    using MacAddress = std::array<uint8_t, 6>;

    // One IPv4 entry of the interface configuration, as the system lists it.
    struct Ipv4Entry {
        std::string name;     // as listed (an alias label such as "eth0:1" keeps its suffix)
        std::string address;  // dotted text
        bool up = false;      // the interface's IFF_UP flag
    };

    enum class MacError { None, NoInterface, ReadFailed, NoLinkAddress };

    // Every IPv4 entry in system order (SIOCGIFCONF). nullopt when the configuration cannot be
    // read; *error then holds the step that failed ("socket failed" or "ioctl error") and the
    // system's reason.
    static std::optional<std::vector<Ipv4Entry>> ipv4Configuration(std::string* error = nullptr);
    // The up IPv4 interfaces in system order: names cut at ":", only the first address of an
    // interface counted.
    static std::vector<Ipv4Entry> upIpv4Interfaces();

    // The 6-byte link-layer address of an interface (Ethernet or Wi-Fi); nullopt with *error
    // telling why when the interface is missing, cannot be read or has no such address.
    static std::optional<MacAddress> macAddress(const std::string& interfaceName, MacError* error = nullptr);
    // Every interface with a 6-byte link-layer address, in the system's index order.
    static std::vector<std::pair<std::string, MacAddress>> macAddresses();

    static std::string wifiInterfaceName();
    // The name (SSID) of the Wi-Fi network: asked of the kernel (nl80211) when the Wi-Fi
    // interface is wireless and joined to one, else the setting "device.wifi_name", else "".
    static std::string wifiNetworkName();
    // Whether the kernel lists the interface as wireless (it has a phy80211 or wireless entry).
    static bool isWirelessInterface(const std::string& name);
    static std::string hotspotInterfaceName();
    // The interface that carries the IPv4 default route, or "" when there is none.
    static std::string defaultRouteInterface();

    // The name the user gave the machine: the setting "device.name", else PRETTY_HOSTNAME of
    // /etc/machine-info, else the host name; UTF-8, at most 1023 bytes.
    static std::string deviceName();
    // "Linux " and the kernel release ("Linux 6.1.0-18-amd64"); callers cut it to their field.
    static std::string osVersion();
    // The application's build version: the setting "device.bundle_version", else "1.0".
    static std::string buildVersion();

    static void setIpv4ConfigurationForTesting(std::optional<std::vector<Ipv4Entry>> entries);
    static void setMacAddressesForTesting(std::optional<std::map<std::string, MacAddress>> macs);
};

}  // namespace core
