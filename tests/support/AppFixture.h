#pragma once
// The application in the test process: a private home, the manual clock, the LAN engine kept
// off the real ports (HTTP on a free loopback port, discovery on a free port over "lo"),
// reachability injected (Wi-Fi unless the test says otherwise), fresh singletons, and an
// AppDelegate launched on demand. Screens of later issues test against the running delegate
// (its window, navigation stack and upload queue) the same way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TempHome.h"
#include "app/base/CKSystem.h"
#include "app/base/KVAlertView.h"
#include "app/model/UploadManager.h"
#include "app/root/AppDelegate.h"
#include "app/transfer/TransferAlertView.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/box/CkBoxManager.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "lan/LwSpider.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/http/LwHttpInterface.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UrlConnection.h"
#include "platform/graphics/Surface.h"
#include "platform/host/ViewQuery.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace kvtest {

inline constexpr uint32_t kWifiFlags = core::Reachability::Reachable;
inline constexpr uint32_t kCellularFlags =
    core::Reachability::Reachable | core::Reachability::IsWWAN | core::Reachability::TransientConnection;
inline constexpr uint32_t kNoNetworkFlags = 0;

struct AppFixture : ::testing::Test {
    TempHome home;
    std::shared_ptr<core::ManualClock> clock = core::ManualClock::install();
    std::shared_ptr<AppDelegate> app;

    void SetUp() override {
        core::setLogEnabled(false);
        auto& s = core::Settings::instance();
        s.set("ui.resources_dir", KV_BINARY_DIR "/resources/pictures");
        s.set("lan.http.port", "127.0.0.1:0");
        s.set("device.wifi_interface", "lo");
        s.set("lan.ssdp.port", std::to_string(freeTcpPort()));
        core::Reachability::injectFlagsForTesting(kWifiFlags);
        resetSingletons();
    }

    void TearDown() override {
        if (app) ui::Application::shared().sendLifecycle(ui::LifecycleEvent::Terminate);
        app.reset();
        resetSingletons();
        core::Reachability::injectFlagsForTesting(std::nullopt);
        core::setLogEnabled(true);
    }

    // Launches the delegate (an AppDelegate unless the test passes its own).
    void launch(std::shared_ptr<AppDelegate> delegate = nullptr) {
        app = delegate ? delegate : std::make_shared<AppDelegate>();
        ui::Application::shared().launch(app);
        core::RunLoop::main().runUntilIdle();
    }

    // Moves the manual clock in steps of at most 0.1 s, running what becomes due.
    void advance(double seconds) {
        while (seconds > 1e-9) {
            const double step = std::min(seconds, 0.1);
            clock->advanceSeconds(step);
            core::RunLoop::main().runUntilIdle();
            seconds -= step;
        }
    }

    std::shared_ptr<ui::Window> window() const { return ui::Application::shared().keyWindow(); }
    // Views that show and carry this text.
    size_t countText(const std::string& text) const {
        auto w = window();
        return w ? host::findViews(w, core::Value{{"text", text}}).size() : 0;
    }
    ui::ViewPtr viewWithText(const std::string& text) const {
        auto w = window();
        return w ? host::findView(w, core::Value{{"text", text}}) : nullptr;
    }

    // Draws the screen into build/snapshots/<name>.png for a person to look at; answers the
    // number of distinct colours (a blank screen has one or two).
    static int snapshot(const std::string& name) {
        const std::string dir = std::string(KV_BINARY_DIR) + "/snapshots";
        core::files::createDirectory(dir);
        auto surface = ui::Renderer::renderScreen(1);
        if (!surface || !surface->writePng(dir + "/" + name + ".png")) return 0;
        return surface->distinctColors(64);
    }

    // The captions of the buttons the alert on top draws, left to right, with their x.
    static std::vector<std::pair<std::string, double>> alertButtons() {
        std::vector<std::pair<std::string, double>> out;
        auto alerts = KVAlertView::visibleAlerts();
        if (alerts.empty() || !alerts.back()->promptImageView) return out;
        for (auto& v : alerts.back()->promptImageView->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) out.emplace_back(b->titleForState(ui::Normal), b->frame().x());
        return out;
    }

private:
    static void resetSingletons() {
        KVAlertView::hideAll();
        TransferAlertView::closeAll();
        UploadManager::resetForTesting();
        cloud::CkTaskManager::resetForTesting();
        cloud::CkBoxManager::resetDefaultForTesting();
        CKSystem::resetForTesting();
        cloud::CkFeedBox::instance().resetForTesting();
        LwSpider::resetForTesting();
        LwHttpInterface::resetForTesting();
        SMPDbUtil::releaseDefault();
        ui::Application::shared().resetForTesting();
        ui::Animation::resetForTesting();
        core::UrlConnection::cancelAllForTesting();
        core::RunLoop::main().clearForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
    }
};

}  // namespace kvtest
