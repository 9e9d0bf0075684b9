#pragma once
// Reachability of a network target for the application: its status (0 not reachable, 1 over
// Wi-Fi or a local link, 2 cellular with a connection still to set up, 3 cellular) and a
// "kNetworkReachabilityChangedNotification" on every change, whose object is the
// std::shared_ptr<NimbrelNetwork> that changed.
//
// The caller holds the object; when it goes it stops its notifier. startNotifier() and
// stopNotifier() run on the same thread, whose run loop delivers the notifications.
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Reachability.h"

inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class NimbrelNetwork : public std::enable_shared_from_this<NimbrelNetwork> {
public:
    enum Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWANNeedsConnection = 2, ReachableViaWWAN = 3 };

    // nullptr when no handle can be made (an empty host name).
    static std::shared_ptr<NimbrelNetwork> nimbrelNetworkWithHostName(const std::string& hostName);
    static std::shared_ptr<NimbrelNetwork> nimbrelNetworkWithAddress(const sockaddr_in& address);
    static std::shared_ptr<NimbrelNetwork> nimbrelNetworkForInternetConnection();
    static std::shared_ptr<NimbrelNetwork> nimbrelNetworkForLocalWiFi();

    bool startNotifier();
    void stopNotifier();

    int currentNimbrelNetworkStatus() const;
    bool connectionRequired() const;
    static int networkStatusForFlags(uint32_t flags);
    static int localWiFiStatusForFlags(uint32_t flags);

    bool isNotifyOnNetworkChange() const { return mIsNotifyOnNetworkChange; }
    void setIsNotifyOnNetworkChange(bool value) { mIsNotifyOnNetworkChange = value; }

    // The change callback: posts the notification for the object behind the weak context.
    static void NimbrelNetworkCallback(const std::weak_ptr<NimbrelNetwork>& info);

    explicit NimbrelNetwork(std::shared_ptr<core::Reachability> handle, bool localWiFi = false);
    ~NimbrelNetwork();

    bool localWiFiRef = false;
    bool mIsNotifyOnNetworkChange = false;
    std::shared_ptr<core::Reachability> nimbrelNetworkRef;
};
