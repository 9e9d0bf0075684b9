/*
 * Checks that a wired interface yields no network name by itself, and that a name stored in the
 * settings is returned instead.
 */
#include <gtest/gtest.h>

#include "TempHome.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Settings.h"

using core::DeviceFacts;

TEST(WifiNetworkName, AWiredInterfaceGivesTheSettingElseNothing) {
    kvtest::TempHome home;
    auto& settings = core::Settings::instance();
    // The loopback device exists on Linux but is not wireless, so no name can come from the
    // interface itself.
    settings.set("device.wifi_interface", "lo");
    EXPECT_FALSE(DeviceFacts::isWirelessInterface("lo"));
    EXPECT_EQ("", DeviceFacts::wifiNetworkName());
    settings.set("device.wifi_name", "家里的网络");
    EXPECT_EQ("家里的网络", DeviceFacts::wifiNetworkName());
    // Names that are no interface never reach the file system.
    for (const char* bad : {"", "..", "../lo", "a/b", "missing0"}) EXPECT_FALSE(DeviceFacts::isWirelessInterface(bad)) << bad;
    settings.set("device.wifi_interface", "missing0");
    EXPECT_EQ("家里的网络", DeviceFacts::wifiNetworkName());
}
