#include "common/kv_sha1.h"

#include <cstring>

namespace {

inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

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
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

extern "C" void sha1_handle(sha1_context* ctx, const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = loadBE(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3], e = ctx->state[4];
    auto round = [&](uint32_t f, uint32_t k, uint32_t wi) {
        uint32_t t = rol(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    };
    for (int i = 0; i < 20; ++i) round((b & c) | (~b & d), 0x5A827999u, w[i]);
    for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1u, w[i]);
    for (int i = 40; i < 60; ++i) round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[i]);
    for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6u, w[i]);

    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
}

extern "C" void sha1_update(sha1_context* ctx, const uint8_t* data, uint32_t length) {
    if (length == 0) return;
    uint32_t used = ctx->count[0] & 63;
    uint32_t low = ctx->count[0] + length;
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
    while (length >= 64) {
        sha1_handle(ctx, data);
        data += 64;
        length -= 64;
    }
    if (length) std::memcpy(ctx->buffer, data, length);
}

extern "C" void sha1_finish(sha1_context* ctx, uint8_t digest[20]) {
    // Length in bits, taken before the padding changes the count.
    uint64_t bits = ((uint64_t(ctx->count[1]) << 32) | ctx->count[0]) << 3;
    uint8_t pad[72] = {0x80};
    uint32_t used = ctx->count[0] & 63;
    uint32_t padLen = used < 56 ? 56 - used : 120 - used;
    sha1_update(ctx, pad, padLen);
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    sha1_update(ctx, lengthBytes, 8);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<uint8_t>(ctx->state[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(ctx->state[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(ctx->state[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(ctx->state[i]);
    }
    sha1_initialize(ctx);
}
