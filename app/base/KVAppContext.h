#pragma once
// KVAppContext: what a screen may ask of the running application without knowing the class that
// runs it: the window, the main navigation stack, the root container, the timeline page and the
// network status. The application delegate implements it; shared() is the ui::Application's
// delegate when that delegate offers this face, and nothing before start-up or in a test that
// builds its screens alone. Main thread only.
#include <cstdint>
#include <memory>

namespace ui {
class NavigationController;
class ViewController;
class Window;
}  // namespace ui

class KVAppContext {
public:
    virtual ~KVAppContext() = default;

    static std::shared_ptr<KVAppContext> shared();
    // The status of the running application's network: 0 none, 1 Wi-Fi, 2 and 3 cellular; 0
    // when no application runs.
    static int32_t currentNetStatus();

    virtual int32_t getCurNetStatus() const = 0;
    virtual std::shared_ptr<ui::Window> contextWindow() const = 0;
    virtual std::shared_ptr<ui::NavigationController> contextNavigationController() const = 0;
    // The root container (the screen at the bottom of the main navigation stack).
    virtual std::shared_ptr<ui::ViewController> contextRootController() const = 0;
    virtual std::shared_ptr<ui::ViewController> getTimeline() const = 0;
};
