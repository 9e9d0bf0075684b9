// The photo-backup tables' text readers over whatever a stored row may hold: dates
// ("yyyy-MM-dd HH:mm:ss", local time) and asset URL keys. A key read back as a URL gives the
// same key again, so a record read and written does not move to another row.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lan/db/PhotoDbText.h"

namespace {

bool validUtf8(const std::string& s) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = byte(i);
        size_t extra;
        unsigned char lo = 0x80, hi = 0xbf;  // the range of the second byte
        if (c < 0x80) extra = 0;
        else if (c >= 0xc2 && c <= 0xdf) extra = 1;
        else if (c >= 0xe0 && c <= 0xef) extra = 2, lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        else if (c >= 0xf0 && c <= 0xf4) extra = 3, lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        else return false;
        if (i + extra >= s.size() + (extra == 0)) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char b = byte(i + k);
            if (k == 1 ? (b < lo || b > hi) : (b >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    if (auto date = photodb::dateFromText(text)) (void)photodb::dateText(*date);

    std::string key = photodb::urlKeyText(text);
    if (auto url = photodb::urlFromKeyText(key)) {
        if (validUtf8(key) && photodb::urlKeyText(*url) != key) std::abort();
    } else if (!key.empty()) {
        std::abort();
    }
    return 0;
}
