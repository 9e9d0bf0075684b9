/*
 * Draws a horizontal bar whose filled part follows mProgress: setProgress() stores the value and
 * asks for a redraw, and draw() paints the track and then the fill over it, each from its picture
 * or, without one, in its tint color.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cstdio>

#include "platform/graphics/Canvas.h"

namespace ui {

ProgressView::ProgressView(ProgressViewStyle style)
    : View(Rect(0, 0, 150, style == ProgressViewStyle::Bar ? 11 : 9)), mStyle(style) {
    setBackgroundColor(Color::clear());
    setUserInteractionEnabled(false);
}

void ProgressView::setProgress(double p, bool) {
    mProgress = std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
    const Rect b = bounds();
    // Half the height as corner radius gives round ends.
    const double r = b.height() / 2;
    if (trackImage) canvas.drawPicture(*trackImage, b);
    else canvas.fillRect(b, trackTintColor, r);
    // At 0.5 a 150-point track gets a 75-point fill.
    Rect fill(b.x(), b.y(), b.width() * mProgress, b.height());
    if (progressImage) canvas.drawPicture(*progressImage, fill);
    else if (fill.width() > 0) canvas.fillRect(fill, progressTintColor, r);
}

std::string ProgressView::textForDump() const {
    char buf[32];
    snprintf(buf, sizeof buf, "%.3f", mProgress);
    return buf;
}

}  // namespace ui
