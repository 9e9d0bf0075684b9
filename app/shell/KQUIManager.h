#pragma once
// KQUIManager: the one place through which screens reach the application's navigation stack and
// its root container. Both are read from the application delegate at every call, so they are
// nothing before start-up has built them. Main thread only.
#include <memory>

namespace ui {
class NavigationController;
class ViewController;
class Window;
}  // namespace ui

class KQUIManager {
public:
    static std::shared_ptr<ui::NavigationController> mainNavigationController();
    // The root container (the delegate's viewController).
    static std::shared_ptr<ui::ViewController> rootController();
    // The window that alerts, hints, the upload strip and menus go on: the application
    // delegate's window, else the key window (screens tested on their own).
    static std::shared_ptr<ui::Window> applicationWindow();
};
