// The gzip reader takes every deciphered cloud reply. Whatever the bytes, it must never write
// past the area it was given, and what it accepts must be exactly what was packed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/GzipUtility.h"
#include "common/kv_zipmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small area on the heap, sized by the first byte, so overflows and the size limit are
    // both reached often.
    size_t capacity = size ? size_t(data[0]) * 64 : 0;
    auto area = std::make_unique<uint8_t[]>(capacity ? capacity : 1);
    long n = unzipmem(data, size, area.get(), capacity);
    if (n > static_cast<long>(capacity)) std::abort();

    // What the small area accepted, the reply reader accepts too, byte for byte.
    if (n >= 0) {
        auto plain = GzipUtility::decompressDataEx(core::Bytes(data, data + size));
        if (!plain || plain->size() != size_t(n) || std::memcmp(plain->data(), area.get(), size_t(n)) != 0) std::abort();
    }

    // Packing any bytes and reading them back is the identity.
    auto member = GzipUtility::compressDataEx(core::Bytes(data, data + size));
    if (!member) std::abort();
    auto back = std::make_unique<uint8_t[]>(size + 1);
    if (unzipmem(member->data(), member->size(), back.get(), size) != static_cast<long>(size)) std::abort();
    if (std::memcmp(back.get(), data, size) != 0) std::abort();
    return 0;
}
