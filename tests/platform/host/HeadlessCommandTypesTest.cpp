// A command line whose fields have the wrong JSON types is answered with an error; the host
// does not end.
#include <gtest/gtest.h>

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

TEST(HeadlessHost, FieldsOfTheWrongTypeAreAnsweredWithAnError) {
    kvtest::TempHome home;
    ui::Application::shared().resetForTesting();
    ui::Animation::resetForTesting();
    core::ManualClock::install();
    auto window = ui::Window::create();
    window->makeKeyAndVisible();
    host::HeadlessHost host(home.path() + "/ui.sock");
    for (const char* line : {R"({"cmd":1})", R"({"cmd":"advance","seconds":"15"})", R"({"cmd":"tap","x":"a","y":2})",
                             R"({"cmd":"type","text":7})", R"({"cmd":"lifecycle","event":[]})",
                             R"({"cmd":"png","path":{},"scale":1})"}) {
        core::Value answer = host.handle(core::Value::parse(line));
        EXPECT_EQ(answer.value("ok", true), false) << line << " " << answer.dump();
        EXPECT_TRUE(answer.contains("error")) << line;
    }
    // It still answers good commands afterwards.
    EXPECT_TRUE(host.handle(core::Value::parse(R"({"cmd":"status"})")).value("ok", false));
    ui::Application::shared().resetForTesting();
}

// Numbers that are not finite or lie beyond what a command can mean are refused before the
// command acts: an advance of 1e40 s would otherwise step the clock for ever, a swipe of 1e9
// steps would run that many touches, and an integer field far out of range would be cut down
// to a small one.
TEST(HeadlessHost, NumbersOutOfTheirBoundsAreRefused) {
    kvtest::TempHome home;
    ui::Application::shared().resetForTesting();
    ui::Animation::resetForTesting();
    auto clock = core::ManualClock::install();
    auto window = ui::Window::create();
    window->makeKeyAndVisible();
    host::HeadlessHost host(home.path() + "/ui.sock");
    struct Case {
        const char* line;
        const char* field;
    };
    const Case cases[] = {
        {R"({"cmd":"tap","x":1e308,"y":10})", "x"},
        {R"({"cmd":"tap","x":10,"y":-1e300})", "y"},
        {R"({"cmd":"touch","x":10,"y":10,"phase":"began","finger":1e40})", "finger"},
        {R"({"cmd":"touch","x":10,"y":10,"phase":"began","finger":-1})", "finger"},
        {R"({"cmd":"swipe","x":10,"y":10,"steps":1e9})", "steps"},
        {R"({"cmd":"swipe","x":10,"y":10,"seconds":1e30})", "seconds"},
        {R"({"cmd":"swipe","x":10,"y":10,"distance":1e300})", "distance"},
        {R"({"cmd":"swipe","from":[0,0],"to":[1e200,0]})", "to"},
        {R"({"cmd":"pinch","x":100,"y":100,"scale":1e300})", "scale"},
        {R"({"cmd":"pinch","x":100,"y":100,"steps":1e12})", "steps"},
        {R"({"cmd":"rotate","orientation":4294967297})", "orientation"},
        {R"({"cmd":"waitFor","view":{"text":"x"},"timeout":1e40})", "timeout"},
        {R"({"cmd":"wait","seconds":1e40})", "seconds"},
        {R"({"cmd":"png","path":"x.png","scale":1e40})", "scale"},
        {R"({"cmd":"photos","event":"fail","code":99999999999})", "code"},
        {R"({"cmd":"audio","event":"route","reason":-99999999999})", "reason"},
        {R"({"cmd":"advance","seconds":1e40})", "seconds"},
        {R"({"cmd":"advance","seconds":-1})", "seconds"},
        {R"({"cmd":"advance","seconds":86400.5})", "seconds"},  // past a day
    };
    const auto before = clock->now();
    for (const auto& c : cases) {
        core::Value answer = host.handle(core::Value::parse(c.line));
        EXPECT_EQ(answer.value("ok", true), false) << c.line << " " << answer.dump();
        EXPECT_EQ(answer.value("error", ""), std::string("bad ") + c.field) << c.line;
    }
    EXPECT_EQ(clock->now(), before);
    // Within bounds they act.
    EXPECT_TRUE(host.handle(core::Value::parse(R"({"cmd":"tap","x":10,"y":10})")).value("ok", false));
    bool fired = false;
    core::RunLoop::main().postDelayed(3599.0, nullptr, [&] { fired = true; });
    EXPECT_TRUE(host.handle(core::Value::parse(R"({"cmd":"advance","seconds":3600})")).value("ok", false));
    EXPECT_TRUE(fired);
    EXPECT_GE(clock->now() - before, core::seconds(3599.9));
    ui::Application::shared().resetForTesting();
}
