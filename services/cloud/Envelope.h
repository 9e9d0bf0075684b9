#pragma once
// The reference service's side of the portal's body envelope, written on OpenSSL and zlib
// directly (it shares no code with the client, so one bug cannot hide on both sides).
//
// A body is: a gzip member of the XML document (flags 0, time 0, OS byte 0), enciphered with
// AES-128-ECB and PKCS#7 padding under the 16-byte MD5 of the member session id's text.
// open() answers nullopt for anything that does not decipher, is not one whole gzip member, or
// inflates past kMaxPlain. Stateless; any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace cloudsvc::envelope {

constexpr size_t kMaxPlain = 4 * 1024 * 1024;

std::string md5Raw(const std::string& text);
std::string md5Hex(const std::string& text);
std::string randomHex(size_t bytes);

std::optional<std::string> aesEncrypt(const std::string& plain, const std::string& keyText);
std::optional<std::string> aesDecrypt(const std::string& cipher, const std::string& keyText);

std::string gzipMember(const std::string& plain);
std::optional<std::string> gunzipMember(const std::string& member, size_t maxPlain = kMaxPlain);

// gzip, then encipher; and the way back.
std::string seal(const std::string& plain, const std::string& sessionId);
std::optional<std::string> open(const std::string& body, const std::string& sessionId);

}  // namespace cloudsvc::envelope
