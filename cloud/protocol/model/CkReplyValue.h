#pragma once
// Reading parsed cloud replies (the nested maps of the XML-to-dictionary reader): attribute
// texts, numbers read the way the service's texts are meant ("12" -> 12, "" or "x" -> 0, a
// leading sign and digits only), and repeated elements, where one element arrives as a single
// map and several as a list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace cloud::reply {

// The map under key, or null when m is not a map or has no map there.
const core::Value* child(const core::Value& m, const char* key);
// The entry's text; empty when missing. Numbers are written in decimal.
std::string text(const core::Value& m, const char* key);
bool has(const core::Value& m, const char* key);
int32_t int32(const core::Value& m, const char* key);
int64_t int64(const core::Value& m, const char* key);
uint64_t uint64(const core::Value& m, const char* key);
// The entry read strictly as a decimal number (an optional "-" and digits, nothing else, within
// 32 bits); none when it is missing or unreadable. Statuses are read this way: a status that
// cannot be read is a failure, never a success.
std::optional<int32_t> strictInt32(const core::Value& m, const char* key);
// Leading-number reading of a text (whitespace, sign, digits), 0 when there is none.
int64_t leadingInt64(const std::string& s);
// The maps under key: a single map as a list of one, a list as its maps, nothing as empty.
std::vector<const core::Value*> list(const core::Value& m, const char* key);
// Vantrel / Command of a reply, or null.
const core::Value* command(const core::Value& reply);

}  // namespace cloud::reply
