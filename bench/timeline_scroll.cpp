// Scrolling the home timeline over 500 cloud batches of every kind, per frame: the table's
// layout with rows reused from its pool (each newly shown row is reset and launched again), and
// the same with the screen drawn into the raw ARGB buffer a window host blits. The screen is the
// window's own 320 x 460 points, so every row laid out is also drawn. Goal: under 4 ms a frame,
// the toolkit's own, so the window can redraw at 60 frames a second; each benchmark prints its
// mean against those 4 ms as goal_ratio (<= 1 meets it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/timeline/TimeLineViewController.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/graphics/Surface.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kBatches = 500;
constexpr double kGoalMs = 4;

std::shared_ptr<cloud::BatchRecord> batchOf(int i) {
    const std::string id = "B" + std::to_string(i);
    const int64_t time = 2000000000 - i;
    auto file = [](const std::string& path) {
        auto f = std::make_shared<cloud::FileRecord>();
        f->mPath = path;
        return f;
    };
    std::shared_ptr<cloud::BatchRecord> b;
    switch (i % 6) {
        case 0: {
            auto m = std::make_shared<cloud::MemoBatchRecord>();
            m->mContent = "第" + std::to_string(i) + "条备忘：晚上七点开会，带上报告和电脑。";
            b = m;
            break;
        }
        case 1: {
            auto a = std::make_shared<cloud::AudioBatchRecord>();
            a->mPath = "/录音/Record_" + std::to_string(i) + ".aac";
            b = a;
            break;
        }
        case 2: {
            auto w = std::make_shared<cloud::WebfavoBatchRecord>();
            w->mTitle = "网页 " + std::to_string(i);
            w->mUrl = "https://example.org/" + std::to_string(i);
            b = w;
            break;
        }
        default: {
            auto n = std::make_shared<cloud::NetdiskBatchRecord>();
            const int kind = i % 6;
            n->mNumFile = kind == 4 ? "7" : "1";
            n->mFileRecordArray.push_back(file(kind == 5 ? "/docs/r" + std::to_string(i) + ".pdf"
                                                         : "/手机相册/p" + std::to_string(i) + ".jpg"));
            b = n;
            break;
        }
    }
    b->mBatchId = id;
    b->mBatchTime = time;
    return b;
}

struct Screen {
    std::shared_ptr<ui::Window> window = ui::Window::create();
    std::shared_ptr<TimeLineViewController> timeline;
    double maxOffset = 0;
    std::string home;

    Screen() {
        char dir[] = "/tmp/kv-bench-timeline-XXXXXX";
        if (::mkdtemp(dir)) {
            home = dir;
            ::setenv("KALVERNO_HOME", dir, 1);
        }
        ::setenv("KALVERNO_LAN_HTTP_PORT", "127.0.0.1:0", 1);
        ::setenv("KALVERNO_LAN_SSDP_PORT", "0", 1);
        core::setLogEnabled(false);
        core::Settings::instance().set("ui.resources_dir", KV_BINARY_DIR "/resources/pictures");
        core::Settings::instance().set("device.wifi_interface", "lo");
        timeline = ui::makeController<TimeLineViewController>();
        auto root = timeline->view();
        window->addSubview(root);
        root->setFrame(ui::Rect(0, 20, 320, 460));
        auto page = std::make_shared<cloud::TimeLine>();
        for (int i = 0; i < kBatches; ++i) page->mBatchArray.push_back(batchOf(i));
        page->mBatchNum = kBatches;
        timeline->mTimeline = page;
        timeline->mDataOver = true;
        timeline->refreshTableView();
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        core::RunLoop::main().runUntilIdle();
        auto& tv = *timeline->mTableView;
        tv.layoutSubviews();
        maxOffset = tv.contentSize().height - tv.bounds().size.height;
    }
    // Google Benchmark builds a screen for every trial run; each leaves nothing behind.
    ~Screen() {
        timeline.reset();
        ui::Application::shared().resetForTesting();
        if (!home.empty()) std::filesystem::remove_all(home);
    }

    // One frame of a steady fling: the list moves 7 points, about 420 points a second at 60 Hz.
    void step(double& y) {
        y = y + 7 > maxOffset ? 0 : y + 7;
        timeline->mTableView->setContentOffset({0, y});
        timeline->mTableView->layoutSubviews();
    }
};

void BM_TimelineScrollLayout(benchmark::State& state) {
    Screen screen;
    double y = 0;
    const int before = screen.timeline->mTableView->cellRequestsForTesting();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) screen.step(y);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.counters["goal_ratio"] = ms / double(state.iterations()) / kGoalMs;
    state.counters["rows_launched_per_frame"] = benchmark::Counter(
        double(screen.timeline->mTableView->cellRequestsForTesting() - before) / double(state.iterations()));
    state.counters["list_height"] = screen.maxOffset;
}
BENCHMARK(BM_TimelineScrollLayout)->Unit(benchmark::kMillisecond);

void BM_TimelineScrollAndRender(benchmark::State& state) {
    Screen screen;
    auto surface = gfx::Surface::create(320, 480);
    double y = 0;
    // The frames that bring a new row in cost the most: the slowest frame is reported too.
    double worst = 0, total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        screen.step(y);
        ui::Renderer::renderScreenInto(*surface, 1);
        benchmark::DoNotOptimize(surface->data());
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        total += ms;
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["goal_ratio"] = total / double(state.iterations()) / kGoalMs;
}
BENCHMARK(BM_TimelineScrollAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
