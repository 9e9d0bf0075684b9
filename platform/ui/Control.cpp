/*
 * Turns the first touch of each callback into highlight changes, tracking hooks and control
 * events, and runs the stored actions whose event mask matches. touchesBegan() sets the tracking
 * and inside flags that the later touch callbacks read and update.
 */
#include "platform/ui/Control.h"

namespace ui {

Control::Control(Rect frame) : View(frame) {}

void Control::setEnabled(bool e) {
    if (e == mEnabled) return;
    mEnabled = e;
    setNeedsDisplay();
}
void Control::setSelected(bool s) {
    if (s == mSelected) return;
    mSelected = s;
    setNeedsDisplay();
}
void Control::setHighlighted(bool h) {
    if (h == mHighlighted) return;
    mHighlighted = h;
    setNeedsDisplay();
}

// Bits add up: highlighted and selected gives 1 | 4 = 5.
unsigned Control::state() const {
    unsigned s = Normal;
    if (mHighlighted) s |= Highlighted;
    if (!mEnabled) s |= Disabled;
    if (mSelected) s |= Selected;
    return s;
}

void Control::removeTarget(const void* target, unsigned events) {
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (!target || it->target == target) {
            // Only the given bits go: an entry for TouchDown | TouchUpInside (65) stays as
            // TouchDown (1) when TouchUpInside is removed. Entries from addAction() have no
            // target, so only a null target reaches them.
            it->events &= ~events;
            if (it->events == 0) { it = mEntries.erase(it); continue; }
        }
        ++it;
    }
}

void Control::sendActionsForControlEvents(unsigned events) {
    // An action may drop the last reference to this control, so it is held until the loop ends.
    auto keep = shared_from_this();
    // Actions may add or remove targets while running; the copy keeps the loop valid, and such
    // changes count from the next send.
    auto entries = mEntries;
    for (auto& e : entries)
        if (e.events & events) e.fn(*this);
}

bool Control::hasActions(unsigned events) const {
    for (auto& e : mEntries)
        if (e.events & events) return true;
    return false;
}

bool Control::touchInside(const Touch& t, double margin) const {
    Point p = t.locationInView(this);
    // Negative insets grow the rectangle: bounds of 100x40 at the origin with margin 70 accept x
    // from -70 to 170.
    return bounds().insetBy(-margin, -margin).contains(p);
}

void Control::touchesBegan(const std::vector<Touch>& touches) {
    if (!mEnabled || touches.empty()) return;
    // A hook that returns false ends the tracking calls, but highlight and events go on.
    mTracking = beginTracking(touches[0]);
    mInside = true;
    setHighlighted(true);
    sendActionsForControlEvents(touches[0].tapCount > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

void Control::touchesMoved(const std::vector<Touch>& touches) {
    if (!mEnabled || touches.empty()) return;
    const bool inside = touchInside(touches[0], 70);
    if (mTracking) mTracking = continueTracking(touches[0]);
    setHighlighted(inside);
    // Crossing the edge sends two events in order, such as TouchDragExit and then
    // TouchDragOutside.
    if (inside != mInside) sendActionsForControlEvents(inside ? TouchDragEnter : TouchDragExit);
    mInside = inside;
    sendActionsForControlEvents(inside ? TouchDragInside : TouchDragOutside);
}

void Control::touchesEnded(const std::vector<Touch>& touches) {
    if (!mEnabled || touches.empty()) return;
    const bool inside = touchInside(touches[0], 70);
    if (mTracking) endTracking(touches[0]);
    mTracking = false;
    // Cleared before sending, so actions see the control no longer highlighted.
    setHighlighted(false);
    sendActionsForControlEvents(inside ? TouchUpInside : TouchUpOutside);
}

void Control::touchesCancelled(const std::vector<Touch>& touches) {
    if (!mEnabled) return;
    if (mTracking) cancelTracking();
    mTracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(TouchCancel);
}

}  // namespace ui
