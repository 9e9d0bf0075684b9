/*
 * Computes SHA-1 over data that arrives in pieces of any size. A context goes through
 * sha1_initialize, then updates, then sha1_finish, and its state carries the running hash between
 * calls. Updates gather bytes into 64-byte blocks and pass each full one to sha1_handle, which
 * folds it into the five state words. The byte count doubles as the fill level of the buffer
 * through its low six bits. A context has no locking, so one message belongs to one thread at a
 * time.
 */
#include "common/kv_sha1.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; the rounds use 1, 5 and 30.
inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Reads big-endian whatever the host order: 61 62 63 80 gives 0x61626380. The casts keep a high
// first byte from being shifted into the sign bit of an int.
inline uint32_t loadBE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

extern "C" void sha1_initialize(sha1_context* ctx) {
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xC3D2E1F0u;
    // The count is in bytes, with the low word in count[0] and the carry in count[1].
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

// Fully unrolled rounds over a 16-word circular schedule: the chaining words rotate through
// the macro arguments instead of being shuffled, which keeps everything in registers.
#define KV_SHA1_W(i) (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// The first 16 rounds take the block's words as loaded. The mixing term picks the bit of y where x
// has a 1 and that of z where it has a 0. Each macro is two bare statements, so it cannot be the
// body of an unbraced if.
#define KV_SHA1_R0(v, x, y, z, u, i) u += ((x & (y ^ z)) ^ z) + w[i] + 0x5A827999u + rol(v, 5); x = rol(x, 30);
// From here KV_SHA1_W replaces the oldest of the 16 words: round 16 combines w[13], w[8], w[2] and
// w[0] and stores into w[0]. The rounds must therefore run once each and in ascending order.
#define KV_SHA1_R1(v, x, y, z, u, i) u += ((x & (y ^ z)) ^ z) + KV_SHA1_W(i) + 0x5A827999u + rol(v, 5); x = rol(x, 30);
#define KV_SHA1_R2(v, x, y, z, u, i) u += (x ^ y ^ z) + KV_SHA1_W(i) + 0x6ED9EBA1u + rol(v, 5); x = rol(x, 30);
// The mixing term is a majority vote: a bit is set when at least two of x, y and z have it.
#define KV_SHA1_R3(v, x, y, z, u, i) u += (((x | y) & z) | (x & y)) + KV_SHA1_W(i) + 0x8F1BBCDCu + rol(v, 5); x = rol(x, 30);
#define KV_SHA1_R4(v, x, y, z, u, i) u += (x ^ y ^ z) + KV_SHA1_W(i) + 0xCA62C1D6u + rol(v, 5); x = rol(x, 30);

// Changes only the five state words; the byte count is the caller's task.
extern "C" void sha1_handle(sha1_context* ctx, const uint8_t block[64]) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = loadBE(block + 4 * i);
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3], e = ctx->state[4];

    // The arguments move one place per round, so round 0 updates e, round 1 updates d, and after
    // five rounds the order repeats. As 80 is a multiple of five, each variable ends in its own
    // role and is added to its own state word below.
    KV_SHA1_R0(a, b, c, d, e, 0) KV_SHA1_R0(e, a, b, c, d, 1) KV_SHA1_R0(d, e, a, b, c, 2) KV_SHA1_R0(c, d, e, a, b, 3)
    KV_SHA1_R0(b, c, d, e, a, 4) KV_SHA1_R0(a, b, c, d, e, 5) KV_SHA1_R0(e, a, b, c, d, 6) KV_SHA1_R0(d, e, a, b, c, 7)
    KV_SHA1_R0(c, d, e, a, b, 8) KV_SHA1_R0(b, c, d, e, a, 9) KV_SHA1_R0(a, b, c, d, e, 10) KV_SHA1_R0(e, a, b, c, d, 11)
    KV_SHA1_R0(d, e, a, b, c, 12) KV_SHA1_R0(c, d, e, a, b, 13) KV_SHA1_R0(b, c, d, e, a, 14) KV_SHA1_R0(a, b, c, d, e, 15)
    KV_SHA1_R1(e, a, b, c, d, 16) KV_SHA1_R1(d, e, a, b, c, 17) KV_SHA1_R1(c, d, e, a, b, 18) KV_SHA1_R1(b, c, d, e, a, 19)

    KV_SHA1_R2(a, b, c, d, e, 20) KV_SHA1_R2(e, a, b, c, d, 21) KV_SHA1_R2(d, e, a, b, c, 22) KV_SHA1_R2(c, d, e, a, b, 23)
    KV_SHA1_R2(b, c, d, e, a, 24) KV_SHA1_R2(a, b, c, d, e, 25) KV_SHA1_R2(e, a, b, c, d, 26) KV_SHA1_R2(d, e, a, b, c, 27)
    KV_SHA1_R2(c, d, e, a, b, 28) KV_SHA1_R2(b, c, d, e, a, 29) KV_SHA1_R2(a, b, c, d, e, 30) KV_SHA1_R2(e, a, b, c, d, 31)
    KV_SHA1_R2(d, e, a, b, c, 32) KV_SHA1_R2(c, d, e, a, b, 33) KV_SHA1_R2(b, c, d, e, a, 34) KV_SHA1_R2(a, b, c, d, e, 35)
    KV_SHA1_R2(e, a, b, c, d, 36) KV_SHA1_R2(d, e, a, b, c, 37) KV_SHA1_R2(c, d, e, a, b, 38) KV_SHA1_R2(b, c, d, e, a, 39)

    KV_SHA1_R3(a, b, c, d, e, 40) KV_SHA1_R3(e, a, b, c, d, 41) KV_SHA1_R3(d, e, a, b, c, 42) KV_SHA1_R3(c, d, e, a, b, 43)
    KV_SHA1_R3(b, c, d, e, a, 44) KV_SHA1_R3(a, b, c, d, e, 45) KV_SHA1_R3(e, a, b, c, d, 46) KV_SHA1_R3(d, e, a, b, c, 47)
    KV_SHA1_R3(c, d, e, a, b, 48) KV_SHA1_R3(b, c, d, e, a, 49) KV_SHA1_R3(a, b, c, d, e, 50) KV_SHA1_R3(e, a, b, c, d, 51)
    KV_SHA1_R3(d, e, a, b, c, 52) KV_SHA1_R3(c, d, e, a, b, 53) KV_SHA1_R3(b, c, d, e, a, 54) KV_SHA1_R3(a, b, c, d, e, 55)
    KV_SHA1_R3(e, a, b, c, d, 56) KV_SHA1_R3(d, e, a, b, c, 57) KV_SHA1_R3(c, d, e, a, b, 58) KV_SHA1_R3(b, c, d, e, a, 59)

    KV_SHA1_R4(a, b, c, d, e, 60) KV_SHA1_R4(e, a, b, c, d, 61) KV_SHA1_R4(d, e, a, b, c, 62) KV_SHA1_R4(c, d, e, a, b, 63)
    KV_SHA1_R4(b, c, d, e, a, 64) KV_SHA1_R4(a, b, c, d, e, 65) KV_SHA1_R4(e, a, b, c, d, 66) KV_SHA1_R4(d, e, a, b, c, 67)
    KV_SHA1_R4(c, d, e, a, b, 68) KV_SHA1_R4(b, c, d, e, a, 69) KV_SHA1_R4(a, b, c, d, e, 70) KV_SHA1_R4(e, a, b, c, d, 71)
    KV_SHA1_R4(d, e, a, b, c, 72) KV_SHA1_R4(c, d, e, a, b, 73) KV_SHA1_R4(b, c, d, e, a, 74) KV_SHA1_R4(a, b, c, d, e, 75)
    KV_SHA1_R4(e, a, b, c, d, 76) KV_SHA1_R4(d, e, a, b, c, 77) KV_SHA1_R4(c, d, e, a, b, 78) KV_SHA1_R4(b, c, d, e, a, 79)

    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
}

#undef KV_SHA1_W
#undef KV_SHA1_R0
#undef KV_SHA1_R1
#undef KV_SHA1_R2
#undef KV_SHA1_R3
#undef KV_SHA1_R4

// With 60 bytes waiting and 10 arriving, 4 complete the buffered block and the other 6 start the
// next one.
extern "C" void sha1_update(sha1_context* ctx, const uint8_t* data, uint32_t length) {
    // Lets a caller pass a null pointer with a length of 0.
    if (length == 0) return;
    uint32_t used = ctx->count[0] & 63;
    uint32_t low = ctx->count[0] + length;
    // An unsigned sum smaller than its operand has wrapped: 0xFFFFFFF0 plus 0x20 gives 0x10 and a
    // carry.
    if (low < ctx->count[0]) ++ctx->count[1];
    ctx->count[0] = low;

    if (used) {
        uint32_t take = 64 - used;
        if (length < take) {
            std::memcpy(ctx->buffer + used, data, length);
            return;
        }
        std::memcpy(ctx->buffer + used, data, take);
        sha1_handle(ctx, ctx->buffer);
        data += take;
        length -= take;
    }
    // Whole blocks are hashed straight from the caller's memory, without a copy.
    while (length >= 64) {
        sha1_handle(ctx, data);
        data += 64;
        length -= 64;
    }
    // The buffer is empty or already hashed at this point, so the rest goes to its start.
    if (length) std::memcpy(ctx->buffer, data, length);
}

extern "C" void sha1_finish(sha1_context* ctx, uint8_t digest[20]) {
    // Length in bits, taken before the padding changes the count.
    uint64_t bits = ((uint64_t(ctx->count[1]) << 32) | ctx->count[0]) << 3;
    uint8_t pad[72] = {0x80};
    uint32_t used = ctx->count[0] & 63;
    // Padding ends 8 bytes short of a block boundary to leave room for the length. With 3 bytes
    // used it is 53 long; with 56 used the length no longer fits, so it is 64 and runs into
    // another block. That is the maximum, within the 72 bytes of pad.
    uint32_t padLen = used < 56 ? 56 - used : 120 - used;
    sha1_update(ctx, pad, padLen);
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    // These 8 bytes, high byte first, complete the last block and so trigger the final
    // sha1_handle; the state is the digest only after this call.
    sha1_update(ctx, lengthBytes, 8);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<uint8_t>(ctx->state[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(ctx->state[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(ctx->state[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(ctx->state[i]);
    }
    // Leaves the context ready for a new message and clears the buffered bytes of the old one.
    sha1_initialize(ctx);
}
