// A command line whose fields have the wrong JSON types is answered with an error; the host
// does not end.
#include <gtest/gtest.h>

#include "TempHome.h"
#include "platform/foundation/Clock.h"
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
