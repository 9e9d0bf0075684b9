// Pasting a megabyte into the memo editor. The editor keeps a memo under 100 points of text: an
// over-long paste is cut back to the longest start that fits, found with a few dozen
// measurements of starts not much longer than what fits, so the cost does not grow with what
// was pasted. Goal: a 1 MB paste settles in under 50 ms (one measurement of the whole text per
// character cut, the way a keyboard deletes, would take minutes).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/timeline/NotesViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace {

struct Editor {
    std::shared_ptr<ui::Window> window = ui::Window::create();
    std::shared_ptr<NotesViewController> notes;

    Editor() {
        char dir[] = "/tmp/kv-bench-memo-XXXXXX";
        if (::mkdtemp(dir)) ::setenv("KALVERNO_HOME", dir, 1);
        core::setLogEnabled(false);
        core::Settings::instance().set("ui.resources_dir", KV_SOURCE_DIR "/resources/pictures");
        notes = NotesViewController::create();
        window->addSubview(notes->view());
        window->makeKeyAndVisible();
        core::RunLoop::main().runUntilIdle();
    }
    ~Editor() { ui::Application::shared().resetForTesting(); }
};

// Chinese, an emoji and ASCII, the mix a pasted page brings.
std::string megabyte() {
    const std::string unit = "便签内容😀 note, 长文本。\n";
    std::string text;
    while (text.size() < (1u << 20)) text += unit;
    return text;
}

void BM_MemoPasteOneMegabyte(benchmark::State& state) {
    Editor editor;
    const std::string paste = megabyte();
    auto& tv = *editor.notes->_textView;
    int64_t measurements = 0;
    for (auto _ : state) {
        tv.setText("");
        tv.becomeFirstResponder();
        const int32_t before = editor.notes->measurementsForTesting();
        tv.insertText(paste);
        measurements += editor.notes->measurementsForTesting() - before;
        benchmark::DoNotOptimize(tv.text().size());
    }
    state.counters["measurements_per_paste"] = double(measurements) / double(state.iterations());
    state.counters["kept_bytes"] = double(tv.text().size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(paste.size()));
}
BENCHMARK(BM_MemoPasteOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
