#pragma once
// media::AudioDecoder: reads the sound of a media file (any container and codec FFmpeg here
// decodes) as interleaved 32-bit float samples at a rate and channel count the caller picks.
//
// Guarantees: open() either succeeds with a known rate, channel count and duration, or fails
// with a readable reason and nothing held; read() never returns more frames than asked and
// returns 0 only at the end of the sound or after a decode failure (failed() tells which).
// A damaged tail ends the sound early with failed() set; it never throws or crashes.
// Not thread-safe: one decoder belongs to one thread at a time (the caller's lock, if shared).
#include <cstddef>
#include <memory>
#include <string>

namespace media {

class AudioDecoder {
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // outRate / outChannels of 0 keep the file's own.
    bool open(const std::string& path, int outRate = 0, int outChannels = 0, std::string* error = nullptr);
    bool isOpen() const;
    int sampleRate() const;   // of the output
    int channels() const;     // of the output
    int sourceSampleRate() const;
    int sourceChannels() const;
    // Seconds, from the container (0 when unknown).
    double duration() const;

    // Up to frames frames (frames x channels floats) into out; the count read.
    size_t read(float* out, size_t frames);
    // The next read starts at seconds (clamped to the start).
    bool seek(double seconds);
    // Seconds of the next frame read().
    double position() const;
    bool atEnd() const;
    // Whether the sound ended by a read or decode failure rather than at its end.
    bool failed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace media
