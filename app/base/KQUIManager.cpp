/*
 * Looks up the window, the navigation stack and the root container through KVAppContext at each
 * call and keeps no copy of them. The two page moves put a transition on the stack's view and then
 * change the stack unanimated. The login maker is the one piece of state held here: it has to be
 * set before newLoginController() can return a screen.
 */
#include "app/base/KQUIManager.h"

#include "app/base/KVAppContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

std::shared_ptr<ui::NavigationController> KQUIManager::mainNavigationController() {
    auto d = KVAppContext::shared();
    return d ? d->contextNavigationController() : nullptr;
}

std::shared_ptr<ui::ViewController> KQUIManager::rootController() {
    auto d = KVAppContext::shared();
    return d ? d->contextRootController() : nullptr;
}

std::shared_ptr<ui::Window> KQUIManager::applicationWindow() {
    auto d = KVAppContext::shared();
    if (auto w = d ? d->contextWindow() : nullptr) return w;
    return ui::Application::shared().keyWindow();
}

void KQUIManager::pushFromTop(const std::shared_ptr<ui::ViewController>& screen, double seconds) {
    auto nav = mainNavigationController();
    if (!nav || !screen) return;
    // The transition is added before the stack changes, so that it is in place when the new page
    // replaces the old one.
    nav->view()->addTransition(ui::View::TransitionType::Push, ui::View::TransitionSubtype::FromTop, seconds);
    nav->pushViewController(screen, false);
}

void KQUIManager::popToBottom(double seconds) {
    auto nav = mainNavigationController();
    if (!nav) return;
    nav->view()->addTransition(ui::View::TransitionType::Push, ui::View::TransitionSubtype::FromBottom, seconds);
    nav->popViewControllerAnimated(false);
}

namespace {
KQUIManager::ControllerMaker& loginMaker() {
    // Built at the first call, so a maker can be installed even while other static objects are
    // still being initialised.
    static KQUIManager::ControllerMaker maker;
    return maker;
}
}  // namespace

void KQUIManager::setLoginControllerMaker(ControllerMaker maker) { loginMaker() = std::move(maker); }

std::shared_ptr<ui::ViewController> KQUIManager::newLoginController() {
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    return loginMaker() ? loginMaker()() : nullptr;
}
