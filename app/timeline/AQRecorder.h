#pragma once
// AQRecorder: records from the audio input into an AAC (ADTS) file in the app's private
// temporary folder, through one input queue with three half-second buffers.
//
// The owner (the voice recorder screen) sets up the audio session first: the recording takes the
// session's hardware sample rate and input channel count. StartRecord and StopRecord run on the
// owner's thread (the main thread); the queue's callback runs on the queue's own thread and is
// the only writer of the file and the packet index. StopRecord hands over the last, partly
// filled buffer before it returns, so the file is complete once it is back.
//
// What a caller can get wrong: after StopRecord the queue is disposed yet Queue() still answers
// it, because the screen takes "has a queue" to mean "a recording was made here". Destroying a
// recorder that still records stops it first, so the queue never calls into a recorder that is
// gone.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/AudioFile.h"
#include "platform/media/AudioInputQueue.h"

class AQRecorder {
public:
    static constexpr int kNumberRecordBuffers = 3;
    static constexpr float kBufferDurationSeconds = 0.5f;

    AQRecorder();
    ~AQRecorder();
    AQRecorder(const AQRecorder&) = delete;
    AQRecorder& operator=(const AQRecorder&) = delete;

    // Records into <tmp>/<fileName>, replacing an earlier file of that name; true when the
    // queue runs. A failure is written to standard error and answers false; what was made
    // before it stays (the queue included).
    bool StartRecord(const std::string& fileName);
    // Stops the queue, takes in what was recorded up to now and closes the file.
    void StopRecord();

    bool IsRunning() const { return mIsRunning.load(); }
    // The input queue of the last recording started here (disposed once stopped), or nothing.
    const std::shared_ptr<media::AudioInputQueue>& Queue() const { return mQueue; }
    const media::StreamFormat& DataFormat() const { return mRecordFormat; }
    // Packets written so far (read it only while the queue is stopped).
    int64_t packetCount() const { return mRecordPacket; }
    // Where StartRecord writes a file of that name.
    static std::string recordPath(const std::string& fileName);

    void SetupAudioFormat(uint32_t formatId);
    // Bytes of one buffer holding `seconds` of sound of the format; 0 after a failure.
    uint32_t ComputeRecordBufferSize(const media::StreamFormat& format, float seconds);
    void CopyEncoderCookieToFile();
    static void MyInputBufferHandler(AQRecorder* recorder, media::AudioInputQueue& queue,
                                     media::AudioQueueBuffer* buffer, double startTime, uint32_t numPackets,
                                     const media::PacketDescription* packetDescriptions);

private:
    // A failed step: its text and the platform's status.
    struct Failure {
        const char* text;
        int32_t status;
    };
    static void report(const Failure& failure);
    std::optional<Failure> start(const std::string& fileName);
    std::optional<Failure> setupFormat(uint32_t formatId);
    std::optional<Failure> copyCookie();

    std::optional<std::string> mFileName;
    std::shared_ptr<media::AudioInputQueue> mQueue;
    media::AudioQueueBuffer* mBuffers[kNumberRecordBuffers] = {};
    std::shared_ptr<media::AudioFile> mRecordFile;
    int64_t mRecordPacket = 0;
    media::StreamFormat mRecordFormat;
    std::atomic<bool> mIsRunning{false};
    bool mDisposed = true;
};
