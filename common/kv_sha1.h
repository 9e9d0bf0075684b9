#pragma once
// SHA-1 (FIPS 180-4), our own implementation, used for content identifiers.
// One context per computation, owned by the caller; sha1_finish resets it for reuse.
// Not for security decisions: SHA-1 here only names content.
#include <cstdint>

extern "C" {

struct sha1_context {
    uint32_t state[5];     // the chaining words
    uint32_t count[2];     // bytes hashed so far: low, high
    uint8_t buffer[64];    // the block being filled
};

void sha1_initialize(sha1_context* ctx);
void sha1_update(sha1_context* ctx, const uint8_t* data, uint32_t length);
// Processes one 64-byte block into the chaining words.
void sha1_handle(sha1_context* ctx, const uint8_t block[64]);
// Writes the 20-byte digest (most significant byte of the first word first) and resets ctx.
void sha1_finish(sha1_context* ctx, uint8_t digest[20]);

}
