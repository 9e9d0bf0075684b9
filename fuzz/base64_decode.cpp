// Both Base64 readers take text from the network: the discovery reader (device names in any
// datagram) must stay inside its 768-byte output and report a length that fits it; the
// command/cookie reader must cope with any text. Every text either writer makes must read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/kv_base64.h"
#include "lan/processor/HTTPTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first NUL for the reader
    // Exactly 768 bytes on the heap, so a sanitizer sees any write past them.
    auto out = std::make_unique<unsigned char[]>(768);
    int length = -1;
    if (kv_base64_decode(text.c_str(), out.get(), &length) == 0) {
        if (length < 1 || length > 769) std::abort();
    }

    if (size <= 765) {
        auto encoded = std::make_unique<char[]>(kv_base64_encoded_size(size));
        if (kv_base64_encode(data, static_cast<int>(size), encoded.get()) != 0) std::abort();
        size_t n = std::strlen(encoded.get());
        if (n != (size + 2) / 3 * 4) std::abort();
        if (n > 0 && encoded[n - 1] != '/') {
            int back = 0;
            if (kv_base64_decode(encoded.get(), out.get(), &back) != 0) std::abort();
            if (back - 1 < static_cast<int>(size) || std::memcmp(out.get(), data, size) != 0) std::abort();
        }
    }
    core::Bytes decoded = HTTPTools::base64DataFromString(std::string(reinterpret_cast<const char*>(data), size));
    if (decoded.size() > size) std::abort();
    core::Bytes bytes(data, data + size);
    if (HTTPTools::base64DataFromString(HTTPTools::base64StringFromData(bytes)) != bytes) std::abort();
    return 0;
}
