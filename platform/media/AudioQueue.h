#pragma once
// media::AudioQueue: what the recorder's input queue and the file player's output queue share
// (the phone's audio queues): the stream format, whether the queue runs, and level metering
// per channel. Queues are handed around as std::shared_ptr<AudioQueue> handles, so a level
// meter can watch the recorder's queue or the player's alike.
//
// Metering: once enabled, currentLevels() gives, per channel, the average (RMS) and peak power
// in decibels (0 = full scale, down to kSilenceDecibels) of the sound the queue handled last
// (at most the last 1/20 s). Before metering is enabled it answers kInvalidProperty.
// Statuses: kOk is 0, failures are negative. Safe from any thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/AudioSession.h"

namespace media {

inline constexpr uint32_t kFormatMPEG4AAC = fourCharCode("aac ");
inline constexpr uint32_t kFormatLinearPCM = fourCharCode("lpcm");
inline constexpr uint32_t kLinearPCMFlagIsSignedInteger = 4;
inline constexpr uint32_t kLinearPCMFlagIsPacked = 8;

// A stream description: the nine fields of the phone's, in its order.
struct StreamFormat {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;   // 0: packets vary in size
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;    // 0: compressed
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};

// Where one packet lies in a buffer.
struct PacketDescription {
    int64_t startOffset = 0;
    uint32_t variableFramesInPacket = 0;
    uint32_t dataByteSize = 0;
};

struct LevelMeterState {
    float averagePower = 0;  // dB
    float peakPower = 0;     // dB
};

// A buffer the queue fills (input) and hands to its callback; owned by its queue.
struct AudioQueueBuffer {
    uint32_t capacity = 0;
    std::vector<uint8_t> data;  // capacity bytes
    uint32_t byteSize = 0;      // bytes holding sound
    std::vector<PacketDescription> packetDescriptions;
};

class AudioQueue {
public:
    enum Status : int32_t {
        kOk = 0,
        kInvalidBuffer = -1,
        kBufferEmpty = -2,
        kDisposed = -3,
        kInvalidProperty = -4,
        kInvalidParameter = -5,
        kCannotStart = -6,
        kInvalidRunState = -7,
        kCodecNotFound = -8,
        kNoInput = -9,
    };
    static constexpr float kSilenceDecibels = -120.f;

    virtual ~AudioQueue() = default;
    virtual bool isRunning() const = 0;
    virtual int32_t streamFormat(StreamFormat* format) const = 0;
    virtual int32_t setMeteringEnabled(bool enabled) = 0;
    virtual int32_t currentLevels(std::vector<LevelMeterState>* levels) = 0;
};

// Average (RMS) and peak power in dB per channel of interleaved float frames.
std::vector<LevelMeterState> measureLevels(const float* samples, size_t frames, int channels);

}  // namespace media
