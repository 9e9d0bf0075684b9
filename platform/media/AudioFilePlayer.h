#pragma once
// media::AudioFilePlayer: plays a recorded file through an output queue (the recorder's
// audio-queue file player): prepare a queue for a file, start from the beginning or resume
// where it was, pause, stop at once, drop the queue (and with it the file), say whether the
// queue runs, and hand out the queue for level metering.
//
// Guarantees: the queue counts as running from a successful start until it stops (paused
// included, as on the phone); whenever it stops running, by stop or at the end of the file,
// "playbackQueueStopped" is posted with no object on the main thread, once per stop. Time
// follows core::Clock like the other players; levels are those of the file's sound at the play
// position. An audio-session interruption pauses a playing queue (it still counts as running).
// Main thread only. The one thing a caller can get wrong: startQueue(true) resumes only a
// queue that is running (paused); on a stopped queue it starts from the beginning.
#include <memory>
#include <string>

#include "platform/media/AudioQueue.h"

namespace media {

inline constexpr const char* kPlaybackQueueStoppedNotification = "playbackQueueStopped";

class AudioFilePlayer {
public:
    AudioFilePlayer();
    ~AudioFilePlayer();
    AudioFilePlayer(const AudioFilePlayer&) = delete;
    AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

    // Keeps its own copy of path; kOk, or a failure status for a file that cannot be played.
    int32_t createQueueForFile(const std::string& path);
    // kOk when the queue started (or resumed).
    int32_t startQueue(bool resume);
    int32_t stopQueue();
    int32_t pauseQueue();
    // Drops the queue; with disposeFile also forgets the file and its path.
    void disposeQueue(bool disposeFile);

    bool isRunning() const;
    std::shared_ptr<AudioQueue> queue() const;
    const std::string& filePath() const { return mPath; }
    // Length of the prepared file in seconds (0 without one).
    double duration() const;
    double currentTime() const;

    class OutputQueue;

private:
    std::string mPath;
    std::shared_ptr<OutputQueue> mQueue;
};

}  // namespace media
