#pragma once
// media::AudioPlayer: plays one local sound file (the music viewer's audio player): prepare,
// play, pause, stop, the current time (which can be set to seek), the duration, its own volume,
// and a delegate told when the file has played to its end.
//
// Guarantees: create() fails, with a reason, for a file that cannot be decoded (a codec FFmpeg
// here lacks included), so a player that exists can play. Time follows core::Clock: with a
// manual clock a test plays a file to its end by advancing the clock. At the end the player
// stops, its current time returns to 0, and the delegate hears didFinishPlaying once, on the
// main thread. With the audio output's device on, the sound is heard too, scaled by the
// player's volume and the system volume.
// Main thread only. The delegate is held weakly. The one thing a caller can get wrong: stop()
// keeps the current time (as pause does) and only releases the sound; set currentTime to 0 to
// start over.
#include <memory>
#include <string>

#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/PlaybackClock.h"

namespace media {

class AudioPlayer;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) {}
    // Sound that could not be decoded while playing (heard only with a device).
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& error) {}
};

class AudioPlayer : public Interruptible, public std::enable_shared_from_this<AudioPlayer> {
public:
    // nullptr and *error when the file cannot be played.
    static std::shared_ptr<AudioPlayer> create(const std::string& path, std::string* error = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    bool prepareToPlay();
    bool play();
    void pause();
    void stop();
    bool isPlaying() const { return mClock.running(); }
    // An audio interruption pauses a playing player; it stays paused after the interruption.
    void beginInterruption() override { pause(); }

    double currentTime() const { return mClock.position(); }
    void setCurrentTime(double seconds);
    double duration() const { return mDuration; }
    float volume() const { return mVolume; }
    void setVolume(float volume);
    const std::string& path() const { return mPath; }

    std::weak_ptr<AudioPlayerDelegate> delegate;

    explicit AudioPlayer(std::string path);

private:
    class Voice;
    void scheduleEnd();
    void onEnd();
    void startVoice();
    void stopVoice();

    std::string mPath;
    double mDuration = 0;
    float mVolume = 1.f;
    bool mPrepared = false;
    PlaybackClock mClock;
    std::shared_ptr<Voice> mVoice;
    AudioOutput::VoiceId mVoiceId = 0;
};

}  // namespace media
