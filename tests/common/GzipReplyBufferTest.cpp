// The reply reader sizes its output to the data: a small reply never costs the largest buffer.
// This program counts the allocations made through operator new on the testing thread while a
// reply is read, and checks the largest one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "Sanitizers.h"
#include "common/GzipUtility.h"

namespace {

thread_local bool tCounting = false;
thread_local size_t tLargest = 0;

}  // namespace

#if !KV_UNDER_TSAN
void* operator new(size_t n) {
    if (tCounting && n > tLargest) tLargest = n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

// The largest single allocation made while the reply is read, and the plain bytes.
std::pair<size_t, std::optional<core::Bytes>> readCounting(const core::Bytes& member) {
    tLargest = 0;
    tCounting = true;
    auto plain = GzipUtility::decompressDataEx(member);
    tCounting = false;
    return {tLargest, std::move(plain)};
}

}  // namespace

TEST(GzipReplyBuffer, GrowsAsTheDataNeeds) {
    for (size_t size : {0u, 1u, 300u, 5000u, 70000u}) {
        core::Bytes plain(size);
        for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>("<Vantrel/>"[i % 10]);
        auto member = GzipUtility::compressDataEx(plain);
        ASSERT_TRUE(member);
        auto [largest, back] = readCounting(*member);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(plain, *back) << size;
        if (kvtest::kCanReplaceOperatorNew) {
            EXPECT_LE(largest, size + 64 * 1024) << size;
        }
    }
    // Bytes after the member hide its stated length; the member is still read whole.
    core::Bytes plain(1000, 'a');
    auto member = *GzipUtility::compressDataEx(plain);
    member.push_back(0);
    auto [largest, back] = readCounting(member);
    ASSERT_TRUE(back);
    EXPECT_EQ(plain, *back);
}

TEST(GzipReplyBuffer, ARefusedReplyCostsNoLargeBuffer) {
    core::Bytes plain(2000, 'q');
    auto member = *GzipUtility::compressDataEx(plain);
    member[member.size() - 8] ^= 1;  // CRC damaged
    auto [largest, back] = readCounting(member);
    EXPECT_FALSE(back);
    if (kvtest::kCanReplaceOperatorNew) {
        EXPECT_LE(largest, size_t{64 * 1024});
    }
}
