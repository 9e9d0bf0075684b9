/*
 * Turns interleaved samples into one RMS and peak level per channel, in decibels with a floor at
 * silence.
 */
#include "platform/media/AudioQueue.h"

#include <algorithm>
#include <cmath>

namespace media {

std::vector<LevelMeterState> measureLevels(const float* samples, size_t frames, int channels) {
    std::vector<LevelMeterState> levels(static_cast<size_t>(std::max(1, channels)));
    auto toDb = [](double amplitude) {
        // The logarithm of 0 is minus infinity, so silence is answered directly. An amplitude of
        // 0.5 gives about -6 dB, and 1 gives 0.
        if (amplitude <= 0) return AudioQueue::kSilenceDecibels;
        return std::max(AudioQueue::kSilenceDecibels, static_cast<float>(20.0 * std::log10(amplitude)));
    };
    for (int c = 0; c < channels; ++c) {
        double sum = 0;
        double peak = 0;
        for (size_t i = 0; i < frames; ++i) {
            // Interleaved: in stereo, frame 3 of channel 1 is samples[7].
            double v = samples[i * channels + c];
            sum += v * v;
            peak = std::max(peak, std::fabs(v));
        }
        double rms = frames ? std::sqrt(sum / static_cast<double>(frames)) : 0;
        levels[static_cast<size_t>(c)] = {toDb(rms), toDb(peak)};
    }
    return levels;
}

}  // namespace media
