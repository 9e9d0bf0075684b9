#pragma once
// media::AudioInputQueue: records from the input (the phone's audio input queue): sound comes
// in, is encoded (MPEG-4 AAC with FFmpeg's own encoder, or 16-bit linear PCM), and is handed
// to the callback in the buffers the owner allocated and enqueued, on the queue's own thread.
//
// Where the sound comes from: with the audio output's device on (the window host), the default
// SDL2 capture device; otherwise a stand-in source driven by core::Clock: the WAV (or any
// sound) file named by the setting "media.input_wav", resampled to the queue's rate and
// channels and followed by silence, else silence. So a test records a known signal in virtual
// time: start(), advance the manual clock, stop().
//
// Guarantees: a buffer is handed over when it holds as many packets as fit in it at the largest
// packet size (AAC) or when it is full (PCM); stop() first takes in all sound up to now, then
// encodes what remains, drains the encoder and hands over the last, partly filled buffer, all
// before it returns, so nothing recorded is lost at the end; the callback then sees
// isRunning() false. The stream format reads back completed (AAC: 1024 frames a packet) and
// the magic cookie is the encoder's AudioSpecificConfig. Metering covers the sound taken in
// last. An audio-session interruption pauses the queue until start() is called again.
// Thread rules: create, start, stop, pause and dispose from one owner thread (the main
// thread); the callback runs on the queue's thread and may enqueue its buffer again, but must
// never wait for the owner's thread (stop() waits for the queue's thread). The one thing a
// caller can get wrong: no enqueued buffer, no sound: packets arriving while the owner
// has not given a buffer back are dropped, as on the phone.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Bytes.h"
#include "platform/media/AudioQueue.h"

namespace media {

class AudioInputQueue : public AudioQueue, public Interruptible, public std::enable_shared_from_this<AudioInputQueue> {
public:
    using Callback = std::function<void(AudioInputQueue& queue, AudioQueueBuffer* buffer, double startSampleTime,
                                        uint32_t packetCount, const PacketDescription* descriptions)>;

    // AAC ('aac ') or 16-bit signed packed PCM ('lpcm'), at the format's rate and channel count.
    static int32_t create(const StreamFormat& format, Callback callback, std::shared_ptr<AudioInputQueue>* queue);
    ~AudioInputQueue() override;

    int32_t allocateBuffer(uint32_t byteSize, AudioQueueBuffer** buffer);
    int32_t enqueueBuffer(AudioQueueBuffer* buffer);
    int32_t start();
    int32_t pause();
    int32_t stop(bool immediate);
    int32_t dispose(bool immediate);

    bool isRunning() const override { return mRunning.load(); }
    int32_t streamFormat(StreamFormat* format) const override;
    int32_t setMeteringEnabled(bool enabled) override;
    int32_t currentLevels(std::vector<LevelMeterState>* levels) override;
    int32_t magicCookie(core::Bytes* cookie) const;
    int32_t maximumOutputPacketSize(uint32_t* size) const;

    void beginInterruption() override;

    struct Impl;
    AudioInputQueue();

private:
    std::unique_ptr<Impl> d;
    std::atomic<bool> mRunning{false};
};

}  // namespace media
