/*
 * Packs a text into a compressed, enciphered body and unpacks it again. seal runs gzipMember and
 * then aesEncrypt; open takes the same steps backwards and stops at the first one that answers
 * nullopt. Both cipher directions share one helper, aes, which derives its key through md5Raw. The
 * gzip header and trailer are written and checked by hand here, so zlib supplies just the raw
 * deflate stream and the CRC.
 */
#include "services/cloud/Envelope.h"

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <memory>

namespace cloudsvc::envelope {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> aes(const std::string& in, const std::string& keyText, bool encrypt) {
    // The raw digest is 16 bytes, exactly an AES-128 key, so a key text of any length will do.
    std::string key = md5Raw(keyText);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                          nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Update can write up to a block more than it was given and Final one more block, so 32 spare
    // bytes cover both.
    std::string out(in.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                         reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) != 1)
        return std::nullopt;
    // Enciphering, this writes the padding block: 5 bytes become 16, and 16 become 32.
    // Deciphering, it fails when the padding does not check out, as a wrong key usually causes.
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// Low byte first, as the gzip trailer wants: 0x12345678 goes out as 78 56 34 12.
void putLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string md5Raw(const std::string& text) {
    unsigned char digest[16];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

std::string md5Hex(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string raw = md5Raw(text), out;
    for (unsigned char c : raw) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// The result has two digits per byte, so 16 bytes give 32 characters.
std::string randomHex(size_t bytes) {
    static const char* hex = "0123456789abcdef";
    std::string raw(bytes, '\0'), out;
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    for (unsigned char c : raw) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::optional<std::string> aesEncrypt(const std::string& plain, const std::string& keyText) {
    return aes(plain, keyText, true);
}

std::optional<std::string> aesDecrypt(const std::string& cipher, const std::string& keyText) {
    // Padding makes every ciphertext at least one whole block, so an empty or uneven input cannot
    // be one.
    if (cipher.empty() || cipher.size() % 16 != 0) return std::nullopt;
    return aes(cipher, keyText, false);
}

std::string gzipMember(const std::string& plain) {
    // The explicit length is needed because the header holds zero bytes, at which a plain C string
    // would end.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x00", 10);
    z_stream zs{};
    // Negative window bits ask for raw deflate, without zlib's own header and checksum.
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, which lets a single Z_FINISH call write the whole
    // stream.
    std::string buf(deflateBound(&zs, plain.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    deflate(&zs, Z_FINISH);
    buf.resize(zs.total_out);
    deflateEnd(&zs);
    out += buf;
    putLe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size()))));
    putLe32(out, static_cast<uint32_t>(plain.size()));
    return out;
}

std::optional<std::string> gunzipMember(const std::string& member, size_t maxPlain) {
    // Ten header bytes and eight trailer bytes are the least a member can have.
    if (member.size() < 18) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(member.data());
    if (b[0] != 0x1f || b[1] != 0x8b || b[2] != 8 || b[3] != 0) return std::nullopt;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
    std::string out;
    char chunk[16384];
    zs.next_in = const_cast<Bytef*>(b + 10);
    zs.avail_in = static_cast<uInt>(member.size() - 10);
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(chunk, sizeof chunk - zs.avail_out);
        // Checked after each chunk, so a small body that inflates hugely is dropped at most 16384
        // bytes past the limit.
        if (out.size() > maxPlain) {
            rc = Z_DATA_ERROR;
            break;
        }
        // Input is used up with output room to spare and no end marker seen: the stream is cut
        // short.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_BUF_ERROR;
            break;
        }
    }
    size_t used = 10 + (member.size() - 10 - zs.avail_in);
    inflateEnd(&zs);
    // Exactly the CRC and length must remain, so a truncated trailer, extra bytes or a second
    // member is refused.
    if (rc != Z_STREAM_END || member.size() - used != 8) return std::nullopt;
    uint32_t crc = 0, len = 0;
    // Reads both little-endian numbers from their high byte down, the reverse of putLe32.
    for (int i = 3; i >= 0; --i) {
        crc = (crc << 8) | b[used + static_cast<size_t>(i)];
        len = (len << 8) | b[used + 4 + static_cast<size_t>(i)];
    }
    if (crc != static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()))) ||
        len != static_cast<uint32_t>(out.size()))
        return std::nullopt;
    return out;
}

std::string seal(const std::string& plain, const std::string& sessionId) {
    // A cipher failure comes back as an empty string, which no successful call yields, since
    // padding gives at least 16 bytes.
    return aesEncrypt(gzipMember(plain), sessionId).value_or(std::string());
}

std::optional<std::string> open(const std::string& body, const std::string& sessionId) {
    auto member = aesDecrypt(body, sessionId);
    if (!member) return std::nullopt;
    return gunzipMember(*member);
}

}  // namespace cloudsvc::envelope
