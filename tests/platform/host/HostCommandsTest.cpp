/*
 * Runs a HeadlessHost against a small app and checks both the replies to its commands and what
 * they did to the views. One test goes through the Unix socket: a client thread sends commands
 * line by line while the main thread turns the run loop. The other calls handle() directly and
 * needs neither socket nor thread. Application, Animation, the clock and the injected network
 * flags are shared by the whole process, so each test resets Application and Animation and
 * installs a manual clock before it launches the app. The app has to be launched before commands
 * can find its views.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceActivity.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// One page with a target for each command: a button far below the visible part, a label whose text
// changes, a secure field, and content that can be zoomed.
struct ZoomPage : ViewController, ScrollViewDelegate {
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<View> content;
    std::shared_ptr<Label> status;
    std::shared_ptr<TextField> password;
    int farTaps = 0;
    // Orientation numbers the page accepts. With 1 alone a turn to landscape is refused; the
    // rotation test replaces the list before it asks.
    std::vector<int> allowed{1};
    std::string className() const override { return "ZoomPage"; }
    bool shouldAutorotateToInterfaceOrientation(int o) override {
        return std::find(allowed.begin(), allowed.end(), o) != allowed.end();
    }
    void loadView() override {
        auto v = View::create(Rect(0, 0, 320, 460));
        setView(v);
        scroll = ScrollView::create(Rect(0, 0, 320, 400));
        scroll->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        content = View::create(Rect(0, 0, 320, 1200));
        scroll->addSubview(content);
        // 1200 points of content in a 400-point viewport leave 800 points to scroll, so the button
        // at y = 1000 starts out of sight.
        scroll->setContentSize({320, 1200});
        auto far = Button::buttonWithType(ButtonType::RoundedRect);
        far->setFrame(Rect(20, 1000, 200, 40));
        far->setTitle("远处的按钮", Normal);
        // The action holds a bare this, so the page has to outlive the button.
        far->addAction([this](Control&) { ++farTaps; }, TouchUpInside);
        content->addSubview(far);
        v->addSubview(scroll);
        status = Label::create(Rect(0, 410, 320, 20));
        status->setText("连接中");
        v->addSubview(status);
        password = TextField::create(Rect(0, 430, 320, 30));
        password->secureTextEntry = true;
        // A recognisable text: the test searches the whole dump for it and must not find it.
        password->setText("hunter2");
        v->addSubview(password);
    }
    // Names the view that a pinch scales; it is asked for only once the page is the scroll view's
    // delegate.
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return content; }
};

struct App : ApplicationDelegate {
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<ZoomPage> page;
    bool didFinishLaunching(Application&) override {
        window = Window::create();
        page = makeController<ZoomPage>();
        page->setTitle("首页");
        nav = makeController<NavigationController>(page);
        window->setRootViewController(nav);
        nav->view()->setFrame(Rect(0, 20, 320, 460));
        window->makeKeyAndVisible();
        // page->scroll is null until loadView has run, so the delegate and the zoom limits can be
        // set only after the page's view has been loaded.
        page->scroll->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(page));
        page->scroll->minimumZoomScale = 1;
        // The range 1 to 3 leaves room for the pinch by 2, which is expected to end at exactly
        // 2.0.
        page->scroll->maximumZoomScale = 3;
        return true;
    }
};

class Client {
public:
    explicit Client(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The address is zeroed and the copy stops one byte short of the array, so the path stays
        // terminated.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd); }
    // Sends one command as one line and blocks until a newline or the end of the stream comes
    // back. A short write gives a null value. Since it blocks, the test calls it away from the
    // main thread.
    core::Value ask(const core::Value& cmd) {
        std::string out = cmd.dump() + "\n";
        if (::write(fd, out.data(), out.size()) != ssize_t(out.size())) return nullptr;
        std::string got;
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n') got += c;
        return core::Value::parse(got, nullptr, false);
    }
    int fd;
    bool connected = false;
};

}  // namespace

TEST(HeadlessHost, CommandsForScreenTests) {
    kvtest::TempHome home;
    Application::shared().resetForTesting();
    Animation::resetForTesting();
    core::ManualClock::install();
    const std::string path = home.path() + "/ui.sock";
    host::HeadlessHost server(path);
    ASSERT_TRUE(server.start());
    auto app = std::make_shared<App>();
    Application::shared().launch(app);

    // What the reachability watcher of an engine would hear.
    auto reach = core::Reachability::withHostName("cloud.example");
    std::vector<uint32_t> heard;
    reach->setCallback([&](uint32_t f) { heard.push_back(f); });
    // Starts with no flags set, so the later wifi command has a change to report to the callback.
    core::Reachability::injectFlagsForTesting(0u);
    ASSERT_TRUE(reach->schedule());

    // The vibration is recorded before the sound; the last check compares their seq numbers and
    // depends on this order.
    Application::shared().vibrate();
    Application::shared().openURL("http://example.com/a");
    core::DeviceActivity::shared().record(core::DeviceActivity::kSounds, {{"name", "msg.caf"}});

    // Only the client thread fills this map, and the main thread reads it after join(), so it
    // needs no lock. The flag below is polled while both threads run and therefore is atomic.
    std::map<std::string, core::Value> a;
    std::atomic<bool> done{false};  // set by the client thread, read by the main loop
    std::thread client([&] {
        Client c(path);
        if (!c.connected) { done = true; return; }
        a["find"] = c.ask({{"cmd", "find"}, {"view", {{"textContains", "远处"}}}});
        a["tapFar"] = c.ask({{"cmd", "tap"}, {"view", {{"text", "远处的按钮"}}}});
        a["dump"] = c.ask({{"cmd", "dump"}});
        // Work of another thread changes the screen while the host waits on real time.
        std::thread engine([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            core::RunLoop::main().post([] {
                if (auto d = Application::shared().delegateAs<App>()) d->page->status->setText("已连接 3 台设备");
            });
        });
        // The text changes after about 100 ms. The limit of 10 seconds is only a ceiling: the
        // reply has to come as soon as the label matches, and the test demands less than 5.
        a["waitFor"] = c.ask({{"cmd", "waitFor"}, {"view", {{"textContains", "已连接"}}}, {"timeout", 10}});
        engine.join();
        // The previous wait has already seen the new text, so the old one is gone when this is
        // asked.
        a["waitGone"] = c.ask({{"cmd", "waitFor"}, {"view", {{"text", "连接中"}}}, {"gone", true}, {"timeout", 1}});
        a["waitTimeout"] = c.ask({{"cmd", "waitFor"}, {"view", {{"text", "永远不来"}}}, {"timeout", 0.2}});
        a["pinch"] = c.ask({{"cmd", "pinch"}, {"view", {{"class", "ScrollView"}}}, {"scale", 2}});
        a["network"] = c.ask({{"cmd", "network"}, {"status", "wifi"}});
        a["networkBad"] = c.ask({{"cmd", "network"}, {"status", "3g"}});
        a["rotateRefused"] = c.ask({{"cmd", "rotate"}, {"orientation", "landscapeLeft"}});
        a["status"] = c.ask({{"cmd", "status"}});
        // Has to be the last command, because it lets the main loop stop serving the client.
        a["quit"] = c.ask({{"cmd", "quit"}});
        done = true;
    });
    // Waits for both conditions: quitRequested() alone could become true while the client still
    // waits for its last reply. The 30 seconds bound a run that hangs.
    core::RunLoop::main().runUntil([&] { return done && server.quitRequested(); }, std::chrono::seconds(30));
    client.join();

    // The two commands left out are meant to fail and are checked separately below.
    for (auto& [k, v] : a)
        if (k != "waitTimeout" && k != "networkBad") {
            EXPECT_TRUE(v.value("ok", false)) << k << " " << v.dump();
        }
    EXPECT_EQ(a["find"]["views"].size(), 1u);
    // The button lay 1000 points down: it was scrolled into sight, then tapped.
    EXPECT_EQ(app->page->farTaps, 1);
    const auto& tree = a["dump"]["tree"];
    // Three steps down the first children lead to the scroll view, because loadView adds it before
    // the label and the field.
    const auto& scroll = tree["subviews"][0]["subviews"][0]["subviews"][0];
    ASSERT_EQ(scroll["class"], "ScrollView") << tree.dump();
    // The button ends at y = 1040, so a 400-point viewport must scroll to at least 640 to show all
    // of it.
    EXPECT_GT(scroll["contentOffset"][1].get<double>(), 600);
    EXPECT_EQ(scroll["contentSize"], core::Value({320, 1200}));
    EXPECT_EQ(a["dump"]["controllers"]["class"], "NavigationController");
    EXPECT_EQ(a["dump"]["controllers"]["stack"][0]["title"], "首页");
    EXPECT_EQ(a["dump"]["orientation"], 1);
    EXPECT_TRUE(a["dump"]["keyboard"].is_null());
    EXPECT_EQ(a["dump"].dump().find("hunter2"), std::string::npos);

    EXPECT_EQ(a["waitFor"]["views"][0]["text"], "已连接 3 台设备");
    EXPECT_LT(a["waitFor"]["waited"].get<double>(), 5.0);
    EXPECT_EQ(a["waitTimeout"]["error"], "timed out");
    EXPECT_DOUBLE_EQ(app->page->scroll->zoomScale(), 2.0);
    EXPECT_EQ(a["networkBad"]["ok"], false);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), uint32_t(core::Reachability::Reachable | core::Reachability::IsDirect));
    // A refused turn still answers ok; the refusal shows only in the orientation, which stays 1.
    EXPECT_EQ(a["rotateRefused"]["interfaceOrientation"], 1);
    const auto& st = a["status"];
    EXPECT_EQ(st["vibrations"].size(), 1u);
    EXPECT_EQ(st["openedURLs"][0]["url"], "http://example.com/a");
    EXPECT_EQ(st["sounds"][0]["name"], "msg.caf");
    EXPECT_TRUE(st["openIn"].empty());
    EXPECT_TRUE(st["messages"].empty());
    EXPECT_LT(st["vibrations"][0]["seq"].get<int>(), st["sounds"][0]["seq"].get<int>());

    // The callback writes to the local vector heard, so it is unscheduled before the vector goes
    // away.
    reach->unschedule();
    core::Reachability::injectFlagsForTesting(std::nullopt);
    server.stop();
    Application::shared().resetForTesting();
}

TEST(HeadlessHost, RotateTurnsAScreenThatAllowsIt) {
    kvtest::TempHome home;
    Application::shared().resetForTesting();
    Animation::resetForTesting();
    core::ManualClock::install();
    host::HeadlessHost server(home.path() + "/ui.sock");
    auto app = std::make_shared<App>();
    Application::shared().launch(app);
    // 1 stays in the list so that the screen can be turned back to portrait at the end.
    app->page->allowed = {1, 3, 4};
    auto r = server.handle({{"cmd", "rotate"}, {"orientation", 4}});
    EXPECT_EQ(r["interfaceOrientation"], 4);
    auto d = server.handle({{"cmd", "dump"}});
    // The root's sides are swapped: 320 x 480 has become 480 x 320.
    EXPECT_EQ(d["tree"]["frame"], core::Value({0, 0, 480, 320}));
    EXPECT_EQ(d["orientation"], 4);
    const std::string png = home.path() + "/turned.png";
    EXPECT_TRUE(server.handle({{"cmd", "png"}, {"path", png}})["ok"]);
    // Orientations may be given as numbers or names; an unknown name is answered with a failure.
    EXPECT_FALSE(server.handle({{"cmd", "rotate"}, {"orientation", "sideways"}})["ok"]);
    server.handle({{"cmd", "rotate"}, {"orientation", "portrait"}});
    EXPECT_EQ(app->window->bounds().size, (Size{320, 480}));
    Application::shared().resetForTesting();
}
