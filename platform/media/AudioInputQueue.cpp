/*
 * Records on a thread of its own: a timer calls takeIn() every 0.05 s, which fetches frames from
 * the microphone, a WAV file or silence. accept() meters them and puts them in pending, from where
 * they go as AAC packets or 16-bit PCM into the buffer being filled. A finished buffer is handed
 * to the callback on the queue thread and is used again once it is enqueued. start(), pause() and
 * stop() do their work on that thread through invoke(), which is why the encoder and counters have
 * no lock. Sound that finds no queued buffer is dropped, but its time still counts.
 */
#include "platform/media/AudioInputQueue.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/FfmpegUtil.h"
#include "platform/media/MediaLibraries.h"

namespace media {

namespace {

// Frames per AAC packet: the encoder is fed this many at a time, and each packet moves the sample
// time on by as many.
constexpr int kAacFrame = 1024;

// The microphone: SDL2's default capture device, its samples kept until the queue takes them.
class CaptureDevice {
public:
    // On failure the SDL audio subsystem is released again and mDevice stays 0, so the destructor
    // has nothing to undo.
    bool open(int rate, int channels) {
        if (!sdlLibrary().available() || KV_SDL(SDL_InitSubSystem)(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = 1024;
        want.callback = &CaptureDevice::callback;
        want.userdata = this;
        mChannels = channels;
        // No changes to the wanted format are allowed, so SDL converts where needed and the
        // callback gets interleaved floats at the queue's rate. The device opens paused, so no
        // callback comes before mMaxSamples is set below.
        mDevice = KV_SDL(SDL_OpenAudioDevice)(nullptr, 1, &want, nullptr, 0);
        if (mDevice == 0) {
            KV_LOG("no capture device, recording silence: %s", KV_SDL(SDL_GetError)());
            KV_SDL(SDL_QuitSubSystem)(SDL_INIT_AUDIO);
            return false;
        }
        // Ten seconds of sound: 441000 samples for mono at 44100 Hz.
        mMaxSamples = static_cast<size_t>(rate) * channels * 10;
        return true;
    }
    ~CaptureDevice() {
        if (mDevice) {
            // Closing the device ends its callbacks, which use mMutex and mSamples, before those
            // members are destroyed.
            KV_SDL(SDL_CloseAudioDevice)(mDevice);
            KV_SDL(SDL_QuitSubSystem)(SDL_INIT_AUDIO);
        }
    }
    void run(bool on) {
        if (mDevice) KV_SDL(SDL_PauseAudioDevice)(mDevice, on ? 0 : 1);
    }
    // Hands out whole frames only and removes them from the store. It returns 0 when nothing is
    // waiting, which ends the loop in takeIn().
    size_t read(float* out, size_t frames) {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t n = std::min(frames, mSamples.size() / mChannels);
        std::copy_n(mSamples.begin(), n * mChannels, out);
        mSamples.erase(mSamples.begin(), mSamples.begin() + static_cast<long>(n * mChannels));
        return n;
    }

private:
    // Runs on SDL's audio thread, so it only stores the samples. If the queue does not fetch them
    // in time, the oldest go first. Both the limit and what SDL delivers are whole frames, so the
    // channels stay in step.
    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<CaptureDevice*>(user);
        const float* s = reinterpret_cast<const float*>(stream);
        size_t count = static_cast<size_t>(len) / sizeof(float);
        std::lock_guard<std::mutex> lock(self->mMutex);
        self->mSamples.insert(self->mSamples.end(), s, s + count);
        while (self->mSamples.size() > self->mMaxSamples) self->mSamples.pop_front();
    }
    SDL_AudioDeviceID mDevice = 0;
    int mChannels = 1;
    size_t mMaxSamples = 0;
    std::mutex mMutex;
    std::deque<float> mSamples;
};

}  // namespace

// Everything the queue thread works with. The members below the "Queue thread only" line are set
// up by create() before the thread starts, and afterwards are changed through invoke() or the pump
// timer.
struct AudioInputQueue::Impl {
    StreamFormat format;
    Callback callback;
    core::Thread thread{"audio-input"};
    std::shared_ptr<core::Timer> pumpTimer;
    // With a manual clock, the owner's loop takes the sound in as the test moves time, so that
    // nothing waits on the queue thread's scheduling (owner thread only).
    std::shared_ptr<core::Timer> ownerTimer;

    // Not recursive, so it must not be held while the callback runs, nor while waiting for the
    // queue thread, which takes it in accept() and takeBuffer().
    std::mutex mutex;  // guards buffers, queued, levels, metering
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers;
    std::deque<AudioQueueBuffer*> queued;
    bool metering = false;
    std::vector<LevelMeterState> levels;
    // Also read and set under the mutex; once true, allocateBuffer(), enqueueBuffer() and start()
    // refuse.
    bool disposed = false;

    // Queue thread only.
    std::unique_ptr<AVCodecContext, ff::CodecCloser> encoder;
    std::unique_ptr<AVFrame, ff::FrameCloser> encFrame;
    std::unique_ptr<AVPacket, ff::PacketCloser> encPacket{KV_FF(av_packet_alloc)()};
    // Set once the encoder has been drained. It takes no more frames then, and start() must open a
    // new one.
    bool encoderFlushed = false;
    core::Bytes cookie;
    uint32_t maxPacketSize = 0;
    std::vector<float> pending;  // taken in, not yet encoded (interleaved)
    AudioDecoder wav;
    bool wavOpen = false;
    std::unique_ptr<CaptureDevice> capture;
    core::TimePoint startTime{};
    // Time spent in pauses since the start. takeIn() subtracts it, so no frames fall due for a
    // pause.
    core::Duration pausedTotal{};
    core::TimePoint pausedAt{};
    bool paused = false;
    int64_t framesTaken = 0;
    int64_t framesInBuffer0 = 0;   // sample time of the first frame in the buffer being filled
    int64_t framesEncoded = 0;     // sample time at the next packet
    bool sourceReady = false;

    // The buffer being filled, and what it holds.
    AudioQueueBuffer* current = nullptr;
    uint32_t currentPackets = 0;

    bool isAac() const { return format.formatId == kFormatMPEG4AAC; }
    int channels() const { return static_cast<int>(format.channelsPerFrame); }
    int rate() const { return static_cast<int>(format.sampleRate); }

    // Reads the rate and channel count from format, which must be set first. create() calls it,
    // and start() does again after a stop has drained the encoder.
    bool openEncoder() {
        if (!ffmpegLibraries().available()) return false;
        const AVCodec* codec = KV_FF(avcodec_find_encoder)(AV_CODEC_ID_AAC);
        if (!codec) return false;
        encoder.reset(KV_FF(avcodec_alloc_context3)(codec));
        encoder->sample_rate = rate();
        KV_FF(av_channel_layout_default)(&encoder->ch_layout, channels());
        // Planar floats, one plane per channel, so encode() has to separate the interleaved
        // samples.
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->bit_rate = 64000 * channels();
        encoder->time_base = AVRational{1, rate()};
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the AudioSpecificConfig, as the cookie
        if (KV_FF(avcodec_open2)(encoder.get(), codec, nullptr) < 0) {
            encoder.reset();
            return false;
        }
        // The encoder fills extradata while it is being opened, so the cookie can be copied only
        // now.
        cookie.assign(encoder->extradata, encoder->extradata + encoder->extradata_size);
        encFrame.reset(KV_FF(av_frame_alloc)());
        encoderFlushed = false;
        return true;
    }

    // Chooses the source once for the life of the queue: the capture device if output devices are
    // enabled and one opens, else the WAV file from the settings, else silence. The flag is set
    // before trying, so a failed choice is not tried again at the next start.
    void openSource() {
        if (sourceReady) return;
        sourceReady = true;
        if (AudioOutput::shared().deviceEnabled()) {
            auto dev = std::make_unique<CaptureDevice>();
            if (dev->open(rate(), channels())) capture = std::move(dev);
        }
        if (!capture) {
            if (auto wavPath = core::Settings::instance().find("media.input_wav"); wavPath && !wavPath->empty()) {
                std::string why;
                wavOpen = wav.open(*wavPath, rate(), channels(), &why);
                if (!wavOpen) KV_LOG("stand-in input is silence: %s", why.c_str());
            }
        }
    }

    // Takes in every frame due by now (the clock for the stand-in, what arrived for the device).
    void takeIn(AudioInputQueue& q) {
        if (paused || !q.mRunning.load()) return;
        std::vector<float> in;
        if (capture) {
            in.resize(static_cast<size_t>(rate()) * channels());
            size_t got;
            // Fetches up to a second at a time until the device's store is empty, so a late timer
            // catches up in one call.
            while ((got = capture->read(in.data(), static_cast<size_t>(rate()))) > 0) {
                accept(q, in.data(), got);
            }
            return;
        }
        const double elapsed =
            std::chrono::duration<double>(core::Clock::nowTime() - startTime - pausedTotal).count();
        // What is due comes from the whole time since the start, not from the timer's interval, so
        // late ticks lose nothing and rounding does not add up. At 44100 Hz, 0.05 s gives 2205
        // frames; if 2000 are already taken, 205 are due. The small addition keeps a product just
        // under a whole number from losing a frame.
        const int64_t due = static_cast<int64_t>(std::floor(elapsed * rate() + 1e-6)) - framesTaken;
        if (due <= 0) return;
        const size_t chunk = 8192;
        in.resize(chunk * channels());
        // Works in blocks of up to 8192 frames: 20000 due frames are taken as 8192, 8192 and 3616.
        for (int64_t left = due; left > 0;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(left, chunk));
            size_t got = wavOpen ? wav.read(in.data(), n) : 0;
            // Whatever the WAV file did not supply, at its end or without one, is filled with
            // silence, so the frame count still follows the clock.
            std::fill(in.begin() + static_cast<long>(got * channels()), in.begin() + static_cast<long>(n * channels()), 0.f);
            accept(q, in.data(), n);
            left -= static_cast<int64_t>(n);
        }
    }

    void accept(AudioInputQueue& q, const float* samples, size_t frames) {
        framesTaken += static_cast<int64_t>(frames);
        {
            // The meter shows the last 1/20 s taken in.
            size_t window = std::min(frames, static_cast<size_t>(rate() / 20));
            const float* tail = samples + (frames - window) * channels();
            std::lock_guard<std::mutex> lock(mutex);
            if (metering) levels = measureLevels(tail, window, channels());
        }
        pending.insert(pending.end(), samples, samples + frames * channels());
        if (isAac()) {
            // Encodes whole packets and keeps the rest for the next call. From 2205 frames, two
            // packets of 1024 are encoded and 157 frames stay in pending until more arrive or
            // flushEncoder() takes them.
            while (pending.size() >= static_cast<size_t>(kAacFrame) * channels()) {
                encode(q, pending.data(), kAacFrame);
                pending.erase(pending.begin(), pending.begin() + kAacFrame * channels());
            }
        } else {
            writePcm(q);
        }
    }

    // PCM: every frame is a packet of 2 bytes per channel.
    void writePcm(AudioInputQueue& q) {
        const uint32_t bpp = format.bytesPerPacket;
        size_t frames = pending.size() / channels();
        size_t done = 0;
        while (done < frames) {
            if (!takeBuffer()) {
                // No buffer: the frames are dropped.
                framesEncoded += static_cast<int64_t>(frames - done);
                done = frames;
                break;
            }
            while (done < frames && current->byteSize + bpp <= current->capacity) {
                auto* out = reinterpret_cast<int16_t*>(current->data.data() + current->byteSize);
                for (int c = 0; c < channels(); ++c) {
                    // Values beyond full scale are limited first, as they would not fit in 16
                    // bits. 1.0 becomes 32767, -1.0 becomes -32767 and 0.5 becomes 16384.
                    float v = std::clamp(pending[done * channels() + c], -1.f, 1.f);
                    out[c] = static_cast<int16_t>(std::lround(v * 32767.f));
                }
                current->byteSize += bpp;
                ++currentPackets;
                ++done;
                ++framesEncoded;
            }
            if (current->byteSize + bpp > current->capacity) deliver(q);
        }
        pending.clear();
    }

    void encode(AudioInputQueue& q, const float* samples, int frames) {
        if (!encoder || encoderFlushed) return;
        AVFrame* f = encFrame.get();
        // Lets go of the last frame's samples, which the encoder may still refer to, so each frame
        // gets a buffer of its own. The size, format and layout set next must be there before
        // av_frame_get_buffer(), which works out the allocation from them.
        KV_FF(av_frame_unref)(f);
        f->nb_samples = frames;
        f->format = AV_SAMPLE_FMT_FLTP;
        KV_FF(av_channel_layout_copy)(&f->ch_layout, &encoder->ch_layout);
        f->sample_rate = rate();
        if (KV_FF(av_frame_get_buffer)(f, 0) < 0) return;
        for (int c = 0; c < channels(); ++c) {
            auto* plane = reinterpret_cast<float*>(f->data[c]);
            // For stereo, sample i of channel 1 is at 2 * i + 1 in the interleaved input.
            for (int i = 0; i < frames; ++i) plane[i] = samples[i * channels() + c];
        }
        if (KV_FF(avcodec_send_frame)(encoder.get(), f) < 0) return;
        receivePackets(q);
    }

    void receivePackets(AudioInputQueue& q) {
        // One frame in does not mean one packet out, as the encoder may hold frames back. The loop
        // takes whatever is ready and ends when the encoder wants more input or is drained.
        while (KV_FF(avcodec_receive_packet)(encoder.get(), encPacket.get()) == 0) {
            addPacket(q, encPacket->data, static_cast<uint32_t>(encPacket->size));
            KV_FF(av_packet_unref)(encPacket.get());
        }
    }

    // Sends the last, shorter frame and then a null frame, which tells the encoder to give out
    // what it still holds. The flag is set last because encode() does nothing once it is set.
    void flushEncoder(AudioInputQueue& q) {
        if (!encoder || encoderFlushed) return;
        const size_t frames = pending.size() / channels();
        if (frames > 0) encode(q, pending.data(), static_cast<int>(frames));
        pending.clear();
        KV_FF(avcodec_send_frame)(encoder.get(), nullptr);
        receivePackets(q);
        encoderFlushed = true;
    }

    // Makes sure there is a buffer to fill: the one in hand, or else the one queued longest. It
    // returns false, with current null, when none is queued.
    bool takeBuffer() {
        if (current) return true;
        std::lock_guard<std::mutex> lock(mutex);
        if (queued.empty()) return false;
        current = queued.front();
        queued.pop_front();
        current->byteSize = 0;
        current->packetDescriptions.clear();
        currentPackets = 0;
        // Taken before the first packet is added, since framesEncoded moves on only afterwards;
        // deliver() passes it to the callback as the buffer's start time.
        framesInBuffer0 = framesEncoded;
        return true;
    }

    // How many packets of the largest size fit: a 6144-byte buffer holds 4 stereo packets of up to
    // 1536 bytes. The minimum of 1 lets a buffer smaller than that be delivered after a single
    // packet.
    uint32_t packetsPerBuffer(const AudioQueueBuffer* b) const { return std::max(1u, b->capacity / maxPacketSize); }

    // Copies one AAC packet into the current buffer. If it does not fit, that buffer is delivered
    // as it is and the packet goes into the next. A packet too big for that one too, or one that
    // finds no buffer, is dropped.
    void addPacket(AudioInputQueue& q, const uint8_t* data, uint32_t size) {
        if (!takeBuffer() || current->byteSize + size > current->capacity) {
            if (current && current->byteSize + size > current->capacity) {
                deliver(q);
                if (takeBuffer() && current->byteSize + size <= current->capacity) {
                    // The room was checked just above, so the inner call goes straight to the copy
                    // and does not recurse further.
                    addPacket(q, data, size);
                    return;
                }
            }
            framesEncoded += kAacFrame;  // no room: the packet is dropped
            return;
        }
        std::memcpy(current->data.data() + current->byteSize, data, size);
        // The offset is noted before byteSize grows, so it points at the packet's first byte.
        current->packetDescriptions.push_back({static_cast<int64_t>(current->byteSize), 0, size});
        current->byteSize += size;
        ++currentPackets;
        framesEncoded += kAacFrame;
        // Delivers by count, while a packet of the largest size may no longer fit, even if the
        // real packets were small and left space.
        if (currentPackets >= packetsPerBuffer(current)) deliver(q);
    }

    void deliver(AudioInputQueue& q) {
        if (!current) return;
        AudioQueueBuffer* b = current;
        uint32_t packets = currentPackets;
        // Cleared before the callback, which may enqueue this same buffer again; the next packet
        // must then go through takeBuffer().
        current = nullptr;
        currentPackets = 0;
        // An empty buffer is not reported. It returns to the front of the queue, so the order of
        // use does not change.
        if (packets == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            queued.push_front(b);
            return;
        }
        // Called without the mutex, so the callback can enqueue the buffer again. Doing that
        // clears its size and packet descriptions, so the callback must be done with both first.
        // PCM passes no descriptions because its packets all have one size.
        callback(q, b, static_cast<double>(framesInBuffer0), packets,
                 isAac() ? b->packetDescriptions.data() : nullptr);
    }

    void pump(AudioInputQueue& q) { takeIn(q); }
};

AudioInputQueue::AudioInputQueue() : d(std::make_unique<Impl>()) {}

// The pump timer holds a plain pointer to this object and the device belongs to the queue thread,
// so both are ended there before the thread stops. A queue that create() gave up on has no thread
// to stop.
AudioInputQueue::~AudioInputQueue() {
    if (d->ownerTimer) d->ownerTimer->invalidate();
    if (d->thread.isStarted()) {
        d->thread.runLoop().invoke([this] {
            if (d->pumpTimer) d->pumpTimer->invalidate();
            d->pumpTimer.reset();
            d->capture.reset();
        });
        d->thread.stop();
    }
}

int32_t AudioInputQueue::create(const StreamFormat& format, Callback callback, std::shared_ptr<AudioInputQueue>* queue) {
    // The caller's pointer is emptied first, so after a failure it holds no queue.
    if (queue) queue->reset();
    if (!callback || format.sampleRate < 8000 || format.sampleRate > 96000 || format.channelsPerFrame < 1 ||
        format.channelsPerFrame > 2) {
        return kInvalidParameter;
    }
    auto q = std::make_shared<AudioInputQueue>();
    Impl& d = *q->d;
    d.format = format;
    d.callback = std::move(callback);
    if (format.formatId == kFormatMPEG4AAC) {
        if (!d.openEncoder()) return kCodecNotFound;
        d.format.formatFlags = 0;
        // Zero because AAC packets vary in size; each one's size is in its packet description.
        d.format.bytesPerPacket = 0;
        d.format.framesPerPacket = kAacFrame;
        d.format.bytesPerFrame = 0;
        d.format.bitsPerChannel = 0;
        d.maxPacketSize = 768 * format.channelsPerFrame;  // 6144 bits per channel per frame
    } else if (format.formatId == kFormatLinearPCM) {
        d.format.formatFlags = kLinearPCMFlagIsSignedInteger | kLinearPCMFlagIsPacked;
        d.format.bitsPerChannel = 16;
        d.format.bytesPerFrame = d.format.bytesPerPacket = 2 * format.channelsPerFrame;
        d.format.framesPerPacket = 1;
        d.maxPacketSize = d.format.bytesPerPacket;
    } else {
        return kCodecNotFound;
    }
    d.format.reserved = 0;
    // Started only after the format and encoder are ready, so the thread does not see them half
    // made, and a refused format starts no thread.
    d.thread.start();
    AudioSession::shared().addInterruptible(q);
    if (queue) *queue = std::move(q);
    return kOk;
}

int32_t AudioInputQueue::allocateBuffer(uint32_t byteSize, AudioQueueBuffer** buffer) {
    if (buffer) *buffer = nullptr;
    if (byteSize == 0 || !buffer) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->disposed) return kDisposed;
    auto b = std::make_unique<AudioQueueBuffer>();
    b->capacity = byteSize;
    // The data has its full size from the start; filling only moves byteSize, and writers check it
    // against capacity.
    b->data.assign(byteSize, 0);
    *buffer = b.get();
    // The queue owns the buffer and keeps it until the queue is destroyed, even after dispose().
    // The caller must not free the pointer it gets.
    d->buffers.push_back(std::move(b));
    return kOk;
}

int32_t AudioInputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->disposed) return kDisposed;
    // Accepts only buffers made by this queue's allocateBuffer(), so null is refused as well. The
    // check below refuses one that is already waiting, which would otherwise be filled twice.
    bool ours = std::any_of(d->buffers.begin(), d->buffers.end(), [&](auto& b) { return b.get() == buffer; });
    if (!ours) return kInvalidBuffer;
    if (std::find(d->queued.begin(), d->queued.end(), buffer) != d->queued.end()) return kInvalidBuffer;
    buffer->byteSize = 0;
    buffer->packetDescriptions.clear();
    d->queued.push_back(buffer);
    return kOk;
}

int32_t AudioInputQueue::start() {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->disposed) return kDisposed;
    }
    int32_t status = kOk;
    d->thread.runLoop().invoke([&] {
        // A queue already recording is left as it is, and the call still gives kOk.
        if (mRunning.load() && !d->paused) return;
        if (d->isAac() && d->encoderFlushed && !d->openEncoder()) {
            status = kCannotStart;
            return;
        }
        // Done before the start time is read, so the time a device takes to open does not count as
        // sound due.
        d->openSource();
        if (mRunning.load() && d->paused) {
            // With a pause at 3 s and a resume at 5 s, 2 s are added; at 6 s, takeIn() then counts
            // 4 s of sound.
            d->pausedTotal += core::Clock::nowTime() - d->pausedAt;
            d->paused = false;
        } else {
            d->startTime = core::Clock::nowTime();
            d->pausedTotal = {};
            d->paused = false;
            d->framesTaken = 0;
        }
        if (d->capture) d->capture->run(true);
        mRunning = true;
        if (!d->pumpTimer) {
            // A plain pointer: the destructor invalidates this timer on this thread first, and a
            // strong reference here could make the queue's last owner this very thread.
            AudioInputQueue* self = this;
            d->pumpTimer = core::Timer::scheduled(0.05, true, [self] { self->d->pump(*self); },
                                                  core::RunLoop::Mode::Common);
        }
    });
    if (status == kOk && core::Clock::current().isManual() && !d->ownerTimer) {
        // Weak, because the timer is kept by the queue itself and a strong reference would keep
        // the queue alive for ever.
        std::weak_ptr<AudioInputQueue> weak = weak_from_this();
        d->ownerTimer = core::Timer::scheduled(0.05, true, [weak] {
            if (auto self = weak.lock()) self->d->thread.runLoop().invoke([self] { self->d->pump(*self); });
        }, core::RunLoop::Mode::Common);
    }
    return status;
}

int32_t AudioInputQueue::pause() {
    if (!mRunning.load()) return kOk;
    d->thread.runLoop().invoke([&] {
        if (d->paused) return;
        // Takes in what is due up to this moment. It must come before paused is set, as takeIn()
        // does nothing afterwards. mRunning stays true, which is how start() tells a resume from a
        // new start.
        d->pump(*this);
        d->paused = true;
        d->pausedAt = core::Clock::nowTime();
        if (d->capture) d->capture->run(false);
    });
    return kOk;
}

int32_t AudioInputQueue::stop(bool immediate) {
    if (!d->thread.isStarted()) return kDisposed;
    if (d->ownerTimer) d->ownerTimer->invalidate();
    d->ownerTimer.reset();
    d->thread.runLoop().invoke([&] {
        if (!mRunning.load()) return;
        // The last sound is taken in while mRunning is still true, since takeIn() returns at once
        // without it. Then the rest is encoded or written, and deliver() hands over the last,
        // partly filled buffer, so the callback can still run during this call.
        d->pump(*this);
        if (d->pumpTimer) d->pumpTimer->invalidate();
        d->pumpTimer.reset();
        if (d->capture) d->capture->run(false);
        mRunning = false;
        // What was taken in is kept, whether the stop is immediate or not.
        if (d->isAac()) {
            d->flushEncoder(*this);
        } else {
            d->writePcm(*this);
        }
        d->deliver(*this);
        d->paused = false;
    });
    return kOk;
}

int32_t AudioInputQueue::dispose(bool immediate) {
    // Stopping comes first because the remaining sound needs the queued buffers, which are dropped
    // below.
    stop(immediate);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->disposed) return kOk;
        d->disposed = true;
        d->queued.clear();
    }
    return kOk;
}

int32_t AudioInputQueue::streamFormat(StreamFormat* format) const {
    if (!format) return kInvalidParameter;
    *format = d->format;
    return kOk;
}

int32_t AudioInputQueue::setMeteringEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->metering = enabled;
    // Levels start as silence for each channel until the next frames are taken in, so none from an
    // earlier metering period remain.
    d->levels.assign(d->format.channelsPerFrame, {kSilenceDecibels, kSilenceDecibels});
    return kOk;
}

int32_t AudioInputQueue::currentLevels(std::vector<LevelMeterState>* levels) {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->metering) return kInvalidProperty;
    }
    // Take in what is due first, so the levels are those of now.
    if (mRunning.load() && d->thread.isStarted()) d->thread.runLoop().invoke([this] { d->pump(*this); });
    std::lock_guard<std::mutex> lock(d->mutex);
    if (levels) *levels = d->levels;
    return kOk;
}

int32_t AudioInputQueue::magicCookie(core::Bytes* cookie) const {
    // PCM has no cookie, so it is reported as an invalid property.
    if (!d->isAac() || d->cookie.empty()) return kInvalidProperty;
    if (cookie) *cookie = d->cookie;
    return kOk;
}

int32_t AudioInputQueue::maximumOutputPacketSize(uint32_t* size) const {
    if (!size) return kInvalidParameter;
    *size = d->maxPacketSize;
    return kOk;
}

void AudioInputQueue::beginInterruption() {
    // The queue still counts as running afterwards, so a later start() resumes it and leaves the
    // interruption out of the recorded time.
    if (mRunning.load()) pause();
}

}  // namespace media
