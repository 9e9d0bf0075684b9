#pragma once
// Helpers of the recorder tests: ADTS frames read back from a file, time moved in meter ticks,
// and WAV inputs built from segments of silence and tones per channel.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AdtsFrames.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace kvtest {

// Moves the manual clock in steps of one meter tick (1/30 s), running what becomes due.
inline void advanceInTicks(core::ManualClock& clock, double seconds) {
    const double tick = 1.0 / 30;
    while (seconds > 1e-9) {
        const double step = std::min(seconds, tick);
        clock.advanceSeconds(step);
        core::RunLoop::main().runUntilIdle();
        seconds -= step;
    }
}

// One stretch of a WAV input: a 1 kHz sine of the given amplitude per channel (0 is silence).
struct Segment {
    double seconds;
    std::vector<double> amplitudes;
};

// Writes a 16-bit PCM WAV at 44.1 kHz of the segments, one after another.
inline bool writeWav(const std::string& path, const std::vector<Segment>& segments) {
    const int rate = 44100;
    const int channels = static_cast<int>(segments.at(0).amplitudes.size());
    std::vector<int16_t> samples;
    size_t n = 0;
    for (const auto& s : segments) {
        const size_t frames = static_cast<size_t>(s.seconds * rate);
        for (size_t i = 0; i < frames; ++i, ++n) {
            const double phase = std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / rate);
            for (int c = 0; c < channels; ++c) {
                samples.push_back(static_cast<int16_t>(std::lround(phase * s.amplitudes[c] * 32767)));
            }
        }
    }
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(rate);
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return static_cast<bool>(out);
}

}  // namespace kvtest
