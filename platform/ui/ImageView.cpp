/*
 * Draws one picture, or a timed sequence of them, placed in the view's bounds by its content mode.
 * The picture to show is worked out from the clock whenever currentImage() is called, with no
 * stored frame number; drawing, sizing and the dump all use it. An animation asks the renderer for
 * continuous redraws, and mAnimating makes sure each begin is matched by one end.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/ui/Renderer.h"

namespace ui {

void drawPictureInRect(gfx::Canvas& canvas, const Picture& p, Rect r, ContentMode mode, double alpha) {
    const Size s = p.size();
    // Also keeps the scale factors below from dividing by zero.
    if (s.width <= 0 || s.height <= 0 || r.isEmpty()) return;
    Rect dst = r;
    switch (mode) {
        case ContentMode::ScaleToFill: break;
        case ContentMode::AspectFit:
        case ContentMode::AspectFill: {
            const double fx = r.width() / s.width, fy = r.height() / s.height;
            // A 200 x 100 picture in a 100 x 100 rect has factors 0.5 and 1: AspectFit draws it
            // 100 x 50, AspectFill 200 x 100 with 50 points cut off at each side.
            const double f = mode == ContentMode::AspectFit ? std::min(fx, fy) : std::max(fx, fy);
            const double w = s.width * f, h = s.height * f;
            dst = Rect(r.midX() - w / 2, r.midY() - h / 2, w, h);
            break;
        }
        case ContentMode::Center: dst = Rect(r.midX() - s.width / 2, r.midY() - s.height / 2, s.width, s.height); break;
        case ContentMode::Top: dst = Rect(r.midX() - s.width / 2, r.y(), s.width, s.height); break;
        case ContentMode::Left: dst = Rect(r.x(), r.midY() - s.height / 2, s.width, s.height); break;
    }
    // Only AspectFill is clipped here; in the unscaled modes a picture larger than r is drawn past
    // its edges.
    if (mode == ContentMode::AspectFill) {
        canvas.save();
        canvas.clipRect(r);
        canvas.drawPicture(p, dst, alpha);
        canvas.restore();
    } else {
        canvas.drawPicture(p, dst, alpha);
    }
}

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(PicturePtr image) : View(image ? Rect(Point{0, 0}, image->size()) : Rect()) {
    setUserInteractionEnabled(false);
    mImage = std::move(image);
}

ImageView::~ImageView() {
    // A view destroyed in mid-animation still has to give back its redraw request.
    if (mAnimating) Renderer::endContinuousRedraw();
}

void ImageView::setImage(PicturePtr image) {
    mImage = std::move(image);
    setNeedsDisplay();
}

void ImageView::setImageNamed(const std::string& name) { setImage(Picture::named(name)); }

void ImageView::startAnimating() {
    if (animationImages.empty()) return;
    // A second start restarts the sequence from its first picture without a second request.
    if (!mAnimating) Renderer::beginContinuousRedraw();
    mAnimating = true;
    mAnimStart = core::Clock::nowTime();
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    if (mAnimating) Renderer::endContinuousRedraw();
    mAnimating = false;
    setNeedsDisplay();
}

bool ImageView::isAnimating() const {
    if (!mAnimating) return false;
    // Zero or a negative count repeats until stopAnimating.
    if (animationRepeatCount <= 0) return true;
    // With no duration set, pictures change 30 times a second, so 15 of them last 0.5 s.
    // currentImage() must use the same rule.
    const double dur = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    const double elapsed = std::chrono::duration<double>(core::Clock::nowTime() - mAnimStart).count();
    return elapsed < dur * animationRepeatCount;
}

PicturePtr ImageView::currentImage() const {
    if (mAnimating && !animationImages.empty()) {
        const size_t n = animationImages.size();
        const double dur = animationDuration > 0 ? animationDuration : n / 30.0;
        const double elapsed = std::chrono::duration<double>(core::Clock::nowTime() - mAnimStart).count();
        // After the last repeat the still picture returns, even though mAnimating stays set until
        // stopAnimating.
        if (animationRepeatCount > 0 && elapsed >= dur * animationRepeatCount) return mImage;
        const double phase = std::fmod(elapsed, dur) / dur;
        // With 4 pictures over 2 s, 2.6 s in gives phase 0.3 and index 1. The min guards against
        // rounding up to n.
        return animationImages[std::min(n - 1, size_t(phase * n))];
    }
    // Reached only without a sequence to play: an animation takes precedence over the highlighted
    // picture.
    if (mHighlighted && mHighlightedImage) return mHighlightedImage;
    return mImage;
}

Size ImageView::sizeThatFits(Size s) const {
    // The offered size is ignored; the picture's own size is the answer.
    if (auto p = currentImage()) return p->size();
    return {0, 0};
}

void ImageView::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
    if (auto p = currentImage()) drawPictureInRect(canvas, *p, bounds(), contentMode());
}

std::string ImageView::pictureForDump() const {
    auto p = currentImage();
    return p ? p->name() : std::string();
}

}  // namespace ui
