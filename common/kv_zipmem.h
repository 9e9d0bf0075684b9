#pragma once
// One buffer to one gzip member and back, the codec under the cloud command envelope.
//
// zipmem writes exactly: 1F 8B 08 00, modification time 0, extra flags 00, OS 00, DEFLATE at
// level 6, CRC-32 and length (little-endian). unzipmem reads one member, inflates it into the
// caller's buffer and never writes past outCapacity: a member that would inflate beyond it is
// refused, as is a truncated member or one whose CRC-32 or length does not match. Each call has
// its own zlib state, so calls may come from any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {

// The largest member zipmem can write for length input bytes.
size_t zipmem_bound(size_t length);
// Length of the member written to out, or -1 (out too small, zlib failure).
long zipmem(const uint8_t* in, size_t length, uint8_t* out, size_t outCapacity);
// Length of the bytes inflated into out, or -1 (not a gzip member, damaged, or more than
// outCapacity bytes of plain data).
long unzipmem(const uint8_t* in, size_t length, uint8_t* out, size_t outCapacity);

}

// Reads one member as unzipmem does, into a buffer that grows with the inflated bytes (so a
// small member costs a small buffer) up to limit bytes; none for whatever unzipmem refuses.
std::optional<std::vector<uint8_t>> unzipmemGrowing(const uint8_t* in, size_t length, size_t limit);
