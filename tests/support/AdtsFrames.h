#pragma once
// ADTS frames read back from a recorded file, for the recorder tests.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kvtest {

struct AdtsFrame {
    int profile, rateIndex, channels, length;
};

// The frames of an ADTS stream, up to the first that does not parse; *trailing is what is left.
inline std::vector<AdtsFrame> parseAdts(const std::string& path, size_t* trailing) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<AdtsFrame> frames;
    size_t pos = 0;
    while (pos + 7 <= bytes.size()) {
        const uint8_t* h = &bytes[pos];
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;
        AdtsFrame f;
        f.profile = (h[2] >> 6) + 1;
        f.rateIndex = (h[2] >> 2) & 0xF;
        f.channels = ((h[2] & 1) << 2) | (h[3] >> 6);
        f.length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (f.length < 7 || pos + f.length > bytes.size()) break;
        frames.push_back(f);
        pos += f.length;
    }
    *trailing = bytes.size() - pos;
    return frames;
}

}  // namespace kvtest
