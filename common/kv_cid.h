#pragma once
// Content identifiers: the SHA-1 of a file or buffer, which for inputs of 61440 bytes or more
// covers only three 20480-byte sample blocks (at 0, at size / 3 and at the end), so that naming
// a large video costs three small reads. The identifier is NOT a hash of the whole content:
// two large files that differ only outside those blocks share it.
#include <cstdint>

extern "C" {

inline constexpr uint64_t KV_CID_WHOLE_LIMIT = 0xF000;  // below this size every byte is hashed
inline constexpr uint32_t KV_CID_BLOCK_SIZE = 0x5000;

// 0, or: -1 path missing/empty, no output or file not openable; -2 empty file; -3 no memory for
// the whole file; -4 short read of the whole file; -5 no memory for a block; -6 short block read.
// On an error cid is left untouched.
int kv_calc_file_cid(const char* path, uint8_t cid[20]);
// 0, or -1 when bytes (for a non-zero size) or cid is missing. A size of 0 gives SHA-1 of nothing.
int kv_calc_buf_cid(const uint8_t* bytes, uint32_t size, uint8_t cid[20]);
// Two upper-case hexadecimal digits per byte, high nibble first, while out has room; writes no
// terminating zero (pass a cleared buffer of 41 characters for a digest).
int kv_str2hex(const uint8_t* bytes, int count, char* out, int capacity);

}
