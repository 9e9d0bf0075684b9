/*
 * Converts between bytes and text for the command channel: Base64 both ways, MD5 as hexadecimal,
 * cookie text to and from a dictionary, and gzip through zlib. The methods are static and share
 * only the constant alphabet, so they can be called in any order. The two gzip helpers report
 * failure as nullopt, and once a zlib stream is initialised each of their returns ends it first.
 */
#include "lan/processor/HTTPTools.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>

#include "common/GzipUtility.h"
#include "platform/foundation/Log.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet: the six-bit value of a character, or -1, which tells the reader to
// skip it.
int valueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string HTTPTools::base64StringFromData(const core::Bytes& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form one 24-bit number, which is cut into four six-bit indexes from the top
        // down.
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = data.size() - i;
    // One left-over byte needs two characters and two bytes need three, with the unused low bits
    // zero: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (rest == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

core::Bytes HTTPTools::base64DataFromString(const std::string& text) {
    core::Bytes out;
    int group[4];
    int n = 0;
    for (unsigned char c : text) {
        if (c == '=') {
            // Two collected characters hold one whole byte and three hold two; a single one has
            // just six bits and yields nothing. "TWE=" collects 19, 22 and 4, which give the bytes
            // 77 and 97, "Ma".
            if (n == 2) {
                out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            } else if (n == 3) {
                out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
                out.push_back(static_cast<uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
            }
            return out;
        }
        int v = valueOf(c);
        // The group collected so far is kept, so four characters may be split by a line break and
        // still decode together.
        if (v < 0) continue;
        group[n++] = v;
        if (n == 4) {
            out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
            out.push_back(static_cast<uint8_t>(((group[2] & 3) << 6) | group[3]));
            n = 0;
        }
    }
    return out;
}

std::string HTTPTools::md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string HTTPTools::trim(const std::string& text) {
    const char* ws = " \t\r\n\v\f";
    size_t b = text.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    size_t e = text.find_last_not_of(ws);
    return text.substr(b, e - b + 1);
}

std::optional<LwDictionary> HTTPTools::cookieWithString(const std::string& text) {
    if (text.empty()) return std::nullopt;
    LwDictionary out;
    size_t pos = 0;
    // With <= a text ending in ";" gets one last, empty piece; it has no "=", so it adds nothing
    // and the loop ends.
    while (pos <= text.size()) {
        size_t semi = text.find(';', pos);
        std::string piece = trim(text.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
        size_t eq = piece.find('=');
        // The first "=" splits the piece, so "a=b=c" stores "b=c" under "a". A piece without "="
        // is left out.
        if (eq != std::string::npos) out[piece.substr(0, eq)] = piece.substr(eq + 1);
        if (semi == std::string::npos) break;
        pos = semi + 1;
    }
    return out;
}

std::string HTTPTools::stringForCookie(const LwDictionary& cookies) {
    std::string out;
    for (const auto& [k, v] : cookies) out += k + "=" + v + "; ";
    return out;
}

std::optional<core::Bytes> HTTPTools::gzipData(const core::Bytes& data) {
    if (data.empty()) {
        KV_LOG("%s: Error: Can't compress an empty or null NSData object.", __func__);
        return std::nullopt;
    }
    z_stream zs{};
    // 31 is the largest window size, 15, plus 16, which makes zlib write a gzip header and trailer
    // instead of its own.
    int rc = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        KV_LOG("%s", GzipUtility::initErrorText(rc));
        return std::nullopt;
    }
    // The capacity is set once, at the input size plus about one percent and 12 bytes: 1000 bytes
    // of input get 1022. Output that does not fit ends in nullopt, never in a cut stream.
    core::Bytes out(static_cast<size_t>(data.size() * 1.01) + 12);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    do {
        rc = deflate(&zs, Z_FINISH);
        if (rc == Z_OK && zs.avail_out == 0) rc = Z_BUF_ERROR;  // the buffer does not grow
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END) {
        KV_LOG("%s", GzipUtility::deflateErrorText(rc));
        deflateEnd(&zs);
        return std::nullopt;
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    KV_LOG("%s: Compressed file from %d KB to %d KB", __func__, static_cast<int>(data.size() / 1024),
           static_cast<int>(out.size() / 1024));
    return out;
}

std::optional<core::Bytes> HTTPTools::ungzipData(const core::Bytes& data) {
    // Empty input is returned as an empty result, unlike gzipData, which treats it as an error.
    if (data.empty()) return data;
    z_stream zs{};
    // 47 is the window size 15 plus 32, which lets zlib detect a gzip or a zlib header by itself.
    if (inflateInit2(&zs, 47) != Z_OK) return std::nullopt;
    core::Bytes out(data.size() + data.size() / 2);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Grows by half the input size when full. The extra 1 matters for a single input byte,
        // where half is 0 and the buffer would otherwise not grow.
        if (zs.total_out >= out.size()) out.resize(out.size() + data.size() / 2 + 1);
        // Set again in each round because resize may move the buffer; total_out is also the offset
        // of the first unwritten byte.
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = inflate(&zs, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        // Free output space is part of the test because a full buffer may just mean that zlib
        // still holds data to write, even with all input consumed.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            // Input ended before the stream did.
            inflateEnd(&zs);
            return std::nullopt;
        }
    }
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}
