/*
 * Checks the cloud helpers for percent escapes, MD5 text, the body cipher, XML escaping, dates and
 * peer ids against fixed answers. The cipher tests also call core::Crypto directly, which ties
 * Util to one exact scheme and not just to its own inverse. The two address tests share
 * process-wide state: they install a table of MAC addresses, read it back through Util or
 * DeviceInfo, and finish by passing nullopt to the same setter.
 */
#include "cloud/tools/Util.h"

#include <gtest/gtest.h>

#include "cloud/tools/CkXmlBuilder.h"
#include "cloud/tools/DeviceInfo.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Settings.h"
#include "TempHome.h"

using cloud::Util;

TEST(Util, UrlEncodingEscapesEverythingButUnreserved) {
    EXPECT_EQ(Util::stringByURLEncoding("aZ09-_.~"), "aZ09-_.~");
    EXPECT_EQ(Util::stringByURLEncoding("!*'();:@&=+$,/?%#[]"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    // Bytes are escaped one at a time, so the single UTF-8 character E4 B8 AD becomes three
    // escapes. A space becomes %20, not a plus sign.
    EXPECT_EQ(Util::stringByURLEncoding("a b\xE4\xB8\xAD"), "a%20b%E4%B8%AD");
    EXPECT_EQ(Util::stringByURLEncoding(""), "");
}

TEST(Util, PercentDecoding) {
    // A plus stays a plus. The expected literal is split because \xAD followed directly by c would
    // be read as one longer hex escape.
    EXPECT_EQ(Util::decodeFromPercentEscapeString("a%20b%E4%B8%ADc+"), "a b\xE4\xB8\xAD" "c+");
    EXPECT_EQ(Util::decodeFromPercentEscapeString(Util::stringByURLEncoding("!*'();:@&=+$,/?%#[]")), "!*'();:@&=+$,/?%#[]");
    EXPECT_FALSE(Util::decodeFromPercentEscapeString("%FF"));     // not UTF-8
    EXPECT_FALSE(Util::decodeFromPercentEscapeString("%C0%AF"));  // overlong
    EXPECT_FALSE(Util::decodeFromPercentEscapeString("%E4%B8"));  // cut short
    EXPECT_FALSE(Util::decodeFromPercentEscapeString("50%"));
    EXPECT_FALSE(Util::decodeFromPercentEscapeString("%G0"));
}

TEST(Util, Md5Text) {
    EXPECT_EQ(Util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Util::stringWithMd5("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Util, BodyCipherLengthsAndRoundTrip) {
    struct Case {
        size_t in, out;
    };
    // Padding adds 1 to 16 bytes, so 15 grows to 16 but a full block of 16 grows to 32. Empty
    // input is the exception: it stays empty and gets no padding block.
    for (auto c : {Case{0, 0}, Case{1, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{32, 48}}) {
        core::Bytes data(c.in, 'x');
        auto cipher = Util::dataByAes(data, "session-id");
        ASSERT_TRUE(cipher) << c.in;
        EXPECT_EQ(cipher->size(), c.out) << c.in;
        if (c.in > 0) {
            EXPECT_EQ(Util::dataByunAes(*cipher, "session-id"), data);
        }
    }
    // Deciphering never fails hard, whatever the key or the length.
    EXPECT_FALSE(Util::dataByunAes(core::Bytes(17, 1), "k"));
    auto cipher = Util::dataByAes(core::toBytes("<Vantrel/>"), "right");
    auto wrong = Util::dataByunAes(*cipher, "wrong");
    // Under a wrong key the last block may by chance end in valid padding, so both no result and a
    // different text are accepted.
    if (wrong) {
        EXPECT_NE(*wrong, core::toBytes("<Vantrel/>"));
    }
    // The empty key text is a key like any other: the digest of nothing.
    auto underEmpty = Util::dataByAes(core::toBytes("x"), "");
    ASSERT_TRUE(underEmpty);
    EXPECT_EQ(underEmpty, core::Crypto::aes128EcbEncrypt(core::toBytes("x"), core::Crypto::md5(std::string_view(""))));
    EXPECT_EQ(Util::dataByunAes(*underEmpty, ""), core::toBytes("x"));
    // An empty body gives a present but empty result, which differs from the missing value of a
    // failure.
    EXPECT_EQ(Util::dataByAes(core::Bytes(), ""), core::Bytes());
}

TEST(Util, BodyCipherKeyIsTheMd5OfTheKeyText) {
    // Encrypting under the raw digest directly must give the same bytes.
    auto viaUtil = Util::dataByAes(core::toBytes("hello"), "abc");
    auto direct = core::Crypto::aes128EcbEncrypt(core::toBytes("hello"), core::Crypto::md5(std::string_view("abc")));
    EXPECT_EQ(viaUtil, direct);
}

TEST(Util, EscapeReplacesEachCharacterOnce) {
    EXPECT_EQ(Util::stringByEscape("a<b&c"), "a&lt;b&amp;c");
    // The ampersand of an existing entity is escaped again, so escaping twice is not the same as
    // escaping once.
    EXPECT_EQ(Util::stringByEscape("&lt;"), "&amp;lt;");
    EXPECT_EQ(Util::stringByEscape("\"'>"), "&quot;&apos;&gt;");
    EXPECT_EQ(cloud::CkXmlBuilder::stringForEscape("a<b&c"), "a&lt;b&amp;c");
}

TEST(Util, DateFromSeconds) {
    using namespace std::chrono;
    EXPECT_EQ(duration_cast<seconds>(Util::initDateWithSeconds(86400).time_since_epoch()).count(), 86400);
    EXPECT_EQ(duration_cast<seconds>(Util::initDateWithSeconds(-1).time_since_epoch()).count(), -1);
}

TEST(Util, CloudPeerIdIsUpperCaseMacWithSuffix) {
    kvtest::TempHome home;
    core::Settings::instance().set("device.wifi_interface", "wlan7");
    core::DeviceFacts::setMacAddressesForTesting(std::map<std::string, core::DeviceFacts::MacAddress>{
        {"wlan7", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe}}});
    EXPECT_EQ(Util::getPeerId(), "001A2B3C4DFE000V");
    EXPECT_EQ(cloud::DeviceInfo::getMacAddr(), "001A2B3C4DFE000V");
    // With no address for the configured interface, getPeerId gives an empty string while
    // getMacAddr gives no value.
    core::Settings::instance().set("device.wifi_interface", "missing0");
    EXPECT_EQ(Util::getPeerId(), "");
    EXPECT_FALSE(cloud::DeviceInfo::getMacAddr());
    core::DeviceFacts::setMacAddressesForTesting(std::nullopt);
}

TEST(DeviceInfo, VirtualMacSkipsTheExcludedAddresses) {
    using Mac = core::DeviceFacts::MacAddress;
    core::DeviceFacts::setMacAddressesForTesting(std::map<std::string, Mac>{
        {"a0", {0, 0, 0, 1, 2, 3}},                    // zero vendor part
        {"b0", {0x00, 0x50, 0x56, 0xC0, 0x00, 0x01}},  // the excluded virtual adapter
        {"en1x", {1, 2, 3, 4, 5, 6}},                  // name starts with "en1"
        {"z9", {0xaa, 0xbb, 0xcc, 0, 0, 1}},
    });
    // std::map is walked in name order, so a0, b0 and en1x come first and must be passed over
    // before z9 is reached.
    EXPECT_EQ(cloud::DeviceInfo::getVirtualMacAddr(), "AABBCC000001000V");
    core::DeviceFacts::setMacAddressesForTesting(std::map<std::string, Mac>{});
    EXPECT_FALSE(cloud::DeviceInfo::getVirtualMacAddr());
    core::DeviceFacts::setMacAddressesForTesting(std::nullopt);

    const unsigned char a[] = {1, 5, 3}, b[] = {1, 2, 9};
    // The result is the difference at the first unequal byte: 5 - 2 = 3 at index 1. Index 2 would
    // have given a negative number.
    EXPECT_EQ(cloud::data_cmp(a, b, 3), 3);
    EXPECT_EQ(cloud::data_cmp(a, b, 1), 0);
    EXPECT_EQ(cloud::data_cmp(nullptr, b, 1), -1);
    EXPECT_EQ(cloud::data_cmp(a, b, -1), -1);
}
