// kalverno as a process beside kalverno-cloud: it starts headless, draws its first frame, says
// where its socket is, and is driven over it; a fresh home holds the databases afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppProcess.h"
#include "TempHome.h"
#include "platform/foundation/FileManager.h"

namespace {

using namespace std::chrono_literals;

bool treeHas(const core::Value& v, const std::string& key, const std::string& value) {
    if (v.is_object()) {
        if (v.contains(key) && v[key].is_string() && v[key].get<std::string>() == value) return true;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (treeHas(it.value(), key, value)) return true;
    } else if (v.is_array()) {
        for (const auto& e : v)
            if (treeHas(e, key, value)) return true;
    }
    return false;
}

TEST(KalvernoApp, StartsHeadlessDrawsItsFirstFrameAndIsDrivenOverItsSocket) {
    kvtest::TempHome tmp;
    std::string why;
    auto cloud = kvtest::CloudProcess::start(tmp.path() + "/cloud", &why);
    ASSERT_TRUE(cloud) << why;
    kvtest::AppProcess::Options o;
    o.home = tmp.path() + "/home";
    o.env = cloud->env();
    o.env["KALVERNO_LAN_HTTP_PORT"] = "127.0.0.1:0";  // beside other tests: off the real ports
    o.env["KALVERNO_LAN_SSDP_PORT"] = "0";
    auto app = kvtest::AppProcess::start(o, &why);
    ASSERT_TRUE(app) << why;

    const auto& ready = app->ready();
    EXPECT_EQ(ready.value("socket", ""), kvtest::AppProcess::socketPath(o));
    EXPECT_EQ(ready.value("home", ""), o.home);
    EXPECT_GT(ready.value("first_frame_ms", 0.0), 0.0);
    struct stat st {};
    ASSERT_EQ(::stat(kvtest::AppProcess::socketPath(o).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto dump = app->ask({{"cmd", "dump"}});
    ASSERT_TRUE(dump.value("ok", false)) << dump.dump();
    EXPECT_TRUE(treeHas(dump["tree"], "picture", "layer_title.png"));  // the screen base's title layer
    EXPECT_FALSE(dump.value("statusBarHidden", true));
    const std::string png = tmp.path() + "/first.png";
    EXPECT_TRUE(app->ask({{"cmd", "png"}, {"path", png}}).value("ok", false));
    EXPECT_GT(core::files::fileSize(png), 1000);

    const std::string db = o.home + "/Documents/Kalverno/Cache/Spider/DB/";
    EXPECT_TRUE(core::files::isRegularFile(db + "Spider.db"));
    EXPECT_TRUE(core::files::isRegularFile(db + "old.db"));

    EXPECT_TRUE(app->ask({{"cmd", "advance"}, {"seconds", 5}}).value("ok", false));
    EXPECT_TRUE(app->ask({{"cmd", "lifecycle"}, {"event", "background"}}).value("ok", false));
    EXPECT_TRUE(app->ask({{"cmd", "lifecycle"}, {"event", "foreground"}}).value("ok", false));
    EXPECT_EQ(app->ask({{"cmd", "status"}}).value("state", -1), 0);  // active
    EXPECT_EQ(app->quit(), 0);
    EXPECT_FALSE(core::files::exists(kvtest::AppProcess::socketPath(o)));
}

TEST(KalvernoApp, CellularAtStartIsAlertedOnceAboutFourSecondsAfterLaunch) {
    kvtest::TempHome tmp;
    kvtest::AppProcess::Options o;
    o.home = tmp.path() + "/home";
    o.env = {{"KALVERNO_LAN_HTTP_PORT", "127.0.0.1:0"}, {"KALVERNO_LAN_SSDP_PORT", "0"}};
    std::string why;
    auto app = kvtest::AppProcess::start(o, &why);
    ASSERT_TRUE(app) << why;
    ASSERT_TRUE(app->ask({{"cmd", "network"}, {"status", "cellular"}}).value("ok", false));
    const core::Value alert = {{"text", "正在使用非wifi网络，流量费用由运营商收取"}};
    auto shown = [&] { return app->ask({{"cmd", "find"}, {"view", alert}})["views"].size(); };
    app->ask({{"cmd", "advance"}, {"seconds", 3.9}});
    EXPECT_EQ(shown(), 0u);
    app->ask({{"cmd", "advance"}, {"seconds", 0.2}});
    EXPECT_EQ(shown(), 1u);
    app->ask({{"cmd", "advance"}, {"seconds", 3}});
    EXPECT_EQ(shown(), 1u);  // the second check saw the same status
    core::files::createDirectory(KV_BINARY_DIR "/snapshots");
    EXPECT_TRUE(app->ask({{"cmd", "png"}, {"path", std::string(KV_BINARY_DIR) + "/snapshots/e2e-cellular-alert.png"}})
                    .value("ok", false));
    EXPECT_TRUE(app->ask({{"cmd", "tap"}, {"view", {{"text", "确定"}}}}).value("ok", false));
    app->ask({{"cmd", "advance"}, {"seconds", 0.6}});
    EXPECT_EQ(shown(), 0u);
    EXPECT_EQ(app->quit(), 0);
}

TEST(KalvernoApp, HelpAndHeadlessWithoutADisplayByDefault) {
    kvtest::TempHome tmp;
    auto help = kvtest::ChildProcess::start({KV_BINARY_DIR "/kalverno", "--help"}, {}, tmp.path() + "/help");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->wait(10s), 0);
    EXPECT_NE(help->output().find("--headless"), std::string::npos);

    // No display and no flag: headless on <home>/tmp/kalverno.sock.
    auto plain = kvtest::ChildProcess::start(
        {KV_BINARY_DIR "/kalverno", "--home", tmp.path() + "/h"},
        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"KALVERNO_LAN_HTTP_PORT", "127.0.0.1:0"},
         {"KALVERNO_LAN_SSDP_PORT", "0"}, {"KALVERNO_UI_RESOURCES_DIR", KV_BINARY_DIR "/resources/pictures"}},
        tmp.path() + "/plain");
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->waitForOutput("\"ready\"", 20s)) << plain->errorOutput();
    EXPECT_NE(plain->output().find(tmp.path() + "/h/tmp/kalverno.sock"), std::string::npos) << plain->output();
    EXPECT_EQ(plain->stop(), 0);  // SIGTERM ends it as a terminating app
}

}  // namespace

// Media codecs, the window toolkit and TIFF are opened by the first movie, sound, window or TIFF
// picture, libcurl by the first request; a headless start that needs none of them never maps them.
TEST(KalvernoApp, StartsWithoutLoadingTheMediaWindowOrTiffLibraries) {
    kvtest::TempHome tmp;
    kvtest::AppProcess::Options o;
    o.home = tmp.path() + "/home";
    o.env["KALVERNO_LAN_HTTP_PORT"] = "127.0.0.1:0";
    o.env["KALVERNO_LAN_SSDP_PORT"] = "0";
    std::string why;
    auto app = kvtest::AppProcess::start(o, &why);
    ASSERT_TRUE(app) << why;
    auto maps = core::files::readFile("/proc/" + std::to_string(app->process()->pid()) + "/maps");
    ASSERT_TRUE(maps);
    const std::string mapped(maps->begin(), maps->end());
    EXPECT_NE(mapped.find("libcairo"), std::string::npos);  // what the first frame needs is there
    for (const char* lib : {"libavcodec", "libavformat", "libswscale", "libSDL2", "libtiff", "libcurl", "libgnutls", "libldap"})
        EXPECT_EQ(mapped.find(lib), std::string::npos) << lib << " is mapped at start";
    EXPECT_EQ(app->quit(), 0);
}

// The window copies frames that cairo has drawn: it opens on a display without any graphics
// driver (a virtual one) and draws its first frame without loading OpenGL and its shader
// compiler, which took most of the time to the first frame there.
TEST(KalvernoApp, TheWindowDrawsItsFirstFrameWithoutOpenGl) {
    std::string xvfb;
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (::access((std::string(dir) + "Xvfb").c_str(), X_OK) == 0) xvfb = std::string(dir) + "Xvfb";
    if (xvfb.empty()) GTEST_SKIP() << "no Xvfb here";
    kvtest::TempHome tmp;
    std::string display;
    std::unique_ptr<kvtest::ChildProcess> server;
    for (int n = 140; n < 170 && !server; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (::access(socket.c_str(), F_OK) == 0 || ::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0)
            continue;
        display = ":" + std::to_string(n);
        server = kvtest::ChildProcess::start({xvfb, display, "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {},
                                             tmp.path() + "/xvfb");
        ASSERT_TRUE(server);
        // Ready once its socket is there (bounded: 10 s).
        for (int i = 0; i < 1000 && ::access(socket.c_str(), F_OK) != 0; ++i) ::usleep(10000);
        if (::access(socket.c_str(), F_OK) != 0) server.reset();
    }
    ASSERT_TRUE(server) << "no virtual display could be started";
    auto app = kvtest::ChildProcess::start(
        {KV_BINARY_DIR "/kalverno", "--home", tmp.path() + "/home", "--window"},
        {{"DISPLAY", display}, {"SDL_AUDIODRIVER", "dummy"}, {"KALVERNO_LAN_HTTP_PORT", "127.0.0.1:0"},
         {"KALVERNO_LAN_SSDP_PORT", "0"}, {"KALVERNO_UI_RESOURCES_DIR", KV_BINARY_DIR "/resources/pictures"}},
        tmp.path() + "/app");
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitForOutput("\"ready\"", 60s)) << app->errorOutput();
    auto maps = core::files::readFile("/proc/" + std::to_string(app->pid()) + "/maps");
    ASSERT_TRUE(maps);
    const std::string mapped(maps->begin(), maps->end());
    EXPECT_NE(mapped.find("libSDL2"), std::string::npos);  // the window is SDL's
    for (const char* lib : {"libGL.so", "libGLX", "libEGL", "libLLVM", "_dri.so"})
        EXPECT_EQ(mapped.find(lib), std::string::npos) << lib << " is mapped";
    EXPECT_EQ(app->stop(), 0);
    server->stop();
}
