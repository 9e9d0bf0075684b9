#pragma once
// Whole-buffer gzip for the cloud command protocol: compressDataEx makes the one gzip member
// (fixed 10-byte header 1F 8B 08 00 00 00 00 00 00 00, level 6) that a request document is
// enciphered in, and decompressDataEx reads a reply member into at most kMaxPlainSize bytes.
// A reply that is not one whole, undamaged member, or that inflates past kMaxPlainSize, gives
// nothing. Stateless; any thread.
//
// compressData / decompressData are a second pair that nothing in the system uses: note that
// compressData writes a gzip member (time stamp, OS 03) while decompressData reads a zlib stream.
#include <cstddef>
#include <optional>

#include "platform/foundation/Bytes.h"

class GzipUtility {
public:
    static constexpr size_t kMaxPlainSize = 2097152;

    static std::optional<core::Bytes> compressDataEx(const core::Bytes& data);
    static std::optional<core::Bytes> decompressDataEx(const core::Bytes& data);

    static std::optional<core::Bytes> compressData(const core::Bytes& data);
    static std::optional<core::Bytes> decompressData(const core::Bytes& data);

    // zlib's failure codes as the diagnostic lines word them (shared with the LAN command codec).
    static const char* initErrorText(int zlibCode);
    static const char* deflateErrorText(int zlibCode);
};
