/*
 * Compresses and decompresses whole buffers, answering the bytes or nullopt. The Ex pair delegates
 * to the zipmem functions. The other pair drives a z_stream directly: compressData frames a raw
 * deflate stream with a header and trailer written by hand, and decompressData grows its output
 * while inflate runs. The text functions turn zlib codes into fixed strings for log lines.
 */
#include "common/GzipUtility.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <new>

#include "common/kv_zipmem.h"
#include "platform/foundation/Log.h"

namespace {

// Stores the lowest byte first whatever the machine's byte order, as gzip fields require:
// 0x01020304 becomes 04 03 02 01.
void putLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::optional<core::Bytes> GzipUtility::compressDataEx(const core::Bytes& data) {
    core::Bytes out;
    try {
        // Room for the worst case is taken up front and trimmed to the real length after
        // compression. Failure to allocate it is answered as nullopt rather than thrown.
        out.resize(zipmem_bound(data.size()));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    long n = zipmem(data.data(), data.size(), out.data(), out.size());
    if (n < 0) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<core::Bytes> GzipUtility::decompressDataEx(const core::Bytes& data) {
    // The output grows with the inflated bytes: a small reply costs a small buffer, never the
    // largest size zero-filled.
    return unzipmemGrowing(data.data(), data.size(), kMaxPlainSize);
}

std::optional<core::Bytes> GzipUtility::compressData(const core::Bytes& data) {
    static const char* kName = "GzipUtility::compressData";
    if (data.empty()) {
        KV_LOG("%s: Error: Can't compress an empty or null NSData object.", kName);
        return std::nullopt;
    }
    z_stream zs{};
    // Negative window bits ask zlib for raw deflate data with no wrapper of its own, which is why
    // the gzip header and trailer are added below.
    int rc = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        KV_LOG("%s: deflateInit2() Error: \"%s\" Message: \"%s\"", kName, GzipUtility::initErrorText(rc),
               zs.msg ? zs.msg : "");
        return std::nullopt;
    }
    // The last 18 bytes are the 10-byte header and 8-byte trailer; the rest is slack for data that
    // does not shrink. For 100 input bytes the capacity is 110 + 12 + 18 = 140, of which deflate
    // may use 122.
    size_t capacity = static_cast<size_t>(static_cast<double>(data.size()) * 1.1) + 12 + 18;
    core::Bytes out(capacity);
    // The gzip signature, the deflate method and no optional fields. Bytes 4 to 7 then take the
    // current time, so equal input can give different output from one second to the next.
    const uint8_t header[4] = {0x1F, 0x8B, 0x08, 0x00};
    std::copy(header, header + 4, out.begin());
    putLE32(out.data() + 4, static_cast<uint32_t>(std::time(nullptr)));
    out[8] = 0x00;
    out[9] = 0x03;

    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data() + 10;
    zs.avail_out = static_cast<uInt>(capacity - 10 - 8);
    rc = deflate(&zs, Z_FINISH);
    // All input is given in one call with Z_FINISH, so anything but Z_STREAM_END means the stream
    // is incomplete. The message is logged before deflateEnd releases the stream.
    if (rc != Z_STREAM_END) {
        KV_LOG("%s: zlib error while attempting compression: \"%s\" Message: \"%s\"", kName,
               GzipUtility::deflateErrorText(rc), zs.msg ? zs.msg : "");
        deflateEnd(&zs);
        return std::nullopt;
    }
    size_t produced = zs.total_out;
    deflateEnd(&zs);
    // The trailer follows the deflate data directly: the CRC-32 of the plain bytes, then their
    // length.
    putLE32(out.data() + 10 + produced, static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size()))));
    putLE32(out.data() + 14 + produced, static_cast<uint32_t>(data.size()));
    out.resize(10 + produced + 8);
    return out;
}

std::optional<core::Bytes> GzipUtility::decompressData(const core::Bytes& data) {
    // Empty input succeeds with empty output here, whereas compressData refuses it.
    if (data.empty()) return core::Bytes{};
    z_stream zs{};
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    size_t half = data.size() / 2;
    core::Bytes out(data.size() + half);
    while (zs.avail_in > 0) {
        // Output starts at one and a half times the input and grows by half the input: 10 bytes
        // start with 15, then 20, then 25. For a 1-byte input half is 0, so the step of 1 keeps
        // the buffer growing.
        if (zs.total_out >= out.size()) out.resize(out.size() + (half ? half : 1));
        // Set again on each pass, because resize may have moved the buffer; total_out marks where
        // writing continues.
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // Codes such as Z_NEED_DICT and Z_BUF_ERROR also end the attempt, after the inflate state
        // is released.
        if (rc != Z_OK) {
            inflateEnd(&zs);
            return std::nullopt;
        }
    }
    size_t produced = zs.total_out;
    if (inflateEnd(&zs) != Z_OK) return std::nullopt;
    out.resize(produced);
    return out;
}

// Answers string literals, so the pointer stays valid and is not to be freed; unlisted codes get
// the general text.
const char* GzipUtility::initErrorText(int code) {
    switch (code) {
    case Z_STREAM_ERROR: return "Invalid parameter passed in to function.";
    case Z_MEM_ERROR: return "Insufficient memory.";
    case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
    default: return "Unknown error code.";
    }
}

const char* GzipUtility::deflateErrorText(int code) {
    switch (code) {
    case Z_ERRNO: return "Error occured while reading file.";
    case Z_STREAM_ERROR: return "The stream state was inconsistent (e.g., next_in or next_out was NULL).";
    case Z_DATA_ERROR: return "The deflate data was invalid or incomplete.";
    case Z_MEM_ERROR: return "Memory could not be allocated for processing.";
    case Z_BUF_ERROR: return "Ran out of output buffer for writing compressed bytes.";
    case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
    default: return "Unknown error code.";
    }
}
