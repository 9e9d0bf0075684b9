#pragma once
// AES and Base64 conversions of byte buffers. Nothing in the system calls them; they are kept
// for completeness. The AES forms use ECB with PKCS#7 padding and a key made of the key text's
// UTF-8 bytes cut to the key length and padded with zero bytes: fit for talking to what expects
// exactly that, not for new secrets.
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

class DataEncryption {
public:
    static std::optional<core::Bytes> AES128EncryptWithKey(const core::Bytes& data, const std::string& key);
    static std::optional<core::Bytes> AES128DecryptWithKey(const core::Bytes& data, const std::string& key);
    static std::optional<core::Bytes> AES256EncryptWithKey(const core::Bytes& data, const std::string& key);
    static std::optional<core::Bytes> AES256DecryptWithKey(const core::Bytes& data, const std::string& key);

    // Base64 of the bytes without "=" padding ("ab" -> "YWI").
    static std::string newStringInBase64FromData(const core::Bytes& data);
    // Base64 of the text's bytes with padding ("ab" -> "YWI=").
    static std::string base64encode(const std::string& text);
};
