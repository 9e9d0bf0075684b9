/*
 * Encrypts and decrypts byte buffers with AES through OpenSSL's EVP interface and writes bytes as
 * Base64. The four AES methods differ only in the key length and direction they pass to aesEcb.
 * Both Base64 methods share encodePadded, and one of them then strips the padding.
 */
#include "common/DataEncryption.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "common/kv_base64.h"

namespace {

std::optional<core::Bytes> aesEcb(const core::Bytes& data, const std::string& keyText, size_t keyLength,
                                  bool encrypt) {
    // Zero-filled first, so a short key text leaves zero bytes behind it: a 5-byte text under a
    // 16-byte key is followed by 11 zeros. Longer text is cut at keyLength.
    unsigned char key[32] = {0};
    std::copy_n(keyText.begin(), std::min(keyText.size(), keyLength), key);
    const EVP_CIPHER* cipher = keyLength == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1) return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    // Padding adds 1 to 16 bytes, so one extra block is enough room: 5 bytes encrypt to 16, and 16
    // bytes to 32.
    core::Bytes out(data.size() + 16);
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1) return std::nullopt;
    // Writes the last block behind the n1 bytes already produced. When decrypting, a partial block
    // or bad padding fails here.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::string encodePadded(const uint8_t* bytes, size_t length) {
    std::string out(kv_base64_encoded_size(length), '\0');
    static const uint8_t kNothing = 0;
    // An empty vector may have a null data pointer, so the encoder gets the address of a dummy
    // byte with length 0.
    kv_base64_encode(bytes ? bytes : &kNothing, static_cast<int>(length), out.data());
    // Drops the terminating zero byte that the encoded size includes, leaving only the Base64
    // characters.
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

std::optional<core::Bytes> DataEncryption::AES128EncryptWithKey(const core::Bytes& data, const std::string& key) {
    return aesEcb(data, key, 16, true);
}
std::optional<core::Bytes> DataEncryption::AES128DecryptWithKey(const core::Bytes& data, const std::string& key) {
    return aesEcb(data, key, 16, false);
}
std::optional<core::Bytes> DataEncryption::AES256EncryptWithKey(const core::Bytes& data, const std::string& key) {
    return aesEcb(data, key, 32, true);
}
std::optional<core::Bytes> DataEncryption::AES256DecryptWithKey(const core::Bytes& data, const std::string& key) {
    return aesEcb(data, key, 32, false);
}

std::string DataEncryption::newStringInBase64FromData(const core::Bytes& data) {
    std::string s = encodePadded(data.data(), data.size());
    while (!s.empty() && s.back() == '=') s.pop_back();
    return s;
}

std::string DataEncryption::base64encode(const std::string& text) {
    return encodePadded(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
