#pragma once
// Raw bytes as the system passes them around: file bodies, digests, wire buffers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace core
