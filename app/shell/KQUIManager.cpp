/*
 * Finds the navigation stack, root container and window through the application delegate, and
 * makes login screens. Nothing found is cached, so callers should ask again each time and check
 * for null.
 */
#include "app/shell/KQUIManager.h"

#include "app/cloud/NetBoxLoginViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

std::shared_ptr<ui::NavigationController> KQUIManager::mainNavigationController() {
    auto d = ui::Application::shared().delegateAs<AppDelegate>();
    return d ? d->navigationController : nullptr;
}

std::shared_ptr<ui::ViewController> KQUIManager::rootController() {
    auto d = ui::Application::shared().delegateAs<AppDelegate>();
    return d ? d->viewController : nullptr;
}

std::shared_ptr<ui::Window> KQUIManager::applicationWindow() {
    auto d = ui::Application::shared().delegateAs<AppDelegate>();
    if (d && d->window) return d->window;
    return ui::Application::shared().keyWindow();
}

namespace {
KQUIManager::ControllerMaker& loginMaker() {
    // Built on first use, so a maker can be set even during static initialisation of another file.
    static KQUIManager::ControllerMaker maker;
    return maker;
}
}  // namespace

void KQUIManager::setLoginControllerMaker(ControllerMaker maker) { loginMaker() = std::move(maker); }

std::shared_ptr<ui::ViewController> KQUIManager::newLoginController() {
    // Without a maker the standard login screen is made; setting an empty maker brings that back.
    if (loginMaker()) return loginMaker()();
    return ui::makeController<NetBoxLoginViewController>();
}
