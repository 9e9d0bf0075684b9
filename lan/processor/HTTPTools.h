#pragma once
// Helpers of the LAN command channel: the Base64 that command texts and cookies carry, MD5 names,
// cookie texts and two gzip helpers.
//
// The Base64 reader keeps the behaviour peers rely on: it skips characters outside the
// alphabet, stops at the first "=", and drops a last group of fewer than four characters that
// has no "=". The writer always pads.
#include <optional>
#include <string>

#include "lan/LwProtocols.h"
#include "platform/foundation/Bytes.h"

class HTTPTools {
public:
    static std::string base64StringFromData(const core::Bytes& data);
    static std::string base64StringFromData(const std::string& data) { return base64StringFromData(core::toBytes(data)); }
    static core::Bytes base64DataFromString(const std::string& text);
    // 32 lower-case hexadecimal digits of the MD5 of the text's bytes.
    static std::string md5(const std::string& text);
    // nullopt for an empty text; later names replace earlier ones.
    static std::optional<LwDictionary> cookieWithString(const std::string& text);
    // "name=value; " for every pair; "" for an empty dictionary.
    static std::string stringForCookie(const LwDictionary& cookies);
    static std::optional<core::Bytes> gzipData(const core::Bytes& data);
    static std::optional<core::Bytes> ungzipData(const core::Bytes& data);
    // Removes white space and line breaks at both ends.
    static std::string trim(const std::string& text);
};
