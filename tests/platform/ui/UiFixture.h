#pragma once
// One screen's worth of state for a UI test: a private home, the manual clock, the resources
// folder of the source tree, a fresh application and a key window.
#include <gtest/gtest.h>

#include <memory>

#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace kvtest {

struct UiFixture : ::testing::Test {
    TempHome home;
    std::shared_ptr<core::ManualClock> clock = core::ManualClock::install();
    std::shared_ptr<ui::Window> window = ui::Window::create();

    void SetUp() override {
        core::Settings::instance().set("ui.resources_dir", KV_BINARY_DIR "/resources/pictures");
        ui::Application::shared().resetForTesting();
        ui::Animation::resetForTesting();
        prepareWindow();
        window->makeKeyAndVisible();
    }
    void TearDown() override { ui::Application::shared().resetForTesting(); }

    // Moves the manual clock and runs what became due.
    void advance(double s) {
        clock->advanceSeconds(s);
        core::RunLoop::main().runUntilIdle();
    }

protected:
    virtual void prepareWindow() {}
};

}  // namespace kvtest
