/*
 * Pins down the Base64 encoder and decoder, including the decoder's departures from the usual
 * rules, and the bounded append kv_strcat. The two helpers wrap the C calls: encode sizes the
 * output with kv_base64_encoded_size, and decode turns the stored length, which counts one extra
 * byte, into a plain string. The round trip at the end relies on the rules that the earlier tests
 * establish one by one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/kv_base64.h"

namespace {

std::string encode(const std::string& in) {
    // The buffer is filled with X and not zeros, so a missing terminator would show up as extra
    // characters in the returned string.
    std::vector<char> out(kv_base64_encoded_size(in.size()), 'X');
    EXPECT_EQ(0, kv_base64_encode(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()), out.data()));
    return std::string(out.data());
}

struct Decoded {
    int rc;
    std::string bytes;  // exactly the bytes written (length - 1)
    int length;         // as stored by the decoder
};

Decoded decode(const std::string& text) {
    // The longest accepted text has 1020 characters and decodes to 765 bytes, so 800 leaves room
    // for a terminator too.
    unsigned char out[800];
    std::memset(out, 0, sizeof out);
    int length = -7;
    int rc = kv_base64_decode(text.c_str(), out, &length);
    Decoded d{rc, {}, length};
    // Done only on success: after a refusal length may still be -7, which would turn into a huge
    // size here.
    if (rc == 0) d.bytes.assign(reinterpret_cast<char*>(out), static_cast<size_t>(length - 1));
    return d;
}

}  // namespace

TEST(KvBase64, EncodesWithPadding) {
    // The last two inputs produce the symbols for 62 and 63, plus and slash, which the plain
    // letters do not reach.
    struct Case { const char* in; const char* out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, encode(c.in)) << c.in;
}

TEST(KvBase64, EncodeRefusesMissingArguments) {
    char out[8];
    unsigned char in[1] = {1};
    EXPECT_EQ(-1, kv_base64_encode(nullptr, 0, out));
    EXPECT_EQ(-1, kv_base64_encode(in, 1, nullptr));
    EXPECT_EQ(-1, kv_base64_encode(in, -1, out));
}

TEST(KvBase64, DecodesPaddedAndUnpaddedAlike) {
    // The expected bytes are std::string with an explicit length, because a plain literal would
    // end at the embedded zero.
    struct Case { const char* text; std::string bytes; } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmE", "fooba"},
        // A group ending in "==" yields two bytes, the second one zero.
        {"Zm9vYg==", std::string("foob\0", 5)}, {"Zm9vYg", std::string("foob\0", 5)},
        {"", ""},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.text);
        ASSERT_EQ(0, d.rc) << c.text;
        EXPECT_EQ(c.bytes, d.bytes) << c.text;
        EXPECT_EQ(static_cast<int>(c.bytes.size()) + 1, d.length) << c.text;
    }
}

TEST(KvBase64, DropsOneTrailingSlashBeforeDecoding) {
    // Without its slash the text is one whole group of four. Were the slash kept, five characters
    // would need padding to eight.
    EXPECT_EQ("abc", decode("YWJj/").bytes);
    // Peers rely on this even though it loses data: the encoding of FF FF FF is "////", which
    // comes back as "///=", two bytes.
    EXPECT_EQ("////", encode("\xff\xff\xff"));
    EXPECT_EQ(std::string("\xff\xff", 2), decode("////").bytes);
}

TEST(KvBase64, ForeignCharactersReadAsZero) {
    Decoded d = decode("A*A*");
    ASSERT_EQ(0, d.rc);
    EXPECT_EQ(std::string("\0\0\0", 3), d.bytes);
}

TEST(KvBase64, RefusesMissingAndOverlongTexts) {
    unsigned char out[800];
    EXPECT_EQ(-1, kv_base64_decode(nullptr, out, nullptr));
    // The limit applies after the slash is dropped and the padding added, so lengths count in
    // steps of four: 1020 passes and 1024 does not.
    struct Case { size_t length; bool lastSlash; int rc; } cases[] = {
        {1020, false, 0}, {1019, false, 0},   // pads to 1020
        {1021, false, -1},                    // would pad to 1024
        {1022, false, -1}, {1023, false, -1}, {1024, false, -1}, {5000, false, -1},
        {1021, true, 0},                      // the slash goes first: 1020
        {1023, true, -1},                     // 1022 pads to 1024
    };
    for (const auto& c : cases) {
        std::string text(c.length, 'A');
        if (c.lastSlash) text.back() = '/';
        EXPECT_EQ(c.rc, kv_base64_decode(text.c_str(), out, nullptr)) << c.length << (c.lastSlash ? " /" : "");
    }
}

TEST(KvBase64, RoundTripsEveryLengthThatFits) {
    std::mt19937 rng(7);
    // 765 is the upper end because 765 / 3 * 4 = 1020, the longest text the decoder takes.
    for (size_t n = 0; n <= 765; ++n) {
        std::string in(n, '\0');
        for (auto& ch : in) ch = static_cast<char>(rng());
        std::string text = encode(in);
        if (!text.empty() && text.back() == '/') continue;  // the trailing-slash rule above
        Decoded d = decode(text);
        ASSERT_EQ(0, d.rc) << n;
        // A last group of one byte comes back with a zero byte after it.
        std::string expect = in;
        if (n % 3 == 1) expect.push_back('\0');
        ASSERT_EQ(expect, d.bytes) << n;
    }
}

TEST(KvStrcat, AppendsAtMostCountAndTerminates) {
    char buf[16] = "ab";
    // The count limits the characters taken from the source, and the terminator comes on top. A
    // count beyond the source, as in the next call, stops at its end.
    EXPECT_EQ(0, kv_strcat(buf, "cdef", 2));
    EXPECT_STREQ("abcd", buf);
    EXPECT_EQ(0, kv_strcat(buf, "x", 5));
    EXPECT_STREQ("abcdx", buf);
    EXPECT_EQ(0, kv_strcat(buf, "yz", 0));
    EXPECT_STREQ("abcdx", buf);
}
