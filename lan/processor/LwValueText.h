#pragma once
// Reading texts and numbers out of parsed command documents, which come from peers: every
// lookup checks the shape it expects and answers nothing rather than throwing.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace lwtext {

// The text under key of an object (numbers are written out); nullopt when absent or not a text.
std::optional<std::string> textOf(const core::Value& object, const char* key);
// The child object or list under key, or a null Value.
const core::Value& childOf(const core::Value& object, const char* key);
// The leading decimal digits, 0 when there are none; saturates instead of wrapping.
uint64_t unsignedValue(const std::string& text);
// Like a C "atoi": leading blanks, an optional sign, digits; 0 otherwise; clamped to 32 bits.
int32_t intValue(const std::string& text);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(const std::string& bytes);

}  // namespace lwtext
