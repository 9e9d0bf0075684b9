/*
 * Checks the SHA-1 code against known digests and OpenSSL, then the content identifiers built on
 * it. Data shorter than 61440 bytes is hashed whole; from that size on, the identifier is the
 * SHA-1 of three 20480-byte blocks, taken at the start, at one third of the size and at the end.
 * The helpers build the expected digest with OpenSSL from the same bytes, and the file and buffer
 * functions must both match it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TempHome.h"
#include "common/kv_cid.h"
#include "common/kv_sha1.h"
#include "platform/foundation/FileManager.h"

namespace {

using Digest = std::vector<uint8_t>;

// Serves as the independent reference. A SHA-1 digest is 20 bytes long, so the length reported
// back is not looked at.
Digest opensslSha1(const std::vector<uint8_t>& data) {
    Digest d(20);
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha1(), nullptr);
    return d;
}

// Feeds the data in pieces of the given size, which must not be 0 or the loop would not advance.
// With no data the loop is skipped and the digest is that of an empty message.
Digest ourSha1(const uint8_t* data, size_t size, size_t chunk) {
    sha1_context ctx;
    sha1_initialize(&ctx);
    for (size_t off = 0; off < size; off += chunk) {
        // The last piece may be shorter: 65 bytes by 64 go in as 64 and 1.
        size_t n = std::min(chunk, size - off);
        sha1_update(&ctx, data + off, static_cast<uint32_t>(n));
    }
    Digest d(20);
    sha1_finish(&ctx, d.data());
    return d;
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

std::string hex(const Digest& d) {
    // Room for 40 digits and a closing zero, which the zero fill provides.
    char out[41] = {0};
    kv_str2hex(d.data(), static_cast<int>(d.size()), out, 40);
    return out;
}

// Joins the blocks in the order given. Each offset needs 20480 bytes after it within the data.
std::vector<uint8_t> concatBlocks(const std::vector<uint8_t>& data, std::initializer_list<size_t> offsets) {
    std::vector<uint8_t> v;
    for (size_t off : offsets) v.insert(v.end(), data.begin() + off, data.begin() + off + 20480);
    return v;
}

}  // namespace

TEST(Sha1, KnownDigests) {
    // The third text is 56 bytes long. With one padding byte and the 8-byte length it needs 65
    // bytes, so its padding spills into a second 64-byte block.
    struct Case { std::string in; const char* hex; } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hex, hex(ourSha1(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), 64)));
    }
    std::vector<uint8_t> million(1000000, 'a');
    EXPECT_EQ("34AA973CD4C4DAA4F61EEB2BDBAD27316534016F", hex(ourSha1(million.data(), million.size(), 4096)));
}

// Padding adds at least 9 bytes, so 55 bytes just fill one block and 56 need two; 119 and 120
// repeat this one block later.
TEST(Sha1, MatchesOpenSslAcrossLengthsAndChunkings) {
    // Lengths around the block and padding boundaries, fed whole and in awkward pieces.
    for (size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u, 65537u}) {
        auto data = randomBytes(n, static_cast<unsigned>(n));
        Digest expect = opensslSha1(data);
        // 1 << 20 exceeds the longest input and so feeds it whole, while 3, 63 and 100 make pieces
        // straddle the 64-byte blocks.
        for (size_t chunk : {1u, 3u, 63u, 64u, 100u, 1u << 20}) {
            EXPECT_EQ(expect, ourSha1(data.data(), n, chunk)) << n << " by " << chunk;
        }
    }
}

TEST(Sha1, FinishResetsTheContextForReuse) {
    sha1_context ctx;
    sha1_initialize(&ctx);
    sha1_update(&ctx, reinterpret_cast<const uint8_t*>("junk"), 4);
    Digest first(20), second(20);
    sha1_finish(&ctx, first.data());
    // There is no new sha1_initialize: finishing must leave the context as if fresh, or "junk"
    // would still count in this digest.
    sha1_update(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
    sha1_finish(&ctx, second.data());
    EXPECT_EQ("A9993E364706816ABA3E25717850C26C9CD0D89D", hex(second));
}

TEST(KvStr2hex, UpperCaseDigitsWhileRoomRemains) {
    const uint8_t bytes[] = {0x00, 0x9f, 0xa0, 0xff};
    char out[9] = {0};
    kv_str2hex(bytes, 4, out, 8);
    EXPECT_STREQ("009FA0FF", out);
    char small[6] = {0};
    // The room is counted in digits, not bytes, so 5 ends in the middle of the third byte: 00, 9F
    // and the A of A0.
    kv_str2hex(bytes, 4, small, 5);
    EXPECT_STREQ("009FA", small);
    Digest d = opensslSha1({});
    std::string text = hex(d);
    EXPECT_EQ(40u, text.size());
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789ABCDEF"));
}

class ContentId : public ::testing::Test {
protected:
    kvtest::TempHome home;
    std::string write(const std::string& name, const std::vector<uint8_t>& data) {
        std::string path = home.path() + "/" + name;
        EXPECT_TRUE(core::files::writeFile(path, data.data(), data.size()));
        return path;
    }
    static Digest fileCid(const std::string& path, int expectRc = 0) {
        // The 0xEE fill lets a caller see whether a failed call wrote into the output.
        Digest d(20, 0xEE);
        EXPECT_EQ(expectRc, kv_calc_file_cid(path.c_str(), d.data())) << path;
        return d;
    }
    static Digest bufCid(const std::vector<uint8_t>& data) {
        Digest d(20);
        EXPECT_EQ(0, kv_calc_buf_cid(data.data(), static_cast<uint32_t>(data.size()), d.data()));
        return d;
    }
};

TEST_F(ContentId, SizesAroundTheSamplingThreshold) {
    // For 100000 bytes the blocks start at 0, at 100000 / 3 = 33333 and at 100000 - 20480 = 79520.
    // An empty list means the data is hashed whole.
    struct Case { size_t size; std::initializer_list<size_t> blocks; } cases[] = {
        {1, {}}, {61439, {}},                              // hashed whole
        {61440, {0, 20480, 40960}},                        // three blocks covering it exactly
        {100000, {0, 33333, 79520}},
        {1000001, {0, 333333, 1000001 - 20480}},
    };
    for (const auto& c : cases) {
        auto data = randomBytes(c.size, static_cast<unsigned>(c.size));
        Digest expect = c.blocks.size() == 0 ? opensslSha1(data) : opensslSha1(concatBlocks(data, c.blocks));
        std::string path = write("f" + std::to_string(c.size), data);
        EXPECT_EQ(expect, fileCid(path)) << c.size;
        // The buffer and the file with the same bytes must give the same identifier.
        EXPECT_EQ(expect, bufCid(data)) << c.size;
    }
}

// The sampled ranges are 0 to 20479, 33333 to 53812 and 79520 to 99999. Data of the same length
// that differs only in the gaps therefore shares one identifier.
TEST_F(ContentId, OnlyTheSampledBlocksMatter) {
    auto data = randomBytes(100000, 1);
    Digest before = bufCid(data);
    data[20480] ^= 1;   // between the first and second block
    data[79519] ^= 1;   // just before the last block
    EXPECT_EQ(before, bufCid(data));
    data[53812] ^= 1;   // last byte of the middle block
    EXPECT_NE(before, bufCid(data));
}

TEST_F(ContentId, FailuresLeaveTheOutputAlone) {
    std::string empty = write("empty", {});
    Digest untouched(20, 0xEE);
    // An empty file has its own code, -2; a missing file, an empty path, a directory and null
    // arguments give -1.
    EXPECT_EQ(untouched, fileCid(empty, -2));
    EXPECT_EQ(untouched, fileCid(home.path() + "/missing", -1));
    EXPECT_EQ(untouched, fileCid("", -1));
    EXPECT_EQ(untouched, fileCid(home.path(), -1));
    EXPECT_EQ(-1, kv_calc_file_cid(nullptr, untouched.data()));
    EXPECT_EQ(-1, kv_calc_file_cid(empty.c_str(), nullptr));
    // Null is refused here because the length is not 0; with length 0 it is accepted, as the next
    // test shows.
    EXPECT_EQ(-1, kv_calc_buf_cid(nullptr, 5, untouched.data()));
}

// Unlike an empty file, an empty buffer succeeds and gives the SHA-1 of no data.
TEST_F(ContentId, EmptyBufferIsTheDigestOfNothing) {
    Digest d(20);
    EXPECT_EQ(0, kv_calc_buf_cid(nullptr, 0, d.data()));
    EXPECT_EQ("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", hex(d));
}

TEST_F(ContentId, FileLargerThanFourGibibytesUsesSixtyFourBitOffsets) {
    // A sparse file: only the three sampled blocks hold data.
    const uint64_t size = 6ull << 30;
    // The middle block starts at 6 GiB / 3 = 2^31, one past the largest signed 32-bit value, and
    // the last one starts beyond 4 GiB, so a 32-bit offset would read the wrong place.
    std::string path = home.path() + "/big";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file without writing its contents; where that is not possible the test is
    // skipped, not failed.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    std::vector<uint8_t> expectInput;
    for (uint64_t off : {uint64_t(0), size / 3, size - 20480}) {
        // The seed comes from the offset, so the three blocks differ and a repeated or swapped
        // block would change the digest.
        auto block = randomBytes(20480, static_cast<unsigned>(off >> 10));
        ASSERT_EQ(20480, ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(off)));
        expectInput.insert(expectInput.end(), block.begin(), block.end());
    }
    ::close(fd);
    EXPECT_EQ(opensslSha1(expectInput), fileCid(path));
}
