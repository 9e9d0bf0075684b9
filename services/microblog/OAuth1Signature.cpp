/*
 * Builds and compares OAuth 1.0a signatures. The two parsers split raw text first and decode
 * afterwards, giving pairs that signatureBaseString encodes again, sorts and joins;
 * hmacSha1Signature then signs the resulting string. Decoding and re-encoding brings differently
 * escaped spellings of one value to the same form. No state is kept between calls.
 */
#include "services/microblog/OAuth1Signature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

namespace mbsvc {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string oauthEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned bytes keep std::isalnum and the hex lookup in range: 0xE6 gives indexes 14 and 6,
    // so "%E6".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string urlDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Without two hex digits after it, the percent sign is copied as it stands: "%4" and "%zz"
        // pass through unchanged.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Params parseForm(const std::string& text) {
    Params out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(pos, end - pos);
        if (!part.empty()) {
            // Only the first "=" separates, and decoding comes after the split: "a=b%26c=d" gives
            // the name "a" and the value "b&c=d".
            size_t eq = part.find('=');
            if (eq == std::string::npos)
                out.emplace_back(urlDecode(part, true), "");
            else
                out.emplace_back(urlDecode(part.substr(0, eq), true), urlDecode(part.substr(eq + 1), true));
        }
        pos = end + 1;
    }
    return out;
}

Params parseAuthorizationHeader(const std::string& header) {
    Params out;
    std::string h = trim(header);
    // The scheme and its space take 6 characters, so this check also keeps h[5] in range.
    if (h.size() < 6) return out;
    std::string scheme = h.substr(0, 5);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "oauth" || h[5] != ' ') return out;
    size_t pos = 6;
    while (pos < h.size()) {
        size_t end = h.find(',', pos);
        if (end == std::string::npos) end = h.size();
        std::string part = trim(h.substr(pos, end - pos));
        size_t eq = part.find('=');
        if (eq != std::string::npos) {
            std::string name = trim(part.substr(0, eq));
            std::string value = trim(part.substr(eq + 1));
            // The quotes go before decoding, so an escaped %22 inside the value survives; the size
            // check stops a lone quote from counting as both ends.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            // The realm is not a parameter of the signature.
            if (name != "realm") out.emplace_back(urlDecode(name, false), urlDecode(value, false));
        }
        pos = end + 1;
    }
    return out;
}

std::string signatureBaseString(const std::string& method, const std::string& baseUrl, Params params) {
    // Encoding must precede the sort, because the order is that of the encoded bytes, by name and
    // then by value. The list is a copy, so the caller's pairs stay decoded.
    for (auto& [k, v] : params) {
        k = oauthEncode(k);
        v = oauthEncode(v);
    }
    std::sort(params.begin(), params.end());
    std::string normalised;
    for (const auto& [k, v] : params) normalised += (normalised.empty() ? "" : "&") + k + "=" + v;
    std::string upper = method;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // Values are encoded a second time here: "a b" became "a%20b" above and ends as "a%2520b".
    return upper + "&" + oauthEncode(baseUrl) + "&" + oauthEncode(normalised);
}

std::string hmacSha1Signature(const std::string& baseString, const std::string& consumerSecret,
                              const std::string& tokenSecret) {
    // The "&" stays even when the token secret is empty.
    const std::string key = oauthEncode(consumerSecret) + "&" + oauthEncode(tokenSecret);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(baseString.data()),
         baseString.size(), mac, &macLength);
    // The 20-byte SHA-1 result becomes 28 characters plus a terminating NUL, which n does not
    // count.
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, mac, static_cast<int>(macLength));
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

bool equalInConstantTime(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must match
    // first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace mbsvc
