/*
 * Checks how reachability flag words become status numbers, and how a change of flags becomes a
 * notification. The tests push flags into an object's nimbrelNetworkRef, so the results do not
 * depend on the machine's network. Status can be read at once, but a notification arrives only
 * after startNotifier has been called and the main run loop has run. The notification carries the
 * network object, and the observer reads the status from it.
 */
#include "common/NimbrelNetwork.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "TempHome.h"

using core::Reachability;

namespace {

// The short forms let a table row be read as one flag word: W | R | T is 262144 + 2 + 1 = 262147.
constexpr uint32_t T = Reachability::TransientConnection;
constexpr uint32_t R = Reachability::Reachable;
constexpr uint32_t C = Reachability::ConnectionRequired;
constexpr uint32_t OT = Reachability::ConnectionOnTraffic;
constexpr uint32_t I = Reachability::InterventionRequired;
constexpr uint32_t OD = Reachability::ConnectionOnDemand;
constexpr uint32_t D = Reachability::IsDirect;
constexpr uint32_t W = Reachability::IsWWAN;

}  // namespace

// Each value is a single bit, so flags can be joined with OR and tested with a mask; the last two
// are 2^17 and 2^18.
TEST(NimbrelNetwork, FlagBitsHaveThePublishedValues) {
    EXPECT_EQ(T, 1u);
    EXPECT_EQ(R, 2u);
    EXPECT_EQ(C, 4u);
    EXPECT_EQ(OT, 8u);
    EXPECT_EQ(I, 16u);
    EXPECT_EQ(OD, 32u);
    EXPECT_EQ(D, 131072u);
    EXPECT_EQ(W, 262144u);
}

TEST(NimbrelNetwork, EveryFlagRowGivesItsStatusThroughInjectedFlags) {
    kvtest::TempHome home;
    struct Case {
        uint32_t flags;
        int network;  // status of an ordinary object
        // 1 needs both R and D: R alone gives 0 here though the ordinary status is 1, and D alone
        // gives 0 for both.
        int localWiFi;
    };
    const Case cases[] = {
        {0, 0, 0},
        {R, 1, 0},
        {R | C, 0, 0},
        {R | C | OD, 1, 0},
        {R | C | OT, 1, 0},
        {R | C | OD | I, 0, 0},
        {R | C | OT | I, 0, 0},
        {W | R | T, 3, 0},
        {W | R | T | C, 2, 0},
        {W | R, 1, 0},
        {W | T | C, 0, 0},  // not reachable wins
        {R | D, 1, 1},
        {D, 0, 0},
    };
    auto internet = NimbrelNetwork::nimbrelNetworkForInternetConnection();
    auto wifi = NimbrelNetwork::nimbrelNetworkForLocalWiFi();
    ASSERT_TRUE(internet);
    ASSERT_TRUE(wifi);
    EXPECT_FALSE(internet->localWiFiRef);
    EXPECT_TRUE(wifi->localWiFiRef);
    for (const auto& c : cases) {
        // Both objects get the same word, so a differing status comes from localWiFiRef alone.
        internet->nimbrelNetworkRef->setFlagsForTesting(c.flags);
        wifi->nimbrelNetworkRef->setFlagsForTesting(c.flags);
        EXPECT_EQ(internet->currentNimbrelNetworkStatus(), c.network) << c.flags;
        // The static function must agree with the object for every row.
        EXPECT_EQ(NimbrelNetwork::networkStatusForFlags(c.flags), c.network) << c.flags;
        EXPECT_EQ(wifi->currentNimbrelNetworkStatus(), c.localWiFi) << c.flags;
        EXPECT_EQ(NimbrelNetwork::localWiFiStatusForFlags(c.flags), c.localWiFi) << c.flags;
        // This is the bare C bit and not a status: R | C | OD is reachable with status 1 and still
        // reports true.
        EXPECT_EQ(internet->connectionRequired(), (c.flags & C) != 0) << c.flags;
    }
}

TEST(NimbrelNetwork, ConstructorsRefuseWhatCannotBeWatched) {
    // An empty host name gives a null pointer, so callers have to check the result before using
    // it.
    EXPECT_EQ(NimbrelNetwork::nimbrelNetworkWithHostName(""), nullptr);
    auto host = NimbrelNetwork::nimbrelNetworkWithHostName("cloud.example");
    ASSERT_TRUE(host);
    EXPECT_FALSE(host->isNotifyOnNetworkChange());
    host->setIsNotifyOnNetworkChange(true);
    EXPECT_TRUE(host->isNotifyOnNetworkChange());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // inet_pton stores the address in network byte order, as sockaddr_in expects.
    inet_pton(AF_INET, "10.0.0.1", &a.sin_addr);
    EXPECT_TRUE(NimbrelNetwork::nimbrelNetworkWithAddress(a));
}

TEST(NimbrelNetwork, EveryChangePostsOneNotificationWithItsObject) {
    kvtest::TempHome home;
    auto& center = core::NotificationCenter::defaultCenter();
    // Holds shared pointers, so each object posted stays alive until this list is cleared.
    std::vector<std::shared_ptr<NimbrelNetwork>> objects;
    auto id = center.addObserver(kNetworkReachabilityChangedNotification, [&](const core::Notification& n) {
        objects.push_back(std::any_cast<std::shared_ptr<NimbrelNetwork>>(n.object));
    });
    auto net = NimbrelNetwork::nimbrelNetworkForInternetConnection();
    auto other = NimbrelNetwork::nimbrelNetworkWithHostName("cloud.example");
    // Both start from known flags before the notifiers run, so the later R is a real change.
    net->nimbrelNetworkRef->setFlagsForTesting(0);
    other->nimbrelNetworkRef->setFlagsForTesting(0);
    ASSERT_TRUE(net->startNotifier());
    ASSERT_TRUE(other->startNotifier());

    net->nimbrelNetworkRef->setFlagsForTesting(R);
    // Notifications are delivered through the main run loop, so the count is read only after it
    // has gone idle.
    core::RunLoop::main().runUntilIdle();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], net);
    EXPECT_EQ(objects[0]->currentNimbrelNetworkStatus(), 1);

    net->nimbrelNetworkRef->setFlagsForTesting(R);  // the same flags: nothing
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(objects.size(), 1u);

    other->nimbrelNetworkRef->setFlagsForTesting(W | R | T);
    core::RunLoop::main().runUntilIdle();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1], other);
    EXPECT_EQ(objects[1]->currentNimbrelNetworkStatus(), 3);

    net->stopNotifier();
    // R to 0 is a change, but after stopNotifier it is not reported.
    net->nimbrelNetworkRef->setFlagsForTesting(0);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(objects.size(), 2u);

    // An object that goes stops reporting.
    std::weak_ptr<NimbrelNetwork> weak = other;
    // The list still holds a copy of the second object. Unless it is cleared first, the reset
    // below would not release the object and the weak pointer would not expire.
    objects.clear();
    other.reset();
    // The notifier of this object was still running, so this also shows that starting it does not
    // keep the object alive.
    EXPECT_TRUE(weak.expired());
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(objects.empty());
    // The observer refers to the local list, so it must be removed before the list goes out of
    // scope.
    center.removeObserver(id);
}

TEST(NimbrelNetwork, CallbackWithoutItsObjectPostsNothing) {
    auto& center = core::NotificationCenter::defaultCenter();
    int posts = 0;
    auto id = center.addObserver(kNetworkReachabilityChangedNotification, [&](const core::Notification&) { ++posts; });
    // An empty weak pointer locks to null just like one whose object has been destroyed, and the
    // callback must then return without posting.
    NimbrelNetwork::NimbrelNetworkCallback(std::weak_ptr<NimbrelNetwork>());
    EXPECT_EQ(posts, 0);
    center.removeObserver(id);
}
