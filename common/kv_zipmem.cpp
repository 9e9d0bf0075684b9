/*
 * Packs bytes into one gzip member and unpacks it again; zlib does only the raw DEFLATE, while the
 * gzip header and trailer are handled here. Both readers find where the compressed data starts,
 * inflate it, then locate the trailer from the input count zlib reports and accept the result only
 * when checksum and length agree. One fills the caller's buffer, the other grows its own vector.
 */
#include "common/kv_zipmem.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <initializer_list>

namespace {

constexpr size_t kHeaderSize = 10;
constexpr size_t kTrailerSize = 8;
constexpr uint8_t kHeader[kHeaderSize] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Bits of the header's flag byte. The fields themselves follow as extra, name, comment, header
// CRC, which is not bit order: FHCRC comes last.
enum : uint8_t { FTEXT = 1, FHCRC = 2, FEXTRA = 4, FNAME = 8, FCOMMENT = 16 };

void putLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Offset of the DEFLATE data after the header and its optional fields, or 0 when malformed.
size_t headerEnd(const uint8_t* in, size_t length) {
    if (length < kHeaderSize || in[0] != 0x1F || in[1] != 0x8B || in[2] != 0x08) return 0;
    uint8_t flags = in[3];
    if (flags & 0xE0) return 0;  // reserved bits
    size_t pos = kHeaderSize;
    if (flags & FEXTRA) {
        // pos never exceeds length, so this subtraction cannot wrap. With extra length bytes 05
        // 00, pos goes from 10 to 12 and then to 17.
        if (length - pos < 2) return 0;
        size_t xlen = size_t(in[pos]) | (size_t(in[pos + 1]) << 8);
        pos += 2;
        if (length - pos < xlen) return 0;
        pos += xlen;
    }
    for (uint8_t f : {uint8_t(FNAME), uint8_t(FCOMMENT)}) {
        if (!(flags & f)) continue;
        const void* nul = std::memchr(in + pos, 0, length - pos);
        if (!nul) return 0;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(nul) - in) + 1;
    }
    if (flags & FHCRC) {
        if (length - pos < 2) return 0;
        pos += 2;
    }
    return pos;
}

}  // namespace

extern "C" size_t zipmem_bound(size_t length) {
    // compressBound covers the zlib wrapper, which is larger than raw DEFLATE at memLevel 8.
    return compressBound(static_cast<uLong>(length)) + kHeaderSize + kTrailerSize;
}

extern "C" long zipmem(const uint8_t* in, size_t length, uint8_t* out, size_t outCapacity) {
    // Empty input may come with a null pointer and still gives a member: a two-byte DEFLATE
    // stream, CRC 0 and length 0, 20 bytes in all.
    if ((!in && length) || !out || outCapacity < kHeaderSize + kTrailerSize) return -1;
    if (length > 0xFFFFFFFFu) return -1;  // zlib counts in uInt
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    std::memcpy(out, kHeader, kHeaderSize);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(length);
    zs.next_out = out + kHeaderSize;
    // Holding back the trailer's eight bytes here is what lets the writes after deflate go without
    // a capacity check.
    size_t room = outCapacity - kHeaderSize - kTrailerSize;
    zs.avail_out = static_cast<uInt>(room > 0xFFFFFFFFu ? 0xFFFFFFFFu : room);
    int rc = deflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return -1;

    uint8_t* trailer = out + kHeaderSize + produced;
    putLE32(trailer, static_cast<uint32_t>(crc32(0L, in, static_cast<uInt>(length))));
    putLE32(trailer + 4, static_cast<uint32_t>(length));
    return static_cast<long>(kHeaderSize + produced + kTrailerSize);
}

extern "C" long unzipmem(const uint8_t* in, size_t length, uint8_t* out, size_t outCapacity) {
    if (!in || (!out && outCapacity)) return -1;
    size_t start = headerEnd(in, length);
    if (start == 0 || length - start < kTrailerSize) return -1;
    if (length > 0xFFFFFFFFu || outCapacity > 0xFFFFFFFFu) return -1;

    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return -1;
    zs.next_in = const_cast<Bytef*>(in + start);
    zs.avail_in = static_cast<uInt>(length - start);
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(outCapacity);
    int rc = inflate(&zs, Z_FINISH);
    // Also taken for a null out with zero capacity, where the first inflate refuses the null
    // pointer; the spare byte then lets an empty member through.
    if (rc != Z_STREAM_END && zs.avail_out == 0) {
        // The buffer is full: the member is acceptable only if the stream ends without
        // producing another byte. One spare byte tells which, without touching out again.
        uint8_t spare;
        zs.next_out = &spare;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_FINISH);
        // With outCapacity 5, a 5-byte stream leaves spare unused and ends; a 6-byte one fills it
        // and is refused, even if this call returned Z_STREAM_END.
        if (zs.avail_out == 0) rc = Z_BUF_ERROR;
    }
    size_t produced = zs.total_out;
    size_t consumed = zs.total_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || produced > outCapacity) return -1;

    size_t trailerAt = start + consumed;
    // Inflate was offered the trailer bytes too, so a damaged stream may have consumed some of
    // them.
    if (length - trailerAt < kTrailerSize) return -1;
    uint32_t crc = static_cast<uint32_t>(crc32(0L, out, static_cast<uInt>(produced)));
    if (getLE32(in + trailerAt) != crc) return -1;
    if (getLE32(in + trailerAt + 4) != static_cast<uint32_t>(produced)) return -1;
    return static_cast<long>(produced);
}

std::optional<std::vector<uint8_t>> unzipmemGrowing(const uint8_t* in, size_t length, size_t limit) {
    if (!in) return std::nullopt;
    size_t start = headerEnd(in, length);
    if (start == 0 || length - start < kTrailerSize) return std::nullopt;
    if (length > 0xFFFFFFFFu || limit > 0xFFFFFFFFu) return std::nullopt;

    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
    zs.next_in = const_cast<Bytef*>(in + start);
    zs.avail_in = static_cast<uInt>(length - start);
    std::vector<uint8_t> out;
    int rc = Z_OK;
    try {
        // Room for a typical ratio first, then doubling; one byte past the limit tells a member
        // that is too large from one that ends exactly there.
        size_t room = std::min(limit + 1, std::max<size_t>(4096, (length - start) * 4));
        // With limit 10000 and 1000 bytes of input left, room goes 4096, 8192, 10001. Every exit
        // but the first leaves rc other than Z_STREAM_END, so the check after the loop refuses it.
        for (;;) {
            out.resize(room);
            // resize may move the bytes, so the write position is rebuilt from total_out; zlib
            // keeps its own window, so back references survive the move.
            zs.next_out = out.data() + zs.total_out;
            zs.avail_out = static_cast<uInt>(room - zs.total_out);
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) break;
            if (zs.avail_out != 0) break;  // input ended before the stream: truncated
            if (room > limit) break;       // more than limit bytes of plain data
            room = std::min(limit + 1, room * 2);
        }
    } catch (const std::bad_alloc&) {
        // Caught here so that inflateEnd still frees the zlib state.
        rc = Z_MEM_ERROR;
    }
    size_t produced = zs.total_out;
    size_t consumed = zs.total_in;
    inflateEnd(&zs);
    // A stream of limit + 1 bytes can end cleanly in the last room, so size is checked apart from
    // rc.
    if (rc != Z_STREAM_END || produced > limit) return std::nullopt;

    size_t trailerAt = start + consumed;
    if (length - trailerAt < kTrailerSize) return std::nullopt;
    if (getLE32(in + trailerAt) != static_cast<uint32_t>(crc32(0L, out.data(), static_cast<uInt>(produced))))
        return std::nullopt;
    if (getLE32(in + trailerAt + 4) != static_cast<uint32_t>(produced)) return std::nullopt;
    out.resize(produced);
    return out;
}
