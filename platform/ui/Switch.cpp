/*
 * Keeps one boolean, flips it when a touch ends on the control, and paints it as a pill with a
 * knob and a word. Both the flip and a call to setOn ask for a redraw, but only the flip reports
 * ValueChanged, so setting the state from a ValueChanged handler doesn't call that handler again.
 */
#include "platform/ui/Switch.h"

#include "platform/graphics/Canvas.h"

namespace ui {

Switch::Switch(Rect frame) : Control(Rect(frame.x(), frame.y(), 94, 27)) {
    setBackgroundColor(Color::clear());
}

// The switch keeps its own size wherever it is put.
void Switch::setFrame(Rect f) { Control::setFrame(Rect(f.x(), f.y(), 94, 27)); }

void Switch::setOn(bool on, bool animated) {
    mOn = on;
    setNeedsDisplay();
}

void Switch::endTracking(const Touch& t) {
    if (!touchInside(t, 70)) return;
    mOn = !mOn;
    setNeedsDisplay();
    sendActionsForControlEvents(ValueChanged);
}

void Switch::draw(gfx::Canvas& canvas, Rect rect) {
    Control::draw(canvas, rect);
    const Rect b = bounds();
    const double r = b.height() / 2;
    canvas.fillRect(b, mOn ? onTintColor : Color::rgb255(238, 238, 238), r);
    canvas.strokeRect(b, Color::rgb255(150, 150, 150), 1, r);
    // The word takes the side the knob leaves free: when on, it spans 8 to 58 and the knob 67 to
    // 94; when off, 36 to 86 and 0 to 27.
    canvas.drawText(mOn ? "ON" : "OFF", mOn ? Rect(8, 0, 50, b.height()) : Rect(b.width() - 58, 0, 50, b.height()),
                    Font::boldSystem(15), mOn ? Color::whiteColor() : Color::rgb255(120, 120, 120), TextAlignment::Center);
    Rect knob = mOn ? Rect(b.width() - b.height(), 0, b.height(), b.height()) : Rect(0, 0, b.height(), b.height());
    canvas.fillEllipse(knob.insetBy(1, 1), Color::rgb255(250, 250, 250));
    canvas.strokeEllipse(knob.insetBy(1, 1), Color::rgb255(150, 150, 150));
    // Painted last so that the half-transparent white dims everything beneath it.
    if (!isEnabled()) canvas.fillRect(b, Color::white(1, 0.5), r);
}

}  // namespace ui
