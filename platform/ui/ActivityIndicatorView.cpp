/*
 * Draws a spinner of twelve spokes whose brightness follows from the time since the start, so no
 * per-frame state is stored. Starting notes the time and asks the Renderer for continuous redraw;
 * stopping gives that request back. The animating flag pairs the two calls, and the destructor
 * settles a request still open.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/ui/Renderer.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(style == ActivityIndicatorStyle::WhiteLarge ? Rect(0, 0, 37, 37) : Rect(0, 0, 20, 20)), mStyle(style) {
    setBackgroundColor(Color::clear());
    setUserInteractionEnabled(false);
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (mAnimating) Renderer::endContinuousRedraw();
}

void ActivityIndicatorView::startAnimating() {
    // A second start while running must neither restart the phase nor open another redraw request.
    if (!mAnimating) {
        mAnimating = true;
        mStart = core::Clock::nowTime();
        Renderer::beginContinuousRedraw();
    }
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    if (mAnimating) {
        mAnimating = false;
        Renderer::endContinuousRedraw();
    }
    if (hidesWhenStopped) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped = h;
    if (!mAnimating) setHidden(h);
}

void ActivityIndicatorView::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
    const Rect b = bounds();
    const Point c = b.center();
    const double r = std::min(b.width(), b.height()) / 2;
    // Twelve steps a second: after 1.25 s, int(15) % 12 gives step 3.
    const int step = mAnimating ? int(std::chrono::duration<double>(core::Clock::nowTime() - mStart).count() * 12) % 12 : 0;
    const double shade = mStyle == ActivityIndicatorStyle::Gray ? 0.35 : 1.0;
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6 - M_PI / 2;
        // At step 3, spoke 3 gets alpha 0.25 and spoke 4 gets 1.0; adding 12 keeps the remainder
        // from going negative.
        const double alpha = 0.25 + 0.75 * ((12 + step - i) % 12) / 11.0;
        canvas.strokeLine({c.x + std::cos(a) * r * 0.5, c.y + std::sin(a) * r * 0.5},
                          {c.x + std::cos(a) * r * 0.95, c.y + std::sin(a) * r * 0.95},
                          Color::white(shade, alpha), r * 0.18);
    }
}

}  // namespace ui
