/*
 * Checks what is read about the machine's network interfaces and versions, partly against the real
 * system and partly against injected tables. Expectations on the real system are kept loose,
 * because interfaces and routes differ between machines. Tests that depend on settings first make
 * a TempHome, so stored values don't leak in.
 */
#include "platform/foundation/DeviceFacts.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Thread.h"
#include "TempHome.h"

using core::DeviceFacts;

TEST(DeviceFacts, ReadsTheRealInterfaceConfiguration) {
    auto config = DeviceFacts::ipv4Configuration();
    ASSERT_TRUE(config);
    bool loopback = false;
    for (auto& e : *config)
        if (e.name == "lo" && e.address == "127.0.0.1" && e.up) loopback = true;
    EXPECT_TRUE(loopback);
    // Names with a colon are alias labels such as eth0:1; this list must hold none.
    for (auto& e : DeviceFacts::upIpv4Interfaces()) {
        EXPECT_TRUE(e.up);
        EXPECT_EQ(e.name.find(':'), std::string::npos);
    }
}

TEST(DeviceFacts, HardwareAddressErrorsAreTold) {
    DeviceFacts::MacError error = DeviceFacts::MacError::None;
    EXPECT_FALSE(DeviceFacts::macAddress("no-such-if0", &error));
    EXPECT_EQ(error, DeviceFacts::MacError::NoInterface);
    EXPECT_FALSE(DeviceFacts::macAddress("", &error));
    EXPECT_EQ(error, DeviceFacts::MacError::NoInterface);
    EXPECT_FALSE(DeviceFacts::macAddress("lo", &error));  // loopback has no Ethernet address
    EXPECT_EQ(error, DeviceFacts::MacError::NoLinkAddress);
    // The list and the single lookup must agree on each address; a machine with no entries passes
    // without a check.
    for (auto& [name, mac] : DeviceFacts::macAddresses()) {
        auto again = DeviceFacts::macAddress(name);
        ASSERT_TRUE(again) << name;
        EXPECT_EQ(*again, mac);
    }
}

TEST(DeviceFacts, InterfaceNamesAreSettingsWithSystemDefaults) {
    kvtest::TempHome home;
    EXPECT_EQ(DeviceFacts::hotspotInterfaceName(), "");
    const std::string route = DeviceFacts::defaultRouteInterface();
    // With no default route the answer depends on this machine's interfaces, so it is compared
    // only when a route exists.
    if (!route.empty()) {
        EXPECT_EQ(DeviceFacts::wifiInterfaceName(), route);
    }
    core::Settings::instance().set("device.wifi_interface", "wlp2s0");
    core::Settings::instance().set("device.hotspot_interface", "ap0");
    EXPECT_EQ(DeviceFacts::wifiInterfaceName(), "wlp2s0");
    EXPECT_EQ(DeviceFacts::hotspotInterfaceName(), "ap0");
}

TEST(DeviceFacts, WifiFallsBackToTheFirstUpNonLoopbackInterface) {
    kvtest::TempHome home;
    // A private network namespace has no default route, whatever this machine has.
    core::Thread isolated("no-route");
    // unshare moves only the calling thread into the new namespace, so a separate thread keeps the
    // rest of the test process on its normal network.
    isolated.start();
    std::string problem, route, wifi;
    isolated.runLoop().invoke([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            problem = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        route = DeviceFacts::defaultRouteInterface();
        // Of these entries lo is loopback and eth9 is down, which leaves eth8:0; its alias suffix
        // is cut, giving "eth8".
        DeviceFacts::setIpv4ConfigurationForTesting(std::vector<DeviceFacts::Ipv4Entry>{
            {"lo", "127.0.0.1", true}, {"eth9", "10.0.0.1", false}, {"eth8:0", "10.0.0.2", true}});
        wifi = DeviceFacts::wifiInterfaceName();
        DeviceFacts::setIpv4ConfigurationForTesting(std::nullopt);
    });
    // The thread is joined before the strings it wrote are read and before a skip can leave the
    // test.
    isolated.stop();
    isolated.join();
    if (!problem.empty()) GTEST_SKIP() << problem;
    EXPECT_EQ(route, "");
    EXPECT_EQ(wifi, "eth8");
}

TEST(DeviceFacts, VersionTexts) {
    kvtest::TempHome home;
    // rfind with position 0 is a prefix test. "Linux " has six characters, so a longer text must
    // also carry something after it.
    EXPECT_EQ(DeviceFacts::osVersion().rfind("Linux ", 0), 0u);
    EXPECT_GT(DeviceFacts::osVersion().size(), 6u);
    EXPECT_EQ(DeviceFacts::buildVersion(), "1.0");
}
