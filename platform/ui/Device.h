#pragma once
// ui::Device: the phone itself as the screens ask about it: its model and which way it is held.
//
// Orientation numbers are the phone's: 0 unknown, 1 portrait, 2 portrait upside down, 3 and 4
// the two landscapes, 5 face up, 6 face down; interface orientations use 1 to 4 with the same
// meaning. setOrientation (a host turning the device, or a screen forcing landscape) posts
// kDeviceOrientationDidChangeNotification when the value changes, and the key window then
// turns to it when its top screen allows (Window::attemptRotationToDeviceOrientation).
// Main thread only.
#include <string>

namespace ui {

inline constexpr const char* kDeviceOrientationDidChangeNotification = "DeviceOrientationDidChangeNotification";

enum DeviceOrientation : int {
    DeviceOrientationUnknown = 0,
    DeviceOrientationPortrait = 1,
    DeviceOrientationPortraitUpsideDown = 2,
    DeviceOrientationLandscapeLeft = 3,
    DeviceOrientationLandscapeRight = 4,
    DeviceOrientationFaceUp = 5,
    DeviceOrientationFaceDown = 6,
};

inline bool isLandscapeOrientation(int o) { return o == 3 || o == 4; }
inline bool isPortraitOrientation(int o) { return o == 1 || o == 2; }
inline bool isInterfaceOrientation(int o) { return o >= 1 && o <= 4; }

class Device {
public:
    static Device& current();
    int orientation() const { return mOrientation; }
    // Values outside 0 to 6 are ignored.
    void setOrientation(int orientation);
    std::string model() const { return "iPhone"; }
    std::string systemName() const { return "Linux"; }
    void resetForTesting() { mOrientation = DeviceOrientationPortrait; }

private:
    int mOrientation = DeviceOrientationPortrait;
};

}  // namespace ui
