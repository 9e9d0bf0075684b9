/*
 * Exercises the kv_common helpers with device facts, settings and files that the tests supply. The
 * fixture tests inject an interface table or a set of hardware addresses, run a lookup and compare
 * what comes back. The order of calls matters: getIPAdress does the lookup, while getWifiType and
 * kv_interface_table report what the last lookup left behind. The plain tests that change settings
 * or write files create their own TempHome first.
 */
#include "common/kv_common.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "TempHome.h"

using core::DeviceFacts;

namespace {

// A private home with the interface table and hardware addresses replaced by the test's own.
class KvCommonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The rows below depend on these two names: wlan0 is taken as wifi and ap0 as the hotspot,
        // whatever their position in the table.
        core::Settings::instance().set("device.wifi_interface", "wlan0");
        core::Settings::instance().set("device.hotspot_interface", "ap0");
    }
    void TearDown() override {
        // The overrides are set through static functions and would outlive this fixture object, so
        // nullopt drops them before another test looks up an address.
        DeviceFacts::setIpv4ConfigurationForTesting(std::nullopt);
        DeviceFacts::setMacAddressesForTesting(std::nullopt);
    }
    // As a member it exists before SetUp writes the settings and goes only after TearDown has run.
    kvtest::TempHome mHome;
};

using Entries = std::vector<DeviceFacts::Ipv4Entry>;

}  // namespace

TEST_F(KvCommonFixture, AddressLookupChoosesWifiThenHotspotThenSecondEntry) {
    struct Case {
        const char* what;
        Entries entries;
        std::optional<std::string> address;
        // 1 is expected only when the hotspot address was chosen. 0 covers wifi, another interface
        // and no address at all, so it does not prove that wifi is connected.
        int wifiType;
    };
    // In the first row ap0 stands before wlan0 and still loses, so the choice goes by name. With
    // neither name up, the second remaining entry is used: "wifi down" loses wlan0, which leaves
    // lo and eth1, and so gives 10.0.0.2. With lo alone there is no second entry and no address.
    const Case cases[] = {
        {"wifi connected",
         {{"lo", "127.0.0.1", true}, {"ap0", "172.20.10.1", true}, {"wlan0", "192.168.1.5", true}},
         "192.168.1.5", 0},
        {"hotspot only", {{"lo", "127.0.0.1", true}, {"ap0", "172.20.10.1", true}}, "172.20.10.1", 1},
        {"cellular only", {{"lo", "127.0.0.1", true}, {"wwan0", "10.1.2.3", true}}, "10.1.2.3", 0},
        {"loopback only", {{"lo", "127.0.0.1", true}}, std::nullopt, 0},
        {"nothing", {}, std::nullopt, 0},
        {"wifi down", {{"lo", "127.0.0.1", true}, {"wlan0", "192.168.1.5", false}, {"eth1", "10.0.0.2", true}},
         "10.0.0.2", 0},
        // An interface listed twice in a row counts with its first address only.
        {"two addresses",
         {{"lo", "127.0.0.1", true}, {"wlan0", "192.168.1.5", true}, {"wlan0:1", "192.168.1.6", true}},
         "192.168.1.5", 0},
    };
    for (const auto& c : cases) {
        DeviceFacts::setIpv4ConfigurationForTesting(c.entries);
        // The address must be asked for first. With the two checks swapped, the type would still
        // be that of the previous row.
        EXPECT_EQ(kv_common::getIPAdress(), c.address) << c.what;
        EXPECT_EQ(kv_common::getWifiType(), c.wifiType) << c.what;
    }
}

// Five entries go in and three remain: eth0:1 is dropped as an alias of the eth0 just before it,
// and eth1 because it is down. Although dropped, eth1 still separates the last eth0 from the
// earlier ones.
TEST_F(KvCommonFixture, InterfaceTableKeepsFirstAddressAndUpInterfacesOnly) {
    DeviceFacts::setIpv4ConfigurationForTesting(Entries{{"lo", "127.0.0.1", true},
                                                        {"eth0", "10.0.0.1", true},
                                                        {"eth0:1", "10.0.0.2", true},
                                                        {"eth1", "10.0.1.1", false},
                                                        {"eth0", "10.0.0.3", true}});
    // Called for its side effect: the lookup fills the table that kv_interface_table returns.
    kv_common::getIPAdress();
    auto table = kv_interface_table();
    // An assertion, because the indexing below needs three entries.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].name, "lo");
    EXPECT_EQ(table[1].address, "10.0.0.1");
    // Not next to its earlier entry, so eth0 counts again (the system lists aliases together).
    EXPECT_EQ(table[2].address, "10.0.0.3");
}

TEST_F(KvCommonFixture, InterfaceTableStopsAt256Entries) {
    Entries many;
    // The names all differ, so the alias rule drops nothing and the limit alone cuts 300 entries
    // to 256. The shared address does no harm, as entries are told apart by name.
    for (int i = 0; i < 300; ++i) many.push_back({"if" + std::to_string(i), "10.0.0.1", true});
    DeviceFacts::setIpv4ConfigurationForTesting(many);
    kv_common::getIPAdress();
    EXPECT_EQ(kv_interface_table().size(), 256u);
}

// The type is stored by the lookup and not worked out when it is read, so replacing the table
// changes nothing until getIPAdress runs again.
TEST_F(KvCommonFixture, WifiTypeHoldsUntilTheNextLookup) {
    DeviceFacts::setIpv4ConfigurationForTesting(Entries{{"lo", "127.0.0.1", true}, {"ap0", "172.20.10.1", true}});
    kv_common::getIPAdress();
    EXPECT_EQ(kv_common::getWifiType(), 1);
    DeviceFacts::setIpv4ConfigurationForTesting(Entries{{"wlan0", "192.168.1.5", true}});
    EXPECT_EQ(kv_common::getWifiType(), 1);  // no lookup yet
    kv_common::getIPAdress();
    EXPECT_EQ(kv_common::getWifiType(), 0);
}

TEST_F(KvCommonFixture, PeerIdIsTheWifiMacInLowerCase) {
    // Each byte becomes two digits with no separator, so the leading 0x00 gives "00" and six bytes
    // give twelve characters.
    DeviceFacts::setMacAddressesForTesting(
        std::map<std::string, DeviceFacts::MacAddress>{{"wlan0", {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xEF}}});
    EXPECT_EQ(kv_common::getPeerId(), "001a2bc3d4ef");
    EXPECT_EQ(kv_common::getPeerIdStr(), "001a2bc3d4ef");
    // The interface name is read from the settings at each call. No address is known for wlan9, so
    // the result is empty and does not fall back to wlan0.
    core::Settings::instance().set("device.wifi_interface", "wlan9");
    EXPECT_EQ(kv_common::getPeerId(), std::nullopt);
}

TEST_F(KvCommonFixture, PreferencesAreStoredAndWrittenOut) {
    using Setter = int (*)(std::string_view);
    using Getter = std::optional<std::string> (*)();
    // Pairing each key with its setter and getter runs the four preferences through the same
    // steps; the key serves only to label a failure.
    struct Case {
        const char* key;
        Setter set;
        Getter get;
    };
    const Case cases[] = {
        {"userDevNickName", &kv_common::setNickName, &kv_common::getNickName},
        {"userVibrateTypeName", &kv_common::setVibrateType, &kv_common::getVibrateType},
        {"userTransferTypeName", &kv_common::setTransferType, &kv_common::getTransferType},
        {"userTransferFinishTypeName", &kv_common::setTransferFinishType, &kv_common::getTransferFinishType},
    };
    for (const auto& c : cases) {
        // A preference that was not set yet reads as nullopt, which differs from an empty text.
        EXPECT_EQ(c.get(), std::nullopt) << c.key;
        EXPECT_EQ(c.set("1"), 0) << c.key;
        EXPECT_EQ(c.set(""), -1) << c.key;  // refused, the old value stays
        EXPECT_EQ(c.get(), "1") << c.key;
    }
    // Replaces the "1" from the loop with a name holding multi-byte UTF-8 characters, which must
    // come back byte for byte.
    EXPECT_EQ(kv_common::setNickName("\xE5\xB0\x8F\xE6\x98\x8E's phone"), 0);
    // Written out at once: a fresh read of the file sees every value.
    core::UserDefaults::resetForTesting();
    EXPECT_EQ(kv_common::getNickName(), "\xE5\xB0\x8F\xE6\x98\x8E's phone");
    // This value was stored before the last nickname, so writing one preference must keep the
    // others in the file.
    EXPECT_EQ(kv_common::getTransferFinishType(), "1");
}

// Digits past the first decimal are cut off, not rounded: 1535 / 1024 is 1.499, shown as 1.4KB,
// and 1048575 bytes stay 1023.9KB where rounding would show 1024.0KB. From 1024^6 bytes on there
// is no unit left and no text.
TEST(KvCommon, SizeTextIsTruncatedToOneDecimal) {
    // The 64-bit type matters: six factors of 1024 make 2^60, which would overflow an int.
    const uint64_t K = 1024;
    struct Case {
        uint64_t bytes;
        std::optional<std::string> text;
    };
    // Just below 2^60 neighbouring doubles lie 128 apart. That is why 1024 bytes less is still a
    // distinct value and gives 1023.9PB, while one byte less becomes 2^60 itself.
    const Case cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1535, "1.4KB"},
        {1536, "1.5KB"},
        {1048575, "1023.9KB"},
        {K * K, "1.0MB"},
        {K * K * K * 3 / 2, "1.5GB"},
        {K * K * K * K, "1.0TB"},
        {K * K * K * K * K, "1.0PB"},
        {K * K * K * K * K * K - 1024, "1023.9PB"},
        // The count is read as a double, so a count just below 1024^6 rounds up to it.
        {K * K * K * K * K * K - 1, std::nullopt},
        {K * K * K * K * K * K, std::nullopt},
        {UINT64_MAX, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kv_common::formatFileSizeToString(c.bytes), c.text) << c.bytes;
}

TEST(KvCommon, ScramblerRoundTripsAndReadsLeniently) {
    kvtest::TempHome home;
    auto hidden = kv_common::encryptCString("hello");
    ASSERT_TRUE(hidden);
    // Two hex digits for each of the five bytes.
    EXPECT_EQ(hidden->size(), 10u);
    EXPECT_EQ(hidden->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(kv_common::decryptCString(*hidden), "hello");

    std::string spaced;
    // Puts a space after every pair, the last one included; the reader has to skip them.
    for (size_t i = 0; i < hidden->size(); i += 2) spaced += hidden->substr(i, 2) + " ";
    EXPECT_EQ(kv_common::decryptCString(spaced), "hello");
    std::string lower = *hidden;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(kv_common::decryptCString(lower), "hello");

    const std::string longText(60, 'p');  // longer than the key: it wraps around
    EXPECT_EQ(kv_common::decryptCString(*kv_common::encryptCString(longText)), longText);

    EXPECT_EQ(kv_common::encryptCString(""), std::nullopt);
    EXPECT_EQ(kv_common::decryptCString(""), std::nullopt);
    // None of these characters is a hex digit, so nothing is left to decode and the result is
    // nullopt, as for an empty text.
    EXPECT_EQ(kv_common::decryptCString("xyz -"), std::nullopt);
    // A lone last digit is a high nibble: "4" is 0x40 before the key is applied.
    const std::string key = kv_common::kDefaultScramblerKey;
    // Decoding combines each byte with the key byte at its position by XOR, so a first byte of
    // 0x40 gives 0x40 ^ key[0].
    EXPECT_EQ(kv_common::decryptCString("4"), std::string(1, static_cast<char>(0x40 ^ key[0])));

    // Another key reads something else; the key is a setting.
    core::Settings::instance().set("common.scrambler_key", "another-key-of-24-bytes!");
    // The text was made with the default key, so changing the setting makes earlier texts
    // unreadable.
    EXPECT_NE(kv_common::decryptCString(*hidden), "hello");
    EXPECT_EQ(kv_common::decryptCString(*kv_common::encryptCString("pw")), "pw");
}

TEST(KvCommon, ContentIdentifierTexts) {
    kvtest::TempHome home;
    // For three bytes the identifier is the plain SHA-1 digest in upper-case hex. The file with
    // the same content must give the same text.
    EXPECT_EQ(kv_common::getCidByNSData(core::toBytes("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    const std::string path = home.path() + "/f.txt";
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is read.
    std::ofstream(path) << "abc";
    EXPECT_EQ(kv_common::getCidWithFilePath(path), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(kv_common::getCidWithFilePath(home.path() + "/missing"), std::nullopt);
    std::ofstream(home.path() + "/empty");
    // An empty file has no identifier, just like a missing one.
    EXPECT_EQ(kv_common::getCidWithFilePath(home.path() + "/empty"), std::nullopt);
}

TEST(KvCommon, DeviceNameComesFromTheSystemOrTheSetting) {
    kvtest::TempHome home;
    // Without the setting the name depends on the machine, so the test can only ask that there is
    // one.
    EXPECT_FALSE(kv_common::getDevName().empty());
    core::Settings::instance().set("device.name", "Desk \xE7\x94\xB5\xE8\x84\x91");
    EXPECT_EQ(kv_common::getDevName(), "Desk \xE7\x94\xB5\xE8\x84\x91");
    // A longer name is cut to 1023 bytes; size() counts bytes, not characters.
    core::Settings::instance().set("device.name", std::string(2000, 'n'));
    EXPECT_EQ(kv_common::getDevName().size(), 1023u);
}

TEST(KvCommon, InstanceHoldsACidText) {
    kv_common c = kv_common::init();
    // A new instance starts with an empty text.
    EXPECT_EQ(c.cidString(), "");
    c.setCidString("ABC");
    EXPECT_EQ(c.cidString(), "ABC");
}
