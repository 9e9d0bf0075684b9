#pragma once
// Text helpers shared by the pairing packets and documents: the header searches the packet
// recognisers use (offsets into the text, -1 when absent), the decimal reader of attribute and
// header values, and the cut that fits a value into one of the fixed-width record fields.
#include <cstdint>
#include <string>
#include <string_view>

namespace stftext {

// Offset just past the key when it lies wholly within the first line; -1 otherwise.
int64_t headValue(std::string_view text, std::string_view key);
// Offset just past the first occurrence of the key that starts a line; -1 otherwise.
int64_t lineValue(std::string_view text, std::string_view key);
// Offset of the first occurrence of the key at or after start; -1 otherwise.
int64_t nextOffset(std::string_view text, std::string_view key, int64_t start);
// The length of the first line (up to, not counting, the first "\n").
size_t firstLineLength(std::string_view text);

// Leading blanks, an optional sign, then decimal digits up to the first non-digit; no digits
// gives 0. Values beyond the 64-bit range are clamped.
int64_t readDecimal(std::string_view text);
// readDecimal clamped to the 32-bit range.
int32_t readDecimal32(std::string_view text);

// A field of `width` characters holds width - 1 bytes and its terminator: the value cut to
// that many bytes, never splitting a UTF-8 sequence.
std::string fitField(std::string_view value, size_t width);

}  // namespace stftext
