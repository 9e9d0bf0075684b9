/*
 * Answers questions about the machine from three kinds of source: socket ioctls for addresses and
 * interfaces, system text files for the route and the name, and Settings for configured values.
 * Two optional test tables, guarded by one mutex, are looked at first by the address functions and
 * replace the system's answer whole. The Wi-Fi choice is built on the others, trying a setting,
 * then the default route, then the address list.
 */
#include "platform/foundation/DeviceFacts.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/foundation/Settings.h"

namespace core {
namespace {

std::mutex gTestMutex;
// Here and in the next table, nullopt means ask the system, while an empty container means a
// device that has no entries.
std::optional<std::vector<DeviceFacts::Ipv4Entry>> gTestConfig;
std::optional<std::map<std::string, DeviceFacts::MacAddress>> gTestMacs;

// Owns a descriptor and closes it on every return path. It must not be copied, or the same number
// would be closed twice; a negative value from a failed socket call is left alone.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Reduces an alias such as "eth0:1" to "eth0". Without a colon, find gives npos and the whole name
// is kept.
std::string cutAtColon(const std::string& name) { return name.substr(0, name.find(':')); }

std::optional<DeviceFacts::MacAddress> readMac(int sock, const std::string& name, DeviceFacts::MacError* error) {
    // The length limit leaves room for the closing zero in ifr_name, which the cleared request
    // already holds. The index lookup tells an unknown interface apart from a failed read.
    if (name.empty() || name.size() >= IFNAMSIZ || if_nametoindex(name.c_str()) == 0) {
        if (error) *error = DeviceFacts::MacError::NoInterface;
        return std::nullopt;
    }
    ifreq req{};
    std::memcpy(req.ifr_name, name.data(), name.size());
    if (ioctl(sock, SIOCGIFHWADDR, &req) != 0) {
        if (error) *error = DeviceFacts::MacError::ReadFailed;
        return std::nullopt;
    }
    const auto family = req.ifr_hwaddr.sa_family;
    // Only Ethernet and wireless link types are accepted, so the loopback interface ends here with
    // NoLinkAddress.
    if (family != ARPHRD_ETHER && family != ARPHRD_IEEE802 && family != ARPHRD_IEEE80211 &&
        family != ARPHRD_IEEE80211_PRISM && family != ARPHRD_IEEE80211_RADIOTAP) {
        if (error) *error = DeviceFacts::MacError::NoLinkAddress;
        return std::nullopt;
    }
    DeviceFacts::MacAddress mac;
    std::memcpy(mac.data(), req.ifr_hwaddr.sa_data, 6);
    if (error) *error = DeviceFacts::MacError::None;
    return mac;
}

}  // namespace

std::optional<std::vector<DeviceFacts::Ipv4Entry>> DeviceFacts::ipv4Configuration(std::string* error) {
    {
        // The inner block frees the lock before any system call is made.
        std::lock_guard<std::mutex> lock(gTestMutex);
        if (gTestConfig) return gTestConfig;
    }
    // The socket only gives the ioctls a handle to the network stack; nothing is sent on it.
    Fd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0) {
        if (error) *error = std::string("socket failed: ") + std::strerror(errno);
        return std::nullopt;
    }
    // Grow the buffer until the whole list fits (the kernel fills at most what it is given).
    std::vector<char> buffer;
    ifconf conf{};
    for (size_t size = 4000;; size *= 2) {
        buffer.assign(size, 0);
        conf.ifc_len = static_cast<int>(buffer.size());
        conf.ifc_buf = buffer.data();
        if (ioctl(sock.fd, SIOCGIFCONF, &conf) != 0) {
            if (error) *error = std::string("ioctl error: ") + std::strerror(errno);
            return std::nullopt;
        }
        // The call does not report a cut list, so a result counts as complete only if one more
        // record would still have fitted. With 40-byte records, 99 of them fit the first 4000
        // bytes, but 100 fill it and force a second try with 8000. The size limit stops the
        // doubling from going on forever.
        if (static_cast<size_t>(conf.ifc_len) + sizeof(ifreq) <= size || size > (1u << 24)) break;
    }
    std::vector<Ipv4Entry> entries;
    const size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
    for (size_t i = 0; i < count; ++i) {
        ifreq req;
        // Copied out because the character buffer position need not suit the alignment of an
        // ifreq.
        std::memcpy(&req, buffer.data() + i * sizeof(ifreq), sizeof req);
        if (req.ifr_addr.sa_family != AF_INET) continue;
        Ipv4Entry entry;
        // The field may be full with no closing zero, so the length is bounded.
        entry.name.assign(req.ifr_name, strnlen(req.ifr_name, IFNAMSIZ));
        sockaddr_in sin;
        std::memcpy(&sin, &req.ifr_addr, sizeof sin);
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
        entry.address = text;
        ifreq flags{};
        // A separate request is used because the flags share storage with the address in an ifreq.
        std::memcpy(flags.ifr_name, req.ifr_name, IFNAMSIZ);
        if (ioctl(sock.fd, SIOCGIFFLAGS, &flags) == 0) entry.up = (flags.ifr_flags & IFF_UP) != 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Keeps one address per interface, the first listed. A failed query gives the same empty list as a
// machine with no interface up.
std::vector<DeviceFacts::Ipv4Entry> DeviceFacts::upIpv4Interfaces() {
    std::vector<Ipv4Entry> out;
    auto config = ipv4Configuration();
    if (!config) return out;
    std::string previous;
    for (auto& e : *config) {
        std::string name = cutAtColon(e.name);
        // Compares with the entry just before, so aliases are dropped when they follow their
        // interface directly. Since previous is set before the up test, an alias right after a
        // down interface is skipped as well.
        const bool repeat = name == previous;
        previous = name;
        if (repeat || !e.up) continue;
        out.push_back({name, e.address, true});
    }
    return out;
}

std::optional<DeviceFacts::MacAddress> DeviceFacts::macAddress(const std::string& interfaceName, MacError* error) {
    {
        std::lock_guard<std::mutex> lock(gTestMutex);
        if (gTestMacs) {
            // With a test table set, a name missing from it is reported as NoInterface and the
            // real system is not asked.
            auto it = gTestMacs->find(interfaceName);
            if (it == gTestMacs->end()) {
                if (error) *error = MacError::NoInterface;
                return std::nullopt;
            }
            if (error) *error = MacError::None;
            return it->second;
        }
    }
    Fd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0) {
        if (error) *error = MacError::ReadFailed;
        return std::nullopt;
    }
    return readMac(sock.fd, interfaceName, error);
}

std::vector<std::pair<std::string, DeviceFacts::MacAddress>> DeviceFacts::macAddresses() {
    std::vector<std::pair<std::string, MacAddress>> out;
    {
        std::lock_guard<std::mutex> lock(gTestMutex);
        if (gTestMacs) {
            for (auto& [name, mac] : *gTestMacs) out.emplace_back(name, mac);
            return out;
        }
    }
    Fd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0) return out;
    struct if_nameindex* list = if_nameindex();
    if (!list) return out;
    // The list ends with an entry whose index is 0 and whose name is null.
    for (struct if_nameindex* p = list; p->if_index != 0 && p->if_name; ++p) {
        // Interfaces without a usable hardware address are left out. The pair holds its own copy
        // of the name, so the list can be freed afterwards.
        if (auto mac = readMac(sock.fd, p->if_name, nullptr)) out.emplace_back(p->if_name, *mac);
    }
    if_freenameindex(list);
    return out;
}

// Returns the first route in the kernel's table that is up and has both destination and mask zero,
// whatever its metric; empty when there is none.
std::string DeviceFacts::defaultRouteInterface() {
    // thread-self: a thread may live in a network namespace of its own (tests do).
    std::ifstream in("/proc/thread-self/net/route");
    if (!in) in.open("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        // The mask is the eighth column, so the ones before it are read just to reach it; a row
        // with fewer columns is skipped.
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        // Flags are printed in hexadecimal: "0003" has bit 0x1 set, so that route is up.
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == "00000000" && mask == "00000000" && (f & 0x1 /* RTF_UP */)) return iface;
    }
    return "";
}

// A configured name wins without a check that the interface exists. An empty result means that no
// source had an answer.
std::string DeviceFacts::wifiInterfaceName() {
    if (auto v = Settings::instance().find("device.wifi_interface")) return *v;
    std::string route = defaultRouteInterface();
    if (!route.empty()) return route;
    if (auto config = ipv4Configuration()) {
        for (auto& e : *config) {
            // rfind with position 0 is a prefix test; it leaves out loopback addresses.
            if (!e.up || e.address.rfind("127.", 0) == 0) continue;
            return cutAtColon(e.name);
        }
    }
    return "";
}

std::string DeviceFacts::hotspotInterfaceName() { return Settings::instance().get("device.hotspot_interface", ""); }

// Takes the first non-empty name from the setting, the machine-info file and the host name, in
// that order.
std::string DeviceFacts::deviceName() {
    std::string name = Settings::instance().get("device.name", "");
    if (name.empty()) {
        std::ifstream in("/etc/machine-info");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
            // The key with its equals sign is 16 characters long.
            name = line.substr(16);
            // Quotes are removed only as a matching pair, so a value that is a single quote mark
            // stays as it is.
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
                name = name.substr(1, name.size() - 2);
            // The first such line decides; if its value is empty, the host name is used instead.
            break;
        }
    }
    if (name.empty()) {
        char host[256] = {0};
        // Passing one byte less than the array keeps its last zero, so even a cut host name is
        // terminated.
        if (gethostname(host, sizeof host - 1) == 0) name = host;
    }
    if (name.size() > 1023) {
        // Cut on a character boundary so the text stays valid UTF-8.
        size_t n = 1023;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
        name.resize(n);
    }
    return name;
}

std::string DeviceFacts::osVersion() {
    utsname u{};
    if (uname(&u) != 0) return "Linux";
    return std::string("Linux ") + u.release;
}

std::string DeviceFacts::buildVersion() { return Settings::instance().get("device.bundle_version", "1.0"); }

// Passing nullopt returns to the real system; the MAC table below is set separately, so a test may
// need to clear both.
void DeviceFacts::setIpv4ConfigurationForTesting(std::optional<std::vector<Ipv4Entry>> entries) {
    std::lock_guard<std::mutex> lock(gTestMutex);
    gTestConfig = std::move(entries);
}

void DeviceFacts::setMacAddressesForTesting(std::optional<std::map<std::string, MacAddress>> macs) {
    std::lock_guard<std::mutex> lock(gTestMutex);
    gTestMacs = std::move(macs);
}

}  // namespace core
