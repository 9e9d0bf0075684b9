/*
 * Computes a SHA-1 identifier from a file or from memory, hashing small inputs whole and large
 * ones by three samples. Both entry points use the same limit and the same offsets, so equal
 * non-empty content gets the same identifier either way. They differ on empty input: the file form
 * reports an error, the buffer form hashes nothing.
 */
#include "common/kv_cid.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/kv_sha1.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// The three sample offsets of an input of size bytes (size >= KV_CID_WHOLE_LIMIT).
void sampleOffsets(uint64_t size, uint64_t offsets[3]) {
    // At 61440 bytes the offsets are 0, 20480 and 40960, so the blocks just touch and cover
    // everything; at 100000 they are 0, 33333 and 79520, with gaps between. The size precondition
    // keeps the subtraction from wrapping.
    offsets[0] = 0;
    offsets[1] = size / 3;
    offsets[2] = size - KV_CID_BLOCK_SIZE;
}

}  // namespace

extern "C" int kv_calc_file_cid(const char* path, uint8_t cid[20]) {
    if (!path || !*path || !cid) return -1;
    FilePtr file(std::fopen(path, "rb"));
    if (!file) return -1;
    struct stat st;
    // A folder opens for reading on Linux but is no file to identify.
    if (fstat(fileno(file.get()), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    if (fseeko(file.get(), 0, SEEK_END) != 0) return -1;
    off_t end = ftello(file.get());
    if (end < 0) return -1;
    uint64_t size = static_cast<uint64_t>(end);
    if (size == 0) return -2;

    sha1_context ctx;
    sha1_initialize(&ctx);
    if (size < KV_CID_WHOLE_LIMIT) {
        Buffer all(static_cast<uint8_t*>(std::malloc(size)));
        if (!all) return -3;
        if (fseeko(file.get(), 0, SEEK_SET) != 0) return -4;
        // A file that shrinks after its size was taken ends here as a short read.
        if (std::fread(all.get(), 1, size, file.get()) != size) return -4;
        sha1_update(&ctx, all.get(), static_cast<uint32_t>(size));
    } else {
        Buffer block(static_cast<uint8_t*>(std::malloc(KV_CID_BLOCK_SIZE)));
        if (!block) return -5;
        uint64_t offsets[3];
        sampleOffsets(size, offsets);
        // The blocks form one hash stream, so their order is part of the identifier. One buffer
        // serves all three because sha1_update is done with it on return.
        for (uint64_t offset : offsets) {
            if (fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return -6;
            if (std::fread(block.get(), 1, KV_CID_BLOCK_SIZE, file.get()) != KV_CID_BLOCK_SIZE) return -6;
            sha1_update(&ctx, block.get(), KV_CID_BLOCK_SIZE);
        }
    }
    sha1_finish(&ctx, cid);
    return 0;
}

extern "C" int kv_calc_buf_cid(const uint8_t* bytes, uint32_t size, uint8_t cid[20]) {
    if (!cid || (!bytes && size != 0)) return -1;
    // The bytes are hashed in place: they are the caller's and do not change during the call.
    sha1_context ctx;
    sha1_initialize(&ctx);
    if (size < KV_CID_WHOLE_LIMIT) {
        sha1_update(&ctx, bytes, size);
    } else {
        uint64_t offsets[3];
        sampleOffsets(size, offsets);
        for (uint64_t offset : offsets) sha1_update(&ctx, bytes + offset, KV_CID_BLOCK_SIZE);
    }
    sha1_finish(&ctx, cid);
    return 0;
}

// The return value is 0 even when digits were cut off. An odd capacity can end on a lone high
// digit: AF with room for one writes "A".
extern "C" int kv_str2hex(const uint8_t* bytes, int count, char* out, int capacity) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (!bytes || !out) return 0;
    int o = 0;
    for (int i = 0; i < count && o < capacity; ++i) {
        out[o++] = kDigits[bytes[i] >> 4];
        if (o < capacity) out[o++] = kDigits[bytes[i] & 0x0F];
    }
    return 0;
}
