/*
 * Derives the flags from the interface list, the default route and the kernel's route choice, and
 * reports changes on a run loop. The factories sort a target into a kind, and flags() picks the
 * derivation for it unless test flags stand in. schedule() stores the present flags as a baseline
 * and opens a netlink socket whose messages are a mere trigger: check() derives the flags afresh
 * and compares them with the baseline. A result of nullopt means the state could not be read, 0
 * that no usable route was found.
 */
#include "platform/foundation/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Settings.h"

namespace core {
namespace {

// Guards gInjected, gScheduled and each object's mTestFlags. It is not recursive, so flags() and
// check() must be called without it.
std::mutex gMutex;
std::optional<uint32_t> gInjected;
std::vector<std::weak_ptr<Reachability>> gScheduled;

bool isCellular(const std::string& name) {
    std::stringstream list(Settings::instance().get("device.cellular_interfaces", "wwan,rmnet,ccmni"));
    std::string prefix;
    while (std::getline(list, prefix, ',')) {
        // An empty entry, as in "wwan,,rmnet", would match every name and is skipped. The match is
        // at the start: "rmnet_data0" fits "rmnet", "v4-rmnet0" does not.
        if (!prefix.empty() && name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

struct Ipv4If {
    std::string name;
    in_addr_t address;  // network order
    in_addr_t mask;
    bool up;
    bool loopback;
};

std::optional<std::vector<Ipv4If>> interfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<Ipv4If> out;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        Ipv4If i;
        i.name = p->ifa_name;
        i.address = reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
        // Without a netmask all bits count, so the subnet holds just the interface's own address.
        i.mask = p->ifa_netmask ? reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr : 0xffffffffu;
        i.up = (p->ifa_flags & IFF_UP) && (p->ifa_flags & IFF_RUNNING);
        i.loopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(i);
    }
    freeifaddrs(list);
    return out;
}

uint32_t linkFlags(const std::string& ifname) {
    uint32_t f = Reachability::Reachable;
    if (isCellular(ifname)) f |= Reachability::IsWWAN | Reachability::TransientConnection;
    return f;
}

// A missing default route, or one whose interface has no running IPv4 entry, gives 0 and not
// nullopt: check() reports a change to 0 but ignores nullopt.
std::optional<uint32_t> defaultRouteFlags(const std::vector<Ipv4If>& ifs) {
    const std::string route = DeviceFacts::defaultRouteInterface();
    if (route.empty()) return 0u;
    for (auto& i : ifs)
        if (i.name == route && i.up) return linkFlags(route);
    return 0u;
}

// An own address also lies in its interface's subnet, so it is tested before the subnet; otherwise
// it would lose IsLocalAddress.
std::optional<uint32_t> addressFlags(in_addr_t address, const std::vector<Ipv4If>& ifs) {
    const uint32_t host = ntohl(address);
    if ((host >> 24) == 127) return uint32_t(Reachability::Reachable | Reachability::IsLocalAddress | Reachability::IsDirect);
    for (auto& i : ifs) {
        if (!i.up || i.loopback) continue;
        if (i.address == address)
            return uint32_t(Reachability::Reachable | Reachability::IsLocalAddress | Reachability::IsDirect);
        if ((i.address & i.mask) == (address & i.mask)) return linkFlags(i.name) | Reachability::IsDirect;
    }
    // Ask the kernel for a route: a UDP "connect" sends nothing.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = address;
    uint32_t result = 0;
    // A failed connect leaves 0. On success the kernel has picked the source address it would send
    // from, and the interface holding that address gives the link flags.
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        getsockname(fd, reinterpret_cast<sockaddr*>(&from), &len);
        for (auto& i : ifs)
            if (i.address == from.sin_addr.s_addr && i.up) result = linkFlags(i.name);
    }
    close(fd);
    return result;
}

}  // namespace

Reachability::Reachability(Kind kind, std::string host, in_addr_t address)
    : mKind(kind), mHost(std::move(host)), mAddress(address) {}

Reachability::~Reachability() { unschedule(); }

std::shared_ptr<Reachability> Reachability::withHostName(const std::string& host) {
    if (host.empty()) return nullptr;
    in_addr literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal) == 1)
        return std::make_shared<Reachability>(Kind::Address, host, literal.s_addr);
    return std::make_shared<Reachability>(Kind::HostName, host, 0);
}

std::shared_ptr<Reachability> Reachability::withAddress(const sockaddr_in& address) {
    if (address.sin_family != AF_INET) return nullptr;
    const uint32_t host = ntohl(address.sin_addr.s_addr);
    Kind kind = Kind::Address;
    if (host == 0) kind = Kind::DefaultRoute;
    else if (host == 0xA9FE0000u) kind = Kind::LinkLocal;  // 169.254.0.0
    return std::make_shared<Reachability>(kind, "", address.sin_addr.s_addr);
}

std::optional<uint32_t> Reachability::flags() const {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // The object's own test flags win over the injected ones, and both over the real state.
        if (mTestFlags) return mTestFlags;
        if (gInjected) return gInjected;
    }
    auto ifs = interfaces();
    if (!ifs) return std::nullopt;
    switch (mKind) {
        case Kind::HostName:
        case Kind::DefaultRoute: return defaultRouteFlags(*ifs);
        case Kind::Address: return addressFlags(mAddress, *ifs);
        case Kind::LinkLocal: {
            const std::string wifi = DeviceFacts::wifiInterfaceName();
            for (auto& i : *ifs)
                if (i.name == wifi && i.up && !i.loopback) return uint32_t(Reachable | IsDirect);
            return 0u;
        }
    }
    return std::nullopt;
}

void Reachability::setCallback(std::function<void(uint32_t)> callback) { mCallback = std::move(callback); }

bool Reachability::schedule() {
    if (isScheduled()) return true;
    mLoop = RunLoop::currentShared();
    // If this read fails, the baseline is nullopt, which differs from any value, so the first
    // check() that succeeds reports.
    mLastReported = flags();
    mSocket = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (mSocket >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
        if (bind(mSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(mSocket);
            mSocket = -1;
        }
    }
    // The loop keeps the source's function until removeFd(). A strong pointer in it would keep the
    // object alive, and its destructor could not remove the source.
    std::weak_ptr<Reachability> weak = weak_from_this();
    if (mSocket >= 0) {
        mSource = mLoop->addFd(mSocket, POLLIN, [weak](short) {
            auto self = weak.lock();
            if (!self) return;
            char buffer[8192];
            // Drains the non-blocking socket, since unread messages would make poll() return again
            // at once. A burst of messages thus costs one check().
            while (recv(self->mSocket, buffer, sizeof buffer, 0) > 0) {
            }
            self->check();
        });
    } else {
        // Without a netlink socket only injected changes can be reported; that is enough for
        // tests, while production reports the failure.
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gInjected && !mTestFlags) return false;
        mInjectedSchedule = true;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    std::erase_if(gScheduled, [](const std::weak_ptr<Reachability>& w) { return w.expired(); });
    gScheduled.push_back(weak);
    return true;
}

// May be repeated, as the fields are reset; the destructor relies on it too. The source is removed
// before the socket is closed, or the loop could poll a descriptor number already reused for
// something else.
void Reachability::unschedule() {
    if (mSource && mLoop) mLoop->removeFd(mSource);
    mSource = 0;
    mInjectedSchedule = false;
    if (mSocket >= 0) close(mSocket);
    mSocket = -1;
    std::lock_guard<std::mutex> lock(gMutex);
    std::erase_if(gScheduled, [this](const std::weak_ptr<Reachability>& w) {
        auto p = w.lock();
        return !p || p.get() == this;
    });
}

void Reachability::check() {
    // A check posted earlier can still arrive after unschedule().
    if (!isScheduled()) return;
    auto now = flags();
    if (!now || now == mLastReported) return;
    mLastReported = now;
    // The copy lets the callback call setCallback() without destroying the function that is
    // running.
    auto callback = mCallback;
    if (callback) callback(*now);
}

void Reachability::setFlagsForTesting(std::optional<uint32_t> flags) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        mTestFlags = flags;
    }
    if (isScheduled() && mLoop) {
        std::weak_ptr<Reachability> weak = weak_from_this();
        // Posted, not called here, because check() uses the baseline and callback on the loop's
        // thread without a lock.
        mLoop->post([weak] {
            if (auto self = weak.lock()) self->check();
        });
    }
}

void Reachability::injectFlagsForTesting(std::optional<uint32_t> flags) {
    std::vector<std::shared_ptr<Reachability>> scheduled;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // nullopt ends the injection, and the posted checks then compare the real flags, or an
        // object's own test flags, with the baseline.
        gInjected = flags;
        for (auto& w : gScheduled)
            if (auto p = w.lock()) scheduled.push_back(p);
    }
    for (auto& r : scheduled) {
        if (!r->mLoop) continue;
        std::weak_ptr<Reachability> weak = r;
        r->mLoop->post([weak] {
            if (auto self = weak.lock()) self->check();
        });
    }
}

}  // namespace core
