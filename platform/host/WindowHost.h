#pragma once
// host::WindowHost: the application in a desktop window (SDL2), 320 x 480 points (doubled on
// a high-density display or at scale 2), 480 x 320 when the screen turns. The mouse is one
// finger; with Ctrl (or Alt) held while the button goes down it is two, the second mirrored
// about the screen's centre, so dragging pinches or spreads. Ctrl+Left and Ctrl+Right turn the
// device. Typed text and Backspace and Return go to the first responder, minimising and
// restoring give background and foreground, closing the window gives terminate. The screen is redrawn when something
// changed or an animation runs, at most 60 times a second, on real time.
#include <memory>

#include "platform/ui/Geometry.h"

namespace host {

class WindowHost {
public:
    explicit WindowHost(double scale = 0);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens the window; false when no display can be had.
    bool open();
    // Runs until the window closes or the run loop is stopped.
    void run();
    // One pass: events, then a redraw if needed (tests with a dummy video driver).
    bool pumpOnce();
    double scale() const { return mScale; }
    bool isOpen() const { return mWindow != nullptr; }

private:
    void redraw();
    ui::Point mirrored(ui::Point p) const;
    bool mTwoFingers = false;
    double mScale;
    void* mWindow = nullptr;
    void* mRenderer = nullptr;
    void* mTexture = nullptr;
    bool mMouseDown = false;
    bool mClosed = false;
    std::shared_ptr<struct WindowSurfaceHolder> mSurface;
};

}  // namespace host
