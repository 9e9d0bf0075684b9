#pragma once
// media::MoviePlayer: plays one local movie file in a view (the video viewer's movie player):
// load states, playback states, the finish reasons the screens switch on, full screen, and the
// notifications below, each posted on the main thread with the player (a
// std::shared_ptr<MoviePlayer>) as the object.
//
// Lifecycle: create() -> prepareToPlay() (the file is opened and checked on a worker thread)
// -> "load state did change" with Playable | PlaythroughOK, or, for a file that cannot be
// played (damaged, not a movie, a codec FFmpeg here lacks), "playback did finish" with reason
// PlaybackError and the load state left Unknown. play() before the load is done starts playback
// as soon as it is. Time follows core::Clock: with a manual clock a test plays a movie to its
// end by advancing the clock, and "playback did finish" with PlaybackEnded is posted exactly
// once as the clock passes the duration. A file whose data stops before its stated duration
// (cut short) finishes with PlaybackError where the data ends. The Done control shown in full
// screen (or userExit()) finishes with UserExited and then leaves full screen, posting
// "did exit full screen"; screens that react to both must leave once.
// Frames are decoded on the main thread when the view draws (only what is drawn is decoded);
// sound goes to the audio output (heard only with its device on).
// Main thread only. The one thing a caller can get wrong: notifications name the player as
// their object; observe with this player and compare, or a second player's ending is taken
// for this one's.
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Geometry.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/PlaybackClock.h"
#include "platform/media/VideoFrameRenderer.h"

namespace ui {
class View;
}
namespace gfx {
class Canvas;
}

namespace media {

inline constexpr const char* kMoviePlayerLoadStateDidChangeNotification = "MoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* kMoviePlayerPlaybackStateDidChangeNotification =
    "MoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* kMoviePlayerWillEnterFullscreenNotification = "MoviePlayerWillEnterFullscreenNotification";
inline constexpr const char* kMoviePlayerDidEnterFullscreenNotification = "MoviePlayerDidEnterFullscreenNotification";
inline constexpr const char* kMoviePlayerWillExitFullscreenNotification = "MoviePlayerWillExitFullscreenNotification";
inline constexpr const char* kMoviePlayerDidExitFullscreenNotification = "MoviePlayerDidExitFullscreenNotification";
// User info of "playback did finish": the reason (a MovieFinishReason as a number) and, for
// PlaybackError, a readable "error".
inline constexpr const char* kMoviePlayerPlaybackDidFinishReasonKey = "MoviePlayerPlaybackDidFinishReason";
inline constexpr const char* kMoviePlayerErrorKey = "error";

enum MovieLoadState : unsigned {
    MovieLoadStateUnknown = 0,
    MovieLoadStatePlayable = 1,
    MovieLoadStatePlaythroughOK = 2,
    MovieLoadStateStalled = 4,
};
enum class MoviePlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3, SeekingForward = 4, SeekingBackward = 5 };
enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };
enum class MovieSourceType { Unknown = 0, File = 1, Streaming = 2 };
enum class MovieRepeatMode { None = 0, One = 1 };
enum class MovieControlStyle { None = 0, Embedded = 1, Fullscreen = 2, Default = 3 };

class MoviePlayer : public Interruptible, public std::enable_shared_from_this<MoviePlayer> {
public:
    // nullptr only for an empty path; a path that cannot be played is reported when loading.
    static std::shared_ptr<MoviePlayer> create(const std::string& path);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // The player's view: the current frame over black, and the Done control in full screen.
    std::shared_ptr<ui::View> view();

    void prepareToPlay();
    bool isPreparedToPlay() const { return mLoadState & MovieLoadStatePlayable; }
    void play();
    void pause();
    // Stops and goes back to the start.
    void stop();

    double currentPlaybackTime() const { return mClock.position(); }
    void setCurrentPlaybackTime(double seconds);
    // 0 until loaded.
    double duration() const { return mDuration; }
    // Upright picture size in pixels; 0 x 0 until loaded or for a file without pictures.
    gfx::Size naturalSize() const { return mNaturalSize; }
    unsigned loadState() const { return mLoadState; }
    MoviePlaybackState playbackState() const { return mPlaybackState; }
    const std::string& path() const { return mPath; }

    bool isFullscreen() const { return mFullscreen; }
    void setFullscreen(bool fullscreen, bool animated = false);
    // What the Done control does: finish with UserExited, then leave full screen.
    void userExit();

    // An audio interruption (the audio session) pauses playback as Interrupted; its end pauses.
    void beginInterruption() override;
    void endInterruption() override;

    MovieSourceType movieSourceType = MovieSourceType::File;
    MovieScalingMode scalingMode = MovieScalingMode::AspectFit;
    MovieRepeatMode repeatMode = MovieRepeatMode::None;
    MovieControlStyle controlStyle = MovieControlStyle::Default;
    bool useApplicationAudioSession = true;

    // The player named by a notification of this class, or nullptr.
    static std::shared_ptr<MoviePlayer> fromNotification(const core::Notification& n);

    // Draws the frame at the current time into rect (the view's drawing).
    void drawFrame(gfx::Canvas& canvas, const gfx::Rect& rect);

    explicit MoviePlayer(std::string path);

    // What the loader learnt of the file (filled on a worker thread).
    struct LoadResult;

private:
    class SoundVoice;
    void didLoad(const LoadResult& r);
    void setPlaybackState(MoviePlaybackState s);
    void startPlayback();
    void pausePlayback(MoviePlaybackState s);
    void scheduleEnd();
    void onEnd();
    void finish(MovieFinishReason reason, const std::string& error = {});
    void post(const char* name, core::Value userInfo = nullptr);
    void startSound();
    void stopSound();

    std::string mPath;
    std::shared_ptr<ui::View> mView;
    PlaybackClock mClock;
    unsigned mLoadState = MovieLoadStateUnknown;
    MoviePlaybackState mPlaybackState = MoviePlaybackState::Stopped;
    double mDuration = 0;
    double mPlayableEnd = 0;  // where the data stops
    bool mTruncated = false;
    bool mHasVideo = false;
    bool mHasAudio = false;
    gfx::Size mNaturalSize;
    bool mLoading = false;
    bool mPlayWhenLoaded = false;
    bool mFinished = false;  // "did finish" posted for the current run
    bool mFullscreen = false;
    std::unique_ptr<VideoFrameRenderer> mRenderer;
    bool mRendererFailed = false;
    std::shared_ptr<core::Timer> mRedrawTimer;
    std::shared_ptr<SoundVoice> mVoice;
    AudioOutput::VoiceId mVoiceId = 0;
};

}  // namespace media
