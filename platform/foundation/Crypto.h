#pragma once
// Digests, MACs and the block cipher the system needs, on OpenSSL's libcrypto.
//
// Every function is stateless and safe from any thread. Nothing here throws: a cipher that
// cannot run (a key of the wrong size, a ciphertext whose length is not a multiple of 16,
// bad padding) answers std::nullopt. AES-128-ECB is here because the cloud service's body
// envelope is defined that way; it is not a sound choice for anything new.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace core {

class Crypto {
public:
    // 16 raw digest bytes.
    static Bytes md5(const uint8_t* data, size_t size);
    static Bytes md5(std::string_view text) { return md5(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    static Bytes md5(const Bytes& data) { return md5(data.data(), data.size()); }
    // 32 lower-case hexadecimal digits.
    static std::string md5Hex(std::string_view text);
    static std::string md5Hex(const Bytes& data);

    // 20 raw digest bytes.
    static Bytes sha1(const uint8_t* data, size_t size);
    static Bytes sha1(std::string_view text) { return sha1(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    static Bytes sha1(const Bytes& data) { return sha1(data.data(), data.size()); }

    // 20 raw MAC bytes.
    static Bytes hmacSha1(const Bytes& key, const Bytes& data);
    static Bytes hmacSha1(std::string_view key, std::string_view data);

    // AES-128 in ECB mode with PKCS#7 padding; key must be exactly 16 bytes. Encrypting n bytes
    // gives n rounded up to the next multiple of 16 (a whole padding block when n already is one).
    static std::optional<Bytes> aes128EcbEncrypt(const Bytes& plain, const Bytes& key);
    static std::optional<Bytes> aes128EcbDecrypt(const Bytes& cipher, const Bytes& key);

    // Lower-case hexadecimal text of bytes.
    // n bytes from the system's cryptographic generator (nonces, states).
    static Bytes randomBytes(size_t n);
    static std::string hexLower(const Bytes& data);
    static std::string hexUpper(const Bytes& data);
};

}  // namespace core
