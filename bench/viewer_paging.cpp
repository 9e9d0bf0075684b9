// Paging through 100 received 12-megapixel JPEGs in the picture viewer's album: the time to
// bring one page on screen (its tiling pass, the decode and a drawn frame) and the peak memory
// of the process while paging. Goals: a page under 50 ms, and memory growth within the
// large-picture budget of this machine (Image::largeImagePixelBudget() x 4 bytes).
// The pictures are made by the benchmark itself (one camera-sized JPEG with texture, copied).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CameraJpeg.h"
#include "app/viewers/imageshow/KQImageAlbum.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Surface.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kPictures = 100;
constexpr int kWidth = 4000, kHeight = 3000;

// Resident set peak of the process in kilobytes (VmHWM).
long peakResidentKB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

long residentKB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct Received : KQImageAlbumDelegate {
    std::vector<std::string> paths;
    int32_t imageTotalCount() override { return int32_t(paths.size()); }
    std::optional<std::string> imageLocalPathAtIndex(int32_t i) override {
        if (i < 0 || size_t(i) >= paths.size()) return std::nullopt;
        return paths[size_t(i)];
    }
};

struct Fixture {
    std::string dir;
    std::shared_ptr<Received> owner = std::make_shared<Received>();
    Fixture() {
        char tmpl[] = "/tmp/kv-bench-paging-XXXXXX";
        dir = mkdtemp(tmpl);
        const std::string first = dir + "/IMG_0000.jpg";
        bench::writeCameraJpeg(first, kWidth, kHeight);
        owner->paths.push_back(first);
        for (int i = 1; i < kPictures; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
            std::filesystem::copy_file(first, dir + name);
            owner->paths.push_back(dir + name);
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

void BM_PageThroughReceivedPhotos(benchmark::State& state) {
    Fixture fixture;
    auto window = ui::Window::create();
    auto album = KQImageAlbum::initWithAlbumFrame({0, 0, 320, 460});
    album->setImageSize({320, 460});
    album->setDelegate(fixture.owner);
    album->view()->setFrame({0, 20, 320, 460});
    window->addSubview(album->view());
    window->makeKeyAndVisible();
    album->tilePages();
    auto surface = gfx::Surface::create(320, 480);
    const long rssBefore = residentKB();
    int32_t index = 0;
    int64_t pages = 0;
    for (auto _ : state) {
        index = (index + 1) % kPictures;
        album->slideToIndex(index, false);
        album->tilePages();
        ui::Renderer::renderScreenInto(*surface, 1);
        benchmark::DoNotOptimize(surface->data());
        ++pages;
    }
    const double budgetMB = double(gfx::Image::largeImagePixelBudget()) * 4 / (1024.0 * 1024.0);
    const double growthMB = double(peakResidentKB() - rssBefore) / 1024.0;
    state.counters["pages_held"] = double(album->visiblePages.size());
    state.counters["peak_growth_MB"] = growthMB;
    state.counters["budget_MB"] = budgetMB;
    state.counters["growth_over_budget"] = growthMB / budgetMB;
    state.SetItemsProcessed(pages);
    state.SetLabel("100 JPEGs of 4000x3000");
    ui::Application::shared().resetForTesting();
}
BENCHMARK(BM_PageThroughReceivedPhotos)->Unit(benchmark::kMillisecond)->Iterations(200);

// The part of a page that is the picture's decode, at the page's pixel budget.
void BM_DecodeOnePhotoForAPage(benchmark::State& state) {
    Fixture fixture;
    const int64_t maxPixels = int64_t(state.range(0));
    for (auto _ : state) {
        auto image = gfx::Image::loadFromFile(fixture.owner->paths[0], gfx::Image::DecodeOptions{true, maxPixels});
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DecodeOnePhotoForAPage)->Arg(640 * 920)->Arg(750000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
