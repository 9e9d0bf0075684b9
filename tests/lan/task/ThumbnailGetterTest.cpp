/*
 * Checks thumbnail making on real files in a temporary home: sources are drawn as solid PNGs, and
 * the results are read back through libjpeg and compared by pixel size. The first two tests call
 * the getter directly and look at the error code or the file as soon as the call returns. The last
 * two queue work and must run the main loop until a listener has answered, since the answer is
 * delivered there. That answer also serves as a barrier, after which the output of earlier jobs
 * can be checked.
 */
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "cloud/scheduler/CkThread.h"
#include "lan/task/TaskCreator.h"
#include "lan/util/LwFileManager.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Picture.h"
#include "TempHome.h"

namespace {

// Hands back the path so that a call can sit inside an assignment. The bytes are PNG whatever the
// name ends in, which the clip.mp4 case relies on.
std::string writePng(const std::string& path, int w, int h) {
    auto pic = gfx::Picture::solid(w, h, 0xff3366cc);
    const core::Bytes png = pic->pngData();
    core::files::writeFile(path, png.data(), png.size());
    return path;
}

// Width and height of a JPEG file ({0, 0} when it is none).
std::pair<int, int> jpegSize(const std::string& path) {
    auto bytes = core::files::readFile(path);
    // Looks for the JPEG start marker before libjpeg sees the data, because the standard error
    // handler set below ends the process on a fatal error. A missing file or a PNG thus shows up
    // as a failed size comparison.
    if (!bytes || bytes->size() < 4 || (*bytes)[0] != 0xff || (*bytes)[1] != 0xd8) return {0, 0};
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before the decompressor is created, as creation already
    // reports through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes->data(), bytes->size());
    jpeg_read_header(&cinfo, TRUE);
    std::pair<int, int> size{static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)};
    jpeg_destroy_decompress(&cinfo);
    return size;
}

// w and h are the source size, tw and th the size its thumbnail must have.
struct Case {
    int w, h;
    int tw, th;
};

TEST(ThumbnailGetter, CoverThumbnailSizes) {
    kvtest::TempHome home;
    auto& getter = ThumbnailGetter::defaultGetterWithThread(nullptr);
    // The sizes cover an 80x60 box: 800x400 is scaled by the larger of 80/800 and 60/400, 0.15,
    // giving 120x60. 60x600 would have to grow to cover the box, so it keeps its size.
    const Case cases[] = {{800, 400, 120, 60}, {400, 800, 80, 160}, {80, 60, 80, 60}, {60, 600, 60, 600}};
    for (const Case& c : cases) {
        auto info = std::make_shared<GetterInfo>();
        info->mLocalPath = writePng(home.path() + "/src.png", c.w, c.h);
        // The test makes neither folder, so the getter has to. Later cases write over the
        // thumbnail of the case before.
        info->mThumbPath = home.path() + "/new/folder/thumb";
        getter.getthumbnailWithLocalPathWithGetterInfo(info);
        EXPECT_EQ(info->mErrCode, 0);
        // A JPEG of the cover size, also for the unscaled one.
        EXPECT_EQ(jpegSize(info->mThumbPath), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
    }
}

TEST(ThumbnailGetter, FixedWidthSizesAndNonPictures) {
    kvtest::TempHome home;
    auto& getter = ThumbnailGetter::defaultGetterWithThread(nullptr);
    // The height follows the source's ratio: 960 * 320 / 640 = 480. A source narrower than 320 is
    // not enlarged.
    const Case cases[] = {{640, 960, 320, 480}, {300, 500, 300, 500}};
    for (const Case& c : cases) {
        auto info = std::make_shared<GetterInfo>();
        info->mLocalPath = writePng(home.path() + "/src.png", c.w, c.h);
        info->mThumbPath = home.path() + "/thumbW";
        info->mSize = {320, 0};
        getter.getthumbnailWithLocalPathWithFixedWidthWithGetterInfo(info);
        EXPECT_EQ(jpegSize(info->mThumbPath), std::make_pair(c.tw, c.th));
    }
    core::files::writeFile(home.path() + "/notes.txt", "hello", 5);
    auto info = std::make_shared<GetterInfo>();
    info->mLocalPath = home.path() + "/notes.txt";
    info->mThumbPath = home.path() + "/t2";
    getter.getthumbnailWithLocalPathWithGetterInfo(info);
    EXPECT_EQ(info->mErrCode, -1);
    EXPECT_FALSE(core::files::exists(info->mThumbPath));
}

class Listener : public ILwThumbGetterObserver {
public:
    void onThumbReturnwithGetterInfo(const std::shared_ptr<GetterInfo>& info) override {
        code = info->mErrCode;
        onMain = core::RunLoop::main().isCurrent();
        // Counted last, because the tests wait on this atomic and then read the two plain fields
        // written before it.
        ++calls;
    }
    std::atomic<int> calls{0};
    // Neither 0 nor -1, so a listener that was never called cannot pass for a result.
    int code = 99;
    bool onMain = false;
};

TEST(ThumbnailGetter, QueuedJobsRunOnTheWorkerAndAnswerOnTheCallersThread) {
    kvtest::TempHome home;
    auto& getter = ThumbnailGetter::defaultGetterWithThread(nullptr);
    const std::string src = writePng(home.path() + "/a.png", 200, 100);
    getter.thumbnailWithLocalPath(src, home.path() + "/t/80");
    getter.thumbnailWithLocalPathType(src, home.path() + "/t/320", 0);
    auto listener = std::make_shared<Listener>();
    auto info = std::make_shared<GetterInfo>();
    info->mLocalPath = src;
    info->mThumbPath = home.path() + "/t/listened";
    info->setListener(listener);
    getter.thumbnailWithGetterInfo(info);
    // The loop has to run on this thread for the answer to arrive; without one the wait gives up
    // after ten seconds.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return listener->calls.load() == 1; }, core::seconds(10)));
    EXPECT_EQ(listener->code, 0);
    EXPECT_TRUE(listener->onMain);
    // Jobs run in the order queued, so the first two are written by now.
    EXPECT_TRUE(core::files::isRegularFile(home.path() + "/t/80"));
    EXPECT_TRUE(core::files::isRegularFile(home.path() + "/t/320"));
    EXPECT_EQ(jpegSize(home.path() + "/t/80"), std::make_pair(120, 60));
    // Type 0 keeps 200x100 because it is already narrower than 320, while the cover size above
    // scales it by 0.6.
    EXPECT_EQ(jpegSize(home.path() + "/t/320"), std::make_pair(200, 100));
}

// A finished transfer queues a thumbnail for a picture only, and never reads a source above
// the bound (a large picture, a video, an archive would be read whole into memory).
TEST(ThumbnailGetter, TransferThumbnailsAreQueuedForPicturesWithinTheBoundOnly) {
    kvtest::TempHome home;
    auto& getter = ThumbnailGetter::defaultGetterWithThread(nullptr);
    const std::string pic = writePng(home.path() + "/pic.png", 200, 100);
    // Readable picture data under a video name, so only the name can keep it out of the queue.
    const std::string clip = writePng(home.path() + "/clip.mp4", 200, 100);
    const std::string big = writePng(home.path() + "/big.png", 200, 100);
    // Still a readable picture, with zeros after its end, past the bound (a sparse file).
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kTransferThumbnailSourceLimit + 1)), 0);
    for (const auto& p : {pic, clip, big}) queueTransferThumbnail(p);

    // Jobs run in the order queued: once a later one has answered, the earlier ones are done.
    auto listener = std::make_shared<Listener>();
    auto barrier = std::make_shared<GetterInfo>();
    barrier->mLocalPath = pic;
    // A path of its own, so the barrier job cannot create the thumbnail that is checked for pic.
    barrier->mThumbPath = home.path() + "/barrier";
    barrier->setListener(listener);
    getter.thumbnailWithGetterInfo(barrier);
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return listener->calls.load() == 1; }, core::seconds(10)));

    LwFileManager fm;
    EXPECT_EQ(jpegSize(*fm.getThumbPathForFullPath(pic)), std::make_pair(120, 60));
    EXPECT_FALSE(core::files::exists(*fm.getThumbPathForFullPath(clip)));
    EXPECT_FALSE(core::files::exists(*fm.getThumbPathForFullPath(big)));
}

}  // namespace
