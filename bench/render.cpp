// Rendering a full 320 x 480 screen with a table of 10 rows, per frame: into the raw ARGB
// buffer a window host blits (goal: under 4 ms, so the window can redraw at 60 frames a
// second) and on to PNG bytes.
#include <benchmark/benchmark.h>

#include "platform/graphics/Surface.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

// Feeds the table 40 identical-looking rows. At 41.6 points each they make 1664 points of content
// in a 416-point table, which leaves 1248 points to scroll through.
struct Rows : ui::TableViewDataSource {
    int numberOfRows(ui::TableView&, int) override { return 40; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath p) override {
        auto cell = tv.dequeueReusableCell("row");
        // Subviews are built only when no cell can be reused; the tags 1 to 4 set here are how a
        // reused cell's views are found again below.
        if (!cell) {
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "row");
            auto icon = ui::ImageView::create(ui::Rect(20.75, 3, 58, 35));
            icon->setImageNamed("icon_picture.png");
            icon->setTag(1);
            cell->contentView()->addSubview(icon);
            auto name = ui::Label::create(ui::Rect(80, 0, 150, 22));
            name->setTag(2);
            name->setFont(ui::Font::system(14));
            name->setTextColor(ui::Color::rgb255(57, 79, 120));
            name->setBackgroundColor(ui::Color::clear());
            cell->contentView()->addSubview(name);
            auto status = ui::Label::create(ui::Rect(80, 22, 160, 20));
            status->setTag(3);
            status->setFont(ui::Font::system(13));
            status->setTextColor(ui::Color::rgb255(107, 143, 201));
            status->setBackgroundColor(ui::Color::clear());
            cell->contentView()->addSubview(status);
            auto bar = ui::ProgressView::create();
            bar->setFrame(ui::Rect(240, 18, 65, 8));
            bar->setTag(4);
            cell->contentView()->addSubview(bar);
        }
        // Set on every call, because a reused cell still shows its former row. The casts are
        // unchecked, so each tag must stay on a view of the type named here.
        std::static_pointer_cast<ui::Label>(cell->viewWithTag(2))->setText("照片_" + std::to_string(p.row) + ".jpg");
        std::static_pointer_cast<ui::Label>(cell->viewWithTag(3))->setText("1.2 MB/3.4 MB 等待接收");
        // Dividing by 10.0 keeps the fraction: row 3 gives 0.3, where integer division would give
        // 0.
        std::static_pointer_cast<ui::ProgressView>(cell->viewWithTag(4))->setProgress(p.row / 10.0);
        return cell;
    }
};

// The scene shared by the benchmarks: a patterned background, a title bar and the table. The root
// starts 20 points down and is 460 high, so it ends at the screen's 480; the 44-point title and
// 416-point table fill it exactly.
struct Screen {
    std::shared_ptr<ui::Window> window = ui::Window::create();
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<ui::TableView> table;
    Screen() {
        window->setBackgroundColor(ui::Color::whiteColor());
        auto root = ui::View::create(ui::Rect(0, 20, 320, 460));
        root->setBackgroundColor(ui::Color::fromPattern(ui::Picture::named("layer_bg.png")));
        window->addSubview(root);
        auto title = ui::ImageView::create(ui::Rect(0, 0, 320, 44));
        title->setImageNamed("layer_title.png");
        root->addSubview(title);
        auto label = ui::Label::create(ui::Rect(72.5, 10, 175, 24));
        label->setText("传输记录");
        label->setFont(ui::Font::system(18));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setBackgroundColor(ui::Color::clear());
        root->addSubview(label);
        table = ui::TableView::create(ui::Rect(0, 44, 320, 416));
        table->rowHeight = 41.6;  // ten rows fill the content area
        table->setDataSource(rows);
        root->addSubview(table);
        // Showing the window and laying it out here keeps that first-time work out of the timed
        // loops.
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
};

// Measures drawing alone: the surface is allocated once, before the loop, and drawn over in each
// iteration. The argument is the scale, so 2 gives 640 x 960 pixels.
void BM_RenderRawBuffer(benchmark::State& state) {
    Screen screen;
    const double scale = double(state.range(0));
    auto surface = gfx::Surface::create(int(320 * scale), int(480 * scale));
    for (auto _ : state) {
        ui::Renderer::renderScreenInto(*surface, scale);
        benchmark::DoNotOptimize(surface->data());
    }
    // Any scale other than 1 gets the second label, so a further Arg needs a label of its own.
    state.SetLabel(scale == 1 ? "320x480" : "640x960");
    // The library may call this function several times while settling on an iteration count, each
    // time with a new Screen on the one shared Application, hence the reset at the end.
    ui::Application::shared().resetForTesting();
}
BENCHMARK(BM_RenderRawBuffer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Unlike the raw-buffer benchmark, this asks for a rendered surface in each iteration and includes
// the PNG encoding in the time.
void BM_RenderPng(benchmark::State& state) {
    Screen screen;
    const double scale = double(state.range(0));
    for (auto _ : state) {
        auto bytes = ui::Renderer::renderScreen(scale)->encodePng();
        benchmark::DoNotOptimize(bytes.data());
    }
    ui::Application::shared().resetForTesting();
}
BENCHMARK(BM_RenderPng)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Measures frames while scrolling, when cells have to be supplied for rows coming into view. A
// step of 7 points against 41.6-point rows brings in a new row about every six frames.
void BM_ScrollAndRender(benchmark::State& state) {
    Screen screen;
    auto surface = gfx::Surface::create(320, 480);
    double y = 0;
    for (auto _ : state) {
        // Runs 7, 14 and so on up to 1204, then starts again at 0. The largest offset stays below
        // the 1248 points available, so the table is never scrolled past its end.
        y = y > 1200 ? 0 : y + 7;
        screen.table->setContentOffset({0, y});
        ui::Renderer::renderScreenInto(*surface, 1);
        benchmark::DoNotOptimize(surface->data());
    }
    ui::Application::shared().resetForTesting();
}
BENCHMARK(BM_ScrollAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
