/*
 * Runs the cloud loaders against an in-process HTTP service and checks what reaches the caller and
 * what reaches the wire. A data loader is given a URL, a target and optional user data, and run()
 * starts it; its result arrives later, while the test pumps the main run loop. The service's
 * journal then shows which arguments, headers and cookies were sent, and the cache manager shows
 * what was kept. The lower-level URL loader is also driven directly through a listener, which
 * covers timeouts, threads, lifetime and refused uploads. Tests of time install a manual clock
 * before they create the loader.
 */
#include <gtest/gtest.h>

#include "cloud/box/CloudTestService.h"
#include "cloud/cache/CkCacheManager.h"
#include "cloud/loader/CkDataLoader.h"
#include "cloud/loader/CkJsonLoader.h"
#include "cloud/loader/CkUrlLoader.h"
#include "cloud/loader/CkXmlLoader.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/scheduler/CkThread.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"

using namespace cloud;

namespace {

// The page handler sends this text as Last-Modified and wants the same text back in
// If-Modified-Since. It is compared as a string, so a client that reformatted the date would get a
// full reply instead of a 304.
const char* kDate = "Wed, 21 Oct 2015 07:28:00 GMT";

// Runs when the fixture builds its service, which adds these routes to the ones the service
// already answers, such as /check/.
void addTestRoutes(cloudsvc::CloudService& svc) {
    auto& http = svc.http();
    http.Get("/portal/page", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("If-Modified-Since") == kDate) {
            // A 304 carries no body, so when a test still sees "page-v1" after this branch, the
            // text can only have come from the client's cache.
            res.status = 304;
            return;
        }
        res.set_header("Last-Modified", kDate);
        res.set_content("page-v1", "text/plain");
    });
    // Leaves out Last-Modified, so the client has no date to send back on the next request.
    http.Get("/portal/nodate", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("nodate", "text/plain");
    });
    // Pairs an error status with a JSON body, so one reply shows both how the status is reported
    // and that the body is still parsed.
    http.Get("/portal/error", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("{\"rtn\":5}", "application/json");
    });
    // Echoes the body and dates the reply as the cacheable page does, so a missing cache entry
    // comes from the method and not from the reply.
    http.Post("/portal/post", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Last-Modified", kDate);
        res.set_content(req.body, "text/plain");
    });
    http.Post("/portal/garbage", [](const httplib::Request&, httplib::Response& res) {
        // 32 bytes are two whole 16-byte blocks, so the length alone does not give the reply away
        // as something that was never enciphered.
        res.set_content(std::string(32, 'x'), "application/octet-stream");
    });
}

// Counts deliveries as well as keeping the latest one, because several tests must prove that a
// result came exactly once or not at all.
struct Delivery {
    int count = 0;
    std::shared_ptr<CkDataLoaderResult> last;
};

// Must be called before run(), or a delivery could go unseen. The callback holds its own
// shared_ptr to the record, so the record stays valid for a late delivery even after the test has
// let go of it.
std::shared_ptr<Delivery> watch(const std::shared_ptr<CkDataLoader>& loader) {
    auto d = std::make_shared<Delivery>();
    loader->setTarget(d, [d](const std::shared_ptr<CkDataLoaderResult>& r) {
        ++d->count;
        d->last = r;
    });
    return d;
}

std::string text(const core::Bytes& b) { return std::string(b.begin(), b.end()); }

class CkDataLoaderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts its own service
    // with a journal that holds only its own requests.
    kvtest::CloudTestService cloud{addTestRoutes};

    // Performs one GET from start to first delivery and returns the record. The loader is a local,
    // so it is held through the pump and released on return.
    std::shared_ptr<Delivery> runGet(const std::string& path, std::any userData = {}) {
        auto loader = CkDataLoader::create();
        loader->setUrl(cloud.base() + path);
        loader->setUserData(std::move(userData));
        auto d = watch(loader);
        loader->run();
        // The result of pump() is dropped, so a request that never finishes shows up only as a
        // count of 0. Callers that read d->last must assert the count first, since last is null
        // until something is delivered.
        cloud.pump([&] { return d->count > 0; });
        return d;
    }
};

}  // namespace

// The separator depends only on whether the URL already contains a question mark. "/a" gets
// "?type=ipad", "/a?encrypt=1" gets "&type=ipad", and "/register?" also gets an ampersand, which
// gives "?&type". Arguments keep the order in which they were added, not alphabetical order, and
// setUrl() leaves them in place.
TEST(CkUrlLoader, ArgumentsJoinTheUrlWithAQuestionMarkThenAmpersands) {
    kvtest::TempHome home;
    auto loader = CkUrlLoader::create();  // carries "type" = "ipad" already
    loader->setUrl("http://127.0.0.1:1/a");
    loader->addArgWithKey(std::string("onlyjson"), std::string("1"));
    EXPECT_EQ(loader->getParamUrl(), "http://127.0.0.1:1/a?type=ipad&onlyjson=1");
    loader->setUrl("http://127.0.0.1:1/a?encrypt=1");
    EXPECT_EQ(loader->getParamUrl(), "http://127.0.0.1:1/a?encrypt=1&type=ipad&onlyjson=1");
    loader->setUrl("http://127.0.0.1:1/register?");
    EXPECT_EQ(loader->getParamUrl(), "http://127.0.0.1:1/register?&type=ipad&onlyjson=1");

    // Absent key or value changes nothing; a second value replaces the first; values are encoded.
    loader->setUrl("http://127.0.0.1:1/a");
    loader->addArgWithKey(std::nullopt, std::string("x"));
    loader->addArgWithKey(std::string("k"), std::nullopt);
    // Replacing the value keeps the argument's position, so onlyjson still follows type. The space
    // becomes %20 and the ampersand %26, which stops the value from being read as the start of
    // another argument.
    loader->addArgWithKey(std::string("onlyjson"), std::string("a b&c"));
    EXPECT_EQ(loader->getParamUrl(), "http://127.0.0.1:1/a?type=ipad&onlyjson=a%20b%26c");
}

// Compares the whole header list, so a change of order, an extra field or a missing one fails the
// test. The Referer is not set on the loader; it comes from the cloud.web_address setting.
TEST(CkUrlLoader, RequestCarriesTheFieldsInTheirOrder) {
    kvtest::TempHome home;
    core::Settings::instance().set("cloud.web_address", "http://127.0.0.1:8960/");
    auto loader = CkUrlLoader::create();
    loader->setUrl("http://127.0.0.1:8960/x");
    loader->setHttpMethodPostWithData(core::Bytes{'a', 'b', 'c'});
    loader->setHeaderFieldWithKey(std::string("User-Agent"), std::string("Mine"));
    loader->setExistTime(std::string(kDate));
    // Added as b and then a, but sent as "a=1; b=2": cookies come out sorted by name.
    loader->addCookieWithKey(std::string("b"), std::string("2"));
    loader->addCookieWithKey(std::string("a"), std::string("1"));
    auto req = loader->prepareRequest();
    EXPECT_EQ(req.method, "POST");
    std::vector<std::pair<std::string, std::string>> expected = {{"Content-Length", "3"},
                                                                 {"User-Agent", "Mine"},
                                                                 {"Referer", "http://127.0.0.1:8960/"},
                                                                 {"If-Modified-Since", kDate},
                                                                 {"Cookie", "a=1; b=2"}};
    EXPECT_EQ(req.headerFields, expected);

    // A stream body replaces the whole body and says its declared length.
    loader->setHttpMethodPostWithInputStream("/nonexistent", 12345);
    EXPECT_FALSE(loader->getPostData());
    req = loader->prepareRequest();
    EXPECT_EQ(req.bodyFilePath, "/nonexistent");
    EXPECT_EQ(req.bodyFileLength, 12345u);
}

// Follows one plain GET from both ends: the result handed to the target, then the request as the
// service saw it.
TEST_F(CkDataLoaderTest, OkReplyDeliversBodyHeadersAndUserData) {
    auto d = runGet("/portal/nodate", std::string("mine"));
    ASSERT_EQ(d->count, 1);
    EXPECT_EQ(d->last->mErrCode, 0);
    EXPECT_EQ(text(d->last->mContent), "nodate");
    EXPECT_EQ(d->last->mHttpHeaders["Content-Type"], "text/plain");
    // any_cast needs the exact stored type. The test passes a std::string and not a literal,
    // because a const char* in the std::any would make this throw.
    EXPECT_EQ(std::any_cast<std::string>(d->last->mUserData), "mine");
    EXPECT_TRUE(d->last->mParseResult.is_null());  // the base hook reads nothing
    auto e = cloud.waitEntries("/portal/nodate", 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]["params"]["type"], "ipad");
    EXPECT_EQ(e[0]["headers"]["Referer"], cloud.base() + "/");
    // The service's HTTP parser drops empty fields: the empty Cookie is seen in the request itself.
    EXPECT_FALSE(e[0]["headers"].contains("Cookie"));
    auto loader = CkUrlLoader::create();
    loader->setUrl(cloud.base() + "/portal/nodate");
    auto fields = loader->prepareRequest().headerFields;
    // With no cookies added the field is still there, last in the list and with an empty value.
    EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{"Cookie", ""}));
}

// The first GET stores the page with its date, and the second sends that date and gets a 304. The
// caller can't tell the difference: the code is 0, the body is the stored one, and the user data
// is that of the second request (7), not something kept with the cache entry.
TEST_F(CkDataLoaderTest, SecondGetRevalidatesAndA304IsAnsweredFromTheCache) {
    auto first = runGet("/portal/page");
    ASSERT_EQ(first->count, 1);
    EXPECT_EQ(text(first->last->mContent), "page-v1");
    auto second = runGet("/portal/page", 7);
    ASSERT_EQ(second->count, 1);
    EXPECT_EQ(second->last->mErrCode, 0);
    EXPECT_EQ(text(second->last->mContent), "page-v1");
    EXPECT_EQ(std::any_cast<int>(second->last->mUserData), 7);
    auto e = cloud.waitEntries("/portal/page", 2);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_FALSE(e[0]["headers"].contains("If-Modified-Since"));
    EXPECT_EQ(e[1]["headers"]["If-Modified-Since"], kDate);
    EXPECT_EQ(e[1]["status"], 304);
    // Nothing more arrives later.
    core::RunLoop::main().runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(second->count, 1);
}

TEST_F(CkDataLoaderTest, ReplyWithoutDateIsStoredButNotRevalidated) {
    runGet("/portal/nodate");
    runGet("/portal/nodate");
    auto e = cloud.waitEntries("/portal/nodate", 2);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_FALSE(e[1]["headers"].contains("If-Modified-Since"));
    auto cache = CkCacheManager::defaultManager();
    // The cache key is the full URL with its arguments, so the "type=ipad" that the loader adds by
    // itself has to be part of the lookup.
    EXPECT_TRUE(cache->isExistCache(cloud.base() + "/portal/nodate?type=ipad", false));
}

// Checks the cache directly and then the wire: a second GET of the member service must again go
// out without If-Modified-Since.
TEST_F(CkDataLoaderTest, PostsXmlCommandsAndMemberServicesAreNeverCached) {
    // POST
    auto post = CkDataLoader::create();
    post->setUrl(cloud.base() + "/portal/post");
    post->setHttpMethodPostWithData(core::Bytes{'h', 'i'});
    auto d = watch(post);
    post->run();
    ASSERT_TRUE(cloud.pump([&] { return d->count > 0; }));
    EXPECT_EQ(text(d->last->mContent), "hi");
    // A member service sharing the portal's host.
    runGet("/check/?u=demo");
    auto cache = CkCacheManager::defaultManager();
    EXPECT_FALSE(cache->isExistCache(cloud.base() + "/portal/post?type=ipad", false));
    // The path already has a question mark, so the added argument is joined with an ampersand in
    // the key.
    EXPECT_FALSE(cache->isExistCache(cloud.base() + "/check/?u=demo&type=ipad", false));
    runGet("/check/?u=demo");
    auto e = cloud.waitEntries("/check/", 2);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_FALSE(e[1]["headers"].contains("If-Modified-Since"));
}

// An HTTP error status becomes the result code as it is, here 500, and the body is parsed all the
// same, so a caller can read the service's own "rtn" next to it. The reply must not be stored, or
// a later request could be answered with the error.
TEST_F(CkDataLoaderTest, HttpErrorEndsWithItsStatusAndTheParsedBody) {
    auto loader = CkJsonLoader::create();
    loader->setUrl(cloud.base() + "/portal/error");
    auto d = watch(loader);
    loader->run();
    ASSERT_TRUE(cloud.pump([&] { return d->count > 0; }));
    EXPECT_EQ(d->last->mErrCode, 500);
    EXPECT_EQ(d->last->mParseResult["rtn"], 5);
    auto e = cloud.waitEntries("/portal/error", 1);
    EXPECT_EQ(e[0]["params"]["onlyjson"], "1");
    // The JSON loader adds onlyjson after type, so both belong in the key being looked up.
    EXPECT_FALSE(CkCacheManager::defaultManager()->isExistCache(cloud.base() + "/portal/error?type=ipad&onlyjson=1", false));
}

// A connection that breaks must not count as a success just because a 200 came first. The test
// asks for a negative code other than the timeout's and leaves the exact value open. The
// incomplete reply must not enter the cache either.
TEST_F(CkDataLoaderTest, ConnectionLostAfterA200GivesTheFailureCode) {
    cloud.service->addFault({"/portal/nodate", 0, 0, 0, true, 1});
    auto d = runGet("/portal/nodate");
    ASSERT_EQ(d->count, 1);
    EXPECT_LT(d->last->mErrCode, 0);
    EXPECT_NE(d->last->mErrCode, CkDataLoader::kTimeoutCode);
    EXPECT_FALSE(CkCacheManager::defaultManager()->isExistCache(cloud.base() + "/portal/nodate?type=ipad", false));
}

TEST_F(CkDataLoaderTest, RefusedConnectionGivesANegativeCode) {
    auto loader = CkDataLoader::create();
    // Nothing is expected to listen on a port that was just found free, so the connection is
    // refused at once and no timeout is involved.
    loader->setUrl("http://127.0.0.1:" + std::to_string(kvtest::freeTcpPort()) + "/x");
    auto d = watch(loader);
    loader->run();
    ASSERT_TRUE(cloud.pump([&] { return d->count > 0; }));
    EXPECT_EQ(d->last->mErrCode, core::UrlError::CannotConnectToHost);
}

TEST_F(CkDataLoaderTest, NoAnswerWithinSixteenSecondsDeliversTimeoutOnce) {
    // Installed before the loader exists, so that the loader's timer is measured on this clock and
    // the 16 seconds pass without real waiting.
    auto clock = core::ManualClock::install();
    cloud.service->addFault({"/portal/nodate", 0, 0, 60000, false, 1});
    auto loader = CkDataLoader::create();
    loader->setUrl(cloud.base() + "/portal/nodate");
    loader->setUserData(std::string("u"));
    auto d = watch(loader);
    loader->run();
    // Gives the request time to go out before the clock is moved.
    core::RunLoop::main().runFor(std::chrono::milliseconds(100));
    // The limit is bracketed: at 15.9 seconds nothing has come, and the next 0.1 brings the total
    // to 16.0 and the one delivery.
    clock->advanceSeconds(15.9);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(d->count, 0);
    clock->advanceSeconds(0.1);
    core::RunLoop::main().runUntilIdle();
    ASSERT_EQ(d->count, 1);
    EXPECT_EQ(d->last->mErrCode, 99999);
    // A timeout result has no body and no headers, but it still carries the user data, so the
    // caller can tell which request it belongs to.
    EXPECT_TRUE(d->last->mContent.empty());
    EXPECT_TRUE(d->last->mHttpHeaders.empty());
    EXPECT_EQ(std::any_cast<std::string>(d->last->mUserData), "u");
    // Moves far past the limit to show that neither the timer nor the abandoned request delivers a
    // second result.
    clock->advanceSeconds(60);
    core::RunLoop::main().runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(d->count, 1);
}

TEST_F(CkDataLoaderTest, CancelDeliversNothing) {
    cloud.service->addFault({"/portal/nodate", 0, 0, 300, false, 1});
    auto loader = CkDataLoader::create();
    loader->setUrl(cloud.base() + "/portal/nodate");
    auto d = watch(loader);
    loader->run();
    EXPECT_FALSE(loader->isCancelled());
    // Cancelled while the reply is still held back by the fault. The loop then runs for 500 ms, so
    // a reply that slipped through would have been counted.
    loader->cancel();
    EXPECT_FALSE(loader->isCancelled());  // the URL loader is gone, so it answers NO
    core::RunLoop::main().runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(d->count, 0);
}

// The URL loader has a time limit of its own, set here to 5 seconds, apart from the 16 seconds of
// the data loader above it. It reports a different code, and comparing the whole vector also
// proves that it completes only once.
TEST_F(CkDataLoaderTest, UrlLoaderOwnTimeoutCompletesWithMinus100) {
    struct Listener : ICkUrlLoaderListenner {
        std::vector<int32_t> codes;
        void onComplete(int32_t code, CkUrlLoader*) override { codes.push_back(code); }
    };
    auto clock = core::ManualClock::install();
    cloud.service->addFault({"/portal/nodate", 0, 0, 60000, false, 1});
    auto listener = std::make_shared<Listener>();
    auto loader = CkUrlLoader::create();
    loader->setUrl(cloud.base() + "/portal/nodate");
    loader->setListener(listener);
    loader->setTimeOut(5);
    loader->run();
    core::RunLoop::main().runFor(std::chrono::milliseconds(50));
    clock->advanceSeconds(5);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->codes, std::vector<int32_t>{CkUrlLoader::kOwnTimeout});
}

// A loader nobody holds runs to its end (the reports are sent that way); one whose run loop
// is cleared under it (the reset between tests) goes once its connection is cancelled, instead
// of holding itself for the rest of the process.
TEST_F(CkDataLoaderTest, UnheldUrlLoaderRunsToItsEndAndGoesWithItsConnection) {
    struct Listener : ICkUrlLoaderListenner {
        std::vector<int32_t> codes;
        void onComplete(int32_t code, CkUrlLoader*) override { codes.push_back(code); }
    };
    auto listener = std::make_shared<Listener>();
    std::weak_ptr<CkUrlLoader> weak;
    {
        auto loader = CkUrlLoader::create();
        loader->setUrl(cloud.base() + "/portal/nodate");
        loader->setListener(listener);
        loader->run();
        // The weak pointer watches the loader without keeping it alive. After this block the test
        // holds no strong reference, so whatever keeps the loader running is its own doing.
        weak = loader;
    }
    ASSERT_TRUE(cloud.pump([&] { return !listener->codes.empty(); }));
    EXPECT_EQ(listener->codes, std::vector<int32_t>{0});
    // Completion must drop the loader's hold on itself, or each unheld loader would leak.
    EXPECT_TRUE(weak.expired());

    // The delayed reply keeps the connection open well beyond the 50 ms run below, so the loader
    // is still at work when the loop is cleared.
    cloud.service->addFault({"/portal/nodate", 0, 0, 2000, false, 1});
    auto stranded = std::make_shared<Listener>();
    std::weak_ptr<Listener> weakListener = stranded;
    {
        auto loader = CkUrlLoader::create();
        loader->setUrl(cloud.base() + "/portal/nodate");
        loader->setListener(stranded);
        loader->run();
        weak = loader;
    }
    // Leaves the loader as the listener's remaining owner, so the listener can go only if the
    // loader does.
    stranded.reset();
    core::RunLoop::main().runFor(std::chrono::milliseconds(50));
    ASSERT_FALSE(weak.expired());
    // The connections are cancelled first and the run loop cleared after that. By then both weak
    // pointers must have expired, although no completion was ever delivered.
    core::UrlConnection::cancelAllForTesting();
    core::RunLoop::main().clearForTesting();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(weakListener.expired());
}

// Sends the same request to the configured service and to a second one that is not configured. The
// cookie set on the loader goes to both, while the session cookies taken from CkFeedBox go only to
// the first.
TEST_F(CkDataLoaderTest, SessionCookiesGoOnlyToConfiguredHosts) {
    auto user = std::make_shared<User>();
    user->mSessionId = std::string("s3cr3t");
    user->mUserId = std::string("1");
    auto vantrel = std::make_shared<Vantrel>();
    vantrel->mYondraID = std::string("y1");
    CkFeedBox::instance().setUser(user);
    CkFeedBox::instance().setVantrel(vantrel);

    cloudsvc::CloudService::Options other;
    // The second service gets its own data directory, so the two don't share state.
    other.dataDir = cloud.home.path() + "/other";
    cloudsvc::CloudService foreign(other);
    ASSERT_TRUE(foreign.start());
    for (const std::string& base : {cloud.base(), foreign.baseUrl()}) {
        auto loader = CkDataLoader::create();
        loader->setUrl(base + "/portal/nodate");
        loader->addCookieWithKey(std::string("VERIFY_KEY"), std::string("k"));
        auto d = watch(loader);
        loader->run();
        ASSERT_TRUE(cloud.pump([&] { return d->count > 0; }));
    }
    auto ours = cloud.waitEntries("/portal/nodate", 1);
    // The journal shows the session cookies by their marks.
    EXPECT_EQ(ours[0]["headers"]["Cookie"], "VERIFY_KEY=k; sessionid=" + cloud.service->journalMark("s3cr3t") +
                                                "; yondraid=" + cloud.service->journalMark("y1"));
    // The second service is not wrapped by the fixture, so its journal is polled here until the
    // entry appears.
    cloud.pump([&] { return foreign.journal(0)["entries"].size() > 0; }, 5);
    auto theirs = foreign.journal(0)["entries"];
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0]["headers"]["Cookie"], "VERIFY_KEY=k");
    foreign.stop();
}

TEST_F(CkDataLoaderTest, CookieValueThatCouldSplitTheHeaderFailsTheRequest) {
    // Covers the cookie separator, the comma, a line break that would begin a new header, and a
    // NUL byte. The last one needs its length of 3, because a string built from the bare literal
    // would end at the NUL and hold just "a".
    for (const std::string& bad : std::vector<std::string>{"a;b", "a,b", "a\r\nX-Evil: 1", std::string("a\0b", 3)}) {
        auto loader = CkDataLoader::create();
        loader->setUrl(cloud.base() + "/portal/nodate");
        loader->addCookieWithKey(std::string("VERIFY_KEY"), bad);
        auto d = watch(loader);
        loader->run();
        EXPECT_EQ(d->count, 0);  // never synchronously
        ASSERT_TRUE(cloud.pump([&] { return d->count > 0; }));
        EXPECT_EQ(d->last->mErrCode, -1);
    }
    core::RunLoop::main().runFor(std::chrono::milliseconds(100));
    // An empty journal shows that the request was refused before sending, not sent with a repaired
    // value.
    EXPECT_TRUE(cloud.entriesFor("/portal/nodate").empty());
}

TEST_F(CkDataLoaderTest, XmlReplyThatDoesNotDecipherHasNoParseResult) {
    auto user = std::make_shared<User>();
    // An XML command needs a member session, since its session id is the key for the body. Without
    // one the request would end with -1 before it reached the garbage route.
    user->mSessionId = std::string("key");
    CkFeedBox::instance().setUser(user);
    auto loader = CkXmlLoader::create();
    loader->setUrl(cloud.base() + "/portal/garbage");
    loader->setHttpMethodPostWithData(core::Bytes{'<', 'a', '/', '>'});
    auto d = watch(loader);
    loader->run();
    // Read right after run(), before the run loop turns and can finish the request.
    auto fields = loader->getUrlLoader()->prepareRequest().headerFields;
    // Looks for a field that is present with an empty value, which is not the same as a field left
    // out.
    auto has = [&](const char* name) {
        return std::find(fields.begin(), fields.end(), std::pair<std::string, std::string>{name, ""}) != fields.end();
    };
    EXPECT_TRUE(has("Accept-Encoding"));
    EXPECT_TRUE(has("Content-Encoding"));
    ASSERT_TRUE(cloud.pump([&] { return d->count > 0; }));
    // The transfer itself worked, so the code is 0. A reply that can't be deciphered shows only as
    // a null parse result, so callers have to check both.
    EXPECT_EQ(d->last->mErrCode, 0);
    EXPECT_TRUE(d->last->mParseResult.is_null());
    auto e = cloud.waitEntries("/portal/garbage", 1);
    // The gzip member is a 10-byte header, 6 bytes of deflated data and an 8-byte trailer, 24 in
    // all. Padding to whole 16-byte blocks makes it 32.
    EXPECT_EQ(e[0]["body_size"], 32);  // the 4 bytes in a gzip member (24), enciphered
    EXPECT_EQ(e[0]["headers"]["User-Agent"], "Mozilla/4.0");
}

// No user is set here, so there is no key to encipher with. The loader reports -1 through the run
// loop and sends nothing, rather than letting the command go out in the clear.
TEST_F(CkDataLoaderTest, XmlCommandWithoutAMemberSessionIsNotSent) {
    auto loader = CkXmlLoader::create();
    loader->setUrl(cloud.base() + "/wireless_interface_netdisk?encrypt=1");
    loader->setHttpMethodPostWithData(core::Bytes{'<', 'a', '/', '>'});
    auto d = watch(loader);
    loader->run();
    ASSERT_TRUE(cloud.pump([&] { return d->count > 0; }));
    EXPECT_EQ(d->last->mErrCode, -1);
    core::RunLoop::main().runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(cloud.entriesFor("/wireless_interface_netdisk").empty());
}

// Seals a document and reads it back with the same key, where attributes appear as plain members
// of their element. With another key readReply() answers null, so a wrong key looks the same to
// the caller as a damaged reply.
TEST(CkXmlLoader, EnvelopeRoundTripsAndRefusesOtherKeys) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel><Command type=\"t\" status=\"200\"/></Vantrel>";
    auto sealed = CkXmlLoader::sealRequest(core::Bytes(doc.begin(), doc.end()), "session");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size() % 16, 0u);
    auto v = CkXmlLoader::readReply(*sealed, "session", nullptr);
    EXPECT_EQ(v["Vantrel"]["Command"]["status"], "200");
    EXPECT_TRUE(CkXmlLoader::readReply(*sealed, "other", nullptr).is_null());
    EXPECT_FALSE(CkXmlLoader::sealRequest(core::Bytes{'a'}, ""));
}

TEST_F(CkDataLoaderTest, UrlLoaderStartedOnTheWorkThreadReportsThere) {
    struct Listener : ICkUrlLoaderListenner {
        // The callbacks run on the work thread while the test reads on the main one, so the vector
        // and the string are shared under this lock.
        std::mutex m;
        std::vector<std::thread::id> threads;
        std::string body;
        // Starts at 1 to mean "not finished yet"; the expected completion code is 0.
        std::atomic<int> code{1};
        void onResponse(int32_t, const CkHeaderMap&, CkUrlLoader*) override {
            std::lock_guard<std::mutex> l(m);
            threads.push_back(std::this_thread::get_id());
        }
        void onReceive(const core::Bytes& d, CkUrlLoader*) override {
            std::lock_guard<std::mutex> l(m);
            threads.push_back(std::this_thread::get_id());
            body.append(d.begin(), d.end());
        }
        void onComplete(int32_t c, CkUrlLoader*) override {
            {
                std::lock_guard<std::mutex> l(m);
                threads.push_back(std::this_thread::get_id());
            }
            // Stored last, after the thread id is recorded. The test waits for this value to
            // change, so once it sees the change the other fields are filled.
            code = c;
        }
    };
    auto listener = std::make_shared<Listener>();
    auto& worker = CkThread::instance();
    std::thread::id workerId;
    std::string url = cloud.base() + "/portal/nodate";
    // Blocks until the lambda has run, which is why it may capture locals by reference and why
    // workerId can be read afterwards without a lock.
    worker.performAndWait([&] {
        workerId = std::this_thread::get_id();
        auto loader = CkUrlLoader::create();  // kept alive by itself while it runs
        loader->setUrl(url);
        loader->setListener(listener);
        loader->run();
    });
    ASSERT_TRUE(cloud.pump([&] { return listener->code.load() != 1; }, 10));
    EXPECT_EQ(listener->code.load(), 0);
    std::lock_guard<std::mutex> l(listener->m);
    EXPECT_EQ(listener->body, "nodate");
    // One response, at least one piece of body and one completion. The body may arrive in several
    // pieces, so more than three calls are fine.
    ASSERT_GE(listener->threads.size(), 3u);
    for (auto id : listener->threads) EXPECT_EQ(id, workerId);
}

TEST_F(CkDataLoaderTest, FileBodiesGoOnlyToConfiguredHosts) {
    struct Listener : ICkUrlLoaderListenner {
        std::vector<int32_t> codes;
        void onComplete(int32_t code, CkUrlLoader*) override { codes.push_back(code); }
    };
    std::string file = cloud.home.path() + "/body.bin";
    // The file exists and its length matches the declared 5, so the refusal below can only be
    // about the host.
    ASSERT_TRUE(core::files::writeFile(file, "12345", 5));
    auto listener = std::make_shared<Listener>();
    auto loader = CkUrlLoader::create();
    loader->setUrl("http://127.0.0.2:" + std::to_string(cloud.service->port()) + "/portal/post");
    loader->setHttpMethodPostWithInputStream(file, 5);
    loader->setListener(listener);
    EXPECT_EQ(loader->refusalReason(), "upload host");
    loader->run();
    // The refusal is reported through the listener like any other ending, so callers need no
    // separate path for it.
    ASSERT_TRUE(cloud.pump([&] { return !listener->codes.empty(); }, 10));
    EXPECT_EQ(listener->codes, std::vector<int32_t>{CkUrlLoader::kRefused});

    // The same upload to the configured host. Only the check is asked; this loader is never run.
    auto ok = CkUrlLoader::create();
    ok->setUrl(cloud.base() + "/portal/post");
    ok->setHttpMethodPostWithInputStream(file, 5);
    EXPECT_EQ(ok->refusalReason(), "");
}
