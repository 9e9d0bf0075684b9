/*
 * Ties three separate parts to one clock: the clock gives the position, a voice makes the sound,
 * and a second decoder reads along for the meter. The player holds at most one queue and forwards
 * calls to it. The queue starts its clock first and then opens a voice at the clock's position, so
 * a pause can drop the voice and a resume builds a new one. The end of the file is found by a
 * delayed call on the main run loop, not by the voice running dry. That call and stopQueue() both
 * finish in OutputQueue::stop().
 */
#include "platform/media/AudioFilePlayer.h"

#include <mutex>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/PlaybackClock.h"

namespace media {

namespace {

// Has a decoder of its own, so reading for the output does not move the meter's decoder. open()
// and render() take the same mutex, so a render cannot read while the file is being opened or
// sought.
class FileVoice : public AudioVoice {
public:
    bool open(const std::string& path, double at) {
        std::lock_guard<std::mutex> lock(mMutex);
        // The decoder is opened at the output's rate and channel count, not the file's, so
        // render() can pass its frames on as they are.
        return mDecoder.open(path, AudioOutput::kRate, AudioOutput::kChannels) && mDecoder.seek(at);
    }
    size_t render(float* out, size_t frames) override {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDecoder.read(out, frames);
    }

private:
    std::mutex mMutex;
    AudioDecoder mDecoder;
};

}  // namespace

class AudioFilePlayer::OutputQueue : public AudioQueue,
                                     public Interruptible,
                                     public std::enable_shared_from_this<OutputQueue> {
public:
    // Decodes the whole file once, so the time this takes grows with the length of the file. A
    // file that opens but yields no frames is refused with kBufferEmpty.
    int32_t open(const std::string& path) {
        std::string why;
        if (!mMeterDecoder.open(path, 0, 0, &why)) return kCodecNotFound;
        mPath = path;
        mRate = mMeterDecoder.sampleRate();
        mChannels = mMeterDecoder.channels();
        // The exact length: count the frames (recordings carry no reliable length of their own).
        std::vector<float> buf(4096 * static_cast<size_t>(mChannels));
        int64_t frames = 0;
        while (size_t got = mMeterDecoder.read(buf.data(), 4096)) frames += static_cast<int64_t>(got);
        if (frames == 0) return kBufferEmpty;
        // Counting left the decoder at the end; it goes back to the start to agree with
        // mMeterFrame, which is 0.
        mMeterDecoder.seek(0);
        // For example, 88200 frames at 44100 Hz make 2.0 seconds, which is also where the clock is
        // told to stop.
        mDuration = static_cast<double>(frames) / mRate;
        mClock.setLimit(mDuration);
        return kOk;
    }
    // The pending end call is keyed by this object's address, so it is cancelled before the object
    // goes.
    ~OutputQueue() override {
        core::RunLoop::main().cancel(this);
        stopVoice();
    }

    bool isRunning() const override { return mRunning; }
    int32_t streamFormat(StreamFormat* f) const override {
        if (!f) return kInvalidParameter;
        *f = StreamFormat{};
        f->sampleRate = mRate;
        f->formatId = kFormatLinearPCM;
        f->formatFlags = kLinearPCMFlagIsSignedInteger | kLinearPCMFlagIsPacked;
        f->bitsPerChannel = 16;
        f->channelsPerFrame = static_cast<uint32_t>(mChannels);
        // Two bytes per sample: a stereo file reports 4 bytes per frame and per packet.
        f->bytesPerFrame = f->bytesPerPacket = 2 * f->channelsPerFrame;
        f->framesPerPacket = 1;
        return kOk;
    }
    int32_t setMeteringEnabled(bool enabled) override {
        mMetering = enabled;
        return kOk;
    }
    int32_t currentLevels(std::vector<LevelMeterState>* levels) override {
        if (!mMetering) return kInvalidProperty;
        std::vector<LevelMeterState> out(static_cast<size_t>(mChannels), {kSilenceDecibels, kSilenceDecibels});
        if (mRunning && mClock.running()) {
            // The clock's position as a frame number in the file: 1.0 s at 44100 Hz is frame
            // 44100.
            const int64_t target = static_cast<int64_t>(mClock.position() * mRate);
            // The position went back, as after a restart. The decoder is rewound and reads forward
            // again from frame 0.
            if (target < mMeterFrame) {
                mMeterDecoder.seek(0);
                mMeterFrame = 0;
            }
            // At most about 1/20 s is measured. At 44100 Hz the window is 2205 frames: with the
            // target at 44100 and the decoder at 0, 41895 frames are read and discarded, then the
            // last 2205 are measured.
            const int64_t window = mRate / 20;
            if (target - mMeterFrame > window) {  // skip to just before the window
                std::vector<float> skip(4096 * static_cast<size_t>(mChannels));
                while (target - mMeterFrame > window) {
                    size_t n = static_cast<size_t>(std::min<int64_t>(4096, target - mMeterFrame - window));
                    size_t got = mMeterDecoder.read(skip.data(), n);
                    // The file ended before the target; without this the loop would not finish.
                    if (got == 0) break;
                    mMeterFrame += static_cast<int64_t>(got);
                }
            }
            std::vector<float> win(static_cast<size_t>(std::max<int64_t>(0, target - mMeterFrame)) * mChannels);
            size_t got = win.empty() ? 0 : mMeterDecoder.read(win.data(), win.size() / mChannels);
            mMeterFrame += static_cast<int64_t>(got);
            if (got > 0) out = measureLevels(win.data(), got, mChannels);
        }
        if (levels) *levels = out;
        return kOk;
    }

    int32_t start(bool resume) {
        // Only a queue that still counts as running keeps its position. The next line also rewinds
        // a clock that has reached the end, since nothing would be left to play.
        if (!(resume && mRunning)) mClock.seek(0);
        if (mClock.remaining() <= 0) mClock.seek(0);
        mRunning = true;
        mClock.start();
        startVoice();
        scheduleEnd();
        return kOk;
    }
    void pause() {
        if (!mRunning) return;
        mClock.pause();
        core::RunLoop::main().cancel(this);
        stopVoice();
    }
    // A second call returns at once, so one stop posts one notification. The state is settled
    // before the post, so an observer that asks already sees a queue that is not running.
    void stop() {
        if (!mRunning) return;
        mClock.pause();
        mClock.seek(0);
        core::RunLoop::main().cancel(this);
        stopVoice();
        mRunning = false;
        core::NotificationCenter::defaultCenter().post(kPlaybackQueueStoppedNotification);
    }
    void beginInterruption() override {
        if (mRunning && mClock.running()) pause();
    }
    double duration() const { return mDuration; }
    double position() const { return mClock.position(); }

private:
    void scheduleEnd() {
        auto& loop = core::RunLoop::main();
        loop.cancel(this);
        // The call holds only a weak reference, so waiting for the end does not keep a dropped
        // queue alive.
        std::weak_ptr<OutputQueue> weak = weak_from_this();
        loop.postDelayed(core::seconds(mClock.remaining()), this, [weak] {
            auto self = weak.lock();
            if (!self || !self->mClock.running()) return;
            // The call can come before the clock has reached its limit; then it is scheduled again
            // for the time left. A remainder up to a microsecond counts as the end.
            if (self->mClock.remaining() > 1e-6) {
                self->scheduleEnd();
                return;
            }
            self->stop();
        }, core::RunLoop::Mode::Common);
    }
    void startVoice() {
        // Without a device there is no voice, but start() has already started the clock, so
        // position, levels and the end of the file work as usual.
        if (!AudioOutput::shared().deviceEnabled()) return;
        auto voice = std::make_shared<FileVoice>();
        if (!voice->open(mPath, mClock.position())) return;
        mVoiceId = AudioOutput::shared().addVoice(voice);
    }
    void stopVoice() {
        // An id of 0 means no voice, so a further call does nothing.
        if (mVoiceId) AudioOutput::shared().removeVoice(mVoiceId);
        mVoiceId = 0;
    }

    std::string mPath;
    int mRate = 0;
    int mChannels = 1;
    double mDuration = 0;
    bool mRunning = false;
    bool mMetering = false;
    PlaybackClock mClock;
    AudioDecoder mMeterDecoder;
    int64_t mMeterFrame = 0;
    AudioOutput::VoiceId mVoiceId = 0;
};

AudioFilePlayer::AudioFilePlayer() = default;

AudioFilePlayer::~AudioFilePlayer() { disposeQueue(true); }

int32_t AudioFilePlayer::createQueueForFile(const std::string& path) {
    mPath = path;
    auto q = std::make_shared<OutputQueue>();
    int32_t status = q->open(path);
    // The old queue is replaced only once the new file has opened. On failure it stays as it was,
    // though mPath already names the new file.
    if (status != AudioQueue::kOk) return status;
    if (mQueue) mQueue->stop();
    mQueue = std::move(q);
    AudioSession::shared().addInterruptible(mQueue);
    return AudioQueue::kOk;
}

int32_t AudioFilePlayer::startQueue(bool resume) {
    if (!mQueue) {
        // After disposeQueue(false) the path is still known, so the queue is built again from it.
        if (mPath.empty() || createQueueForFile(mPath) != AudioQueue::kOk) return AudioQueue::kCannotStart;
    }
    return mQueue->start(resume);
}

int32_t AudioFilePlayer::stopQueue() {
    if (mQueue) mQueue->stop();
    return AudioQueue::kOk;
}

int32_t AudioFilePlayer::pauseQueue() {
    if (!mQueue || !mQueue->isRunning()) return AudioQueue::kInvalidRunState;
    mQueue->pause();
    return AudioQueue::kOk;
}

void AudioFilePlayer::disposeQueue(bool disposeFile) {
    // Stopping comes before the reset, so a queue that was running posts its notification while
    // the player still holds it.
    if (mQueue) mQueue->stop();
    mQueue.reset();
    if (disposeFile) mPath.clear();
}

bool AudioFilePlayer::isRunning() const { return mQueue && mQueue->isRunning(); }
std::shared_ptr<AudioQueue> AudioFilePlayer::queue() const { return mQueue; }
double AudioFilePlayer::duration() const { return mQueue ? mQueue->duration() : 0; }
double AudioFilePlayer::currentTime() const { return mQueue ? mQueue->position() : 0; }

}  // namespace media
