#pragma once
// How the photo-backup tables store dates and asset URLs.
//
// Dates are "yyyy-MM-dd HH:mm:ss" in the local time zone (fractions of a second are lost);
// text that does not parse reads as no date. An asset URL is stored and looked up by its key
// text: the URL with its percent-escapes decoded (kept as given when an escape is malformed),
// so escaped and unescaped spellings find the same row. Reading a stored key back escapes
// what a URL cannot hold, so a record read back writes the same key again.
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"

namespace photodb {

std::string dateText(const core::WallTime& date);
std::optional<core::WallTime> dateFromText(const std::string& text);

std::string urlKeyText(const std::string& url);
// Nothing for an empty text.
std::optional<std::string> urlFromKeyText(const std::string& key);

}  // namespace photodb
