/*
 * Drives the application through its active, inactive and background states. An event that changes
 * the state sets it first, then calls the delegate, then posts the notification, so listeners read
 * the new state and the delegate hears before observers. Compound events are built by calling
 * sendLifecycle again for the missing step. URL and vibration requests are recorded both in this
 * object and in the shared device activity log.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/DeviceActivity.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

// The shape is checked before any element is read, so the conversions see exactly four numbers.
// [0, 264, 320, 216] gives Rect(0, 264, 320, 216); three elements, or a string among the four,
// give nullopt.
std::optional<gfx::Rect> keyboardEndFrame(const core::Value& info) {
    if (!info.is_object() || !info.contains(kKeyboardFrameEndUserInfoKey)) return std::nullopt;
    const core::Value& r = info[kKeyboardFrameEndUserInfoKey];
    if (!r.is_array() || r.size() != 4) return std::nullopt;
    for (auto& n : r)
        if (!n.is_number()) return std::nullopt;
    return gfx::Rect(r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>());
}

Application& Application::shared() {
    static Application app;
    return app;
}

void Application::launch(const std::shared_ptr<ApplicationDelegate>& delegate) {
    mDelegate = delegate;
    mTerminated = false;
    // Without this reset, launching again while Active would make BecomeActive below return early,
    // and didBecomeActive would not be heard. The delegate's launch result is not used.
    mState = State::Inactive;
    if (mDelegate) mDelegate->didFinishLaunching(*this);
    sendLifecycle(LifecycleEvent::BecomeActive);
}

void Application::sendLifecycle(LifecycleEvent e) {
    // The local copy keeps the delegate alive through its own callback, even if that callback
    // launches or resets the application.
    auto d = mDelegate;
    auto& nc = core::NotificationCenter::defaultCenter();
    switch (e) {
        case LifecycleEvent::ResignActive:
            if (mState != State::Active) return;
            mState = State::Inactive;
            if (d) d->willResignActive(*this);
            nc.post(kWillResignActiveNotification);
            break;
        case LifecycleEvent::Background:
            if (mState == State::Background) return;
            // From Inactive this nested call returns at once, so only the background step is
            // heard.
            sendLifecycle(LifecycleEvent::ResignActive);
            mState = State::Background;
            if (d) d->didEnterBackground(*this);
            nc.post(kDidEnterBackgroundNotification);
            break;
        case LifecycleEvent::Foreground:
            if (mState == State::Background) {
                // Leaving Background before BecomeActive is sent matters: that case hands a
                // Background state back to Foreground, and the two would otherwise call each other
                // without end.
                mState = State::Inactive;
                if (d) d->willEnterForeground(*this);
                nc.post(kWillEnterForegroundNotification);
            }
            sendLifecycle(LifecycleEvent::BecomeActive);
            break;
        case LifecycleEvent::BecomeActive:
            if (mState == State::Active) return;
            // Going through Foreground makes willEnterForeground heard before didBecomeActive.
            if (mState == State::Background) { sendLifecycle(LifecycleEvent::Foreground); return; }
            mState = State::Active;
            if (d) d->didBecomeActive(*this);
            nc.post(kDidBecomeActiveNotification);
            break;
        case LifecycleEvent::Terminate:
            // Heard once; launch() or resetForTesting() arms it again. mState stays as it was.
            if (mTerminated) return;
            mTerminated = true;
            if (d) d->willTerminate(*this);
            nc.post(kWillTerminateNotification);
            break;
        case LifecycleEvent::MemoryWarning:
            if (d) d->didReceiveMemoryWarning(*this);
            nc.post(kDidReceiveMemoryWarningNotification);
            ViewController::sendMemoryWarningToAll();
            break;
    }
    Renderer::markDirty();
}

// True means the name is known, not that anything changed: "resign" while Inactive still returns
// true.
bool Application::sendLifecycle(const std::string& event) {
    if (event == "background") sendLifecycle(LifecycleEvent::Background);
    else if (event == "foreground") sendLifecycle(LifecycleEvent::Foreground);
    else if (event == "resign") sendLifecycle(LifecycleEvent::ResignActive);
    else if (event == "active") sendLifecycle(LifecycleEvent::BecomeActive);
    else if (event == "terminate") sendLifecycle(LifecycleEvent::Terminate);
    else if (event == "memory") sendLifecycle(LifecycleEvent::MemoryWarning);
    else return false;
    return true;
}

int Application::statusBarOrientation() const { return mKeyWindow ? mKeyWindow->interfaceOrientation() : 1; }

void Application::setStatusBarHidden(bool hidden) {
    mStatusBarHidden = hidden;
    Renderer::markDirty();
}

bool Application::canOpenURL(const std::string& url) const {
    // Searching backwards from position 0 can match only at the start, so this is a case-sensitive
    // prefix test: "tel:555" passes, "TEL:555" does not.
    for (const char* scheme : {"http:", "https:", "tel:", "sms:", "mailto:"})
        if (url.rfind(scheme, 0) == 0) return true;
    return false;
}

void Application::vibrate() {
    ++mVibrations;
    core::DeviceActivity::shared().record(core::DeviceActivity::kVibrations);
}

bool Application::openURL(const std::string& url) {
    // Recorded before anyone is asked, so refused URLs are listed too. A delegate that declines
    // leaves the answer to the scheme test.
    mOpenedURLs.push_back(url);
    core::DeviceActivity::shared().record(core::DeviceActivity::kOpenedURLs, {{"url", url}});
    if (mDelegate && mDelegate->handleOpenURL(*this, url)) return true;
    return canOpenURL(url);
}

void Application::resetForTesting() {
    mDelegate.reset();
    mKeyWindow.reset();
    mState = State::Inactive;
    mStatusBarHidden = false;
    mTerminated = false;
    mOpenedURLs.clear();
    mVibrations = 0;
    core::DeviceActivity::shared().reset();
    Device::current().resetForTesting();
}

}  // namespace ui
