#pragma once
// ui::Application: the one application object of the process (the phone toolkit's shared
// application): its delegate, its key window, its state, the 20-point status strip, and the
// URLs it was asked to open (recorded; nothing leaves the machine).
//
// Lifecycle events from a host go to the delegate and are posted as notifications with no
// object, named as below. background = resign active, then enter background; foreground =
// enter foreground, then become active; memory = delegate, notification, and every loaded
// view controller's didReceiveMemoryWarning. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

namespace ui {

class Window;
class Application;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application& app) { return true; }
    virtual void willResignActive(Application& app) {}
    virtual void didEnterBackground(Application& app) {}
    virtual void willEnterForeground(Application& app) {}
    virtual void didBecomeActive(Application& app) {}
    virtual void willTerminate(Application& app) {}
    virtual void didReceiveMemoryWarning(Application& app) {}
    virtual bool handleOpenURL(Application& app, const std::string& url) { return false; }
};

inline constexpr const char* kWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* kDidReceiveMemoryWarningNotification = "ApplicationDidReceiveMemoryWarningNotification";
// Posted by the key window as the on-screen keyboard comes and goes (no object). userInfo holds
// the keyboard's frames in window coordinates as [x, y, width, height] under the two frame keys
// and the slide's duration in seconds; read the end frame with ui::keyboardEndFrame().
inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDurationUserInfoKey";

// The keyboard's end frame from a keyboard notification's userInfo (window coordinates);
// nullopt when it is missing or malformed.
std::optional<gfx::Rect> keyboardEndFrame(const core::Value& userInfo);

enum class LifecycleEvent { ResignActive, Background, Foreground, BecomeActive, Terminate, MemoryWarning };

class Application {
public:
    enum class State { Active, Inactive, Background };

    static Application& shared();

    // Keeps the delegate, calls didFinishLaunching, then becomes active.
    void launch(const std::shared_ptr<ApplicationDelegate>& delegate);
    std::shared_ptr<ApplicationDelegate> delegate() const { return mDelegate; }
    template <class T>
    std::shared_ptr<T> delegateAs() const { return std::dynamic_pointer_cast<T>(mDelegate); }

    std::shared_ptr<Window> keyWindow() const { return mKeyWindow; }
    void setKeyWindowForToolkit(const std::shared_ptr<Window>& w) { mKeyWindow = w; }

    State state() const { return mState; }
    // "background", "foreground", "resign", "active", "terminate", "memory"; false if unknown.
    bool sendLifecycle(const std::string& event);
    void sendLifecycle(LifecycleEvent e);
    bool isTerminated() const { return mTerminated; }

    // The 20-point status strip at the top of the screen; it turns with the key window, so its
    // orientation is the window's interface orientation (1 without a window).
    bool isStatusBarHidden() const { return mStatusBarHidden; }
    int statusBarOrientation() const;
    void setStatusBarHidden(bool hidden);

    // Records the request (here and in core::DeviceActivity); true when the delegate or a known
    // scheme takes it.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return mOpenedURLs; }

    // Vibrations asked for (recorded in core::DeviceActivity as well; hosts may beep).
    void vibrate();
    int vibrations() const { return mVibrations; }
    bool idleTimerDisabled = false;
    int applicationIconBadgeNumber = 0;

    // Forgets the delegate, window and records, core::DeviceActivity's too (tests).
    void resetForTesting();

private:
    std::shared_ptr<ApplicationDelegate> mDelegate;
    std::shared_ptr<Window> mKeyWindow;
    State mState = State::Inactive;
    bool mStatusBarHidden = false;
    bool mTerminated = false;
    std::vector<std::string> mOpenedURLs;
    int mVibrations = 0;
};

}  // namespace ui
