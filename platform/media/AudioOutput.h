#pragma once
// media::AudioOutput: where the system's sounds go. Off by default: a null sink, so headless
// runs and tests play in virtual time without a sound card. The window host turns the device
// on (setDeviceEnabled(true)), and then every voice is mixed into one SDL2 audio device,
// scaled by the system volume (SystemVolume).
//
// Players keep their own time from core::Clock and only hand a voice to the output; a voice
// never drives a player's position, so a player behaves the same with or without a device.
// The one thing a caller can get wrong: render() runs on SDL's audio thread, never the main
// thread. It must not block or touch views; take only the voice's own lock.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace media {

class AudioVoice {
public:
    virtual ~AudioVoice() = default;
    // Up to frames stereo frames (interleaved float, kRate) into out, mixed by the caller;
    // fewer frames than asked ends the voice.
    virtual size_t render(float* out, size_t frames) = 0;
    // This voice's own gain, 0 to 1 (a player's volume).
    virtual float gain() const { return 1.f; }
};

class AudioOutput {
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    using VoiceId = uint64_t;

    static AudioOutput& shared();

    // Opens (true) or closes (false) the SDL audio device. When the device cannot be opened the
    // output stays a null sink and the reason is logged once.
    void setDeviceEnabled(bool enabled);
    bool deviceEnabled() const;

    // Starts mixing voice; 0 (and the voice dropped) while the output is a null sink.
    VoiceId addVoice(std::shared_ptr<AudioVoice> voice);
    // Stops mixing it; returns once the audio thread no longer uses it.
    void removeVoice(VoiceId id);
    size_t voiceCount() const;

    // Mixes every voice into out (frames stereo frames), as the device callback does; public so
    // that a test can pull samples without a sound card.
    void mix(float* out, size_t frames);

    ~AudioOutput();

private:
    AudioOutput();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace media
