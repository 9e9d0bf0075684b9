#pragma once
// Small stateless helpers shared by the cloud request writers and loaders (and the LAN command
// code): URL encoding, MD5 text, the body cipher of cloud commands, the cloud peer id and XML
// escaping. All class operations, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"

namespace cloud {

class Util {
public:
    // Every byte of the UTF-8 text percent-escaped with upper-case digits, except ASCII letters,
    // digits and "-_.~".
    static std::string stringByURLEncoding(std::string_view text);
    // Percent escapes resolved; nullopt when an escape is malformed or the result is not UTF-8.
    static std::optional<std::string> decodeFromPercentEscapeString(std::string_view text);
    // MD5 of the text's bytes as 32 lower-case hexadecimal digits.
    static std::string md5(std::string_view text);
    // MD5 of the text's bytes as 32 upper-case hexadecimal digits.
    static std::string stringWithMd5(std::string_view text);

    // The cloud body cipher: AES-128-ECB with PKCS#7 under the raw MD5 digest of the key text.
    // Enciphering empty data answers it unchanged. Any key text serves, the empty one too (its
    // digest is the key); deciphering answers nullopt for a length that is not a multiple of 16
    // or bad padding. Whether a request may go out without a member session is the loader's call.
    static std::optional<core::Bytes> dataByAes(const core::Bytes& data, std::string_view keyText);
    static std::optional<core::Bytes> dataByunAes(const core::Bytes& data, std::string_view keyText);

    // The moment that many seconds after 1970-01-01 00:00 UTC.
    static core::WallTime initDateWithSeconds(int32_t seconds);

    // The cloud peer id: the Wi-Fi interface's hardware address as 12 upper-case hexadecimal
    // digits followed by "000V"; empty text when the address cannot be read.
    static std::string getPeerId();

    // XML text escape: & < > " ' become &amp; &lt; &gt; &quot; &apos;, each character once.
    static std::string stringByEscape(std::string_view text);
};

}  // namespace cloud
