/*
 * Checks digests, HMAC-SHA1 and AES-128-ECB against known answers, then checks AES round trips and
 * refusals. Digest results are raw bytes that go through hexLower before they are compared, while
 * md5Hex gives text directly. Both AES calls return an optional, so a bad key length or bad
 * ciphertext length shows up as an empty result.
 */
#include "platform/foundation/Crypto.h"

#include <gtest/gtest.h>

using core::Bytes;
using core::Crypto;

namespace {

// Reads two digits at a time, so "0a10" gives the bytes 10 and 16. Testing i + 1 against the size
// keeps empty input from wrapping around and drops an unpaired last digit. std::stoi throws if a
// pair doesn't start with a hex digit.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

TEST(Crypto, DigestsMatchPublishedVectors) {
    struct Case {
        std::string input, md5, sha1;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Crypto::md5Hex(c.input), c.md5) << c.input;
        EXPECT_EQ(Crypto::md5(c.input).size(), 16u);
        EXPECT_EQ(Crypto::hexLower(Crypto::sha1(c.input)), c.sha1) << c.input;
    }
}

TEST(Crypto, HmacSha1MatchesRfc2202) {
    EXPECT_EQ(Crypto::hexLower(Crypto::hmacSha1(Bytes(20, 0x0b), core::toBytes("Hi There"))),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(Crypto::hexLower(Crypto::hmacSha1("Jefe", "what do ya want for nothing?")),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // An empty key and message are valid input and still give a full 20-byte code.
    EXPECT_EQ(Crypto::hmacSha1("", "").size(), 20u);
}

TEST(Crypto, AesEcbMatchesFips197AndPadsWithPkcs7) {
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    auto cipher = Crypto::aes128EcbEncrypt(plain, key);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 32u);  // one full padding block after an exact multiple
    // ECB encrypts each block by itself, so the first 16 bytes can be compared without regard to
    // the padding block.
    EXPECT_EQ(Crypto::hexLower(Bytes(cipher->begin(), cipher->begin() + 16)), "69c4e0d86a7b0430d8cdb78070b4c55a");
    auto back = Crypto::aes128EcbDecrypt(*cipher, key);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
}

TEST(Crypto, AesLengthsRoundTripAndRefusals) {
    const Bytes key(16, 7);
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
        Bytes plain(n);
        for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 31);
        auto cipher = Crypto::aes128EcbEncrypt(plain, key);
        ASSERT_TRUE(cipher);
        // Padding adds 1 to 16 bytes: 15 gives 16, 16 gives 32, and 0 gives one whole block.
        EXPECT_EQ(cipher->size(), (n / 16 + 1) * 16) << n;
        EXPECT_EQ(Crypto::aes128EcbDecrypt(*cipher, key), plain) << n;
    }
    EXPECT_FALSE(Crypto::aes128EcbEncrypt(Bytes{1}, Bytes(15, 0)));
    EXPECT_FALSE(Crypto::aes128EcbDecrypt(Bytes(17, 0), key));
    // Even empty plaintext encrypts to one block, so empty ciphertext can't be genuine.
    EXPECT_FALSE(Crypto::aes128EcbDecrypt(Bytes{}, key));
    // A wrong key almost always leaves bad padding; it must answer nothing rather than fail hard.
    auto cipher = Crypto::aes128EcbEncrypt(core::toBytes("secret text"), key);
    auto wrong = Crypto::aes128EcbDecrypt(*cipher, Bytes(16, 8));
    if (wrong) {
        EXPECT_NE(*wrong, core::toBytes("secret text"));
    }
}
