/*
 * Searches header text and converts values without throwing: searches answer an offset or -1, and
 * numbers are clamped instead of wrapping. The functions share no state. Offsets refer to the text
 * passed in, so a caller can cut the value out with substr or hand the offset to the next search.
 */
#include "lan/wlan/StfText.h"

#include <limits>

namespace stftext {

size_t firstLineLength(std::string_view text) {
    size_t nl = text.find('\n');
    return nl == std::string_view::npos ? text.size() : nl;
}

int64_t headValue(std::string_view text, std::string_view key) {
    // An empty key would match at offset 0, so it is refused as absent.
    if (key.empty()) return -1;
    std::string_view line = text.substr(0, firstLineLength(text));
    size_t at = line.find(key);
    if (at == std::string_view::npos) return -1;
    return static_cast<int64_t>(at + key.size());
}

int64_t lineValue(std::string_view text, std::string_view key) {
    if (key.empty()) return -1;
    size_t at = 0;
    // A text ending in a newline brings at to text.size(), which substr still accepts; it yields
    // an empty piece that cannot equal the key.
    while (at <= text.size()) {
        if (text.substr(at, key.size()) == key) return static_cast<int64_t>(at + key.size());
        size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return -1;
}

int64_t nextOffset(std::string_view text, std::string_view key, int64_t start) {
    if (key.empty() || start < 0 || static_cast<size_t>(start) > text.size()) return -1;
    size_t at = text.find(key, static_cast<size_t>(start));
    return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

int64_t readDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that the 64-bit minimum is reachable.
    int64_t value = 0;
    const int64_t min = std::numeric_limits<int64_t>::min();
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Tests before multiplying, so the product cannot overflow. With value at
        // -922337203685477580, digit 8 passes and lands exactly on the minimum, while digit 9 is
        // refused.
        if (value < (min + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (overflow) return negative ? min : std::numeric_limits<int64_t>::max();
    // The digits 9223372036854775808 without a minus end at the minimum, which has no positive
    // counterpart, so the maximum is returned.
    if (!negative) return value == min ? std::numeric_limits<int64_t>::max() : -value;
    return value;
}

int32_t readDecimal32(std::string_view text) {
    int64_t v = readDecimal(text);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::string fitField(std::string_view value, size_t width) {
    // Widths 0 and 1 both leave no room for text and give an empty string.
    size_t room = width == 0 ? 0 : width - 1;
    if (value.size() <= room) return std::string(value);
    // The byte at cut is the first one dropped. For "abé" (4 bytes) and width 4, cut starts at 3
    // on a continuation byte and steps back to 2, giving "ab".
    size_t cut = room;
    // Step back over continuation bytes so a multi-byte character is kept whole or dropped.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    return std::string(value.substr(0, cut));
}

}  // namespace stftext
