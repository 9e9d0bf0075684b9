// The way into the viewers: the factory by file type, the list adapter, the download panel, the
// unknown-file viewer, the web document viewer, and the video thumbnail operation.
#include <gtest/gtest.h>

#include "../transfer/TransferFixture.h"
#include "MediaFixtures.h"
#include "app/base/GetVideoThumbnailOperation.h"
#include "app/model/DownloadView.h"
#include "app/model/FileConsumer.h"
#include "app/model/WebViewController.h"
#include "app/viewers/UnKnownFileConsumer.h"
#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/FileRecord.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/WebView.h"

namespace {

// Fixture that swaps the real viewer makers for recorders: each one appends its kind to made and
// returns a plain FileConsumer, so a test can see which maker the factory picked without building
// a real viewer. kindFor sends one file name through three factory entry points and reports the
// kind recorded. The recorders hold a pointer to the running fixture, so SetUp installs them anew
// for each test, after the base fixture is ready.
struct Viewers : kvtest::TransferFixture {
    std::vector<std::string> made;
    void SetUp() override {
        TransferFixture::SetUp();
        // Taken by reference: the assignments below change the table the factory itself reads, not
        // a copy.
        auto& m = FileConsumer::viewerMakers();
        auto maker = [this](const std::string& kind) {
            // The defaulted second argument lets the same recorder be called with one string or
            // with two.
            return [this, kind](const std::string&, const std::string& = {}) {
                made.push_back(kind);
                return std::make_shared<FileConsumer>();
            };
        };
        m.videoWithLocalPath = [f = maker("video")](const std::string& p) { return f(p); };
        m.musicWithLocalPath = [f = maker("music")](const std::string& p) { return f(p); };
        // The photo makers take lists rather than strings, so the shared recorder does not fit and
        // they record for themselves.
        m.photoWithPathList = [this](const std::vector<std::string>&, const std::string&) {
            made.push_back("photo");
            return std::make_shared<FileConsumer>();
        };
        m.videoWithDownloadUrl = maker("video");
        m.musicWithDownloadUrl = maker("music");
        m.photoWithDownloadUrl = maker("photo");
        m.photoWithFileList = [this](const std::vector<std::shared_ptr<cloud::CkFile>>&, const std::shared_ptr<cloud::CkFile>&) {
            made.push_back("photo");
            return std::make_shared<FileConsumer>();
        };
    }
    // Asks for a viewer by local path, by cloud item and by cloud path. The three must agree:
    // either all give nothing ("none") or all give a viewer, with three recordings in made.
    // Clearing made first keeps the count of 3 to this name alone. The kind returned is the one
    // the first route recorded.
    std::string kindFor(const std::string& name) {
        made.clear();
        auto a = FileConsumer::fileConsumerWithFileName(name, "/d/" + name, {});
        auto item = std::make_shared<cloud::CkFile>();
        // The item keeps folder and name apart, so "/d/" and "a.png" here stand for the same file
        // as "/d/a.png" in the other two routes.
        item->mPath = "/d/";
        item->mFileName = name;
        item->mDownloadUrl = "http://h/x";
        auto b = FileConsumer::fileConsumerWithFileItem(item, {item});
        auto c = FileConsumer::fileConsumerWithCloudPath("/d/" + name, "http://h/x");
        // Only three empty results count as "none"; a mixture falls through and fails the next
        // expectation.
        if (!a && !b && !c) return "none";
        EXPECT_TRUE(a && b && c) << name;
        EXPECT_EQ(made.size(), 3u) << name;
        // EXPECT does not stop the function, so made may still be empty here; "?" avoids indexing
        // an empty vector and matches no expected kind.
        return made.empty() ? "?" : made[0];
    }
};

// The table pins the choice by extension, whatever its case: "a.JPG" is a photo and "a.MOV" a
// video. "a.gif" and "a.m4v" get no viewer here, just like a name without an extension.
TEST_F(Viewers, TheFactoryChoosesTheViewerByType) {
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {{"a.png", "photo"}, {"a.JPG", "photo"}, {"a.tiff", "photo"}, {"a.gif", "none"}, {"a.m4v", "none"},
                 {"a.mp4", "video"}, {"a.MOV", "video"}, {"a.3gp", "video"}, {"a.mp3", "music"}, {"a.m4a", "music"},
                 {"a.caf", "music"}, {"noext", "none"}, {"a.pdf", "none"}};
    for (const auto& c : cases) EXPECT_EQ(kindFor(c.name), c.kind) << c.name;
    // The .jpg extension alone is not enough: with an empty download address no viewer is made.
    EXPECT_FALSE(FileConsumer::fileConsumerWithCloudPath("/a.jpg", ""));
    EXPECT_FALSE(FileConsumer::fileConsumerWithFileName("a", "", {}));
    // No viewer registered for a kind: nothing, so callers offer the file elsewhere.
    FileConsumer::viewerMakers() = {};
    // "a.jpg" would be a photo with the makers in place, so the empty result comes from the
    // emptied table. The next SetUp fills it again.
    EXPECT_FALSE(FileConsumer::fileConsumerWithFileName("a.jpg", "/a.jpg", {}));
}

TEST_F(Viewers, ThePageTitleAndBackButton) {
    auto page = std::make_shared<FileConsumer>();
    page->m_fileLocalPath = "/x/y/movie.mp4";
    // A page underneath gives the back button something to return to.
    push(std::make_shared<TwoLayerViewController>());
    push(page);
    EXPECT_EQ(page->m_titleLabel->text(), "movie.mp4");
    EXPECT_EQ(page->view()->frame().size.height, 460);
    tapView(page->m_backbtn);
    advance(0.5);
    EXPECT_NE(nav()->topViewController(), page);
    // This page is never pushed and has no path. Asking for its view is what builds the title
    // label, so that must come before the label is read.
    auto untitled = std::make_shared<FileConsumer>();
    (void)untitled->view();
    EXPECT_EQ(untitled->m_titleLabel->text(), "File");
}

// The number given to ConsumerFileInfo says how its entries are to be read: 2 for CkFile, 4 for
// FileRecord, 0 for plain local paths, 1 for DownloadInfo. It has to match the type of the entries
// passed with it.
TEST(ConsumerFileInfo, LooksUpEachKindOfEntry) {
    auto file = std::make_shared<cloud::CkFile>();
    file->mPath = "/photos/";
    file->mFileName = "a.jpg";
    file->mDownloadUrl = "http://h/a";
    auto record = std::make_shared<cloud::FileRecord>();
    record->mPath = "/t/b.jpg";
    record->mURL = "http://h/b";
    ConsumerFileInfo cloud({file}, 2), timeline({record}, 4), local({std::string("/l/c.jpg")}, 0),
        links({DownloadInfo::initWithDownloadUrl("http://h/d", "/d.jpg")}, 1);
    // A CkFile's cloud path is joined from folder and name, "/photos/" + "a.jpg"; a FileRecord
    // already holds the whole path.
    EXPECT_EQ(cloud.getCloudPathAtIndex(0).value_or(""), "/photos/a.jpg");
    EXPECT_EQ(cloud.getDownloadUrlAtIndex(0).value_or(""), "http://h/a");
    EXPECT_EQ(timeline.getCloudPathAtIndex(0).value_or(""), "/t/b.jpg");
    EXPECT_EQ(timeline.getDownloadUrlAtIndex(0).value_or(""), "http://h/b");
    EXPECT_EQ(local.getLocalPathAtIndex(0).value_or(""), "/l/c.jpg");
    EXPECT_FALSE(local.getDownloadUrlAtIndex(0));
    EXPECT_EQ(links.getCloudPathAtIndex(0).value_or(""), "/d.jpg");
    // With one entry, 1 is the first index past the end and -1 lies before the start; both give an
    // empty optional.
    EXPECT_FALSE(links.getCloudPathAtIndex(1));
    EXPECT_FALSE(links.getCloudPathAtIndex(-1));
    EXPECT_EQ(links.totalCount(), 1u);
}

// Keeps every callback in order, so the test can tell silence from one call or several.
struct PanelDelegate : DownloadViewDelegate {
    std::vector<std::pair<int, std::optional<std::string>>> calls;
    void DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) override {
        calls.emplace_back(status, path);
    }
};

TEST_F(Viewers, TheDownloadPanelBarCancelAndFailure) {
    auto host = std::make_shared<TwoLayerViewController>();
    push(host);
    auto delegate = std::make_shared<PanelDelegate>();
    // No URL: nothing starts, the panel waits for cancel.
    auto idle = DownloadView::initWithUrl("", "/a.jpg");
    idle->setMDelegate(delegate);
    host->view()->addSubview(idle);
    idle->setProgress(0.37);
    // The bar grows in proportion to its full width of 259.5: 0.37 * 259.5 = 96.015.
    EXPECT_NEAR(idle->mProgressView->frame().size.width, 96.015, 1e-9);
    idle->setProgress(1.0);
    EXPECT_DOUBLE_EQ(idle->mProgressView->frame().size.width, 259.5);
    EXPECT_EQ(countShown("正在下载..."), 1u);
    EXPECT_GT(snapshot("download_panel"), 4);
    tapText("取  消");
    // Cancelling takes the panel away without telling the delegate. The same delegate serves the
    // failing panel below, so the single call counted there is that panel's own.
    EXPECT_FALSE(idle->superview());
    EXPECT_TRUE(delegate->calls.empty());

    // A download from nowhere fails: the alert, then the delegate hears 0 and the panel goes.
    core::Settings::instance().set("cloud.portal_host", "http://127.0.0.1:9");
    auto failing = DownloadView::initWithUrl("http://127.0.0.1:9/x.jpg", "/x.jpg");
    failing->setMDelegate(delegate);
    host->view()->addSubview(failing);
    // The failure comes from a real connection attempt, so the main loop is run until the alert
    // shows, for at most 30 seconds.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return countShown("下载失败") > 0; }, std::chrono::seconds(30)));
    tapText("确定");
    advance(1.0);
    // ASSERT, because the lines below index calls[0].
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].first, 0);
    EXPECT_FALSE(delegate->calls[0].second);
    EXPECT_FALSE(failing->superview());
}

TEST_F(Viewers, TheUnknownFileViewerOffersALocalFileAfterHalfASecond) {
    const std::string file = home.path() + "/notes.xyz";
    core::files::writeFile(file, "n", 1);
    push(std::make_shared<TwoLayerViewController>());
    auto viewer = UnKnownFileConsumer::initWithLocalPath(file);
    push(viewer);
    // The push alone must not ask for anything yet; the request is due only after the half second
    // advanced next.
    EXPECT_TRUE(ui::DocumentInteractionController::requests().empty());
    advance(0.5);
    ASSERT_EQ(ui::DocumentInteractionController::requests().size(), 1u);
    EXPECT_EQ(ui::DocumentInteractionController::requests()[0].path, file);
    // A cloud file without path shows "该文件不存在" and stays.
    auto missing = UnKnownFileConsumer::initWithDownloadUrl("", "");
    push(missing);
    // Goes past the same half second, so a delayed step has had its chance before the page is
    // checked.
    advance(0.6);
    EXPECT_EQ(countShown("该文件不存在"), 1u);
    EXPECT_EQ(nav()->topViewController(), missing);
}

struct OpenWith : WebViewControllerCallBackDelegate {
    int calls = 0;
    void WebViewControllerCallBackToOpenFileWithOtherApp() override { ++calls; }
};

// The page that loads stays on the stack beneath the failing one, which is how the end of the test
// can see that exit() really went back.
TEST_F(Viewers, TheWebViewerAsksBeforeHandingAFileItCannotShow) {
    const std::string good = home.path() + "/a.txt", bad = home.path() + "/b.bin";
    core::files::writeFile(good, "hello", 5);
    core::files::writeFile(bad, "\x01\x02", 2);
    push(std::make_shared<TwoLayerViewController>());
    auto page = WebViewController::initWithPath(good);
    push(page);
    page->begin();
    advance(0.5);
    EXPECT_EQ(page->mLabel->text(), "");
    // isCanExit decides whether exit() may leave: true after a good load, false while the question
    // about a failed file is open, true again once it is answered.
    EXPECT_TRUE(page->isCanExit);

    auto failing = WebViewController::initWithPath(bad);
    auto delegate = std::make_shared<OpenWith>();
    failing->mDelegate = delegate;
    push(failing);
    failing->begin();
    advance(0.5);
    EXPECT_EQ(failing->mLabel->text(), "打开文件失败");
    EXPECT_FALSE(failing->isCanExit);
    failing->exit();  // the question is up: back does nothing
    advance(0.5);
    EXPECT_EQ(nav()->topViewController(), failing);
    tapText("确定");
    advance(0.4);
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_TRUE(failing->isCanExit);
    // The plug-in answer is no failure.
    failing->mLabel->setText("");
    // The label was emptied just before, so an empty text afterwards shows that code 204 wrote no
    // failure message.
    failing->webViewDidFailLoad(*failing->mWebView, 204, "plug-in");
    EXPECT_EQ(failing->mLabel->text(), "");
    // Reload twice within 0.5 s: the second press hits a disabled button.
    auto reload = std::dynamic_pointer_cast<ui::Button>(host::findView(failing->view(), core::Value{{"text", "重载"}}));
    // The cast gives null if the view found is not a button, and the tap below needs a real one.
    ASSERT_TRUE(reload);
    advance(0.5);  // the answered alert's backdrop has faded
    tapView(reload);
    EXPECT_FALSE(reload->isEnabled());
    advance(0.5);
    EXPECT_TRUE(reload->isEnabled());
    // The reload failed again: "取消" makes the page leavable.
    EXPECT_FALSE(failing->isCanExit);
    tapText("取消");
    advance(0.6);
    // The same call that did nothing while the question was open now pops the page.
    failing->exit();
    advance(0.5);
    EXPECT_EQ(nav()->topViewController(), page);
}

// Records the task id and the path handed back; that path is the source video's, not the
// thumbnail's.
struct ThumbDone : GetVideoThumbnailOperationDelegate {
    std::vector<std::pair<uint32_t, std::string>> calls;
    void getVideoThumbnailOperationCompleted(uint32_t id, const std::string& path) override { calls.emplace_back(id, path); }
};

TEST_F(Viewers, VideoThumbnailOperation) {
    const std::string wide = home.path() + "/wide.mp4";
    kvtest::MovieClip clip;
    clip.width = 1920;
    clip.height = 1080;
    clip.seconds = 0.2;
    ASSERT_TRUE(kvtest::makeMovie(wide, clip));
    auto done = std::make_shared<ThumbDone>();
    core::OperationQueue queue;
    // Runs one operation to its end. The delegate is shared by all runs, so the wait is for one
    // call more than there were before the operation was queued.
    auto run = [&](std::shared_ptr<GetVideoThumbnailOperation> op) {
        op->mTaskId = 7;
        op->mDelegate = done;
        const size_t before = done->calls.size();
        queue.addOperation(op);
        EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return done->calls.size() > before; }, std::chrono::seconds(20)));
    };
    const std::string thumbs = home.path() + "/thumbs/new/";
    run(std::make_shared<GetVideoThumbnailOperation>(wide, thumbs + "t1.jpg"));
    auto t1 = gfx::Image::probeFile(thumbs + "t1.jpg");
    ASSERT_TRUE(t1);  // the folder was made
    // Without a size argument the height is 60 and the width follows the clip's shape: 60 * 1920 /
    // 1080 = 106.7, so 107 give or take one for rounding.
    EXPECT_EQ(t1->height, 60);
    EXPECT_NEAR(t1->width, 107, 1);
    run(std::make_shared<GetVideoThumbnailOperation>(wide, thumbs + "t0.jpg", 0));
    auto t0 = gfx::Image::probeFile(thumbs + "t0.jpg");
    ASSERT_TRUE(t0);
    // Size 0 fixes the width instead: 360 * 1080 / 1920 = 202.5 high, and whole pixels need the
    // tolerance of 1.
    EXPECT_EQ(t0->width, 360);
    EXPECT_NEAR(t0->height, 202.5, 1);
    run(std::make_shared<GetVideoThumbnailOperation>(wide, thumbs + "t2.jpg", 2));
    EXPECT_EQ(gfx::Image::probeFile(thumbs + "t2.jpg")->height, 120);
    // Not a video: nothing written, the delegate called once all the same.
    const std::string text = home.path() + "/x.mp4";
    core::files::writeFile(text, "not a movie", 11);
    run(std::make_shared<GetVideoThumbnailOperation>(text, thumbs + "none.jpg"));
    EXPECT_FALSE(core::files::exists(thumbs + "none.jpg"));
    // Four runs, four calls: no operation reported twice, and the failed one was not left out.
    EXPECT_EQ(done->calls.size(), 4u);
    EXPECT_EQ(done->calls.back(), std::make_pair(uint32_t(7), text));
    // Never queued, so "a" and "b" need not exist; only the values derived from size 5 are read.
    GetVideoThumbnailOperation op("a", "b", 5);
    EXPECT_EQ(op.suffix(), "size_360x480");
    EXPECT_EQ(op.sizeOfThumbnail().width, 80);
}

}  // namespace
