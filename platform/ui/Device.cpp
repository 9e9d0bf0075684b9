/*
 * Keeps the one process-wide orientation and, on a real change, first tells observers and then
 * lets the key window turn.
 */
#include "platform/ui/Device.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ui {

Device& Device::current() {
    static Device device;
    return device;
}

void Device::setOrientation(int orientation) {
    if (orientation < 0 || orientation > 6 || orientation == mOrientation) return;
    // Stored before the post, so observers reading orientation() see the new value.
    mOrientation = orientation;
    core::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
    if (auto w = Application::shared().keyWindow()) w->attemptRotationToDeviceOrientation();
}

}  // namespace ui
