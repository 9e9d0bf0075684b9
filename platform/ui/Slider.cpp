/*
 * Turns a finger's horizontal place into a number between two limits and paints that number as a
 * two-part track with a thumb. Tracking calls go through one mapping from touch to value, which
 * stores the result and tells listeners; drawing runs the same mapping backwards, so the thumb
 * sits under the finger.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cstdio>

#include "platform/graphics/Canvas.h"

namespace ui {

Slider::Slider(Rect frame) : Control(Rect(frame.x(), frame.y(), frame.width(), frame.height() > 0 ? frame.height() : 23)) {
    setBackgroundColor(Color::clear());
}

void Slider::setValue(double v, bool) {
    // std::clamp needs its low bound not above its high one; the inner max ensures this, so a
    // maximum set below the minimum yields the minimum.
    mValue = std::clamp(v, minimumValue, std::max(minimumValue, maximumValue));
    setNeedsDisplay();
}

void Slider::follow(const Touch& t) {
    const Rect b = bounds();
    const double thumb = thumbImage ? thumbImage->size().width : b.height();
    const double x = t.locationInView(this).x;
    // The thumb's centre travels from half a thumb inside one end to half inside the other. With
    // width 200 and a thumb of 23, x = 100 gives 88.5 / 177 = 0.5. The max avoids dividing by zero
    // when the thumb fills the width.
    const double f = std::clamp((x - thumb / 2) / std::max(1.0, b.width() - thumb), 0.0, 1.0);
    const double old = mValue;
    setValue(minimumValue + f * (maximumValue - minimumValue));
    if (continuous && old != mValue) sendActionsForControlEvents(ValueChanged);
}

bool Slider::beginTracking(const Touch& t) {
    follow(t);
    return true;
}
bool Slider::continueTracking(const Touch& t) {
    follow(t);
    return true;
}
void Slider::endTracking(const Touch& t) {
    // The value is the one left by the last begin or continue call, as the lifting touch isn't
    // followed.
    if (!continuous) sendActionsForControlEvents(ValueChanged);
}

void Slider::draw(gfx::Canvas& canvas, Rect rect) {
    Control::draw(canvas, rect);
    const Rect b = bounds();
    const double thumb = thumbImage ? thumbImage->size().width : b.height();
    const double range = maximumValue - minimumValue;
    // An empty range puts the thumb at the left end instead of dividing by zero.
    const double f = range > 0 ? (mValue - minimumValue) / range : 0;
    const double cx = thumb / 2 + f * (b.width() - thumb);
    const Rect track(thumb / 2, b.midY() - 4.5, b.width() - thumb, 9);
    const Rect left(track.x(), track.y(), cx - track.x(), track.height());
    const Rect right(cx, track.y(), track.maxX() - cx, track.height());
    if (minimumTrackImage) canvas.drawPicture(*minimumTrackImage, left);
    else canvas.fillRect(left, minimumTrackTintColor, 4.5);
    if (maximumTrackImage) canvas.drawPicture(*maximumTrackImage, right);
    else canvas.fillRect(right, maximumTrackTintColor, 4.5);
    if (thumbImage) {
        Size s = thumbImage->size();
        canvas.drawPicture(*thumbImage, Rect(cx - s.width / 2, b.midY() - s.height / 2, s.width, s.height));
    } else {
        Rect k(cx - b.height() / 2, 0, b.height(), b.height());
        canvas.fillEllipse(k, Color::rgb255(250, 250, 250));
        canvas.strokeEllipse(k.insetBy(0.5, 0.5), Color::rgb255(140, 140, 140));
    }
}

std::string Slider::textForDump() const {
    char buf[32];
    snprintf(buf, sizeof buf, "%.3f", mValue);
    return buf;
}

}  // namespace ui
