/*
 * Converts dates and asset URLs to the text kept in the photo tables and back. Each pair is built
 * so that reading a stored value and writing it again gives the same text, apart from dates that a
 * change of time zone shifts.
 */
#include "lan/db/PhotoDbText.h"

#include <cstdio>
#include <ctime>

#include "cloud/tools/Util.h"

namespace photodb {

std::string dateText(const core::WallTime& date) {
    // Example: half a second before the epoch may be cut to 0, which lies after the date, so the
    // check below makes it -1.
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    // to_time_t may round; take the whole second at or before the date.
    if (std::chrono::system_clock::from_time_t(t) > date) --t;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::optional<core::WallTime> dateFromText(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // Text left over after the seconds makes the whole date invalid.
    if (!end || *end != '\0') return std::nullopt;
    // Lets mktime() work out whether daylight saving applied; the zero from the initialiser would
    // claim it did not.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // -1 is both the error result of mktime() and the second before the epoch, so it is accepted
    // only with the local date 31 December 1969.
    if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    // A date the clock cannot hold (before 1678 or after 2261 in nanoseconds) reads as no date.
    using Limit = std::chrono::duration_values<std::chrono::system_clock::rep>;
    constexpr auto perSecond = std::chrono::system_clock::period::den / std::chrono::system_clock::period::num;
    // Compares in seconds, because multiplying first could overflow. With a 64-bit nanosecond
    // clock the upper limit is 9223372036 seconds.
    if (t > Limit::max() / perSecond || t < Limit::min() / perSecond) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

std::string urlKeyText(const std::string& url) {
    auto decoded = cloud::Util::decodeFromPercentEscapeString(url);
    return decoded ? *decoded : url;
}

std::optional<std::string> urlFromKeyText(const std::string& key) {
    if (key.empty()) return std::nullopt;
    static const char* const kHex = "0123456789ABCDEF";
    std::string url;
    // Unsigned, so that bytes from 0x80 up give a valid index into kHex and count as not plain.
    for (unsigned char c : key) {
        // '%' is escaped too, or a literal percent sign in the key would be decoded as the start
        // of an escape on the next write.
        bool plain = c > 0x20 && c < 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
                     c != '`' && c != '{' && c != '|' && c != '}' && c != '%';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // The high half of the byte comes first: a space, 0x20, gives 2 and 0, hence "%20".
            // The key "a b%" becomes "a%20b%25".
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

}  // namespace photodb
