// The GIF frame decoder on animations written by giflib: frames and their control extensions,
// each frame rebuilt as a GIF file of its own, compositing by disposal method, the total duration,
// delivery on the main thread, and a stop before the delivery.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "TempHome.h"
#include "app/viewers/imageshow/KQGifDecode.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kClear = 0;

struct FrameSpec {
    int left, top, width, height;
    int colour;  // palette index 1 red, 2 green, 3 blue; 0 is the transparent index
    int disposal = 0;
    int delay = 10;
    bool control = true;  // write a graphic control extension before the image
};

int appendBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<core::Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// An animation of W x H on a four-colour global table, optionally with a looping extension.
core::Bytes makeGif(int W, int H, const std::vector<FrameSpec>& frames, bool loop = false) {
    core::Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    GifColorType colours[4] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    bool anyControl = loop;
    for (const auto& f : frames) anyControl = anyControl || f.control;
    EGifSetGifVersion(gif, anyControl);
    EGifPutScreenDesc(gif, W, H, 8, 0, map);
    if (loop) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        const unsigned char sub[3] = {1, 0, 0};
        EGifPutExtensionBlock(gif, 3, sub);
        EGifPutExtensionTrailer(gif);
    }
    for (const auto& f : frames) {
        if (f.control) {
            GraphicsControlBlock gcb{f.disposal, false, f.delay, 0};
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        std::vector<GifPixelType> row(size_t(f.width), GifPixelType(f.colour));
        for (int y = 0; y < f.height; ++y) EGifPutLine(gif, row.data(), f.width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

uint32_t pixelOf(const gfx::PicturePtr& picture, int x, int y) {
    return picture ? picture->toImage().pixel(x, y) : 0xDEADBEEF;
}

struct Observer : GifDecodeDelegate {
    int calls = 0;
    bool onMain = false;
    std::vector<gfx::PicturePtr> frames;
    double total = -1;
    void GifFrameArrayRet(const std::vector<gfx::PicturePtr>& f, double delay) override {
        ++calls;
        onMain = core::RunLoop::main().isCurrent();
        frames = f;
        total = delay;
    }
};

struct GifDecode : ::testing::Test {
    kvtest::TempHome home;
    void SetUp() override { core::setLogEnabled(false); }
    void TearDown() override {
        core::RunLoop::main().clearForTesting();
        core::setLogEnabled(true);
    }
    std::string write(const std::string& name, const core::Bytes& bytes) {
        const std::string path = home.path() + "/" + name;
        EXPECT_TRUE(core::files::writeFile(path, bytes.data(), bytes.size()));
        return path;
    }
};

TEST_F(GifDecode, TwoFramesWithDelaysZeroAndFiftyLastSixTenthsAndArriveOnTheMainThread) {
    const auto path = write("two.gif", makeGif(4, 4, {{0, 0, 4, 4, 1, 1, 0}, {0, 0, 4, 4, 2, 1, 50}}, true));
    auto observer = std::make_shared<Observer>();
    auto decoder = KQGifDecode::create();
    decoder->getAnimationForGifAtUrl(path, observer);
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return observer->calls > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(observer->calls, 1);
    EXPECT_TRUE(observer->onMain);
    ASSERT_EQ(observer->frames.size(), 2u);
    EXPECT_DOUBLE_EQ(observer->total, 0.6);
    EXPECT_EQ(pixelOf(observer->frames[0], 2, 2), kRed);
    EXPECT_EQ(pixelOf(observer->frames[1], 2, 2), kGreen);
    ASSERT_EQ(decoder->GIF_frames().size(), 2u);
    EXPECT_DOUBLE_EQ(decoder->GIF_frames()[0]->delay, 10);  // the zero delay became a tenth
}

TEST_F(GifDecode, EachFrameIsAGifOfItsOwnWithItsControlExtensionAreaAndDisposal) {
    const auto bytes = makeGif(8, 6, {{0, 0, 8, 6, 1, 0, 7}, {2, 1, 3, 4, 3, 2, 300}}, true);
    auto frames = KQGifDecode::getGifFrames(bytes);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    const auto& second = *(*frames)[1];
    EXPECT_EQ(second.disposalMethod, 2);
    EXPECT_DOUBLE_EQ(second.delay, 300);
    EXPECT_EQ(second.area, gfx::Rect(2, 1, 3, 4));
    ASSERT_EQ(second.header.size(), 8u);
    EXPECT_EQ(second.header[0], 0x21);
    EXPECT_EQ(second.header[1], 0xF9);
    EXPECT_EQ(second.header[2], 0x04);
    EXPECT_EQ((second.header[3] >> 2) & 7, 2);
    EXPECT_EQ(second.header[4] | (second.header[5] << 8), 300);
    EXPECT_EQ(second.header[7], 0x00);
    ASSERT_GT(second.data.size(), 6u);
    EXPECT_EQ(std::string(second.data.begin(), second.data.begin() + 6), "GIF89a");
    EXPECT_EQ(second.data.back(), 0x3B);
    EXPECT_EQ(second.data[10] & 0x80, 0x80);  // its screen descriptor announces the colour table

    // The frame's own file decodes to the logical screen with only its area drawn.
    auto decoder = KQGifDecode::create();
    ASSERT_TRUE(decoder->getGIFData(bytes));
    auto picture = decoder->getFrameAsImageAtIndex(1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 8);
    EXPECT_EQ(pixelOf(picture, 3, 2), kBlue);
    EXPECT_EQ(pixelOf(picture, 0, 0), kClear);
    EXPECT_FALSE(decoder->getFrameAsDataAtIndex(2));  // index equal to the count
    EXPECT_FALSE(decoder->getFrameAsImageAtIndex(2));
    EXPECT_TRUE(decoder->getFrameAsDataAtIndex(0));
}

TEST_F(GifDecode, DisposalMethodsTwoAndThreeShapeTheNextPicture) {
    // A red background, a blue square at the top left, then a green one at the bottom right.
    auto composite = [](int disposal) {
        auto decoder = KQGifDecode::create();
        EXPECT_TRUE(decoder->getGIFData(
            makeGif(4, 4, {{0, 0, 4, 4, 1, 1, 10}, {0, 0, 2, 2, 3, disposal, 10}, {2, 2, 2, 2, 2, 1, 10}})));
        return decoder->overlayArray();
    };
    auto restoreToBackground = composite(2);
    ASSERT_EQ(restoreToBackground.size(), 3u);
    EXPECT_EQ(pixelOf(restoreToBackground[1], 0, 0), kBlue);
    EXPECT_EQ(pixelOf(restoreToBackground[2], 0, 0), kClear);  // the area was cleared
    EXPECT_EQ(pixelOf(restoreToBackground[2], 1, 1), kClear);
    EXPECT_EQ(pixelOf(restoreToBackground[2], 3, 0), kRed);
    EXPECT_EQ(pixelOf(restoreToBackground[2], 3, 3), kGreen);

    auto restoreToPrevious = composite(3);
    ASSERT_EQ(restoreToPrevious.size(), 3u);
    EXPECT_EQ(pixelOf(restoreToPrevious[1], 1, 1), kBlue);
    EXPECT_EQ(pixelOf(restoreToPrevious[2], 0, 0), kRed);  // back to the canvas before the blue
    EXPECT_EQ(pixelOf(restoreToPrevious[2], 3, 3), kGreen);

    auto keep = composite(1);
    EXPECT_EQ(pixelOf(keep[2], 0, 0), kBlue);
    EXPECT_EQ(pixelOf(keep[2], 3, 3), kGreen);
}

TEST_F(GifDecode, WhatIsNoAnimationGivesNoFramesAndNoDelivery) {
    // A GIF87a picture has no control extension; three bytes or fewer are never read.
    const auto still = makeGif(4, 4, {{0, 0, 4, 4, 1, 0, 0, false}});
    ASSERT_EQ(std::string(still.begin(), still.begin() + 6), "GIF87a");
    EXPECT_FALSE(KQGifDecode::getGifFrames(still));
    EXPECT_FALSE(KQGifDecode::isGifImage(core::Bytes{'G', 'I', 'F'}));
    EXPECT_FALSE(KQGifDecode::getGifFrames(core::Bytes{'G', 'I', 'F'}));
    EXPECT_TRUE(KQGifDecode::isGifImage(core::Bytes{'G', 'I', 'F', '8'}));
    EXPECT_FALSE(KQGifDecode::getGifFrames(core::Bytes{'P', 'N', 'G', '8', 0, 0, 0}));

    // An image before any control extension is passed over; a second image after one
    // extension takes the frame's place.
    auto frames = KQGifDecode::getGifFrames(
        makeGif(4, 4, {{0, 0, 4, 4, 1, 0, 0, false}, {0, 0, 4, 4, 2, 1, 20}, {1, 1, 2, 2, 3, 0, 0, false}}));
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ((*frames)[0]->area, gfx::Rect(1, 1, 2, 2));

    const auto path = write("still.gif", still);
    auto observer = std::make_shared<Observer>();
    {
        auto decoder = KQGifDecode::create();
        decoder->getAnimationForGifAtUrl(path, observer);
    }  // joined
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(observer->calls, 0);
}

TEST_F(GifDecode, AFileCutShortKeepsTheFramesAlreadyComplete) {
    auto bytes = makeGif(4, 4, {{0, 0, 4, 4, 1, 1, 10}, {0, 0, 4, 4, 2, 1, 10}, {0, 0, 4, 4, 3, 1, 10}});
    // Cut inside the last image's data.
    bytes.resize(bytes.size() - 4);
    auto decoder = KQGifDecode::create();
    ASSERT_TRUE(decoder->getGIFData(bytes));
    EXPECT_EQ(decoder->GIF_frames().size(), 3u);
    ASSERT_GE(decoder->overlayArray().size(), 2u);
    EXPECT_EQ(pixelOf(decoder->overlayArray()[1], 0, 0), kGreen);
}

TEST_F(GifDecode, AStopBeforeTheDeliveryReachesNobody) {
    std::vector<FrameSpec> many;
    for (int i = 0; i < 40; ++i) many.push_back({0, 0, 64, 64, 1 + i % 3, 1, 5});
    const auto path = write("many.gif", makeGif(64, 64, many));
    auto observer = std::make_shared<Observer>();
    auto decoder = KQGifDecode::create();
    decoder->getAnimationForGifAtUrl(path, observer);
    decoder->stopDecode();
    decoder.reset();  // joins the thread, wherever it stopped
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(observer->calls, 0);

    // A decoder dropped while its thread works (or already waits for the main loop to take
    // the delivery) lets the thread go and delivers nothing.
    auto second = KQGifDecode::create();
    second->getAnimationForGifAtUrl(path, observer);
    second.reset();
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(observer->calls, 0);

    // setGIF_frames composites on the calling thread and delivers there when that is the main one.
    auto frames = KQGifDecode::getGifFrames(makeGif(4, 4, {{0, 0, 4, 4, 3, 1, 25}}));
    ASSERT_TRUE(frames);
    auto third = KQGifDecode::create();
    third->setDelegate(observer);
    third->setGIF_frames(*frames);
    EXPECT_EQ(observer->calls, 1);
    EXPECT_DOUBLE_EQ(observer->total, 0.25);
}

}  // namespace
