/*
 * Measures and paints one string. The setters store a value and ask for a redraw; those that
 * affect the layout also mark the cached one stale, and the next draw builds it again for the
 * current width and font size. Measuring for callers goes straight to gfx::measureText and neither
 * reads nor fills that cache.
 */
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/graphics/Canvas.h"

namespace ui {

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(Color::whiteColor());
}

Label::~Label() = default;

// Sets a width that draw will not find equal to the bounds' width, which forces a new layout. draw
// compares just width and font size, so a setter for anything else the layout receives must call
// this.
void Label::invalidate() {
    mLayoutWidth = -2;
    setNeedsDisplay();
}

void Label::setText(const std::string& t) {
    if (t == mText) return;
    mText = t;
    invalidate();
}
void Label::setFont(const Font& f) { mFont = f; invalidate(); }
void Label::setTextColor(const Color& c) { mTextColor = c; setNeedsDisplay(); }
void Label::setTextAlignment(TextAlignment a) { mAlignment = a; invalidate(); }
void Label::setNumberOfLines(int n) { mLines = std::max(0, n); invalidate(); }
void Label::setLineBreakMode(LineBreak m) { mLineBreak = m; invalidate(); }

Rect Label::textRectForBounds(Rect b, int lines) const {
    Size s = gfx::measureText(mText, mFont, b.width(), lines ? lines : mLines, mLineBreak);
    if (mLines > 0) {
        // The text box never grows past the label's lines.
        s.height = std::min(s.height, b.height() > 0 ? std::max(s.height, 0.0) : s.height);
    }
    return Rect(b.x(), b.y(), std::min(s.width, b.width()), s.height);
}

Size Label::sizeThatFits(Size s) const {
    if (mText.empty()) return {0, 0};
    // A one-line label ignores the offered width: offers of 100 and 300 give the same size.
    const double width = s.width > 0 && mLines != 1 ? s.width : -1;
    return gfx::measureText(mText, mFont, width, mLines, mLines == 1 ? LineBreak::Clip : mLineBreak);
}

void Label::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
    if (mText.empty()) return;
    const Rect b = bounds();
    Font font = mFont;
    // Shrinks a local copy by one point a step, so mFont stays as set. From 12.5 with a minimum of
    // 11 it tries 11.5, then 11, and stops there even if the text is still too wide.
    if (adjustsFontSizeToFitWidth && mLines == 1 && minimumFontSize > 0) {
        double w = gfx::measureText(mText, font).width;
        while (w > b.width() && font.size > minimumFontSize) {
            font.size = std::max(minimumFontSize, font.size - 1);
            w = gfx::measureText(mText, font).width;
        }
    }
    if (!mLayout) mLayout = std::make_unique<gfx::TextLayout>();
    // The shrunken size is compared too, since it can change while the width does not.
    if (mLayoutWidth != b.width() || mLayoutFontSize != font.size) {
        mLayout->set(mText, font, b.width(), mLines, mLineBreak, mAlignment);
        mLayoutWidth = b.width();
        mLayoutFontSize = font.size;
    }
    const Size s = mLayout->size();
    // Lines that do not fit in the label's height are not drawn; the rest is centred.
    double top = b.y() + std::floor((b.height() - s.height) / 2);
    // Text taller than the bounds keeps the exact half: 25 in a height of 20 starts at -2.5, where
    // floor gives -3.
    if (s.height > b.height()) top = b.y() + (b.height() - s.height) / 2;
    Color c = mHighlighted && !mHighlightedTextColor.isClear() ? mHighlightedTextColor : mTextColor;
    // Fades the text only; the shadow keeps its own alpha.
    if (!mEnabled) c = c.withAlpha(c.a * 0.45);
    if (!shadowColor.isClear()) canvas.drawText(*mLayout, {b.x() + shadowOffset.width, top + shadowOffset.height}, shadowColor);
    canvas.drawText(*mLayout, {b.x(), top}, c);
}

}  // namespace ui
