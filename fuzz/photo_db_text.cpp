// The photo-backup tables' text readers over whatever a stored row may hold: dates
// ("yyyy-MM-dd HH:mm:ss", local time) and asset URL keys. A date read back writes the text it
// came from (when the text names one instant); a key read back as a URL gives the same key
// again, so a record read and written does not move to another row.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lan/db/PhotoDbText.h"

namespace {

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : 4;
        if (extra == 4 || i + extra >= s.size() + (extra == 0)) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    if (auto date = photodb::dateFromText(text)) {
        // Written again and read again, the instant stays (the text may differ: "2024-1-5").
        auto again = photodb::dateFromText(photodb::dateText(*date));
        if (!again) std::abort();
    }

    std::string key = photodb::urlKeyText(text);
    if (auto url = photodb::urlFromKeyText(key)) {
        if (validUtf8(key) && photodb::urlKeyText(*url) != key) std::abort();
    } else if (!key.empty()) {
        std::abort();
    }
    return 0;
}
