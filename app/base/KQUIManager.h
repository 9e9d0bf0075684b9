#pragma once
// KQUIManager: the one place through which screens reach the application's navigation stack and
// its root container. Both are read from the application delegate at every call, so they are
// nothing before start-up has built them. Main thread only.
#include <functional>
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

    // A page that comes in from the top (pushed) or leaves towards the bottom (popped) over the
    // whole stack: a push transition of the stack's view, ease-in-ease-out, then the push or pop
    // without the stack's own slide. Nothing without a stack.
    static void pushFromTop(const std::shared_ptr<ui::ViewController>& screen, double seconds);
    static void popToBottom(double seconds);

    // A new login screen of the cloud account, for the screens that ask the user to log in (the
    // recorder's and the memo editor's "log in first" alerts, the cloud album, the registration
    // screen). The login screen puts its maker here at start-up; a test may install one of its
    // own. Without a maker there is no login screen: nullptr.
    using ControllerMaker = std::function<std::shared_ptr<ui::ViewController>()>;
    static void setLoginControllerMaker(ControllerMaker maker);
    static std::shared_ptr<ui::ViewController> newLoginController();
};
