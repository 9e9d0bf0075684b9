/*
 * Runs a small application under two hosts and checks what reaches it: JSON command lines over a
 * Unix socket, and SDL mouse events on a dummy display. In the socket tests a second thread plays
 * the client and blocks on its answers while the test thread turns the main run loop; the results
 * are compared once that thread has been joined. The application object and the run loop are
 * process-wide, so each test resets the application before it launches its own delegate. The
 * socket tests also install a manual clock before launching, so that the delegate's 15 s timer is
 * reached by a command instead of by waiting.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/WindowHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// A small application: a button that counts, a field, a label that a 15 s timer changes.
struct TestApp : ApplicationDelegate, std::enable_shared_from_this<TestApp> {
    std::shared_ptr<Window> window;
    std::shared_ptr<Label> label;
    std::shared_ptr<TextField> field;
    int presses = 0;
    std::vector<std::string> lifecycle;
    bool didFinishLaunching(Application&) override {
        window = Window::create();
        window->setBackgroundColor(Color::whiteColor());
        auto root = View::create(Rect(0, 20, 320, 460));
        root->setTag(5);
        window->addSubview(root);
        auto button = Button::buttonWithType(ButtonType::RoundedRect);
        // The root view starts at y 20, so in the window this button covers x 20 to 140 and y 40
        // to 80. Its centre, 80,60, is the point the tests tap and click.
        button->setFrame(Rect(20, 20, 120, 40));
        button->setTitle("确定", Normal);
        button->setTag(7);
        // The action holds a plain pointer to the delegate, so the delegate must outlive the
        // button's use. Each test keeps its own reference until it returns.
        button->addAction([this](Control&) {
            ++presses;
            label->setText("按了" + std::to_string(presses) + "次");
        }, TouchUpInside);
        root->addSubview(button);
        label = Label::create(Rect(20, 80, 280, 30));
        label->setText("等待");
        root->addSubview(label);
        field = TextField::create(Rect(20, 120, 280, 31));
        field->borderStyle = TextBorderStyle::RoundedRect;
        field->setPlaceholder("昵称");
        root->addSubview(field);
        window->makeKeyAndVisible();
        // Replaces whatever the last press wrote, so a test that looks for the press count in the
        // label has to do so before 15 s pass.
        core::RunLoop::main().postDelayed(15.0, nullptr, [this] { label->setText("超时"); });
        return true;
    }
    void didEnterBackground(Application&) override { lifecycle.push_back("background"); }
    void willEnterForeground(Application&) override { lifecycle.push_back("foreground"); }
    void willTerminate(Application&) override { lifecycle.push_back("terminate"); }
};

class Client {
public:
    explicit Client(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Copies one byte less than the field holds; the zeroed struct then supplies the
        // terminator. A longer path is cut off.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd); }
    // Sends one command and blocks until its answer line is complete. Reading byte by byte takes
    // nothing past the newline, so the next call starts at the next answer. If the connection ends
    // or a read times out, whatever arrived so far is parsed.
    core::Value ask(const std::string& line) {
        std::string out = line + "\n";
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

TEST(HeadlessHost, DrivenOverItsSocket) {
    kvtest::TempHome home;
    Application::shared().resetForTesting();
    Animation::resetForTesting();
    core::ManualClock::install();
    const std::string path = home.path() + "/ui.sock";
    host::HeadlessHost server(path);
    ASSERT_TRUE(server.start());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // On Linux, connecting needs write permission on the socket file, so mode 0600 keeps other
    // ordinary users out.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto app = std::make_shared<TestApp>();
    Application::shared().launch(app);

    // Filled by the client thread without a lock; the main thread reads it only after the join.
    std::vector<core::Value> answers;
    std::atomic<bool> done{false};  // set by the client thread, read by the main loop
    std::thread client([&] {
        Client c(path);
        if (!c.connected) { done = true; return; }
        const std::string pngPath = home.path() + "/screen.png";
        // The order matters: the find at 2 must see the label after exactly two presses, the tap
        // at 4 puts the field in place to receive the typing at 5, and the quit comes last because
        // the main loop waits for it.
        for (const std::string& line : {
                 std::string(R"({"cmd":"tap","view":{"text":"确定"}})"),                    // 0
                 std::string(R"({"cmd":"tap","x":80,"y":60})"),                            // 1
                 std::string(R"({"cmd":"find","view":{"class":"Label"}})"),               // 2
                 std::string(R"({"cmd":"tap","view":{"tags":[5,7]}})"),                    // 3
                 std::string(R"({"cmd":"tap","view":{"text":"昵称"}})"),                   // 4
                 std::string(R"({"cmd":"type","text":"小明"})"),                           // 5
                 std::string(R"({"cmd":"key","key":"backspace"})"),                        // 6
                 std::string(R"({"cmd":"dump"})"),                                         // 7
                 std::string(R"({"cmd":"advance","seconds":15})"),                         // 8
                 "{\"cmd\":\"png\",\"path\":\"" + pngPath + "\",\"scale\":2}",             // 9
                 std::string(R"({"cmd":"lifecycle","event":"background"})"),               // 10
                 std::string(R"({"cmd":"lifecycle","event":"foreground"})"),               // 11
                 std::string(R"({"cmd":"tap","view":{"text":"没有"}})"),                   // 12
                 std::string("not json"),                                                  // 13
                 std::string(R"({"cmd":"quit"})"),                                         // 14
             }) {
            answers.push_back(c.ask(line));
        }
        done = true;
    });
    // Waits for both conditions, so the loop keeps turning until the client has also read the
    // answer to its quit.
    core::RunLoop::main().runUntil([&] { return done && server.quitRequested(); }, std::chrono::seconds(20));
    client.join();
    ASSERT_EQ(answers.size(), 15u);
    // Answers 12 and 13 are left out because they are meant to fail: no view has that text, and
    // the other line is not JSON.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14}) EXPECT_TRUE(answers[i].value("ok", false)) << i << answers[i].dump();
    // Commands 0, 1 and 3 each press the button, by text, by point and by tag path.
    EXPECT_EQ(app->presses, 3);
    EXPECT_EQ(answers[1]["hit"]["class"], "Button");
    bool sawCount = false;
    // The label itself has changed since; only the answer recorded between the second and third
    // press still shows a count of 2.
    for (auto& v : answers[2]["views"]) sawCount = sawCount || v.value("text", "") == "按了2次";
    EXPECT_TRUE(sawCount) << answers[2].dump();
    // Backspace takes off a whole character, not one of the three UTF-8 bytes that encode it.
    EXPECT_EQ(app->field->text(), "小");
    // The dump has the window frame of every view.
    const auto& tree = answers[7]["tree"];
    EXPECT_EQ(tree["class"], "Window");
    const auto& root = tree["subviews"][0];
    EXPECT_EQ(root["tag"], 5);
    // The button's own frame is 20,20 within the root; the root's y of 20 makes it 20,40 in the
    // window.
    EXPECT_EQ(root["subviews"][0]["frame"], core::Value({20, 40, 120, 40}));
    EXPECT_EQ(root["subviews"][0]["text"], "确定");
    EXPECT_EQ(app->label->text(), "超时");
    EXPECT_TRUE(core::files::exists(home.path() + "/screen.png"));
    // No lifecycle command asks for the terminate; it comes from the quit.
    EXPECT_EQ(app->lifecycle, (std::vector<std::string>{"background", "foreground", "terminate"}));
    EXPECT_FALSE(answers[12].value("ok", true));
    EXPECT_EQ(answers[13]["error"], "bad json");
    server.stop();
    EXPECT_FALSE(core::files::exists(path));
    Application::shared().resetForTesting();
}

// A client that sends thousands of commands and reads nothing holds up neither the main loop
// nor another client: its answers wait for it, and its further commands wait until it reads.
// When it does read, every answer is there, in order.
TEST(HeadlessHost, AClientThatDoesNotReadHoldsUpNoOneElse) {
    kvtest::TempHome home;
    Application::shared().resetForTesting();
    Animation::resetForTesting();
    core::ManualClock::install();
    const std::string path = home.path() + "/ui.sock";
    host::HeadlessHost server(path);
    ASSERT_TRUE(server.start());
    auto app = std::make_shared<TestApp>();
    Application::shared().launch(app);

    // At 15 bytes a line this makes 73500 bytes, all sent before the client reads anything. A much
    // larger count could leave the send blocked, since the host stops taking commands while
    // answers wait.
    constexpr int kDumps = 4900;
    // All on one thread beside the main loop: the flood goes out; once its first answer is
    // there (the host is at work on it) another client asks for the status; then the flooding
    // client reads everything.
    core::Value status;
    // Like the status and the sent flag, a plain variable written by the client thread and read
    // here only after the join.
    int dumpsRead = 0;
    bool floodSent = false;
    std::atomic<bool> done{false};  // set by the client thread, read by the main loop
    std::thread clients([&] {
        Client flood(path);
        // Each receive gives up after 10 s, so a silent host makes the test fail instead of
        // hanging it.
        timeval limit{10, 0};
        ::setsockopt(flood.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string lines;
        for (int i = 0; i < kDumps; ++i) lines += "{\"cmd\":\"dump\"}\n";
        // MSG_NOSIGNAL turns a closed connection into a failed send; otherwise SIGPIPE would end
        // the whole test program.
        floodSent = flood.connected && ::send(flood.fd, lines.data(), lines.size(), MSG_NOSIGNAL) == ssize_t(lines.size());
        // Polling notices the first answer without consuming it, so the flooding client has still
        // read nothing when the other one asks.
        pollfd p{flood.fd, POLLIN, 0};
        ::poll(&p, 1, 10000);
        {
            Client other(path);
            ::setsockopt(other.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            if (other.connected) status = other.ask(R"({"cmd":"status"})");
        }
        // Carries an unfinished line from one receive to the next, since a chunk may hold several
        // answers and end in the middle of another.
        std::string got;
        char buf[65536];
        while (dumpsRead < kDumps) {
            const ssize_t n = ::recv(flood.fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
            size_t nl;
            bool bad = false;
            while (!bad && (nl = got.find('\n')) != std::string::npos) {
                core::Value a = core::Value::parse(got.substr(0, nl), nullptr, false);
                got.erase(0, nl + 1);
                // The object check comes first, so the fields are looked up only in an object. One
                // bad answer ends both loops, which makes the count an unbroken run of good
                // answers from the start.
                bad = !a.is_object() || !a.value("ok", false) || !a.contains("tree");
                if (!bad) ++dumpsRead;
            }
            if (bad) break;
        }
        done = true;
    });
    core::RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(120));
    clients.join();
    EXPECT_TRUE(floodSent);
    EXPECT_TRUE(status.is_object() && status.value("ok", false)) << status.dump();
    EXPECT_EQ(dumpsRead, kDumps);
    server.stop();
    Application::shared().resetForTesting();
}

TEST(WindowHost, DrawsIntoADummyDisplayAndTurnsClicksIntoTouches) {
    kvtest::TempHome home;
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    Application::shared().resetForTesting();
    host::WindowHost host(1);
    // SDL picks its driver from the environment when video starts, which is why the variable is
    // set before the host is created and opened.
    if (!host.open()) GTEST_SKIP() << "SDL has no dummy video driver here";
    auto app = std::make_shared<TestApp>();
    Application::shared().launch(app);
    EXPECT_TRUE(host.pumpOnce());
    // A single pump has to draw everything the launch marked as needing it.
    EXPECT_FALSE(Renderer::needsRedraw());
    // A click on the button (at 80, 60 on the screen) is a tap.
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = 80;
        e.button.y = 60;
        // SDL copies the event into its queue, so the local may go away. Press and release are
        // both queued before the next pump, which must deliver the two in order for the button's
        // action to fire.
        SDL_PushEvent(&e);
    }
    EXPECT_TRUE(host.pumpOnce());
    EXPECT_EQ(app->presses, 1);
    EXPECT_EQ(app->label->text(), "按了1次");
    Application::shared().resetForTesting();
}
