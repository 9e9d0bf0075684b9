/*
 * Runs a player on its clock, with the audible sound as a side branch. play() starts the clock,
 * adds a voice if the device is on, and posts a timer to the main run loop for the time left;
 * onEnd() then rewinds and tells the delegate. Pausing cancels the timer and removes the voice,
 * and a seek while playing renews both. The voice has its own decoder, so the audio thread shares
 * no decoding state with the player.
 */
#include "platform/media/AudioPlayer.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDecoder.h"

namespace media {

// The sound of a player while it plays with a device: its own decoder, read on the audio thread.
class AudioPlayer::Voice : public AudioVoice {
public:
    bool open(const std::string& path, double at) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mDecoder.open(path, AudioOutput::kRate, AudioOutput::kChannels)) return false;
        return mDecoder.seek(at);
    }
    size_t render(float* out, size_t frames) override {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDecoder.read(out, frames);
    }
    float gain() const override { return mGain; }
    // Written by setVolume() while the audio thread reads it in gain(), hence atomic rather than
    // under mMutex.
    std::atomic<float> mGain{1.f};

private:
    std::mutex mMutex;
    AudioDecoder mDecoder;
};

std::shared_ptr<AudioPlayer> AudioPlayer::create(const std::string& path, std::string* error) {
    AudioDecoder probe;
    if (!probe.open(path, 0, 0, error)) return nullptr;
    double duration = probe.duration();
    if (duration <= 0) {
        // No length in the container: count the samples.
        std::vector<float> buf(4096 * static_cast<size_t>(probe.channels()));
        size_t frames = 0;
        while (size_t got = probe.read(buf.data(), 4096)) frames += got;
        // For example, 88200 frames at 44100 Hz give 2 seconds.
        duration = static_cast<double>(frames) / probe.sampleRate();
    }
    if (duration <= 0) {
        if (error) *error = "the file holds no sound";
        return nullptr;
    }
    auto player = std::make_shared<AudioPlayer>(path);
    player->mDuration = duration;
    player->mClock.setLimit(duration);
    // Needs the finished shared_ptr, which is why registration happens here and not in the
    // constructor.
    AudioSession::shared().addInterruptible(player);
    return player;
}

AudioPlayer::AudioPlayer(std::string path) : mPath(std::move(path)) {}

AudioPlayer::~AudioPlayer() {
    core::RunLoop::main().cancel(this);
    if (mVoiceId) AudioOutput::shared().removeVoice(mVoiceId);
}

bool AudioPlayer::prepareToPlay() {
    mPrepared = true;
    return true;
}

bool AudioPlayer::play() {
    if (mClock.running()) return true;
    mPrepared = true;
    // Playing from the very end starts over; otherwise the end timer would fire at once.
    if (mClock.remaining() <= 0) mClock.seek(0);
    mClock.start();
    startVoice();
    scheduleEnd();
    return true;
}

void AudioPlayer::pause() {
    if (!mClock.running()) return;
    mClock.pause();
    core::RunLoop::main().cancel(this);
    stopVoice();
}

void AudioPlayer::stop() {
    pause();
    mPrepared = false;
}

void AudioPlayer::setCurrentTime(double seconds) {
    mClock.seek(seconds);
    if (mClock.running()) {
        // The voice's decoder reads on from where it was opened, so a seek needs a new voice at
        // the new position.
        stopVoice();
        startVoice();
        scheduleEnd();
    }
}

void AudioPlayer::setVolume(float volume) {
    mVolume = std::clamp(volume, 0.f, 1.f);
    if (mVoice) mVoice->mGain = mVolume;
}

void AudioPlayer::scheduleEnd() {
    auto& loop = core::RunLoop::main();
    loop.cancel(this);
    // The timer holds the player weakly, so a pending end does not keep it alive.
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    loop.postDelayed(core::seconds(mClock.remaining()), this, [weak] {
        if (auto self = weak.lock()) self->onEnd();
    }, core::RunLoop::Mode::Common);
}

void AudioPlayer::onEnd() {
    if (!mClock.running()) return;
    // With 3 seconds left after a seek back, the timer is set again for those 3 seconds; up to a
    // microsecond left counts as the end.
    if (mClock.remaining() > 1e-6) {  // moved meanwhile (a seek)
        scheduleEnd();
        return;
    }
    mClock.pause();
    mClock.seek(0);
    stopVoice();
    // Told last, when the player is already stopped and rewound, so the delegate may call play()
    // again from here.
    if (auto d = delegate.lock()) d->audioPlayerDidFinishPlaying(*this, true);
}

void AudioPlayer::startVoice() {
    if (!AudioOutput::shared().deviceEnabled()) return;
    auto voice = std::make_shared<Voice>();
    if (!voice->open(mPath, mClock.position())) {
        // The clock is already running and goes on, so the player stays silent but still reaches
        // its end.
        if (auto d = delegate.lock()) d->audioPlayerDecodeErrorDidOccur(*this, "the sound cannot be decoded");
        return;
    }
    voice->mGain = mVolume;
    mVoice = voice;
    mVoiceId = AudioOutput::shared().addVoice(voice);
}

void AudioPlayer::stopVoice() {
    if (mVoiceId) AudioOutput::shared().removeVoice(mVoiceId);
    mVoiceId = 0;
    mVoice.reset();
}

}  // namespace media
