// Thumbnails and portraits against the reference service: one download per sized URL shared
// by its tokens, cancelling by token, failures reaching every waiting token.
#include <gtest/gtest.h>

#include "../file/DiskTestService.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkDownloader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

using namespace cloud;

namespace {

// Keeps every token it is called with, so paths and user data can be checked after the download is
// over.
struct IconRecorder : ICkIconListenner {
    std::vector<std::pair<std::shared_ptr<CkToken>, int32_t>> calls;
    void onThumbCompleted(const std::shared_ptr<CkToken>& token, int32_t errCode) override {
        calls.emplace_back(token, errCode);
    }
};

class Thumbnails : public ::testing::Test {
protected:
    // A picture on the service; answers its thumbnail base URL.
    std::string putPicture(const std::string& path, int w, int h) {
        // One flat colour is enough, because the tests look only at the dimensions of the
        // thumbnail and never at its pixels.
        gfx::Image img(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, 0x3366CCFFu);
        auto jpeg = img.encodeJpeg(0.9);
        EXPECT_TRUE(jpeg);
        return put(path, *jpeg) ;
    }
    // The body is sent only if the service asks for it, and then in a single piece. The URL
    // returned has no size in it; the manager adds that from the icon type.
    std::string put(const std::string& path, const core::Bytes& bytes) {
        auto grant = env.disk().addFile(env.userId, path, "", "", bytes.size(), true);
        if (grant.needUpload) {
            env.disk().receiveBody(env.userId, grant.transactionId, grant.nodeId, bytes.size(),
                                   [&bytes](const std::function<bool(const char*, size_t)>& sink) {
                                       return sink(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                                   });
        }
        return env.service->baseUrl() + "/disk/thumb/" + grant.nodeId;
    }
    int thumbGets() {
        auto j = env.service->journal(0);
        int n = 0;
        // rfind with position 0 matches only at the start of the path, so this is a prefix test.
        // It counts requests that reached the service, which shows whether tokens really shared a
        // download.
        for (auto& e : j["entries"])
            if (e["path"].get<std::string>().rfind("/disk/thumb/", 0) == 0) ++n;
        return n;
    }
    CkThumbManager& manager() { return *CkThumbManager::defaultManager(); }

    // A token holds its listener and the recorder holds the tokens it heard of; the test
    // breaks that cycle when it ends.
    std::shared_ptr<IconRecorder> recorder() {
        mRecorders.push_back(std::make_shared<IconRecorder>());
        return mRecorders.back();
    }
    // Runs before the fixture's members are destroyed, so the tokens are released while the
    // service still exists.
    void TearDown() override {
        for (auto& r : mRecorders) r->calls.clear();
    }

    kvtest::DiskTestService env;
    std::vector<std::shared_ptr<IconRecorder>> mRecorders;
};

}  // namespace

// The first request opens the download and the next two join it, hence the same task id. Callbacks
// come in the order of the requests, each with its own token and user data but with the same path.
TEST_F(Thumbnails, ThreeRequestsShareOneDownload) {
    std::string url = putPicture("/p.jpg", 400, 300);
    auto r = recorder();
    auto a = manager().loadIcon(url, 102, std::string("a"), r);
    auto b = manager().loadIcon(url, 102, std::string("b"), r);
    auto c = manager().loadIcon(url, 102, std::string("c"), r);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->mTaskId, b->mTaskId);
    EXPECT_EQ(a->mRealThumbUrl, url + "?s=180X");
    ASSERT_TRUE(env.pump([&] { return r->calls.size() == 3; }));
    EXPECT_EQ(r->calls[0].first, a);
    EXPECT_EQ(r->calls[1].first, b);
    EXPECT_EQ(r->calls[2].first, c);
    for (auto& [token, code] : r->calls) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(token->mPath, a->mPath);
    }
    EXPECT_EQ(std::any_cast<std::string>(r->calls[1].first->mUserData), "b");
    // The wait is expected to run out: it gives a surplus second request 0.2 seconds to show up in
    // the journal before the count is checked.
    env.pump([&] { return thumbGets() > 1; }, 0.2);
    EXPECT_EQ(thumbGets(), 1);
    EXPECT_EQ(manager().pendingUrlCount(), 0u);
    // The cache path follows from the URL and the icon type alone, so it can be worked out again
    // without the token.
    EXPECT_EQ(*CkFileManager().getThumbFilePath(url, 102), a->mPath);
    auto thumb = gfx::Image::loadFromFile(a->mPath);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 180);
    // Type 102 fixes the width at 180 and keeps the proportions: 300 * 180 / 400 = 135.
    EXPECT_EQ(thumb->height(), 135);

    // Cancelling after the callback changes nothing.
    manager().cancelLoadIcon(a);
    EXPECT_TRUE(core::files::exists(a->mPath));
}

// Sharing goes by the sized URL, not by the picture. Types 100 and 104 of one picture therefore
// get separate tasks and separate files, and type 100 gives a 72 by 72 square even from a 300 by
// 200 original.
TEST_F(Thumbnails, TwoSizesAreTwoDownloadsAndTwoFiles) {
    std::string url = putPicture("/q.jpg", 300, 200);
    auto r = recorder();
    auto square = manager().loadIcon(url, 100, {}, r);
    auto wide = manager().loadIcon(url, 104, {}, r);
    ASSERT_TRUE(env.pump([&] { return r->calls.size() == 2; }));
    EXPECT_NE(square->mTaskId, wide->mTaskId);
    EXPECT_NE(square->mPath, wide->mPath);
    auto sq = gfx::Image::loadFromFile(square->mPath);
    ASSERT_TRUE(sq);
    EXPECT_EQ(sq->width(), 72);
    EXPECT_EQ(sq->height(), 72);
    env.pump([&] { return thumbGets() > 2; }, 0.2);
    EXPECT_EQ(thumbGets(), 2);
}

TEST_F(Thumbnails, CancellingByToken) {
    std::string url = putPicture("/r.jpg", 100, 100);
    env.service->addFault({"/disk/thumb/", 0, 0, 400, false, -1});
    auto r = recorder();
    auto first = manager().loadIcon(url, 101, {}, r);
    auto second = manager().loadIcon(url, 101, {}, r);
    // Cancelling one token takes only that token off the shared download, which carries on for the
    // other.
    manager().cancelLoadIcon(first);
    ASSERT_TRUE(env.pump([&] { return r->calls.size() == 1; }));
    EXPECT_EQ(r->calls[0].first, second);

    std::string other = putPicture("/s.jpg", 100, 100);
    auto x = manager().loadIcon(other, 101, {}, r);
    auto y = manager().loadIcon(other, 101, {}, r);
    manager().cancelLoadIcon(x);
    manager().cancelLoadIcon(y);
    // When the last token goes, the URL is dropped at once, before the run loop turns. The single
    // call counted below is still the one from the first half of the test.
    EXPECT_EQ(manager().pendingUrlCount(), 0u);
    env.pump([] { return false; }, 1.0);
    EXPECT_EQ(r->calls.size(), 1u);
    // A token knows its path before the file exists, so the path can be checked even though the
    // download was given up.
    EXPECT_FALSE(core::files::exists(x->mPath));
}

TEST_F(Thumbnails, FailureReachesEveryTokenAndALaterRequestStartsAgain) {
    std::string url = put("/notes.txt", core::toBytes("not a picture"));
    auto r = recorder();
    manager().loadIcon(url, 103, {}, r);
    manager().loadIcon(url, 103, {}, r);
    ASSERT_TRUE(env.pump([&] { return r->calls.size() == 2; }));
    EXPECT_EQ(r->calls[0].second, 404);
    EXPECT_EQ(r->calls[1].second, 404);
    // A failure is not remembered: the URL's entry is gone once its tokens were told. The third
    // request therefore sends a new GET, which makes two in all for three tokens.
    manager().loadIcon(url, 103, {}, r);
    ASSERT_TRUE(env.pump([&] { return r->calls.size() == 3; }));
    EXPECT_TRUE(env.pump([&] { return thumbGets() == 2; }, 2));
    // An icon type that is not supported, or an empty URL, gives no token at all, so callers must
    // check the result before using it.
    EXPECT_FALSE(manager().loadIcon(url, 99, {}, r));
    EXPECT_FALSE(manager().loadIcon("", 100, {}, r));
}

TEST_F(Thumbnails, PortraitIsFetchedOnceThenServedFromTheCache) {
    auto r = recorder();
    EXPECT_FALSE(manager().portraitImageWithUserName("", {}, r));
    EXPECT_EQ(manager().pendingUrlCount(), 0u);
    // An empty answer means the portrait is not cached and is being fetched; the listener hears
    // the outcome later. An empty user name is different: it starts no fetch, so no callback is to
    // be expected.
    EXPECT_FALSE(manager().portraitImageWithUserName("alice", std::string("portrait"), r));
    ASSERT_TRUE(env.pump([&] { return !r->calls.empty(); }));
    EXPECT_EQ(r->calls[0].second, 0);
    EXPECT_EQ(std::any_cast<std::string>(r->calls[0].first->mUserData), "portrait");
    auto cached = manager().portraitImageWithUserName("alice", {}, r);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, r->calls[0].first->mPath);
    // A cached portrait comes back directly as a path, and no download is opened to refresh it.
    EXPECT_EQ(manager().pendingUrlCount(), 0u);
    auto gif = core::files::readFile(*cached);
    ASSERT_TRUE(gif);
    EXPECT_EQ(std::string(gif->begin(), gif->begin() + 3), "GIF");
    EXPECT_FALSE(manager().portraitImageWithUserName("nobody", {}, r));
    ASSERT_TRUE(env.pump([&] { return r->calls.size() == 2; }));
    EXPECT_EQ(r->calls[1].second, 404);
}

TEST_F(Thumbnails, TenSecondsWithoutAnAnswerEndIn2006) {
    // Installed before the request, so that the ten-second limit is measured on the clock the test
    // moves.
    auto clock = core::ManualClock::install();
    std::string url = putPicture("/slow.jpg", 50, 50);
    env.service->addFault({"/disk/thumb/", 0, 0, 3000, false, 1});
    auto r = recorder();
    manager().loadIcon(url, 105, {}, r);
    // Gives the request time to go out. Without the clock moving, no timeout may be reported yet.
    env.pump([] { return false; }, 0.2);
    EXPECT_TRUE(r->calls.empty());
    clock->advanceSeconds(10);
    ASSERT_TRUE(env.pump([&] { return !r->calls.empty(); }, 2));
    EXPECT_EQ(r->calls[0].second, CkDownloader::kNotCompleted);
}

// A listener that keeps its own tokens is let go with its last outside reference: the token
// does not keep it alive, and the download's end calls nobody.
TEST_F(Thumbnails, TokensHoldTheirListenerWeakly) {
    // The listener owns tokens that refer back to it. If tokens owned their listener in turn,
    // neither would ever be freed.
    struct Keeper : IconRecorder {
        std::vector<std::shared_ptr<CkToken>> tokens;
    };
    std::string url = putPicture("/w.jpg", 60, 40);
    auto keeper = std::make_shared<Keeper>();
    std::weak_ptr<Keeper> watch = keeper;
    keeper->tokens.push_back(manager().loadIcon(url, 102, {}, keeper));
    EXPECT_EQ(keeper->tokens[0]->getListenner(), keeper);
    auto other = std::make_shared<IconRecorder>();
    // A second token on the same URL keeps the download going after the first listener is gone, so
    // its end has to pass over a token whose listener no longer exists.
    auto kept = manager().loadIcon(url, 102, {}, other);
    keeper.reset();
    // Expired right after the reset, so neither the manager nor the token was holding the
    // listener.
    EXPECT_TRUE(watch.expired());
    ASSERT_TRUE(env.pump([&] { return !other->calls.empty(); }));
    EXPECT_EQ(other->calls[0].second, 0);
    EXPECT_EQ(manager().pendingUrlCount(), 0u);
}
