/*
 * Turns text and bytes into the forms cloud requests carry, and back where a reverse is offered.
 * Percent decoding relies on two file-local helpers, one reading hexadecimal digits and one
 * checking the finished bytes as UTF-8. Digests and ciphering go to core::Crypto, and the peer id
 * comes from DeviceInfo.
 */
#include "cloud/tools/Util.h"

#include "cloud/tools/DeviceInfo.h"
#include "platform/foundation/Crypto.h"

namespace cloud {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Here n counts the continuation bytes after the lead byte and cp gathers the payload bits. E2 82
// AC starts as 2, becomes 0x82 and then 0x20AC, which passes because a three-byte form must reach
// at least 0x800.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence sits at i + n, so one cut off by the end of the text fails
        // before it is read.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Indexed by n, the smallest code point each length may carry. C0 80 decodes to 0, below
        // 0x80, so this overlong form is refused, as are surrogates.
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::string Util::stringByURLEncoding(std::string_view text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Unsigned, so that byte E9 gives digit indexes 14 and 9 rather than a negative index.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 0xF]);
        }
    }
    return out;
}

std::optional<std::string> Util::decodeFromPercentEscapeString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's own step this passes the whole escape: %41 gives 4 * 16 + 1 = 65, the
        // letter A.
        i += 2;
    }
    // Checked only once all escapes are resolved, because one character may be spread over several
    // of them.
    if (!validUtf8(out)) return std::nullopt;
    return out;
}

std::string Util::md5(std::string_view text) { return core::Crypto::md5Hex(text); }

std::string Util::stringWithMd5(std::string_view text) { return core::Crypto::hexUpper(core::Crypto::md5(text)); }

std::optional<core::Bytes> Util::dataByAes(const core::Bytes& data, std::string_view keyText) {
    // PKCS#7 would turn empty input into a full block of padding; returning here keeps it empty.
    if (data.empty()) return data;
    // An MD5 digest is 16 bytes, exactly an AES-128 key, so the key text may have any length.
    return core::Crypto::aes128EcbEncrypt(data, core::Crypto::md5(keyText));
}

std::optional<core::Bytes> Util::dataByunAes(const core::Bytes& data, std::string_view keyText) {
    return core::Crypto::aes128EcbDecrypt(data, core::Crypto::md5(keyText));
}

core::WallTime Util::initDateWithSeconds(int32_t seconds) {
    return core::WallTime(std::chrono::seconds(static_cast<int64_t>(seconds)));
}

std::string Util::getPeerId() {
    auto id = DeviceInfo::getMacAddr();
    return id ? *id : std::string();
}

std::string Util::stringByEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A single pass over the input never revisits its own output, so the ampersand of an inserted
    // entity is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace cloud
