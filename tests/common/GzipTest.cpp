/*
 * Tests the gzip helpers, the buffer-level zipmem and unzipmem beneath the same format, and the
 * Base64 and AES forms of DataEncryption. Members written by GzipUtility are read with zlib, and
 * members written by zlib are read with GzipUtility, so a mistake shared by its own writer and
 * reader cannot hide. Further tests damage members, exceed the size limit and offer buffers that
 * are too small, and expect a refusal. Random inputs come from fixed seeds, so a failure can be
 * repeated.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "common/DataEncryption.h"
#include "common/GzipUtility.h"
#include "common/kv_zipmem.h"
#include "platform/foundation/Log.h"

namespace {

// The fixed ten bytes of a gzip header: the two magic bytes, method 8 for deflate, no flags, a
// zero time stamp, and zero for both extra flags and operating system. With no time in it, equal
// input gives equal output.
const core::Bytes kPlainHeader = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

core::Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    core::Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Inflates any gzip member with zlib's own reader, to check our writer against it.
core::Bytes zlibGunzip(const core::Bytes& member) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer and check them,
    // instead of its own zlib wrapper.
    EXPECT_EQ(Z_OK, inflateInit2(&zs, 16 + MAX_WBITS));
    // Inflating happens in one call with Z_FINISH, so the area must hold the whole result. Input
    // that shrinks to less than about a twentieth would not fit and would fail the check for
    // Z_STREAM_END.
    core::Bytes out(member.size() * 20 + 64);
    zs.next_in = const_cast<Bytef*>(member.data());
    zs.avail_in = static_cast<uInt>(member.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, inflate(&zs, Z_FINISH));
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

// A gzip member written by zlib itself, optionally with a file name and comment in the header.
core::Bytes zlibGzip(const core::Bytes& data, bool withName) {
    z_stream zs{};
    EXPECT_EQ(Z_OK, deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    // zlib keeps pointers to this structure and its strings and reads them during deflate, so they
    // have to live until that call is done.
    gz_header head{};
    char name[] = "reply.xml";
    char comment[] = "note";
    if (withName) {
        head.name = reinterpret_cast<Bytef*>(name);
        head.comment = reinterpret_cast<Bytef*>(comment);
        // Adds a checksum over the header, so a reader has to step over three optional fields:
        // name, comment and checksum.
        head.hcrc = 1;
        deflateSetHeader(&zs, &head);
    }
    // The bound is asked for after deflateSetHeader because it then includes the name and comment.
    core::Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

TEST(GzipUtility, MemberHasThePlainHeaderAndRoundTrips) {
    for (size_t n : {0u, 1u, 3u, 1000u, 100000u}) {
        core::Bytes in = randomBytes(n, static_cast<unsigned>(n));
        auto member = GzipUtility::compressDataEx(in);
        ASSERT_TRUE(member) << n;
        // Ten header bytes and eight trailer bytes make 18, the least a member can have even
        // before any compressed data.
        ASSERT_GE(member->size(), 18u);
        EXPECT_EQ(kPlainHeader, core::Bytes(member->begin(), member->begin() + 10)) << n;
        uLong crc = crc32(0L, in.data(), static_cast<uInt>(in.size()));
        // The last eight bytes hold the CRC-32 of the plain data and then its length, both with
        // the lowest byte first.
        const uint8_t* t = member->data() + member->size() - 8;
        // The top byte is widened to uint32_t before the shift. As an int, a value of 0x80 or more
        // would reach the sign bit and spoil the comparison with the wider uLong.
        EXPECT_EQ(crc, uLong(t[0] | t[1] << 8 | t[2] << 16 | uint32_t(t[3]) << 24)) << n;
        EXPECT_EQ(n, size_t(t[4] | t[5] << 8 | t[6] << 16 | uint32_t(t[7]) << 24)) << n;
        EXPECT_EQ(in, zlibGunzip(*member)) << n;
        auto back = GzipUtility::decompressDataEx(*member);
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(in, *back) << n;
    }
}

TEST(GzipUtility, EmptyInputGivesTheTwentyByteMember) {
    auto member = GzipUtility::compressDataEx({});
    ASSERT_TRUE(member);
    core::Bytes expect = kPlainHeader;
    // 03 00 is an empty final deflate block. The CRC and length of no data are both zero, which
    // gives 10 + 2 + 8 = 20 bytes.
    expect.insert(expect.end(), {0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(expect, *member);
}

TEST(GzipUtility, SmallInputsGrowButAreReturnedWhole) {
    core::Bytes in = {'a', 'b', 'c'};
    auto member = GzipUtility::compressDataEx(in);
    ASSERT_TRUE(member);
    EXPECT_GT(member->size(), in.size());
    EXPECT_EQ(in, zlibGunzip(*member));
}

TEST(GzipUtility, CompressesAtLevelSix) {
    // Text compresses to what zlib's level 6 makes of it, so the size is no accident of level.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "<file name=\"photo" + std::to_string(i) + ".jpg\" size=\"" + std::to_string(i * 37) + "\"/>";
    core::Bytes in(text.begin(), text.end());
    auto member = GzipUtility::compressDataEx(in);
    ASSERT_TRUE(member);
    core::Bytes raw(compressBound(static_cast<uLong>(in.size())));
    z_stream zs{};
    // Negative window bits give raw deflate data without any wrapper, so adding the 18 bytes of
    // header and trailer must match the member's size exactly.
    ASSERT_EQ(Z_OK, deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = raw.data();
    zs.avail_out = static_cast<uInt>(raw.size());
    ASSERT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    EXPECT_EQ(zs.total_out + 18, member->size());
    deflateEnd(&zs);
}

TEST(GzipUtility, ReadsMembersWithOptionalHeaderFields) {
    core::Bytes in = randomBytes(5000, 3);
    for (bool withName : {false, true}) {
        auto back = GzipUtility::decompressDataEx(zlibGzip(in, withName));
        ASSERT_TRUE(back) << withName;
        EXPECT_EQ(in, *back);
    }
}

TEST(GzipUtility, RefusesWhatIsNotOneWholeUndamagedMember) {
    core::Bytes in = randomBytes(3000, 4);
    core::Bytes good = *GzipUtility::compressDataEx(in);
    struct Case { const char* what; core::Bytes bytes; };
    // The damaged entries change one byte in a copy of the good member. Byte 3 holds the header
    // flags, byte 40 lies in the compressed data, the eighth from the end is the first CRC byte
    // and the last is the top byte of the length.
    std::vector<Case> cases = {
        {"empty", {}},
        {"header only", kPlainHeader},
        {"not gzip", core::Bytes{'<', 'x', 'm', 'l', '>', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"zlib stream", [&] { core::Bytes z(compressBound(3000)); uLongf n = z.size();
                              compress(z.data(), &n, in.data(), 3000); z.resize(n); return z; }()},
        {"truncated data", core::Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"truncated trailer", core::Bytes(good.begin(), good.end() - 3)},
        {"crc damaged", [&] { core::Bytes b = good; b[b.size() - 8] ^= 1; return b; }()},
        {"length damaged", [&] { core::Bytes b = good; b[b.size() - 1] ^= 1; return b; }()},
        {"data damaged", [&] { core::Bytes b = good; b[40] ^= 0xFF; return b; }()},
        {"reserved flag", [&] { core::Bytes b = good; b[3] = 0x80; return b; }()},
    };
    for (const auto& c : cases) EXPECT_FALSE(GzipUtility::decompressDataEx(c.bytes)) << c.what;
}

TEST(GzipUtility, PlainDataUpToTwoMegabytesAndNotOneByteMore) {
    // The limit is inclusive: exactly kMaxPlainSize bytes are read back, and one more is refused.
    core::Bytes exact(GzipUtility::kMaxPlainSize, 'z');
    auto back = GzipUtility::decompressDataEx(*GzipUtility::compressDataEx(exact));
    ASSERT_TRUE(back);
    EXPECT_EQ(exact.size(), back->size());

    core::Bytes over(GzipUtility::kMaxPlainSize + 1, 'z');
    EXPECT_FALSE(GzipUtility::decompressDataEx(*GzipUtility::compressDataEx(over)));
    // 64 MiB of zeros shrink to a tiny member, so the reader has to limit what comes out and
    // cannot judge by the size of what goes in.
    core::Bytes bomb(64u << 20, 0);
    EXPECT_FALSE(GzipUtility::decompressDataEx(*GzipUtility::compressDataEx(bomb)));
}

TEST(Unzipmem, NeverWritesPastItsBuffer) {
    core::Bytes in = randomBytes(4096, 5);
    core::Bytes member = *GzipUtility::compressDataEx(in);
    for (size_t capacity : {0u, 1u, 4095u}) {
        // The 64 bytes behind the stated capacity are filled with 0xA5 as a guard. A write past
        // the end would change them and be caught by the loop below.
        core::Bytes area(capacity + 64, 0xA5);
        EXPECT_EQ(-1, unzipmem(member.data(), member.size(), area.data(), capacity)) << capacity;
        for (size_t i = capacity; i < area.size(); ++i) ASSERT_EQ(0xA5, area[i]) << capacity << " at " << i;
    }
    core::Bytes area(4096 + 64, 0xA5);
    // An exact fit is enough, with no spare byte needed, and the return value is the number of
    // plain bytes.
    EXPECT_EQ(4096, unzipmem(member.data(), member.size(), area.data(), 4096));
    EXPECT_EQ(in, core::Bytes(area.begin(), area.begin() + 4096));
    for (size_t i = 4096; i < area.size(); ++i) ASSERT_EQ(0xA5, area[i]);
}

TEST(Zipmem, RefusesAnOutputAreaTooSmall) {
    core::Bytes in = randomBytes(1000, 6);
    // Random bytes hardly compress, so 1000 of them cannot fit into 100.
    core::Bytes out(100);
    EXPECT_EQ(-1, zipmem(in.data(), in.size(), out.data(), out.size()));
    EXPECT_GE(zipmem_bound(in.size()), 1018u);
}

TEST(GzipUtility, SecondPairWritesGzipAndReadsZlib) {
    // Logging has to be on, or the message looked for in the captured stderr would not be written.
    core::setLogEnabled(true);
    ::testing::internal::CaptureStderr();
    // Empty input is refused here, whereas compressDataEx turns it into a valid member of twenty
    // bytes.
    EXPECT_FALSE(GzipUtility::compressData({}));
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find(
                                     "GzipUtility::compressData: Error: Can't compress an empty or null NSData object."));
    core::Bytes in = randomBytes(10000, 7);
    auto member = GzipUtility::compressData(in);
    ASSERT_TRUE(member);
    EXPECT_EQ(0x1F, (*member)[0]);
    EXPECT_EQ(0x8B, (*member)[1]);
    EXPECT_EQ(0x08, (*member)[2]);
    EXPECT_EQ(0x00, (*member)[3]);
    EXPECT_EQ(0x00, (*member)[8]);
    // The operating system byte is 3, where compressDataEx writes 0, so the two writers do not
    // give identical members.
    EXPECT_EQ(0x03, (*member)[9]);
    EXPECT_EQ(in, zlibGunzip(*member));

    std::string text(50000, 'k');
    core::Bytes plain(text.begin(), text.end());
    core::Bytes z(compressBound(static_cast<uLong>(plain.size())));
    uLongf n = z.size();
    // compress writes a zlib stream and not a gzip member, which is the format decompressData is
    // tested with. The pair is therefore not its own inverse.
    ASSERT_EQ(Z_OK, compress(z.data(), &n, plain.data(), static_cast<uLong>(plain.size())));
    z.resize(n);
    auto back = GzipUtility::decompressData(z);  // grows its buffer many times over
    ASSERT_TRUE(back);
    EXPECT_EQ(plain, *back);
    // Empty input comes back as an empty result and not as a failure, unlike in compressData.
    EXPECT_EQ(core::Bytes{}, GzipUtility::decompressData({}));
    EXPECT_FALSE(GzipUtility::decompressData({'n', 'o', 'p', 'e'}));
}

TEST(DataEncryption, Base64Forms) {
    EXPECT_EQ("YWJj", DataEncryption::newStringInBase64FromData({'a', 'b', 'c'}));
    // This form leaves out the equals signs, while base64encode keeps them: two bytes give YWI
    // here and YWI= there.
    EXPECT_EQ("YWI", DataEncryption::newStringInBase64FromData({'a', 'b'}));
    EXPECT_EQ("YQ", DataEncryption::newStringInBase64FromData({'a'}));
    EXPECT_EQ("YWI=", DataEncryption::base64encode("ab"));
    EXPECT_EQ("", DataEncryption::base64encode(""));
}

TEST(DataEncryption, AesRoundTripsWithKeysCutToLength) {
    core::Bytes in = randomBytes(33, 8);
    auto enc = DataEncryption::AES128EncryptWithKey(in, "0123456789abcdef");
    ASSERT_TRUE(enc);
    // 33 bytes fill two blocks and one byte of a third, so padding brings the size to 48.
    EXPECT_EQ(48u, enc->size());  // PKCS#7 always adds padding
    // Characters after the sixteenth do not count, so both keys encrypt alike. A key of fifteen
    // characters is accepted but gives different output.
    EXPECT_EQ(*enc, *DataEncryption::AES128EncryptWithKey(in, "0123456789abcdefEXTRA"));
    EXPECT_NE(*enc, *DataEncryption::AES128EncryptWithKey(in, "0123456789abcde"));
    EXPECT_EQ(in, *DataEncryption::AES128DecryptWithKey(*enc, "0123456789abcdef"));
    // 47 bytes are not a multiple of the 16-byte block, so decryption is refused.
    EXPECT_FALSE(DataEncryption::AES128DecryptWithKey(core::Bytes(enc->begin(), enc->end() - 1), "0123456789abcdef"));

    // A key far shorter than the 32 bytes AES-256 uses is accepted, and the same short text
    // decrypts the result.
    auto enc256 = DataEncryption::AES256EncryptWithKey(in, "short");
    ASSERT_TRUE(enc256);
    EXPECT_EQ(in, *DataEncryption::AES256DecryptWithKey(*enc256, "short"));
}
