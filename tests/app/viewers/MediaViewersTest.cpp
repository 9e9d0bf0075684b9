// The movie and music viewers over real files made with FFmpeg's encoders: landscape and full
// screen, leaving once whichever report comes, the music player's panel, volume and end in
// virtual time.
#include <gtest/gtest.h>

#include "../transfer/TransferFixture.h"
#include "MediaFixtures.h"
#include "app/base/TwoLayerViewController.h"
#include "app/model/FileConsumer.h"
#include "app/viewers/MusicConsumer.h"
#include "app/viewers/VideoConsumer.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/TextLayout.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/SystemVolume.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"

namespace {

struct MediaViewers : kvtest::TransferFixture {
    std::shared_ptr<ui::ViewController> below;
    void SetUp() override {
        TransferFixture::SetUp();
        ui::Device::current().resetForTesting();
        media::AudioSession::shared().resetForTesting();
        media::SystemVolume::resetForTesting();
        below = std::make_shared<TwoLayerViewController>();
        push(below);
    }
    void TearDown() override {
        ui::Device::current().resetForTesting();
        media::SystemVolume::resetForTesting();
        TransferFixture::TearDown();
    }
    std::string file(const std::string& name) { return home.path() + "/" + name; }
    template <class T>
    std::shared_ptr<T> open(const std::string& path) {
        auto viewer = std::dynamic_pointer_cast<T>(
            FileConsumer::fileConsumerWithFileName(core::files::lastPathComponent(path), path, {}));
        EXPECT_TRUE(viewer);
        if (viewer) push(viewer);
        return viewer;
    }
    // The movie is opened and checked on a worker thread: wait (real time) for its view.
    bool waitForPlayer(VideoConsumer& v) {
        return core::RunLoop::main().runUntil(
            [&] { return v.mMoviePlayerControler && v.mMoviePlayerControler->view()->superview(); },
            std::chrono::seconds(20));
    }
    static std::string background(const ui::Button& b) {
        auto p = b.backgroundImageForState(ui::Normal);
        return p ? p->name() : "";
    }
};

TEST_F(MediaViewers, AMovieOpensInLandscapeAndTheUsersExitLeavesOnce) {
    const std::string movie = file("clip.mp4");
    ASSERT_TRUE(kvtest::makeMovie(movie, {160, 120, 1.0, 10}));
    auto viewer = open<VideoConsumer>(movie);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(window()->interfaceOrientation(), ui::DeviceOrientationLandscapeLeft);
    EXPECT_TRUE(viewer->mLoadingView);
    EXPECT_EQ(viewer->mTipLabel->text(), "加载中...");
    ASSERT_TRUE(waitForPlayer(*viewer));
    EXPECT_FALSE(viewer->mLoadingView);
    EXPECT_TRUE(viewer->mMoviePlayerControler->isFullscreen());
    EXPECT_EQ(viewer->mMoviePlayerControler->view()->frame(), viewer->view()->bounds());
    advance(0.4);
    EXPECT_GT(snapshot("video_viewer"), 4);
    // The end of the movie does not leave the screen.
    advance(1.0);
    EXPECT_EQ(nav()->topViewController(), viewer);
    // The Done control reports the user's exit and then the end of full screen: one pop.
    const size_t depth = nav()->viewControllers().size();
    viewer->mMoviePlayerControler->userExit();
    advance(1.0);
    EXPECT_EQ(nav()->viewControllers().size(), depth - 1);
    EXPECT_EQ(nav()->topViewController(), below);
    EXPECT_EQ(window()->interfaceOrientation(), ui::DeviceOrientationPortrait);
}

TEST_F(MediaViewers, LeavingFullScreenAloneAlsoLeavesOnce) {
    const std::string movie = file("clip.mov");
    ASSERT_TRUE(kvtest::makeMovie(movie, {160, 120, 2.0, 10}));
    auto viewer = open<VideoConsumer>(movie);
    ASSERT_TRUE(viewer && waitForPlayer(*viewer));
    const size_t depth = nav()->viewControllers().size();
    viewer->mMoviePlayerControler->setFullscreen(false);
    advance(1.0);
    EXPECT_EQ(nav()->viewControllers().size(), depth - 1);
    EXPECT_EQ(viewer->mMoviePlayerControler->playbackState(), media::MoviePlaybackState::Stopped);
}

TEST_F(MediaViewers, AMovieThatIsNotThereOrNotLoggedInShowsItsAlert) {
    auto missing = VideoConsumer::initWithLocalPath(file("gone.mp4"));
    push(missing);
    EXPECT_EQ(countShown("该文件不存在"), 1u);
    EXPECT_FALSE(missing->mLoadingView);
    EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientationPortrait);
    // Nothing was asked of the device, so the window stays upright behind the alert.
    EXPECT_EQ(window()->interfaceOrientation(), ui::DeviceOrientationPortrait);
    KVAlertView::hideAll();
    nav()->popViewControllerAnimated(false);
    advance(0.5);
    // A cloud movie while logged out: the alert, and its answer leaves without a download.
    auto cloudMovie = VideoConsumer::initWithDownloadUrl("http://127.0.0.1:9/m.mp4", "/v/m.mp4");
    push(cloudMovie);
    EXPECT_EQ(countShown("您还没登录"), 1u);
    tapText("确定");
    advance(1.0);
    EXPECT_EQ(nav()->topViewController(), below);
    EXPECT_EQ(cloudMovie->mDownTaskId, 0);
}

TEST_F(MediaViewers, TheMusicPlayerPlaysToTheEndInVirtualTime) {
    const std::string song = file("song.mp3");
    ASSERT_TRUE(kvtest::makeTone(song, {2.0, 440, 0.5}));
    auto viewer = open<MusicConsumer>(song);
    ASSERT_TRUE(viewer && viewer->mPlayer);
    EXPECT_EQ(window()->interfaceOrientation(), ui::DeviceOrientationPortrait);
    EXPECT_TRUE(viewer->isPlaying);
    EXPECT_EQ(background(*viewer->playBtn), "pause_normal.png");
    EXPECT_TRUE(viewer->mCDImageView->isAnimating());
    EXPECT_FALSE(viewer->prevBtn->isEnabled());
    EXPECT_FALSE(viewer->nextBtn->isEnabled());
    EXPECT_EQ(viewer->mMusicNameLabel->mLabel->text(), "song.mp3");
    EXPECT_FALSE(viewer->mMusicNameLabel->isLabelScrolling);
    // A tap on the background shows the progress panel; it fills every second.
    EXPECT_TRUE(viewer->progressView->isHidden());
    window()->tap({160, 200});
    advance(0.1);
    EXPECT_FALSE(viewer->progressView->isHidden());
    advance(1.0);
    EXPECT_EQ(viewer->positionLabel->text(), "00:01");
    EXPECT_EQ(viewer->durationLabel->text(), "00:02");
    EXPECT_NEAR(viewer->progressSlider->value(), 1.0, 0.11);
    EXPECT_FALSE(viewer->m_playAbleDuration->isHidden());
    EXPECT_GT(snapshot("music_viewer"), 4);
    // Pause holds the place; play goes on to the end.
    tapView(viewer->playBtn);
    EXPECT_FALSE(viewer->isPlaying);
    EXPECT_EQ(background(*viewer->playBtn), "play_normal.png");
    advance(5.0);
    EXPECT_EQ(viewer->positionLabel->text(), "00:01");
    tapView(viewer->playBtn);
    advance(1.5);
    EXPECT_FALSE(viewer->isPlaying);
    EXPECT_EQ(background(*viewer->playBtn), "play_normal.png");
    EXPECT_EQ(viewer->positionLabel->text(), "00:00");
    EXPECT_FALSE(viewer->progressTimer);
    EXPECT_EQ(nav()->topViewController(), viewer);
    // Play again starts from the player's place (the start) and runs.
    tapView(viewer->playBtn);
    advance(1.0);
    EXPECT_TRUE(viewer->mPlayer->isPlaying());
    // Leaving while playing stops the player and the timer, and the screen is released.
    std::weak_ptr<MusicConsumer> weak = viewer;
    auto player = viewer->mPlayer;
    tapView(viewer->m_backbtn);
    advance(1.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(viewer->progressTimer);
    viewer.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(MediaViewers, VolumeMuteAndTheSystemVolume) {
    const std::string song = file("tone.wav");
    ASSERT_TRUE(kvtest::makeTone(song, {1.0, 440, 0.5}));
    auto viewer = open<MusicConsumer>(song);
    ASSERT_TRUE(viewer);
    struct Case {
        double value;
        const char* icon;
    } cases[] = {{0.0, "noSound.png"}, {0.2, "volumn_1.png"}, {0.33, "volumn_2.png"}, {0.5, "volumn_2.png"}, {0.8, "volumn_3.png"}};
    for (const auto& c : cases) {
        viewer->setVolumnValue(c.value);
        EXPECT_EQ(background(*viewer->m_btnVolume), c.icon) << c.value;
        EXPECT_DOUBLE_EQ(media::SystemVolume::volume(), c.value);
    }
    // Mute, move the slider, unmute: the volume of the moment of muting comes back.
    viewer->m_sVolume->setValue(0.6);
    viewer->OnVolumeValueChanged();
    tapView(viewer->m_btnVolume);
    EXPECT_TRUE(viewer->m_bIsMute);
    EXPECT_EQ(media::SystemVolume::volume(), 0.0);
    EXPECT_EQ(background(*viewer->m_btnVolume), "noSound.png");
    viewer->m_sVolume->setValue(0.1);
    viewer->OnVolumeValueChanged();
    EXPECT_TRUE(viewer->m_bIsMute);
    tapView(viewer->m_btnVolume);
    EXPECT_FALSE(viewer->m_bIsMute);
    EXPECT_DOUBLE_EQ(media::SystemVolume::volume(), 0.6);
    // The volume buttons outside move the slider and the icon.
    media::SystemVolume::setVolume(0.9);
    EXPECT_DOUBLE_EQ(viewer->m_sVolume->value(), 0.9);
    EXPECT_EQ(background(*viewer->m_btnVolume), "volumn_3.png");
}

TEST_F(MediaViewers, TimeTextsAndTheMarquee) {
    struct Case {
        int seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {65, "01:05"}, {3600, "01:00:00"}, {3725, "01:02:05"}};
    for (const auto& c : cases) EXPECT_EQ(MusicConsumer::IntFormartToTimeString(c.seconds), c.text);

    auto label = BoxScrollLabel::initWithFrame({0, 0, 160, 25});
    label->mLabel->setText("short.mp3");
    label->labelDidScroll();
    EXPECT_FLOAT_EQ(label->mTime, 0.f);
    EXPECT_FALSE(label->isLabelScrolling);
    // Overflow narrower than one "年": (0 + 11) x 0.3 s.
    const double glyph = gfx::measureText("年", label->mLabel->font()).width;
    std::string text;
    while (gfx::measureText(text, label->mLabel->font()).width <= 160) text += "a";
    ASSERT_LT(gfx::measureText(text, label->mLabel->font()).width - 160, glyph);
    label->mLabel->setText(text);
    label->labelDidScroll();
    EXPECT_NEAR(label->mTime, 3.3, 1e-5);
    EXPECT_TRUE(label->isLabelScrolling);
    advance(1.65);
    EXPECT_LT(label->mLabel->frame().x(), -1);
    advance(1.7);
    EXPECT_TRUE(label->isLabelScrolling);
    label->labelEndScroll();
    advance(3.4);
    EXPECT_FALSE(label->isLabelScrolling);
}

}  // namespace
