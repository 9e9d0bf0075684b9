/*
 * Builds comparison keys from file names and orders paths by them. sort makes one key per path
 * with sortKey, which decodes the last path component into code points and has pinyinInitial
 * replace the ideographs, while less builds both keys anew on each call. The transliterator and
 * the answers found so far sit in one process-wide table, whose mutex pinyinInitial holds from
 * lookup to return.
 */
#include "app/viewers/LocalFileNameOrder.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/FileManager.h"

namespace {

constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr char32_t kLastIdeograph = 0x9FA5;

struct Initials {
    std::mutex lock;
    std::unique_ptr<icu::Transliterator> toLatin;  // null when ICU has no Han-Latin data
    bool made = false;
    std::unordered_map<char32_t, char> cache;
};

Initials& initials() {
    static Initials table;
    return table;
}

// UTF-8 to code points; a malformed byte stands for itself (U+FFFD would merge distinct names).
std::u32string decode(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            n = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
            cp = c & 0x07;
        }
        // n is still 0 for a stray continuation byte, and a sequence cut short by the end of the
        // string fails here before a byte past it is read. Bytes E9 98 BF pass and give 9, 0x258,
        // then U+963F.
        bool ok = n > 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        // Only one byte is consumed, so a valid character right after it survives: C3 41 gives
        // U+00C3 and then "A".
        if (!ok) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

}  // namespace

char LocalFileNameOrder::pinyinInitial(char32_t ideograph) {
    if (ideograph < kFirstIdeograph || ideograph > kLastIdeograph) return 0;
    auto& t = initials();
    std::lock_guard<std::mutex> guard(t.lock);
    if (auto it = t.cache.find(ideograph); it != t.cache.end()) return it->second;
    if (!t.made) {
        // Set before the attempt, so a failed creation is not repeated and uncached ideographs
        // then get 0.
        t.made = true;
        UErrorCode status = U_ZERO_ERROR;
        // Latin-ASCII drops the tone marks, so the first letter is plain ASCII.
        t.toLatin.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) t.toLatin.reset();
    }
    char letter = 0;
    if (t.toLatin) {
        icu::UnicodeString text(static_cast<UChar32>(ideograph));
        t.toLatin->transliterate(text);
        for (int32_t i = 0; i < text.length(); ++i) {
            const char16_t c = text.charAt(i);
            if (c >= u'A' && c <= u'Z') letter = static_cast<char>(c - u'A' + 'a');
            else if (c >= u'a' && c <= u'z') letter = static_cast<char>(c);
            if (letter || c > 0x7F) break;  // an untransliterated ideograph has no initial
        }
    }
    // A 0 is cached too, which spares a second transliteration of an ideograph without an initial.
    t.cache.emplace(ideograph, letter);
    return letter;
}

std::u32string LocalFileNameOrder::sortKey(const std::string& path) {
    std::u32string key = decode(core::files::lastPathComponent(path));
    for (auto& c : key) {
        if (const char letter = pinyinInitial(c)) c = static_cast<char32_t>(letter);
    }
    return key;
}

bool LocalFileNameOrder::less(const std::string& a, const std::string& b) { return sortKey(a) < sortKey(b); }

void LocalFileNameOrder::sort(std::vector<std::string>& paths) {
    std::vector<std::pair<std::u32string, std::string>> keyed;
    keyed.reserve(paths.size());
    // sortKey only reads p; the move happens when the pair is constructed, after both arguments
    // are evaluated.
    for (auto& p : paths) keyed.emplace_back(sortKey(p), std::move(p));
    std::stable_sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size(); ++i) paths[i] = std::move(keyed[i].second);
}
