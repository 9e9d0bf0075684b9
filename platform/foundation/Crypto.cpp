/*
 * Wraps OpenSSL's digest, HMAC, random and AES calls so that results come back as byte vectors.
 * The MD5 and SHA-1 entry points share one digest helper, and both cipher directions share one
 * routine that differs only by a flag. Failures are told apart by kind: digests and MACs answer
 * empty bytes, ciphers answer nullopt, and a failing random generator ends the process.
 */
#include "platform/foundation/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>

#include <memory>

namespace core {
namespace {

// The digest length comes from the library, so one helper serves 16-byte MD5 and 20-byte SHA-1.
Bytes digest(const EVP_MD* md, const uint8_t* data, size_t size) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data, size, out, &len, md, nullptr) != 1) return {};
    return Bytes(out, out + len);
}

// The digit table sets the letter case and needs 16 characters; byte 0x3f becomes digits[3] and
// then digits[15], "3f" in lower case.
std::string hex(const Bytes& data, const char* digits) {
    std::string s;
    s.reserve(data.size() * 2);
    for (uint8_t b : data) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 0xf]);
    }
    return s;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::optional<Bytes> aes(const Bytes& in, const Bytes& key, bool encrypt) {
    // The cipher reads 16 bytes from the key pointer without being told its size, so a shorter key
    // would be read past its end.
    if (key.size() != 16) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes grow to 32 and 32 grow to
    // 48.
    Bytes out(in.size() + 16);
    int len = 0;
    int total = 0;
    // EVP lengths are int; feed the input in slices so large buffers are fine.
    size_t pos = 0;
    const size_t kSlice = 1 << 30;
    while (pos < in.size()) {
        size_t n = std::min(kSlice, in.size() - pos);
        if (EVP_CipherUpdate(ctx.get(), out.data() + total, &len, in.data() + pos, static_cast<int>(n)) != 1)
            return std::nullopt;
        total += len;
        pos += n;
    }
    // Encryption writes the padding block here, even for empty input. Decryption checks the
    // padding here, so a wrong key usually fails at this step, though it can pass by chance.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &len) != 1) return std::nullopt;
    total += len;
    // Drops the unused tail; total is the count of bytes actually written.
    out.resize(static_cast<size_t>(total));
    return out;
}

}  // namespace

Bytes Crypto::md5(const uint8_t* data, size_t size) { return digest(EVP_md5(), data, size); }
std::string Crypto::md5Hex(std::string_view text) { return hexLower(md5(text)); }
std::string Crypto::md5Hex(const Bytes& data) { return hexLower(md5(data)); }
Bytes Crypto::sha1(const uint8_t* data, size_t size) { return digest(EVP_sha1(), data, size); }

Bytes Crypto::randomBytes(size_t n) {
    Bytes out(n);
    // Without entropy there is no safe nonce or state to hand out.
    if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) std::abort();
    return out;
}

Bytes Crypto::hmacSha1(const Bytes& key, const Bytes& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // data() of an empty vector may be null, so an empty key or message is passed as a valid
    // address with length 0.
    static const uint8_t kEmpty = 0;
    if (!HMAC(EVP_sha1(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
              data.empty() ? &kEmpty : data.data(), data.size(), out, &len))
        return {};
    return Bytes(out, out + len);
}

Bytes Crypto::hmacSha1(std::string_view key, std::string_view data) {
    return hmacSha1(toBytes(key), toBytes(data));
}

std::optional<Bytes> Crypto::aes128EcbEncrypt(const Bytes& plain, const Bytes& key) { return aes(plain, key, true); }
std::optional<Bytes> Crypto::aes128EcbDecrypt(const Bytes& cipher, const Bytes& key) {
    // Empty input gets through this test, since 0 is a multiple of 16, and is refused by the final
    // padding step.
    if (cipher.size() % 16 != 0) return std::nullopt;
    return aes(cipher, key, false);
}

std::string Crypto::hexLower(const Bytes& data) { return hex(data, "0123456789abcdef"); }
std::string Crypto::hexUpper(const Bytes& data) { return hex(data, "0123456789ABCDEF"); }

}  // namespace core
