// The microblog pages in the app process against the microblog stand-in on loopback: both
// authorisation flows through the real web view, the token store per cloud user, refusals at
// the services' pages, and the compose page's posts and answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVCredentialStore.h"
#include "app/share/QQVerifyViewController.h"
#include "app/share/SinaVerifyViewController.h"
#include "app/share/WeiboEntry.h"
#include "app/share/WeiboManager.h"
#include "app/share/WeiboWriteController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "platform/ui/WebView.h"
#include "services/microblog/MicroblogService.h"

namespace {

// Runs both authorisation flows and the posts that follow against a service in the same process.
// WeiboEntry leads to a verify page with a web view when the user has no token, or straight to the
// compose page when he has; WeiboManager keeps the tokens under the user's id, and the compose
// page posts with them. The tests judge by the service's journal of requests and its list of posts
// as well as by the page on top. Network and animations move only while pump() runs, so a step
// that waits for either goes through it.
constexpr const char* kKey = "801234567";
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";
constexpr const char* kSinaKey = "345678901";
constexpr const char* kSinaSecret = "fedcba9876543210fedcba9876543210";

// Sets the current user in memory only. The id is what matters, because it ends the name under
// which a token is stored; calling this again switches users without a logout.
void logIn(const std::string& id) {
    auto u = std::make_shared<cloud::User>();
    u->mUserId = id;
    u->mUserName = "user" + id;
    CKSystem::setUser(u);
}

class MicroblogPages : public kvtest::AppFixture {
protected:
    std::unique_ptr<mbsvc::MicroblogService> svc;

    void SetUp() override {
        AppFixture::SetUp();
        // The web view's list of allowed hosts is static and would carry over from one test to the
        // next, so it is reset here and again in TearDown.
        ui::WebView::resetAllowedHostsForTesting();
        mbsvc::MicroblogService::Options o;
        o.tencentKey = kKey;
        o.tencentSecret = kSecret;
        o.sinaKey = kSinaKey;
        o.sinaSecret = kSinaSecret;
        // The registered redirect address is known once the port is: started twice.
        svc = std::make_unique<mbsvc::MicroblogService>(o);
        ASSERT_TRUE(svc->start());
        // The port is read while the first instance runs, then released by stop() so that the
        // second can claim the same number. The redirect address contains the port, so another one
        // would not match.
        const int port = svc->port();
        svc->stop();
        o.port = port;
        o.sinaRedirectUri = "http://127.0.0.1:" + std::to_string(port) + "/oauth2/default.html";
        svc = std::make_unique<mbsvc::MicroblogService>(o);
        ASSERT_TRUE(svc->start());
        // The application gets the same keys and secrets as the service, and both of its hosts
        // lead to that one service.
        auto& s = core::Settings::instance();
        s.set("microblog.tencent_key", kKey);
        s.set("microblog.tencent_secret", kSecret);
        s.set("microblog.sina_key", kSinaKey);
        s.set("microblog.sina_secret", kSinaSecret);
        s.set("microblog.tencent_host", svc->baseUrl());
        s.set("microblog.sina_host", svc->baseUrl());
        launch();
        logIn("1001");
    }
    // Stops the service and takes back what SetUp put into process-wide state, so that later tests
    // do not find hosts that no longer answer.
    void TearDown() override {
        svc->stop();
        for (const char* k : {"microblog.tencent_key", "microblog.tencent_secret", "microblog.sina_key",
                              "microblog.sina_secret", "microblog.tencent_host", "microblog.sina_host"})
            core::Settings::instance().unset(k);
        ui::WebView::resetAllowedHostsForTesting();
        AppFixture::TearDown();
    }

    // Runs the loop (real time for the sockets, the manual clock for animations) until pred holds.
    bool pump(const std::function<bool()>& pred, double realSeconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(realSeconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            clock->advanceSeconds(0.05);
            if (core::RunLoop::main().runUntil(pred, std::chrono::milliseconds(10))) return true;
        }
        return pred();
    }
    std::shared_ptr<ui::ViewController> top() { return KQUIManager::mainNavigationController()->topViewController(); }
    template <class T>
    std::shared_ptr<T> topAs() { return std::dynamic_pointer_cast<T>(top()); }
    // The two verify pages are separate types that each have a web view of their own. Any other
    // controller gives null.
    std::shared_ptr<ui::WebView> webOf(const std::shared_ptr<ui::ViewController>& vc) {
        if (auto q = std::dynamic_pointer_cast<QQVerifyViewController>(vc)) return q->mWebView;
        if (auto s = std::dynamic_pointer_cast<SinaVerifyViewController>(vc)) return s->mWebView;
        return nullptr;
    }
    // False while the page is still loading, or when the top controller has no web view, so it can
    // be polled throughout a push and a load.
    bool pageShows(const std::string& text) {
        auto w = webOf(top());
        return w && !w->isLoading() && w->shownText().find(text) != std::string::npos;
    }
    // Taps the centre of the view and returns at once without running the loop; the caller pumps
    // for the effect.
    void tapText(const std::string& text) {
        auto v = viewWithText(text);
        ASSERT_TRUE(v) << text;
        window()->tap(host::windowRect(*v).center());
    }
    // The journal is copied into a local first, because looping over a part of a temporary would
    // leave the loop with a dangling reference.
    size_t calls(const std::string& path) {
        size_t n = 0;
        const auto journal = svc->journal();
        for (auto& e : journal["entries"])
            if (e["path"] == path) ++n;
        return n;
    }
    size_t posts() { return svc->posts()["posts"].size(); }
};

}  // namespace

TEST_F(MicroblogPages, TencentFlowStoresTheTokensOfTheUserAndPosts) {
    WeiboEntry::goToQQShare();
    // Both conditions are needed: the page is on top before its web view has loaded the form.
    ASSERT_TRUE(pump([&] { return topAs<QQVerifyViewController>() && pageShows("腾讯微博 授权"); }));
    pump([] { return false; }, 0.3);  // the push settles
    EXPECT_GT(snapshot("microblog_tencent_authorise"), 4);
    tapText("授权");
    ASSERT_TRUE(pump([&] { return topAs<WeiboWriteController>() != nullptr; }));
    // Exactly one exchange is expected. It is waited for, because the journal may get its entry
    // after the compose page has appeared.
    EXPECT_TRUE(pump([&] { return calls("/cgi-bin/access_token") == 1; }));
    auto token = WeiboManager::getQQWeiboAccessToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
    EXPECT_TRUE(WeiboManager::getQQWeiboAccessTokenSecret());
    // In the private store, never in the user defaults.
    EXPECT_EQ(KVCredentialStore::standard().stringForKey("kQQTokenKey_1001"), token);
    EXPECT_FALSE(core::UserDefaults::standard().stringForKey("kQQTokenKey_1001"));
    auto text = core::files::readText(KVCredentialStore::filePath());
    ASSERT_TRUE(text);
    // The token is found in the file itself, so it has already been written to disk and is not
    // just held in memory.
    EXPECT_NE(text->find(*token), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat(KVCredentialStore::filePath().c_str(), &st), 0);
    // The mask removes the file type bits from the mode. What is left must be 0600, reading and
    // writing for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    pump([] { return false; }, 0.3);  // the push settles
    EXPECT_EQ(topAs<WeiboWriteController>()->mTextView->returnKeyType, 9);  // "Done"
    EXPECT_GT(snapshot("microblog_compose"), 4);
    tapText("发布微博");
    ASSERT_TRUE(pump([&] { return countText("分享成功") > 0; }));
    ASSERT_EQ(posts(), 1u);
    // The text was not touched before sending, so the stored post must equal the prefilled one.
    EXPECT_EQ(svc->posts()["posts"][0]["text"], WeiboWriteController::prefilledText());
    EXPECT_EQ(svc->posts()["posts"][0]["service"], "tencent");

    // With the pair stored, the entry goes straight to the compose page without a request.
    KVAlertView::hideAll();
    // The stand-in journals a request after answering it: the post is counted before the mark.
    ASSERT_TRUE(pump([&] { return calls("/api/t/add") == 1; }));
    const size_t before = svc->journal()["entries"].size();
    WeiboEntry::goToQQShare();
    ASSERT_TRUE(pump([&] { return top() && top()->className() == "WeiboWriteController" &&
                                  KQUIManager::mainNavigationController()->viewControllers().size() >= 2; }));
    // An unchanged journal means that neither a new request token nor the authorisation page was
    // asked for.
    EXPECT_EQ(svc->journal()["entries"].size(), before);
}

TEST_F(MicroblogPages, TencentRefusalOrAForeignCallbackExchangesNothing) {
    WeiboEntry::goToQQShare();
    ASSERT_TRUE(pump([&] { return topAs<QQVerifyViewController>() && pageShows("腾讯微博 授权"); }));
    auto page = topAs<QQVerifyViewController>();
    // A callback with another state, or for another request token, is not acted on.
    const std::string callback = WeiboManager::qqWeiboCallback();
    // Each of the two callbacks is wrong in one point only. The first has the page's own request
    // token with a forged state, the second the right state with another token, so each check is
    // tried alone.
    page->mWebView->navigate(callback + "?state=forged&oauth_token=" + page->mRequestTokenKey + "&oauth_verifier=abc");
    page->mWebView->navigate(callback + "?state=" + page->mState + "&oauth_token=other&oauth_verifier=abc");
    // Something that must not happen cannot be waited for, so the loop runs for a fixed time
    // before the count is taken.
    pump([] { return false; }, 0.3);
    EXPECT_EQ(calls("/cgi-bin/access_token"), 0u);

    // The reload brings the form back, so that there is a button to refuse with. It is also the
    // second of the three page requests counted below.
    page->mWebView->reload();
    ASSERT_TRUE(pump([&] { return pageShows("腾讯微博 授权"); }));
    tapText("拒绝");
    ASSERT_TRUE(pump([&] { return calls("/cgi-bin/authorize") == 3; }));  // two pages and the answer
    pump([] { return false; }, 0.5);
    EXPECT_EQ(calls("/cgi-bin/access_token"), 0u);
    // After the refusal the verify page stays on top, without a token and with its indicator at
    // rest.
    EXPECT_EQ(top(), page);
    EXPECT_FALSE(WeiboManager::getQQWeiboAccessToken());
    EXPECT_FALSE(page->mIndicatorView->isAnimating());
}

TEST_F(MicroblogPages, SinaFlowStoresTheTokenAndPostsEachTime) {
    WeiboEntry::goToSinaShare();
    ASSERT_TRUE(pump([&] { return topAs<SinaVerifyViewController>() && pageShows("新浪微博 授权"); }));
    pump([] { return false; }, 0.3);  // the push settles
    EXPECT_GT(snapshot("microblog_sina_authorise"), 4);
    tapText("授权");
    ASSERT_TRUE(pump([&] { return topAs<WeiboWriteController>() != nullptr; }));
    EXPECT_TRUE(pump([&] { return calls("/oauth2/access_token") == 1; }));
    auto token = WeiboManager::getSinaWeiboAccessToken();
    ASSERT_TRUE(token);
    // This service's token has its own prefix with the same user id behind it, so the tokens of
    // the two services do not overwrite each other.
    EXPECT_EQ(KVCredentialStore::standard().stringForKey("kSinaTokenKey_1001"), token);

    auto compose = topAs<WeiboWriteController>();
    compose->mTextView->setText("第一条");
    tapText("发布微博");
    // The alert and the stored post are awaited together, since they become visible on different
    // sides of the connection.
    ASSERT_TRUE(pump([&] { return countText("分享成功") > 0 && posts() == 1; }));
    // The alert is removed before the second post, or its text would satisfy the next wait at
    // once.
    KVAlertView::hideAll();
    // Sending again posts again; the text stays.
    compose->onSendBtnClick();
    ASSERT_TRUE(pump([&] { return countText("分享成功") > 0 && posts() == 2; }));
    EXPECT_EQ(compose->mTextView->text(), "第一条");
    EXPECT_EQ(svc->posts()["posts"][1]["text"], "第一条");
    EXPECT_EQ(svc->posts()["posts"][1]["service"], "sina");
}

TEST_F(MicroblogPages, SinaRefusalAndForeignRedirectsExchangeNothing) {
    WeiboEntry::goToSinaShare();
    ASSERT_TRUE(pump([&] { return topAs<SinaVerifyViewController>() && pageShows("新浪微博 授权"); }));
    auto page = topAs<SinaVerifyViewController>();
    const std::string redirect = WeiboManager::sinaWeiboRedirectUri();
    page->mWebView->navigate(redirect + "?code=abc&state=forged");
    // A refusal with the right state carries no code, so there is nothing to exchange even though
    // the redirect belongs to this page.
    page->mWebView->navigate(redirect + "?error=access_denied&error_code=21330&state=" + page->mState);
    pump([] { return false; }, 0.3);
    EXPECT_EQ(calls("/oauth2/access_token"), 0u);
    page->mWebView->reload();
    ASSERT_TRUE(pump([&] { return pageShows("新浪微博 授权"); }));
    tapText("取消");
    // The three requests are the first page, the reload and the answer given by the button.
    ASSERT_TRUE(pump([&] { return calls("/oauth2/authorize") == 3; }));
    pump([] { return false; }, 0.5);
    EXPECT_EQ(calls("/oauth2/access_token"), 0u);
    EXPECT_EQ(top(), page);
    EXPECT_FALSE(WeiboManager::getSinaWeiboAccessToken());
}

TEST_F(MicroblogPages, ComposeRefusesAnEmptyTextAndReportsARefusedPost) {
    // No token stored: the service refuses the signature of an empty token pair.
    auto compose = WeiboWriteController::initWithWeiboType(0);
    // The page is pushed directly, past WeiboEntry, which would have led a user without tokens to
    // the verify page.
    KQUIManager::mainNavigationController()->pushViewController(compose, false);
    pump([] { return false; }, 0.1);
    compose->mTextView->setText("");
    compose->onSendBtnClick();
    // The alert is there without any pumping, so the empty text is refused on the spot and not by
    // an answer from the service.
    EXPECT_EQ(countText("请填写内容再发送"), 1u);
    KVAlertView::hideAll();
    compose->mTextView->setText("hello");
    compose->onSendBtnClick();
    ASSERT_TRUE(pump([&] { return countText("分享失败") > 0; }));
    EXPECT_EQ(posts(), 0u);
    // The old alert is cleared because the test ends by expecting none at all.
    KVAlertView::hideAll();
    // A type of neither service sends nothing and shows nothing.
    auto other = WeiboWriteController::initWithWeiboType(5);
    KQUIManager::mainNavigationController()->pushViewController(other, false);
    pump([] { return false; }, 0.1);
    // The refused post above is in the journal, so the size is noted here and compared, not
    // expected to be zero.
    const size_t before = svc->journal()["entries"].size();
    other->onSendBtnClick();
    pump([] { return false; }, 0.3);
    EXPECT_EQ(svc->journal()["entries"].size(), before);
    EXPECT_TRUE(KVAlertView::visibleAlerts().empty());
}

TEST_F(MicroblogPages, EntriesWithoutCredentialsOnlyTellTheUser) {
    // One half of each pair is emptied, the secret for the first service and the key for the
    // second: either half missing is enough. The application is already launched, so the settings
    // are read when an entry is used.
    core::Settings::instance().set("microblog.tencent_secret", "");
    core::Settings::instance().set("microblog.sina_key", "");
    const auto depth = KQUIManager::mainNavigationController()->viewControllers().size();
    WeiboEntry::goToQQShare();
    WeiboEntry::goToSinaShare();
    pump([] { return false; }, 0.3);
    // Two messages, one for each entry. No page was pushed and no request made.
    EXPECT_EQ(countText("微博分享未配置"), 2u);
    EXPECT_EQ(KQUIManager::mainNavigationController()->viewControllers().size(), depth);
    EXPECT_TRUE(svc->journal()["entries"].empty());
}

TEST_F(MicroblogPages, TokensBelongToTheLoggedInUser) {
    EXPECT_TRUE(WeiboManager::setQQWeiboAccessToken("a-token"));
    EXPECT_TRUE(WeiboManager::setQQWeiboAccessTokenSecret("a-secret"));
    EXPECT_TRUE(WeiboManager::setSinaWeiboAccessToken("s-token", 3600));
    EXPECT_EQ(WeiboManager::getSinaWeiboAccessToken(), "s-token");
    // The other user's id gives other storage names, so the tokens of 1001 are not found, though
    // they are still stored.
    logIn("2002");
    EXPECT_FALSE(WeiboManager::getQQWeiboAccessToken());
    EXPECT_FALSE(WeiboManager::getSinaWeiboAccessToken());
    // An expiry of 0 seconds is never ahead.
    EXPECT_TRUE(WeiboManager::setSinaWeiboAccessToken("b-token", 0));
    EXPECT_FALSE(WeiboManager::getSinaWeiboAccessToken());
    logIn("1001");
    // Coming back to the first user finds his token again: switching users hides it and does not
    // delete it.
    EXPECT_EQ(WeiboManager::getQQWeiboAccessToken(), "a-token");
    // The token was given 3600 seconds, and the clock now stands one second past that.
    advance(3601);
    EXPECT_FALSE(WeiboManager::getSinaWeiboAccessToken());
    // Nobody logged in: nothing stored, nothing found.
    CKSystem::setUser(nullptr);
    // Without a user there is no id to build the name from, so the setter reports failure.
    EXPECT_FALSE(WeiboManager::setQQWeiboAccessToken("x"));
    EXPECT_FALSE(WeiboManager::getQQWeiboAccessToken());
    // A token an earlier installation left in the user defaults is read and moved.
    logIn("3003");
    core::UserDefaults::standard().setString("kQQTokenKey_3003", "old-token");
    // Reading has a side effect here: the value found in the user defaults is written to the
    // private store and removed from the defaults, as the next two lines check.
    EXPECT_EQ(WeiboManager::getQQWeiboAccessToken(), "old-token");
    EXPECT_FALSE(core::UserDefaults::standard().stringForKey("kQQTokenKey_3003"));
    EXPECT_EQ(KVCredentialStore::standard().stringForKey("kQQTokenKey_3003"), "old-token");
}

// The lookup is a static function, so this test needs neither the fixture nor a running
// application.
TEST(QQVerifyQuery, ValueForKeyTakesPartsOfExactlyTwoPieces) {
    // The query is cut at "&" and each part at "=", and a part counts only if it gives exactly two
    // pieces. "oauth_verifier=" gives the name and an empty value, so the result is an empty text
    // and not nothing. "oauth_verifier=a=b" gives three and is passed over, and the search goes on
    // to the next part, which yields "c". A name without "=" is a single piece and is not found.
    struct Case {
        const char* query;
        std::optional<std::string> verifier;
    };
    const std::vector<Case> cases = {
        {"oauth_token=t&oauth_verifier=123", "123"},
        {"oauth_verifier=", ""},
        {"oauth_verifier=a=b&oauth_verifier=c", "c"},  // three pieces are skipped
        {"oauth_verifier", std::nullopt},
        {"x=1&y=2", std::nullopt},
        {"", std::nullopt},
    };
    // Comparing optionals keeps an empty value apart from a missing one, and the query is printed
    // to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(QQVerifyViewController::valueForKey("oauth_verifier", c.query), c.verifier) << c.query;
}
