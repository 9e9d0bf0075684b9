/*
 * Watches one network target through a core::Reachability handle and turns its flags into a status
 * code. The factories return nullptr when no handle can be made. Status queries read the flags
 * afresh at each call, while startNotifier() hooks a callback that ends in a posted notification.
 * The localWiFiRef flag, fixed by the factory used, decides which of the two flag mappings a
 * status query applies.
 */
#include "common/NimbrelNetwork.h"

#include <arpa/inet.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

using core::Reachability;

NimbrelNetwork::NimbrelNetwork(std::shared_ptr<Reachability> handle, bool localWiFi)
    : localWiFiRef(localWiFi), nimbrelNetworkRef(std::move(handle)) {}

NimbrelNetwork::~NimbrelNetwork() { stopNotifier(); }

std::shared_ptr<NimbrelNetwork> NimbrelNetwork::nimbrelNetworkWithHostName(const std::string& hostName) {
    auto handle = Reachability::withHostName(hostName);
    if (!handle) return nullptr;
    return std::make_shared<NimbrelNetwork>(std::move(handle));
}

std::shared_ptr<NimbrelNetwork> NimbrelNetwork::nimbrelNetworkWithAddress(const sockaddr_in& address) {
    auto handle = Reachability::withAddress(address);
    if (!handle) return nullptr;
    return std::make_shared<NimbrelNetwork>(std::move(handle));
}

std::shared_ptr<NimbrelNetwork> NimbrelNetwork::nimbrelNetworkForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    zero.sin_addr.s_addr = htonl(INADDR_ANY);
    return nimbrelNetworkWithAddress(zero);
}

std::shared_ptr<NimbrelNetwork> NimbrelNetwork::nimbrelNetworkForLocalWiFi() {
    sockaddr_in linkLocal{};
    linkLocal.sin_family = AF_INET;
    // s_addr holds network byte order, so the constant needs htonl() on little-endian devices.
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000u);  // 169.254.0.0
    auto handle = Reachability::withAddress(linkLocal);
    if (!handle) return nullptr;
    return std::make_shared<NimbrelNetwork>(std::move(handle), true);
}

void NimbrelNetwork::NimbrelNetworkCallback(const std::weak_ptr<NimbrelNetwork>& info) {
    auto self = info.lock();
    if (!self) {
        KV_LOG("info was NULL in NimbrelNetworkCallback");
        return;
    }
    core::NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, self);
}

// The object must already be owned by a shared_ptr: without one weak_from_this() is empty, and
// each change would only log.
bool NimbrelNetwork::startNotifier() {
    if (!nimbrelNetworkRef) return false;
    std::weak_ptr<NimbrelNetwork> context = weak_from_this();
    // The lambda holds a weak pointer because the object owns the handle that stores the lambda; a
    // shared one would form a cycle and the destructor would not run.
    nimbrelNetworkRef->setCallback([context](uint32_t) { NimbrelNetworkCallback(context); });
    if (!nimbrelNetworkRef->schedule()) {
        nimbrelNetworkRef->setCallback(nullptr);
        return false;
    }
    return true;
}

void NimbrelNetwork::stopNotifier() {
    if (!nimbrelNetworkRef) return;
    nimbrelNetworkRef->unschedule();
}

int NimbrelNetwork::localWiFiStatusForFlags(uint32_t flags) {
    return (flags & Reachability::Reachable) && (flags & Reachability::IsDirect) ? ReachableViaWiFi : NotReachable;
}

// The cellular tests come before the Wi-Fi one: a reachable, transient cellular link that needs no
// connection gives 3 here, but would pass the !required test and give 1 if that stood first.
int NimbrelNetwork::networkStatusForFlags(uint32_t flags) {
    const bool reachable = flags & Reachability::Reachable;
    const bool cellular = flags & Reachability::IsWWAN;
    const bool transient = flags & Reachability::TransientConnection;
    const bool required = flags & Reachability::ConnectionRequired;
    if (!reachable) return NotReachable;
    if (cellular && transient && required) return ReachableViaWWANNeedsConnection;
    if (cellular && transient) return ReachableViaWWAN;
    if (!required) return ReachableViaWiFi;
    // A connection still to be made counts as reachable when traffic or demand can bring it up
    // without the user stepping in.
    if ((flags & (Reachability::ConnectionOnTraffic | Reachability::ConnectionOnDemand)) &&
        !(flags & Reachability::InterventionRequired))
        return ReachableViaWiFi;
    return NotReachable;
}

int NimbrelNetwork::currentNimbrelNetworkStatus() const {
    if (!nimbrelNetworkRef) return NotReachable;
    auto flags = nimbrelNetworkRef->flags();
    if (!flags) return NotReachable;
    return localWiFiRef ? localWiFiStatusForFlags(*flags) : networkStatusForFlags(*flags);
}

// False also covers a missing handle and unreadable flags, so it does not prove that a connection
// is up.
bool NimbrelNetwork::connectionRequired() const {
    if (!nimbrelNetworkRef) return false;
    auto flags = nimbrelNetworkRef->flags();
    return flags && (*flags & Reachability::ConnectionRequired);
}
