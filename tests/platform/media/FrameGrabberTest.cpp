/*
 * Makes short movies with known colours and checks which frame comes out, how large it is and
 * which way up. Seen upright, each clip is red above blue, so two pixels are enough to tell a
 * wrong turn. The grabber is tested on single stills, the decoder on seeking and stepping, and the
 * renderer on showing the frame that belongs to a time. Expected times rest on the clips' 10
 * frames a second, which puts frames at 0.0, 0.1, 0.2 and so on.
 */
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "TempHome.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Surface.h"
#include "platform/media/VideoDecoder.h"
#include "platform/media/VideoFrameRenderer.h"
#include "platform/media/VideoFrameGrabber.h"

using media::VideoFrameGrabber;

namespace {

// Red is in the top byte and blue in the third. The wide limits allow for colours that video
// compression has shifted.
bool reddish(uint32_t rrggbbaa) {
    int r = (rrggbbaa >> 24) & 0xff, b = (rrggbbaa >> 8) & 0xff;
    return r > 150 && b < 100;
}
bool bluish(uint32_t rrggbbaa) {
    int r = (rrggbbaa >> 24) & 0xff, b = (rrggbbaa >> 8) & 0xff;
    return b > 150 && r < 100;
}

}  // namespace

TEST(VideoFrameGrabber, FirstFrameComesOutUprightForEveryRotation) {
    kvtest::TempHome home;
    for (int rotation : {0, 90, 180, 270}) {
        // Adds the rotation to failure messages, since all four clips go through the same checks.
        SCOPED_TRACE(rotation);
        std::string path = home.path() + "/clip" + std::to_string(rotation) + ".mp4";
        kvtest::MovieClip clip;
        clip.rotation = rotation;
        ASSERT_TRUE(kvtest::makeMovie(path, clip));
        // The options ask for an upright picture within 360 x 480. A clip of 160 x 120 already
        // fits and is not enlarged.
        auto image = VideoFrameGrabber::copyFrameAt(path, 0, {true, 360, 480});
        ASSERT_TRUE(image);
        // Only quarter turns swap the sides: 90 and 270 leave a remainder of 90, while 0 and 180
        // leave none.
        const bool portrait = rotation % 180 != 0;
        EXPECT_EQ(image->width(), portrait ? 120 : 160);
        EXPECT_EQ(image->height(), portrait ? 160 : 120);
        // Samples the middle of each half, for example rows 30 and 90 of 120, well away from the
        // blurred border between the colours.
        EXPECT_TRUE(reddish(image->pixel(image->width() / 2, image->height() / 4)));
        EXPECT_TRUE(bluish(image->pixel(image->width() / 2, image->height() * 3 / 4)));
    }
}

TEST(VideoFrameGrabber, LargeFramesAreReducedToFitAndUnturnedFramesKeepTheirStoredShape) {
    kvtest::TempHome home;
    std::string wide = home.path() + "/wide.mp4";
    kvtest::MovieClip clip;
    clip.width = 1920;
    clip.height = 1080;
    clip.seconds = 0.1;
    ASSERT_TRUE(kvtest::makeMovie(wide, clip));
    auto image = VideoFrameGrabber::copyFrameAt(wide, 0, {true, 360, 480});
    ASSERT_TRUE(image);
    // The width sets the scale: 360 / 1920 = 0.1875, and 1080 * 0.1875 = 202.5.
    EXPECT_EQ(image->width(), 360);
    EXPECT_EQ(image->height(), 203);  // 202.5 rounded

    // A portrait clip from a phone: stored 1920 x 1080, turned upright it is 1080 x 1920.
    std::string tall = home.path() + "/tall.mp4";
    clip.rotation = 90;
    ASSERT_TRUE(kvtest::makeMovie(tall, clip));
    image = VideoFrameGrabber::copyFrameAt(tall, 0, {true, 360, 480});
    ASSERT_TRUE(image);
    // The limits apply after the turn. 360 / 1080 is 0.333 and 480 / 1920 is 0.25; the smaller
    // wins and gives 270 x 480.
    EXPECT_EQ(image->width(), 270);
    EXPECT_EQ(image->height(), 480);
    EXPECT_TRUE(reddish(image->pixel(135, 100)));
    EXPECT_TRUE(bluish(image->pixel(135, 380)));

    std::string turned = home.path() + "/turned.mov";
    clip = {};
    clip.rotation = 90;
    ASSERT_TRUE(kvtest::makeMovie(turned, clip));
    // Asks for the frame as stored, without a turn; the zero limits leave its size alone.
    auto stored = VideoFrameGrabber::copyFrameAt(turned, 0, {false, 0, 0});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width(), 160);
    EXPECT_EQ(stored->height(), 120);
    EXPECT_TRUE(reddish(stored->pixel(40, 60)));  // red stored on the left
}

TEST(VideoFrameGrabber, WhatIsNotAMovieGivesNothing) {
    kvtest::TempHome home;
    std::string error;
    EXPECT_FALSE(VideoFrameGrabber::copyFrameAt(home.path() + "/missing.mp4", 0, {}, &error));
    EXPECT_FALSE(error.empty());

    std::string tone = home.path() + "/tone.wav";
    ASSERT_TRUE(kvtest::makeTone(tone, {}));
    // Cleared so that the message checked next can only come from this call.
    error.clear();
    EXPECT_FALSE(VideoFrameGrabber::copyFrameAt(tone, 0, {}, &error));
    EXPECT_EQ(error, "the file has no video track");

    // A movie whose index was cut off with its tail.
    std::string cut = home.path() + "/cut.mp4";
    kvtest::MovieClip clip;
    // Puts the index at the end of the file, so cutting the file in half removes it.
    clip.fastStart = false;
    ASSERT_TRUE(kvtest::makeMovie(cut, clip));
    kvtest::truncateFile(cut, 0.5);
    EXPECT_FALSE(VideoFrameGrabber::copyFrameAt(cut, 0, {}));
}

TEST(VideoDecoder, SeekKeepsTheFrameAtOrBeforeTheTarget) {
    kvtest::TempHome home;
    std::string path = home.path() + "/ten.mp4";
    kvtest::MovieClip clip;
    clip.seconds = 2.0;
    ASSERT_TRUE(kvtest::makeMovie(path, clip));
    media::VideoDecoder dec;
    ASSERT_TRUE(dec.open(path));
    // The tolerance is just over one frame of 0.1 s.
    EXPECT_NEAR(dec.duration(), 2.0, 0.11);
    EXPECT_NEAR(dec.frameRate(), 10.0, 0.01);
    // 1.25 lies between the frames at 1.2 and 1.3. The earlier one is kept, and decodeNext() goes
    // on from there.
    ASSERT_TRUE(dec.seekTo(1.25));
    EXPECT_NEAR(dec.framePts(), 1.2, 1e-6);
    ASSERT_TRUE(dec.decodeNext());
    EXPECT_NEAR(dec.framePts(), 1.3, 1e-6);
    ASSERT_TRUE(dec.seekTo(0.05));
    EXPECT_NEAR(dec.framePts(), 0.0, 1e-6);
    // Starts at 1 for the frame the seek already holds; 2 seconds at 10 frames a second make 20.
    int count = 1;
    while (dec.decodeNext()) ++count;
    EXPECT_EQ(count, 20);
    // Running out of frames also ends decodeNext() with false; failed() tells that end from an
    // error.
    EXPECT_FALSE(dec.failed());
}

TEST(VideoFrameRenderer, ShowsTheFrameOfEachTimeForwardBackAndAfterTheEnd) {
    kvtest::TempHome home;
    std::string path = home.path() + "/two.mp4";
    kvtest::MovieClip clip;
    clip.seconds = 2.0;
    ASSERT_TRUE(kvtest::makeMovie(path, clip));
    media::VideoFrameRenderer renderer;
    ASSERT_TRUE(renderer.open(path));
    // Opening alone shows nothing; a frame exists only after the first request.
    EXPECT_FALSE(renderer.hasFrame());
    struct Step {
        double at, pts;
    };
    // The order matters, since each step starts from the frame before it: 0.39 stays on 0.3, 1.75
    // jumps ahead, 0.15 goes back, and 5.0, past the end, gives the last frame at 1.9.
    for (Step s : {Step{0.0, 0.0}, Step{0.05, 0.0}, Step{0.31, 0.3}, Step{0.39, 0.3}, Step{0.4, 0.4}, Step{1.75, 1.7},
                   Step{0.15, 0.1}, Step{5.0, 1.9}, Step{1.95, 1.9}, Step{0.0, 0.0}}) {
        ASSERT_TRUE(renderer.showFrameAt(s.at)) << s.at;
        EXPECT_NEAR(renderer.framePts(), s.pts, 1e-6) << s.at;
    }
    // The last step left the first frame showing, so that one is counted already.
    int frames = 1;
    while (renderer.showNextFrame()) ++frames;
    EXPECT_EQ(frames, 20);
    // Drawn upright into a canvas: red above blue.
    auto surface = gfx::Surface::create(160, 120);
    gfx::Canvas canvas(*surface);
    renderer.drawFrame(canvas, gfx::Rect(0, 0, 160, 120), media::MovieScalingMode::Fill);
    // Surface pixels keep red in bits 16 to 23 and blue in the lowest byte, unlike the image
    // pixels read by reddish() and bluish().
    EXPECT_GT((surface->pixel(80, 20) >> 16) & 0xff, 150u);
    EXPECT_GT(surface->pixel(80, 100) & 0xff, 150u);
    // A renderer dropped while its worker is decoding ahead stops cleanly.
    media::VideoFrameRenderer other;
    ASSERT_TRUE(other.open(path));
    ASSERT_TRUE(other.showFrameAt(0.5));
}
