/*
 * Plays a movie by a clock: the view draws the frame for the clock's position, the sound is opened
 * at that position, and a delayed call on the main run loop ends the run. prepareToPlay() scans
 * the file on a separate thread, and didLoad() takes the result on the main loop, starting
 * playback if play() was called meanwhile. State changes and finishes are posted as notifications.
 * The player must be owned by a shared_ptr, since posts and callbacks rely on shared_from_this()
 * and weak_from_this().
 */
#include "platform/media/MoviePlayer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Canvas.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/FfmpegUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace media {

// Filled on the load thread and handed to the main loop when complete. ok turns true after every
// check has passed; until then error gives the reason. Times are in seconds.
struct MoviePlayer::LoadResult {
    bool ok = false;
    std::string error;
    double duration = 0;
    double playableEnd = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    gfx::Size size;
};

namespace {

// Opens the file, checks that every track the player needs has a decoder here, decodes the
// first picture, and reads every packet once to learn where the data really ends.
MoviePlayer::LoadResult* scanMovie(const std::string& path, MoviePlayer::LoadResult* r) {
    if (!ff::ready()) {
        r->error = ff::kNotInstalled;
        return r;
    }
    AVFormatContext* raw = nullptr;
    int rc = KV_FF(avformat_open_input)(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        r->error = "cannot open the file: " + ff::errorText(rc);
        return r;
    }
    // Closes the file on every return from here on; raw is still used below as a borrowed pointer.
    std::unique_ptr<AVFormatContext, ff::FormatCloser> fmt(raw);
    if ((rc = KV_FF(avformat_find_stream_info)(raw, nullptr)) < 0) {
        r->error = "cannot read the file's streams: " + ff::errorText(rc);
        return r;
    }
    const AVCodec* vdec = nullptr;
    const AVCodec* adec = nullptr;
    int v = KV_FF(av_find_best_stream)(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &vdec, 0);
    // Passing the video stream as the related one makes FFmpeg prefer sound that belongs with the
    // picture.
    int a = KV_FF(av_find_best_stream)(raw, AVMEDIA_TYPE_AUDIO, -1, v >= 0 ? v : -1, &adec, 0);
    // A missing track is acceptable while the other exists, but a track that is present without a
    // decoder rejects the whole file.
    if (v == AVERROR_DECODER_NOT_FOUND || a == AVERROR_DECODER_NOT_FOUND || (v >= 0 && !vdec) || (a >= 0 && !adec)) {
        r->error = "a track of the file has no decoder here";
        return r;
    }
    if (v < 0 && a < 0) {
        r->error = "the file has neither pictures nor sound";
        return r;
    }
    r->hasVideo = v >= 0;
    r->hasAudio = a >= 0;
    if (r->hasVideo) {
        VideoDecoder dec;
        // The decoder opens the path for itself, so decoding a picture here does not move the read
        // position of raw, which the packet loop below needs at the start.
        if (!dec.open(path, &r->error) || !dec.decodeNext()) {
            if (r->error.empty()) r->error = "no picture could be decoded";
            return r;
        }
        r->size = gfx::Size{static_cast<double>(dec.displayWidth()), static_cast<double>(dec.displayHeight())};
    }
    if (r->hasAudio) {
        AudioDecoder dec;
        float probe[512];
        // Reading nothing is an error only when the decoder also reports failure, so an empty
        // sound track passes. The count is in frames: stereo asks for 128, which is 256 floats and
        // fits the probe.
        if (!dec.open(path, 0, 0, &r->error) || (dec.read(probe, 256 / std::max(1, dec.channels())) == 0 && dec.failed())) {
            if (r->error.empty()) r->error = "the sound cannot be decoded";
            return r;
        }
    }
    // The container states its length in microseconds, so 12500000 becomes 12.5. The loop below
    // lets a longer track extend it.
    if (raw->duration > 0) r->duration = raw->duration / static_cast<double>(AV_TIME_BASE);
    for (int s : {v, a}) {
        if (s < 0) continue;
        AVStream* st = raw->streams[s];
        if (st->duration > 0) r->duration = std::max(r->duration, st->duration * av_q2d(st->time_base));
    }
    // Where the data ends: the end of the last packet that could be read whole.
    std::unique_ptr<AVPacket, ff::PacketCloser> pkt(KV_FF(av_packet_alloc)());
    double end = 0;
    while ((rc = KV_FF(av_read_frame)(raw, pkt.get())) >= 0) {
        if (pkt->stream_index == v || pkt->stream_index == a) {
            AVStream* st = raw->streams[pkt->stream_index];
            // Packets without a presentation time fall back to the decoding time; those with
            // neither, or flagged corrupt, do not move the end.
            int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE && !(pkt->flags & AV_PKT_FLAG_CORRUPT)) {
                double start = st->start_time != AV_NOPTS_VALUE ? st->start_time * av_q2d(st->time_base) : 0;
                // Timestamps may start above zero. With a time base of 1/1000, a start of 10000
                // and a last packet at 24960 lasting 40, the end is 25 - 10 = 15 seconds.
                end = std::max(end, (ts + std::max<int64_t>(0, pkt->duration)) * av_q2d(st->time_base) - start);
            }
        }
        KV_FF(av_packet_unref)(pkt.get());
    }
    // With no stated length the measured end serves as both, so such a file cannot count as cut
    // off.
    if (r->duration <= 0) r->duration = end;
    r->playableEnd = std::min(end, r->duration);
    if (r->duration <= 0) {
        r->error = "the file holds nothing to play";
        return r;
    }
    r->ok = true;
    return r;
}

// The view that shows the movie: black, the frame, and in full screen a Done control.
class MovieView : public ui::View {
public:
    // The player owns this view, so the view and its button hold the player weakly to avoid a
    // cycle.
    explicit MovieView(std::weak_ptr<MoviePlayer> player) : ui::View(ui::Rect()), mPlayer(std::move(player)) {}
    std::string className() const override { return "MoviePlayerView"; }
    void didCreate() override {
        setBackgroundColor(gfx::Color::black());
        setClipsToBounds(true);
        // view() calls showDone() right after making the view, so the button has to be created
        // here.
        mDone = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        mDone->setFrame(ui::Rect(6, 6, 56, 30));
        mDone->setTitle("完成", ui::Normal);
        mDone->setHidden(true);
        std::weak_ptr<MoviePlayer> weak = mPlayer;
        mDone->addAction([weak](ui::Control&) {
            if (auto p = weak.lock()) p->userExit();
        }, ui::TouchUpInside);
        addSubview(mDone);
    }
    void draw(gfx::Canvas& canvas, ui::Rect rect) override {
        if (auto p = mPlayer.lock()) p->drawFrame(canvas, bounds());
    }
    void showDone(bool show) {
        mDone->setHidden(!show);
        bringSubviewToFront(mDone);
    }

private:
    std::weak_ptr<MoviePlayer> mPlayer;
    std::shared_ptr<ui::Button> mDone;
};

}  // namespace

// The movie's sound while it plays with a device.
class MoviePlayer::SoundVoice : public AudioVoice {
public:
    bool open(const std::string& path, double at) {
        // Keeps open() and render() from using the one decoder at the same time.
        std::lock_guard<std::mutex> lock(mMutex);
        // Decodes straight to the output's rate and channel count, so render() can pass samples on
        // unchanged.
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

std::shared_ptr<MoviePlayer> MoviePlayer::create(const std::string& path) {
    if (path.empty()) return nullptr;
    auto player = std::make_shared<MoviePlayer>(path);
    // Registration needs a shared_ptr, so it happens here and not in the constructor; a player
    // built directly would not hear of interruptions.
    AudioSession::shared().addInterruptible(player);
    return player;
}

MoviePlayer::MoviePlayer(std::string path) : mPath(std::move(path)) {}

MoviePlayer::~MoviePlayer() {
    // The pending end call is keyed by this pointer, so it is cancelled before the object goes.
    core::RunLoop::main().cancel(this);
    if (mRedrawTimer) mRedrawTimer->invalidate();
    if (mVoiceId) AudioOutput::shared().removeVoice(mVoiceId);
}

std::shared_ptr<MoviePlayer> MoviePlayer::fromNotification(const core::Notification& n) {
    // The pointer form of any_cast gives null on another type instead of throwing. The type must
    // match what post() sends.
    if (auto* p = std::any_cast<std::shared_ptr<MoviePlayer>>(&n.object)) return *p;
    return nullptr;
}

std::shared_ptr<ui::View> MoviePlayer::view() {
    if (!mView) {
        auto v = ui::make<MovieView>(weak_from_this());
        // Full screen may have been set before the view existed.
        v->showDone(mFullscreen);
        mView = v;
    }
    return mView;
}

void MoviePlayer::post(const char* name, core::Value userInfo) {
    core::NotificationCenter::defaultCenter().post(name, shared_from_this(), std::move(userInfo));
}

void MoviePlayer::prepareToPlay() {
    // A failed load leaves mFinished set, so the same player does not scan the file again.
    if (mLoading || mLoadState != MovieLoadStateUnknown || mFinished) return;
    mLoading = true;
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    std::shared_ptr<core::RunLoop> main = core::RunLoop::mainShared();
    std::string path = mPath;
    // The thread has its own copy of the path and a weak pointer, so a slow scan neither keeps the
    // player alive nor touches its fields. They change in didLoad(), back on the main loop.
    core::Thread::detach("movie-load", [weak, main, path] {
        auto result = std::make_shared<LoadResult>();
        scanMovie(path, result.get());
        main->post([weak, result] {
            if (auto self = weak.lock()) self->didLoad(*result);
        });
    });
}

void MoviePlayer::didLoad(const LoadResult& r) {
    mLoading = false;
    if (!r.ok) {
        KV_LOG("movie cannot be played: %s", r.error.c_str());
        mPlayWhenLoaded = false;
        finish(MovieFinishReason::PlaybackError, r.error);
        return;
    }
    mDuration = r.duration;
    mPlayableEnd = r.playableEnd;
    // A cut-off file: its data stops well before its stated length (more than a frame's worth).
    mTruncated = mPlayableEnd < mDuration - 0.25;
    mHasVideo = r.hasVideo;
    mHasAudio = r.hasAudio;
    mNaturalSize = r.size;
    // A file stated as 60 seconds whose data ends at 42 stops at 42; one ending at 59.9 is within
    // the 0.25 tolerance and runs to 60.
    mClock.setLimit(mTruncated ? mPlayableEnd : mDuration);
    mLoadState = MovieLoadStatePlayable | MovieLoadStatePlaythroughOK;
    post(kMoviePlayerLoadStateDidChangeNotification);
    if (mView) mView->setNeedsDisplay();
    // Read after the notification, so an observer that calls pause() or stop() there still
    // prevents the start.
    if (mPlayWhenLoaded) {
        mPlayWhenLoaded = false;
        startPlayback();
    }
}

void MoviePlayer::play() {
    if (mPlaybackState == MoviePlaybackState::Playing) return;
    if (!(mLoadState & MovieLoadStatePlayable)) {
        // The wish to play is kept until the load ends; pause(), stop() and a failed load clear
        // it.
        mPlayWhenLoaded = true;
        prepareToPlay();
        return;
    }
    startPlayback();
}

void MoviePlayer::startPlayback() {
    // Playing again from the end starts over, while a paused movie goes on from where it was.
    if (mClock.remaining() <= 0) mClock.seek(0);
    // Lets the new run report its own finish.
    mFinished = false;
    // The clock starts first: startSound() reads its position and scheduleEnd() its remaining
    // time.
    mClock.start();
    startSound();
    scheduleEnd();
    if (mHasVideo && !mRedrawTimer) {
        // The renderer is made on the first draw, so before that the redraw rate is 30.
        double fps = mRenderer ? mRenderer->frameRate() : 30.0;
        std::weak_ptr<MoviePlayer> weak = weak_from_this();
        mRedrawTimer = core::Timer::scheduled(1.0 / std::clamp(fps, 1.0, 60.0), true, [weak] {
            if (auto self = weak.lock()) {
                if (self->mView) self->mView->setNeedsDisplay();
            }
        }, core::RunLoop::Mode::Common);
    }
    setPlaybackState(MoviePlaybackState::Playing);
}

// The one way out of Playing, whatever the next state. The clock freezes and the end call, sound
// and timer are gone before the state is posted, so observers find playback already halted.
void MoviePlayer::pausePlayback(MoviePlaybackState s) {
    mClock.pause();
    core::RunLoop::main().cancel(this);
    stopSound();
    if (mRedrawTimer) mRedrawTimer->invalidate();
    mRedrawTimer.reset();
    if (mView) mView->setNeedsDisplay();
    setPlaybackState(s);
}

void MoviePlayer::pause() {
    mPlayWhenLoaded = false;
    if (mPlaybackState == MoviePlaybackState::Playing) pausePlayback(MoviePlaybackState::Paused);
}

void MoviePlayer::stop() {
    mPlayWhenLoaded = false;
    if (mPlaybackState == MoviePlaybackState::Stopped) {
        // A movie that ran to its end is already Stopped with its clock at the limit; this rewinds
        // it without a notification.
        mClock.seek(0);
        return;
    }
    pausePlayback(MoviePlaybackState::Stopped);
    mClock.seek(0);
}

void MoviePlayer::setCurrentPlaybackTime(double seconds) {
    mClock.seek(seconds);
    if (mView) mView->setNeedsDisplay();
    // The voice and the end call were set up for the old position, so a running movie needs both
    // again.
    if (mClock.running()) {
        stopSound();
        startSound();
        scheduleEnd();
    }
}

void MoviePlayer::setPlaybackState(MoviePlaybackState s) {
    if (s == mPlaybackState) return;
    mPlaybackState = s;
    post(kMoviePlayerPlaybackStateDidChangeNotification);
}

void MoviePlayer::scheduleEnd() {
    auto& loop = core::RunLoop::main();
    // Drops the earlier end call, so at most one is pending after a seek or a repeat.
    loop.cancel(this);
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    loop.postDelayed(core::seconds(mClock.remaining()), this, [weak] {
        if (auto self = weak.lock()) self->onEnd();
    }, core::RunLoop::Mode::Common);
}

void MoviePlayer::onEnd() {
    if (!mClock.running()) return;
    // The call can come while time is left on the clock; it is then set again for the rest.
    if (mClock.remaining() > 1e-6) {
        scheduleEnd();
        return;
    }
    // Checked before repeatMode, so a cut-off file ends with an error instead of looping.
    if (mTruncated) {
        pausePlayback(MoviePlaybackState::Stopped);
        finish(MovieFinishReason::PlaybackError, "the file's data ends early");
        return;
    }
    // The clock keeps running and the state stays Playing, so a repeat posts neither a state
    // change nor a finish.
    if (repeatMode == MovieRepeatMode::One) {
        mClock.seek(0);
        stopSound();
        startSound();
        scheduleEnd();
        return;
    }
    pausePlayback(MoviePlaybackState::Stopped);
    finish(MovieFinishReason::PlaybackEnded);
}

void MoviePlayer::finish(MovieFinishReason reason, const std::string& error) {
    // One finish per run: startPlayback() and userExit() clear the flag.
    if (mFinished) return;
    mFinished = true;
    core::Value info{{kMoviePlayerPlaybackDidFinishReasonKey, static_cast<int>(reason)}};
    if (!error.empty()) info[kMoviePlayerErrorKey] = error;
    post(kMoviePlayerPlaybackDidFinishNotification, std::move(info));
}

void MoviePlayer::setFullscreen(bool fullscreen, bool animated) {
    if (fullscreen == mFullscreen) return;
    // The "will" notification goes out while mFullscreen still has its old value, the "did" one
    // after the change.
    post(fullscreen ? kMoviePlayerWillEnterFullscreenNotification : kMoviePlayerWillExitFullscreenNotification);
    mFullscreen = fullscreen;
    if (mView) static_cast<MovieView*>(mView.get())->showDone(fullscreen);
    post(fullscreen ? kMoviePlayerDidEnterFullscreenNotification : kMoviePlayerDidExitFullscreenNotification);
}

void MoviePlayer::userExit() {
    auto keep = shared_from_this();  // an observer may drop its player while being told
    if (mPlaybackState != MoviePlaybackState::Stopped) pausePlayback(MoviePlaybackState::Stopped);
    mPlayWhenLoaded = false;
    // Cleared so that the exit is reported even when the movie had already finished.
    mFinished = false;
    finish(MovieFinishReason::UserExited);
    setFullscreen(false);
}

void MoviePlayer::beginInterruption() {
    if (mPlaybackState == MoviePlaybackState::Playing) pausePlayback(MoviePlaybackState::Interrupted);
}

void MoviePlayer::endInterruption() {
    // Leaves the movie paused; it resumes when play() is called.
    if (mPlaybackState == MoviePlaybackState::Interrupted) setPlaybackState(MoviePlaybackState::Paused);
}

void MoviePlayer::drawFrame(gfx::Canvas& canvas, const gfx::Rect& rect) {
    // Black goes down first, and stays wherever no frame is drawn.
    canvas.fillRect(rect, gfx::Color::black());
    if (!mHasVideo || !(mLoadState & MovieLoadStatePlayable) || mRendererFailed) return;
    if (!mRenderer) {
        mRenderer = std::make_unique<VideoFrameRenderer>();
        if (!mRenderer->open(mPath)) {
            // Remembered, so that a file the renderer cannot open is not tried again on each
            // redraw.
            mRendererFailed = true;
            mRenderer.reset();
            return;
        }
    }
    if (mRenderer->showFrameAt(mClock.position())) mRenderer->drawFrame(canvas, rect, scalingMode, false);
}

void MoviePlayer::startSound() {
    // Without a track or a device the movie runs on silently, since the clock does not depend on
    // the sound.
    if (!mHasAudio || !AudioOutput::shared().deviceEnabled()) return;
    auto voice = std::make_shared<SoundVoice>();
    if (!voice->open(mPath, mClock.position())) return;
    mVoice = voice;
    mVoiceId = AudioOutput::shared().addVoice(voice);
}

void MoviePlayer::stopSound() {
    // An id of 0 means no voice, so calling this twice does no harm.
    if (mVoiceId) AudioOutput::shared().removeVoice(mVoiceId);
    mVoiceId = 0;
    mVoice.reset();
}

}  // namespace media
