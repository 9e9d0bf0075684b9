/*
 * Implements a single-line text field that stores its contents as UTF-8 but describes edits to its
 * delegate in UTF-16 units, with free functions converting between the two. Typing appends at the
 * end and deleting takes the last code point; both ask the delegate first and then go through
 * textChanged, which redraws and reports the edit. Gaining or losing focus flips mEditing, on
 * which the side views, text rectangle and caret depend.
 */
#include "platform/ui/TextField.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/Application.h"

namespace ui {

// Counts code points by skipping continuation bytes (10xxxxxx), so "é", two bytes long, counts as
// 1.
size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Byte offset of the code point with index chars; a count at or past the end gives s.size(), so
// the result can go straight to substr.
size_t utf8Offset(const std::string& s, size_t chars) {
    size_t i = 0, n = 0;
    while (i < s.size()) {
        if (n == chars) return i;
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++n;
    }
    return s.size();
}

// Stray continuation bytes and bytes from 0xF8 up count as length 1, so loops stepping by this
// value always advance, even through malformed text.
static size_t sequenceLength(unsigned char c) {
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0 && c < 0xF0) return 3;
    if (c >= 0xC0 && c < 0xE0) return 2;
    return 1;
}

size_t utf16Length(const std::string& s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        // The clamp keeps a sequence cut off at the end of the string from stepping past it.
        const size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        // Only four-byte sequences lie beyond U+FFFF and need a surrogate pair, hence two units.
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

size_t utf16Offset(const std::string& s, size_t units) {
    size_t i = 0, u = 0;
    while (i < s.size()) {
        const size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        const size_t w = n == 4 ? 2 : 1;
        // An offset inside a surrogate pair rounds down to the start of its character. In "a😀b",
        // units 2 gives byte 1, while units 3 gives byte 5.
        if (u + w > units) return i;
        u += w;
        i += n;
    }
    return s.size();
}

std::string replacingUtf16Range(const std::string& s, TextRange range, const std::string& replacement) {
    const size_t from = utf16Offset(s, range.location);
    // Both ends land on sequence starts or the end of the string, so the cut never splits a
    // character, and a range past the end is clamped.
    const size_t to = std::max(from, utf16Offset(s, range.location + range.length));
    return s.substr(0, from) + replacement + s.substr(to);
}

// Covers one code point, not a whole combined glyph. For "a😀" the scan steps back from byte 4 to
// byte 1 and the result is {1, 2}. Empty text gives the default range.
TextRange lastCharacterRange(const std::string& s) {
    if (s.empty()) return {};
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    const size_t len = utf16Length(s.substr(i));
    return {utf16Length(s) - len, len};
}

TextField::TextField(Rect frame) : Control(frame) {
    setBackgroundColor(Color::clear());
}

// Unlike typing, this sends no EditingChanged and posts no notification, so a handler for those
// can call it without triggering itself again.
void TextField::setText(const std::string& t) {
    mText = t;
    setNeedsDisplay();
}

void TextField::setLeftView(const ViewPtr& v) {
    if (mLeftView) mLeftView->removeFromSuperview();
    mLeftView = v;
    if (v) addSubview(v);
    setNeedsLayout();
}

void TextField::setRightView(const ViewPtr& v) {
    if (mRightView) mRightView->removeFromSuperview();
    mRightView = v;
    if (v) addSubview(v);
    setNeedsLayout();
}

bool TextField::showsView(ViewMode m) const {
    switch (m) {
        case ViewMode::Never: return false;
        case ViewMode::Always: return true;
        case ViewMode::WhileEditing: return mEditing;
        case ViewMode::UnlessEditing: return !mEditing;
    }
    return false;
}

Rect TextField::leftViewRectForBounds(Rect b) const {
    if (!mLeftView) return Rect();
    Size s = mLeftView->frame().size;
    return Rect(0, (b.height() - s.height) / 2, s.width, s.height);
}

Rect TextField::rightViewRectForBounds(Rect b) const {
    if (!mRightView) return Rect();
    Size s = mRightView->frame().size;
    return Rect(b.width() - s.width, (b.height() - s.height) / 2, s.width, s.height);
}

Rect TextField::clearButtonRectForBounds(Rect b) const { return Rect(b.width() - 25, (b.height() - 19) / 2, 19, 19); }

Rect TextField::textRectForBounds(Rect b) const {
    double left = 0, right = 0;
    if (borderStyle == TextBorderStyle::RoundedRect || borderStyle == TextBorderStyle::Bezel) { left = 7; right = 7; }
    else if (borderStyle == TextBorderStyle::Line) { left = 2; right = 2; }
    // A visible side view replaces the border inset instead of adding to it. With a rounded
    // border, width 200 and a left view 30 wide, the text starts at 30 and is 200 - 30 - 7 = 163
    // wide.
    if (mLeftView && showsView(leftViewMode)) left = leftViewRectForBounds(b).maxX();
    if (mRightView && showsView(rightViewMode)) right = b.width() - rightViewRectForBounds(b).minX();
    return Rect(left, 0, std::max(0.0, b.width() - left - right), b.height());
}

Rect TextField::placeholderRectForBounds(Rect b) const { return textRectForBounds(b); }
Rect TextField::editingRectForBounds(Rect b) const { return textRectForBounds(b); }

bool TextField::becomeFirstResponderHook() {
    // Holds the field alive while delegate and action callbacks run, since they may drop the last
    // outside reference. The field must therefore be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (auto d = delegate.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    mEditing = true;
    // Cleared after the delegate has agreed but before it hears that editing began, so it already
    // sees the empty text.
    if (clearsOnBeginEditing) mText.clear();
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    setNeedsLayout();
    return true;
}

bool TextField::resignFirstResponderHook() {
    auto keep = shared_from_this();
    // A refusal returns before mEditing changes, leaving the field in its editing state.
    if (auto d = delegate.lock(); d && !d->textFieldShouldEndEditing(*this)) return false;
    mEditing = false;
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
    setNeedsLayout();
    return true;
}

void TextField::textChanged() {
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
    core::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, shared_from_this());
}

void TextField::insertText(const std::string& text) {
    auto keep = shared_from_this();
    // Only a lone newline counts as the return key; without a delegate it is accepted. The text
    // itself stays unchanged.
    if (text == "\n") {
        auto d = delegate.lock();
        if (!d || d->textFieldShouldReturn(*this)) sendActionsForControlEvents(EditingDidEndOnExit);
        return;
    }
    // An empty range at the end of the text, in UTF-16 units: insertion always appends.
    TextRange range{utf16Length(mText), 0};
    if (auto d = delegate.lock(); d && !d->textFieldShouldChangeCharacters(*this, range, text)) return;
    mText += text;
    textChanged();
}

void TextField::deleteBackward() {
    if (mText.empty()) return;
    auto keep = shared_from_this();
    const TextRange range = lastCharacterRange(mText);
    if (auto d = delegate.lock(); d && !d->textFieldShouldChangeCharacters(*this, range, "")) return;
    mText = replacingUtf16Range(mText, range, "");
    textChanged();
}

void TextField::touchesEnded(const std::vector<Touch>& t) {
    Control::touchesEnded(t);
    // The first-responder check keeps a tap in a field already being edited from starting editing
    // again.
    if (isEnabled() && !t.empty() && touchInside(t[0], 0) && !isFirstResponder()) becomeFirstResponder();
}

void TextField::layoutSubviews() {
    const Rect b = bounds();
    if (mLeftView) {
        mLeftView->setHidden(!showsView(leftViewMode));
        // The rectangle is computed from the view's current size, so layout moves a side view but
        // never resizes it.
        mLeftView->setFrame(leftViewRectForBounds(b));
    }
    if (mRightView) {
        mRightView->setHidden(!showsView(rightViewMode));
        mRightView->setFrame(rightViewRectForBounds(b));
    }
}

std::string TextField::displayText() const {
    if (!secureTextEntry) return mText;
    std::string dots;
    for (size_t i = 0, n = utf8Length(mText); i < n; ++i) dots += "\u2022";
    return dots;
}

void TextField::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
    const Rect b = bounds();
    // The disabled picture applies only when one is set; otherwise a disabled field keeps the
    // normal one. Any picture replaces the drawn border style.
    PicturePtr bg = !isEnabled() && disabledBackground ? disabledBackground : background;
    if (bg) canvas.drawPicture(*bg, borderRectForBounds(b));
    else if (borderStyle == TextBorderStyle::RoundedRect) {
        canvas.fillRect(b, Color::whiteColor(), 7);
        canvas.strokeRect(b, Color::rgb255(160, 160, 160), 1, 7);
    } else if (borderStyle == TextBorderStyle::Line || borderStyle == TextBorderStyle::Bezel) {
        canvas.fillRect(b, Color::whiteColor());
        canvas.strokeRect(b, Color::rgb255(80, 80, 80), 1);
    }
    const bool empty = mText.empty();
    Rect r = empty ? placeholderRectForBounds(b) : (mEditing ? editingRectForBounds(b) : textRectForBounds(b));
    const std::string shown = empty ? mPlaceholder : displayText();
    if (!shown.empty()) {
        canvas.save();
        canvas.clipRect(r);
        canvas.drawText(shown, r, font, empty ? placeholderColor : textColor, textAlignment, 1, LineBreak::Clip);
        canvas.restore();
    }
    if (mEditing) {
        // The caret, after the text.
        double x = r.x() + std::min(r.width(), empty ? 0.0 : gfx::measureText(displayText(), font).width) + 1;
        // The offset is limited to the text width, so long text leaves the caret at the right
        // edge. Measuring displayText matches the bullets of a secure field. At font size 20 the
        // caret is 24 high, centred vertically.
        canvas.fillRect(Rect(x, b.midY() - font.size * 0.6, 2, font.size * 1.2), Color::rgb255(66, 107, 242));
    }
    if (showsView(clearButtonMode) && !empty) {
        Rect c = clearButtonRectForBounds(b);
        canvas.fillEllipse(c, Color::rgb255(170, 170, 170));
        canvas.drawText("x", c, Font::boldSystem(12), Color::whiteColor(), TextAlignment::Center);
    }
}

}  // namespace ui
