/*
 * Turns microphone input into packets of an audio file. A start settles the format, makes the
 * queue and then the file, hands over the buffers and runs the queue; from then on the handler
 * writes each filled buffer and gives it back for reuse. The running flag links the two threads,
 * as it decides whether a written buffer returns to the queue. Stopping has a fixed order too: the
 * last buffer and the cookie still need the queue and the open file, so disposal and closing come
 * at the end.
 */
#include "app/timeline/AQRecorder.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/AudioSession.h"

using media::AudioFile;
using media::AudioInputQueue;
using media::AudioQueueBuffer;
using media::PacketDescription;
using media::StreamFormat;

AQRecorder::AQRecorder() = default;

AQRecorder::~AQRecorder() {
    // The queue's thread holds a pointer to this recorder until the queue is disposed.
    if (!mDisposed) StopRecord();
}

std::string AQRecorder::recordPath(const std::string& fileName) {
    return core::files::appendingPathComponent(core::AppHome::tmp(), fileName);
}

void AQRecorder::report(const Failure& failure) {
    std::fprintf(stderr, "Error: %s (%s)\n", failure.text, media::statusText(failure.status).c_str());
}

void AQRecorder::SetupAudioFormat(uint32_t formatId) {
    if (auto failure = setupFormat(formatId)) report(*failure);
}

// Starts from a blank format so nothing of an earlier recording carries over. For a compressed
// format the packet and frame sizes stay zero here; start() reads the completed format back from
// the queue.
std::optional<AQRecorder::Failure> AQRecorder::setupFormat(uint32_t formatId) {
    mRecordFormat = StreamFormat{};
    auto& session = media::AudioSession::shared();
    if (int32_t s = session.hardwareSampleRate(&mRecordFormat.sampleRate)) {
        return Failure{"couldn't get hardware sample rate", s};
    }
    if (int32_t s = session.hardwareInputChannels(&mRecordFormat.channelsPerFrame)) {
        return Failure{"couldn't get input channel count", s};
    }
    mRecordFormat.formatId = formatId;
    if (formatId == media::kFormatLinearPCM) {
        mRecordFormat.formatFlags = media::kLinearPCMFlagIsSignedInteger | media::kLinearPCMFlagIsPacked;
        mRecordFormat.bitsPerChannel = 16;
        // One PCM packet is one frame of interleaved samples: with two channels, 16 / 8 * 2 = 4
        // bytes.
        mRecordFormat.bytesPerPacket = mRecordFormat.bytesPerFrame =
            (mRecordFormat.bitsPerChannel / 8) * mRecordFormat.channelsPerFrame;
        mRecordFormat.framesPerPacket = 1;
    }
    return std::nullopt;
}

// A format with a fixed frame size needs only frames times bytes: half a second of 16-bit mono at
// 44100 Hz is 22050 * 2 = 44100 bytes. Other formats go by packets, and when the packet size
// varies the queue is asked for its largest, so the queue must exist by then.
uint32_t AQRecorder::ComputeRecordBufferSize(const StreamFormat& format, float seconds) {
    const auto frames = static_cast<uint32_t>(std::ceil(seconds * format.sampleRate));
    if (format.bytesPerFrame > 0) return frames * format.bytesPerFrame;
    uint32_t maxPacketSize = format.bytesPerPacket;
    if (maxPacketSize == 0) {
        const int32_t s = mQueue ? mQueue->maximumOutputPacketSize(&maxPacketSize) : int32_t(media::AudioQueue::kDisposed);
        if (s != 0) {
            report({"couldn't get queue's maximum output packet size", s});
            return 0;
        }
    }
    // The division rounds down: 22050 frames at 1024 a packet give 21 packets. A very short
    // duration would give none, hence the minimum of one.
    uint32_t packets = format.framesPerPacket > 0 ? frames / format.framesPerPacket : frames;
    if (packets == 0) packets = 1;
    return packets * maxPacketSize;
}

void AQRecorder::MyInputBufferHandler(AQRecorder* recorder, AudioInputQueue& queue, AudioQueueBuffer* buffer,
                                      double /*startTime*/, uint32_t numPackets, const PacketDescription* descriptions) {
    // A buffer without packets has nothing to write but still goes back to the queue below.
    if (numPackets > 0) {
        uint32_t written = numPackets;
        if (int32_t s = recorder->mRecordFile->writePackets(false, buffer->byteSize, descriptions,
                                                            recorder->mRecordPacket, &written, buffer->data.data())) {
            report({"AudioFileWritePackets failed", s});
            return;
        }
        // The index is where the next write begins, so it grows by the packets really written, not
        // by those offered.
        recorder->mRecordPacket += written;
    }
    // StopRecord clears the flag before it stops the queue, so buffers delivered during the stop
    // are written but not queued again.
    if (recorder->IsRunning()) {
        if (int32_t s = queue.enqueueBuffer(buffer)) report({"AudioQueueEnqueueBuffer failed", s});
    }
}

std::optional<AQRecorder::Failure> AQRecorder::copyCookie() {
    core::Bytes cookie;
    // No cookie, or a queue that cannot say: nothing to copy.
    if (!mQueue || mQueue->magicCookie(&cookie) != 0 || cookie.empty()) return std::nullopt;
    if (!mRecordFile) return std::nullopt;
    uint32_t size = 0;
    bool writable = false;
    // A file that takes no cookie is left as it is, and that does not count as a failure.
    if (mRecordFile->magicCookieInfo(&size, &writable) == 0 && writable) {
        if (int32_t s = mRecordFile->setMagicCookie(cookie)) return Failure{"set audio file's magic cookie", s};
    }
    return std::nullopt;
}

void AQRecorder::CopyEncoderCookieToFile() {
    if (auto failure = copyCookie()) report(*failure);
}

std::optional<AQRecorder::Failure> AQRecorder::start(const std::string& fileName) {
    mFileName = fileName;
    if (auto failure = setupFormat(media::kFormatMPEG4AAC)) return failure;

    auto* self = this;
    if (int32_t s = AudioInputQueue::create(
            mRecordFormat,
            [self](AudioInputQueue& q, AudioQueueBuffer* b, double t, uint32_t n, const PacketDescription* d) {
                MyInputBufferHandler(self, q, b, t, n, d);
            },
            &mQueue)) {
        return Failure{"AudioQueueNewInput failed", s};
    }
    // From here on a failed start leaves a live queue behind; this flag makes the next StartRecord
    // or the destructor release it.
    mDisposed = false;

    mRecordPacket = 0;
    // The file and the buffer sizes below need the format as the queue completed it, not the
    // partly filled one it was created with.
    if (int32_t s = mQueue->streamFormat(&mRecordFormat)) return Failure{"couldn't get queue's format", s};

    if (int32_t s = AudioFile::create(recordPath(fileName), media::AudioFileType::AdtsAac, mRecordFormat,
                                      AudioFile::kEraseExisting, &mRecordFile)) {
        return Failure{"AudioFileCreateWithURL failed", s};
    }
    if (auto failure = copyCookie()) return failure;

    const uint32_t bufferByteSize = ComputeRecordBufferSize(mRecordFormat, kBufferDurationSeconds);
    for (auto& buffer : mBuffers) {
        if (int32_t s = mQueue->allocateBuffer(bufferByteSize, &buffer)) return Failure{"AudioQueueAllocateBuffer failed", s};
        if (int32_t s = mQueue->enqueueBuffer(buffer)) return Failure{"AudioQueueEnqueueBuffer failed", s};
    }

    // Set before the queue starts, because a first buffer could arrive before start() returns and
    // would otherwise not be queued again.
    mIsRunning = true;
    if (int32_t s = mQueue->start()) {
        // A queue that never ran is not a running recording.
        mIsRunning = false;
        return Failure{"AudioQueueStart failed", s};
    }
    return std::nullopt;
}

bool AQRecorder::StartRecord(const std::string& fileName) {
    // A queue left by a start that failed half-way is let go first, so two never write at once.
    if (!mDisposed) StopRecord();
    if (auto failure = start(fileName)) {
        report(*failure);
        return false;
    }
    return true;
}

void AQRecorder::StopRecord() {
    mIsRunning = false;
    if (mQueue && !mDisposed) {
        if (int32_t s = mQueue->stop(true)) report({"AudioQueueStop failed", s});
    }
    // The encoder may change its cookie by the end of a recording, so it is copied once more while
    // the queue and the file are both still there.
    CopyEncoderCookieToFile();
    mFileName.reset();
    if (mQueue && !mDisposed) mQueue->dispose(true);
    mDisposed = true;
    // The buffers came from the queue and go with it, so the pointers must not outlive the
    // disposal.
    for (auto& buffer : mBuffers) buffer = nullptr;
    if (mRecordFile) {
        mRecordFile->close();
        mRecordFile.reset();
    }
}
