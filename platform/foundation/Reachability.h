#pragma once
// Whether a network target can be reached now, and over which kind of link, with a change
// callback on a run loop. The target is a host name, an IPv4 address, the default route
// (0.0.0.0) or the link-local network (169.254.0.0).
//
// Flags use the phone platform's published bit values (below). On Linux they are derived
// from the routing state: a target is Reachable when a route leads to it over an interface
// that is up (a host name follows the default route; no name is resolved), Direct when it lies
// in a connected subnet, IsWWAN (with TransientConnection) when the route leaves through a
// cellular interface (names starting with one of the comma-separated prefixes of the setting
// "device.cellular_interfaces", default "wwan,rmnet,ccmni"). The link-local target is Reachable
// and Direct while the Wi-Fi interface (core::DeviceFacts) is up with an IPv4 address.
//
// schedule() watches a netlink route socket as a source of the calling thread's run loop; on
// every link, address or route change the flags are read again and the callback runs, on that
// thread, when they differ from the last reported ones. unschedule() belongs to the same thread.
// Tests replace the flags of one object (setFlagsForTesting) or of every object
// (injectFlagsForTesting); a scheduled object then reports the change like a real one.
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/RunLoop.h"

namespace core {

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    enum Flag : uint32_t {
        TransientConnection = 1u << 0,
        Reachable = 1u << 1,
        ConnectionRequired = 1u << 2,
        ConnectionOnTraffic = 1u << 3,
        InterventionRequired = 1u << 4,
        ConnectionOnDemand = 1u << 5,
        IsLocalAddress = 1u << 16,
        IsDirect = 1u << 17,
        IsWWAN = 1u << 18,
    };
    enum class Kind { HostName, Address, DefaultRoute, LinkLocal };

    // nullptr for an empty host name.
    static std::shared_ptr<Reachability> withHostName(const std::string& host);
    // 0.0.0.0 gives the default-route target, 169.254.0.0 the link-local one.
    static std::shared_ptr<Reachability> withAddress(const sockaddr_in& address);

    // The current flags; nullopt when the routing state cannot be read.
    std::optional<uint32_t> flags() const;

    void setCallback(std::function<void(uint32_t flags)> callback);
    // Starts watching on the calling thread's run loop; false when the watch cannot be set up.
    bool schedule();
    void unschedule();
    bool isScheduled() const { return mSource != 0 || mInjectedSchedule; }

    Kind kind() const { return mKind; }

    void setFlagsForTesting(std::optional<uint32_t> flags);
    static void injectFlagsForTesting(std::optional<uint32_t> flags);

    ~Reachability();
    Reachability(Kind kind, std::string host, in_addr_t address);

private:
    void check();

    Kind mKind;
    std::string mHost;
    in_addr_t mAddress;  // network order
    std::function<void(uint32_t)> mCallback;
    std::shared_ptr<RunLoop> mLoop;
    int mSocket = -1;
    RunLoop::SourceId mSource = 0;
    bool mInjectedSchedule = false;
    std::optional<uint32_t> mLastReported;
    std::optional<uint32_t> mTestFlags;
};

}  // namespace core
