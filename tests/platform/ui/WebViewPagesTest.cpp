/*
 * Loads pages into a web view from a real HTTP server on the loopback address and checks three
 * records against each other: the delegate's calls, the text shown and the requests the server
 * received. The server answers on its own thread while the web view reports on the main run loop,
 * so each load is followed by a wait that pumps this loop. Which hosts may be fetched is shared
 * static state, set up again for each test once the server's port is known.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "UiFixture.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"

using namespace ui;

namespace {

struct Seen : WebViewDelegate {
    std::vector<std::string> calls;
    // Grows only with the "should" calls, so its indexes don't match those of the full call list.
    std::vector<WebNavigationType> types;
    // No URL in these tests starts with this character, so by default nothing is refused.
    std::string refusePrefix = "\x01";
    bool webViewShouldStartLoad(WebView&, const std::string& url, WebNavigationType type) override {
        calls.push_back("should " + url);
        types.push_back(type);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        return url.rfind(refusePrefix, 0) != 0;
    }
    void webViewDidStartLoad(WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { calls.push_back("finish"); }
    void webViewDidFailLoad(WebView&, int code, const std::string&) override { calls.push_back("fail " + std::to_string(code)); }
};

// A loopback site: a redirect chain, and a sign-in form that sets a cookie and wants it back.
struct Site {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards the journal and both login strings, which the server's threads write and the test
    // reads.
    std::mutex mutex;
    std::vector<std::string> journal;
    std::string loginBody, loginCookie;

    Site() {
        // Each handler takes its own copy, since this local is gone once the constructor returns.
        auto note = [this](const httplib::Request& r) {
            std::lock_guard<std::mutex> lock(mutex);
            journal.push_back(r.method + " " + r.path);
        };
        server.Get("/start", [note](const httplib::Request& r, httplib::Response& res) { note(r), res.set_redirect("/a", 302); });
        // A relative target: it resolves against /a and becomes /b?x=1.
        server.Get("/a", [note](const httplib::Request& r, httplib::Response& res) { note(r), res.set_redirect("b?x=1", 301); });
        server.Get("/b", [note](const httplib::Request& r, httplib::Response& res) {
            note(r);
            res.set_content("<html><head><title>t</title></head><body><p>到了 " + r.get_param_value("x") + "</p></body></html>",
                            "text/html; charset=utf-8");
        });
        server.Get("/authorize", [note](const httplib::Request& r, httplib::Response& res) {
            note(r);
            // Of all this, only the flow=f123 pair should come back in a later request.
            res.set_header("Set-Cookie", "flow=f123; Path=/; Expires=Wed, 21 Oct 2037 07:28:00 GMT; HttpOnly");
            res.set_content(R"(<html><body><h1>授权</h1><form action="/login" method="post">
                <input type="hidden" name="state" value="s 1&amp;2">
                <label>账号</label><input name="user" placeholder="账号">
                <input type="password" name="pass">
                <input type="submit" name="go" value="授权">
                </form><a href="/help">帮助</a><script>steal()</script></body></html>)",
                            "text/html");
        });
        server.Post("/login", [this, note](const httplib::Request& r, httplib::Response& res) {
            note(r);
            {
                // A separate lock: the mutex isn't recursive, and the note call above has already
                // released it.
                std::lock_guard<std::mutex> lock(mutex);
                loginBody = r.body;
                loginCookie = r.get_header_value("Cookie");
            }
            // With 303 the follow-up is a GET. The host ends in .invalid, which never resolves, so
            // the delegate has to stop the load before any fetch.
            res.set_redirect("http://callback.invalid/cb?code=abc", 303);
        });
        // Binding comes first, so the port is known before the thread runs and before a URL is
        // built.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~Site() {
        // The thread sits in the listening call until the server is stopped, so joining first
        // would hang.
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::vector<std::string> seen() {
        // The copy is made while the lock is held, so the caller can read it freely.
        std::lock_guard<std::mutex> lock(mutex);
        return journal;
    }
};

struct WebPages : kvtest::UiFixture {
    // Built along with the fixture, so the server is already bound when SetUp puts its port into
    // the setting.
    Site site;
    std::shared_ptr<WebView> web = WebView::create(Rect(0, 44, 320, 416));
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    void SetUp() override {
        kvtest::UiFixture::SetUp();
        // The allowed hosts outlive a single test, so they are cleared here and again in TearDown.
        WebView::resetAllowedHostsForTesting();
        core::Settings::instance().set("ui.web_hosts", "example.invalid, 127.0.0.1:" + std::to_string(site.port));
        web->setDelegate(seen);
        window->addSubview(web);
    }
    void TearDown() override {
        WebView::resetAllowedHostsForTesting();
        kvtest::UiFixture::TearDown();
    }
    // Runs the main loop in real time until the load ends (the sockets are real).
    void settle() {
        // Gives up after 500 turns of 0.01 seconds, about 5 seconds; a stuck load then shows up in
        // the expectations that follow.
        for (int i = 0; i < 500; ++i) {
            core::RunLoop::main().runFor(core::seconds(0.01));
            if (!web->isLoading()) break;
        }
        core::RunLoop::main().runUntilIdle();
    }
};

}  // namespace

TEST_F(WebPages, EveryRedirectIsOfferedBeforeItIsFollowed) {
    web->loadRequest(site.url("/start"));
    settle();
    // Each hop brings its own "should", but the whole chain has a single start and a single
    // finish.
    EXPECT_EQ((std::vector<std::string>{"should " + site.url("/start"), "start", "should " + site.url("/a"),
                                        "should " + site.url("/b?x=1"), "finish"}),
              seen->calls);
    EXPECT_EQ(WebNavigationType::Other, seen->types.back());
    EXPECT_EQ("到了 1", web->shownText());
    EXPECT_EQ(site.url("/b?x=1"), web->url());

    // Refused at the second step: the chain stops there and the last page is never asked for.
    seen->calls.clear();
    // Matches /b?x=1 by its beginning, while /start and /a still pass.
    seen->refusePrefix = site.url("/b");
    web->loadRequest(site.url("/start"));
    settle();
    EXPECT_EQ((std::vector<std::string>{"should " + site.url("/start"), "start", "should " + site.url("/a"),
                                        "should " + site.url("/b?x=1"), "fail 102"}),
              seen->calls);
    // The journal covers both loads: three requests from the first, then two from the one cut
    // short.
    EXPECT_EQ((std::vector<std::string>{"GET /start", "GET /a", "GET /b", "GET /start", "GET /a"}), site.seen());
}

TEST_F(WebPages, FormsAreFilledAndSubmittedWithTheirCookieAndTheRedirectReachesTheDelegate) {
    web->loadRequest(site.url("/authorize"));
    settle();
    ASSERT_EQ("finish", seen->calls.back());
    EXPECT_EQ("授权\n账号\n帮助", web->shownText());  // no script text
    // What a person sees: two fields (the password one secure) and the button.
    std::vector<std::shared_ptr<TextField>> fields;
    std::function<void(const ViewPtr&)> walk = [&](const ViewPtr& v) {
        if (auto f = std::dynamic_pointer_cast<TextField>(v)) fields.push_back(f);
        for (auto& s : v->subviews()) walk(s);
    };
    walk(web);
    ASSERT_EQ(2u, fields.size());
    EXPECT_FALSE(fields[0]->secureTextEntry);
    EXPECT_TRUE(fields[1]->secureTextEntry);
    // One field is filled by name and the other through its text field; both values must reach the
    // submitted body.
    EXPECT_TRUE(web->setFormValue("user", "张三"));
    fields[1]->setText("p w&d");
    std::filesystem::create_directories(KV_BINARY_DIR "/snapshots");
    EXPECT_TRUE(Renderer::writeScreenPng(KV_BINARY_DIR "/snapshots/webview-form.png", 1));
    seen->calls.clear();
    // Cleared so that index 0 below is the submission, not the page load before it.
    seen->types.clear();
    seen->refusePrefix = "http://callback.invalid/";
    web->submitForm(0);
    settle();
    EXPECT_EQ((std::vector<std::string>{"should " + site.url("/login"), "start", "should http://callback.invalid/cb?code=abc",
                                        "fail 102"}),
              seen->calls);
    EXPECT_EQ(WebNavigationType::FormSubmitted, seen->types[0]);
    // Held to the end of the test, because the login strings are read directly. Calling
    // site.seen() from here on would deadlock.
    std::lock_guard<std::mutex> lock(site.mutex);
    // The fields go in page order, the hidden one and the button included. The hidden value is
    // first decoded to "s 1&2", then encoded with + for the space and %26 for the ampersand.
    EXPECT_EQ("state=s+1%262&user=%E5%BC%A0%E4%B8%89&pass=p+w%26d&go=%E6%8E%88%E6%9D%83", site.loginBody);
    EXPECT_EQ("flow=f123", site.loginCookie);
}

TEST_F(WebPages, OnlyConfiguredHostsAreFetchedAndLinksNeverReachOtherFiles) {
    // Takes back the hosts that SetUp allowed. The delegate is still asked and told of the start,
    // but no request reaches the server.
    core::Settings::instance().set("ui.web_hosts", "");
    web->loadRequest(site.url("/start"));
    settle();
    EXPECT_EQ((std::vector<std::string>{"should " + site.url("/start"), "start", "fail -1009"}), seen->calls);
    EXPECT_TRUE(site.seen().empty());
    WebView::allowHost("127.0.0.1:" + std::to_string(site.port));
    EXPECT_TRUE(WebView::isHostAllowed(site.url("/x")));
    // The port is part of the match, so the same address on port 1 stays refused.
    EXPECT_FALSE(WebView::isHostAllowed("http://127.0.0.1:1/x"));
    EXPECT_FALSE(WebView::isHostAllowed("file:///etc/passwd"));

    const std::string doc = home.path() + "/doc.html", other = home.path() + "/secret.txt";
    const std::string page = "<p>文档</p><a href=\"secret.txt\">别的文件</a>";
    core::files::writeFile(doc, page.data(), page.size());
    core::files::writeFile(other, "secret", 6);
    seen->calls.clear();
    web->loadRequest(doc);
    settle();
    EXPECT_EQ("文档\n别的文件", web->shownText());
    // The delegate accepts this one, as its prefix is unchanged, so the 102 comes from the web
    // view itself.
    web->navigate("secret.txt");
    settle();
    EXPECT_EQ((std::vector<std::string>{"should " + doc, "start", "finish", "should " + home.path() + "/secret.txt", "start",
                                        "fail 102"}),
              seen->calls);
}

TEST(WebViewUrls, ReferencesResolveAgainstTheirPage) {
    struct Case {
        const char* base;
        const char* ref;
        const char* expect;
    } cases[] = {
        {"http://h:8/a/b?q", "c", "http://h:8/a/c"},
        {"http://h:8/a/b", "../c?x=1#f", "http://h:8/c?x=1"},
        {"http://h/a/b", "/z", "http://h/z"},
        {"http://h/a/b", "?y", "http://h/a/b?y"},
        {"https://h/a", "//other/p", "https://other/p"},
        {"http://h/a", "https://x/y", "https://x/y"},
        {"http://h/a", "myapp://cb?code=1", "myapp://cb?code=1"},
        {"http://h/a/", "./", "http://h/a/"},
        {"/local/doc.html", "other.html", "/local/other.html"},
    };
    // The last path segment and the query of the base give way to the reference and fragments are
    // dropped: "../c?x=1#f" on /a/b climbs from /a/ to the root and gives /c?x=1. A bare query
    // keeps the path, and a reference with its own scheme is returned as it is.
    for (const auto& c : cases) EXPECT_EQ(c.expect, WebView::resolveUrl(c.base, c.ref)) << c.base << " + " << c.ref;
}
