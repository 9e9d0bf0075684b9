// The headless host's JSON lines, as a driving client could write them, against a small
// window (a button, a label, a field, a switch, a slider, a scroll view, a web view). Each input
// is a run of lines read as the host reads its socket: a line that is no JSON object is
// answered "bad json", any other goes to the host's command handler, whose answer must be an
// object with "ok". Time is the manual clock. Three commands are tamed, since their purpose is
// an effect outside: "png" writes only into a private folder, "wait" and "waitFor" wait no
// real time.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "PrivateFolder.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

struct Fixture {
    std::string home;
    std::shared_ptr<Window> window;
    std::unique_ptr<host::HeadlessHost> host;
};

Fixture& fixture() {
    static Fixture* f = [] {
        core::setLogEnabled(false);
        auto* f = new Fixture;
        f->home = kvfuzz::privateFolder("kv-fuzz-headless");
        core::AppHome::setPath(f->home);
        core::ManualClock::install();
        f->window = Window::create();
        auto root = View::create(Rect(0, 20, 320, 460));
        root->setTag(5);
        f->window->addSubview(root);
        auto button = Button::buttonWithType(ButtonType::RoundedRect);
        button->setFrame(Rect(20, 20, 120, 40));
        button->setTitle("确定", Normal);
        auto label = Label::create(Rect(20, 80, 280, 30));
        label->setText("等待");
        button->addAction([label](Control&) { label->setText(label->text() + "!"); }, TouchUpInside);
        root->addSubview(button);
        root->addSubview(label);
        auto field = TextField::create(Rect(20, 120, 280, 31));
        field->setPlaceholder("昵称");
        root->addSubview(field);
        root->addSubview(Switch::create(Rect(20, 160, 80, 30)));
        root->addSubview(Slider::create(Rect(120, 160, 180, 30)));
        auto scroll = ScrollView::create(Rect(20, 200, 280, 100));
        scroll->setContentSize(Size{280, 400});
        scroll->addSubview(Label::create(Rect(0, 300, 200, 30)));
        root->addSubview(scroll);
        root->addSubview(WebView::create(Rect(20, 310, 280, 100)));
        f->window->makeKeyAndVisible();
        f->host = std::make_unique<host::HeadlessHost>(f->home + "/host.sock");
        return f;
    }();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    while (from < input.size()) {
        size_t nl = input.find('\n', from);
        std::string line = input.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        from = nl == std::string::npos ? input.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        core::Value command = core::Value::parse(line, nullptr, false);
        if (command.is_discarded() || !command.is_object()) continue;
        if (command.contains("cmd") && command["cmd"] == "png") command["path"] = f.home + "/shot.png";
        if (command.contains("cmd") && command["cmd"] == "wait") command["seconds"] = 0;
        if (command.contains("cmd") && command["cmd"] == "waitFor") command["timeout"] = 0;
        core::Value answer = f.host->handle(command);
        if (!answer.is_object() || !answer.contains("ok")) std::abort();
        (void)answer.dump();
    }
    return 0;
}
