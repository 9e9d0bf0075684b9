/*
 * Adds keyboard editing and wrapped text drawing to a scroll view. Each insertion or deletion is
 * first offered to the delegate; an accepted one changes the end of the string and passes through
 * changed(), which asks for layout and then tells the delegate and the notification listeners.
 * Layout turns the measured text height into the content size with the same wrap width as draw, so
 * the two must change together.
 */
#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/Application.h"

namespace ui {

TextView::TextView(Rect frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
    alwaysBounceVertical = true;
}

void TextView::setText(const std::string& t) {
    mText = t;
    setNeedsLayout();
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The 16 is two margins of 8, matching the {8, 8} where draw starts: a view 320 wide wraps at
    // 304.
    Size s = gfx::measureText(mText, font, bounds().width() - 16, 0, LineBreak::WordWrap);
    setContentSize({bounds().width(), s.height + 16});
}

bool TextView::becomeFirstResponderHook() {
    // A delegate call may drop the last outside reference to this view; keep holds it until the
    // method ends.
    auto keep = shared_from_this();
    if (auto d = textDelegate.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
    mEditing = true;
    if (auto d = textDelegate.lock()) d->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponderHook() {
    auto keep = shared_from_this();
    if (auto d = textDelegate.lock(); d && !d->textViewShouldEndEditing(*this)) return false;
    mEditing = false;
    if (auto d = textDelegate.lock()) d->textViewDidEndEditing(*this);
    return true;
}

void TextView::changed() {
    setNeedsLayout();
    if (auto d = textDelegate.lock()) d->textViewDidChange(*this);
    core::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, shared_from_this());
}

void TextView::insertText(const std::string& text) {
    if (!editable) return;
    auto keep = shared_from_this();
    // Taken before the append: with "a😀" as the text, the range offered is {3, 0}.
    TextRange range{utf16Length(mText), 0};
    if (auto d = textDelegate.lock(); d && !d->textViewShouldChangeText(*this, range, text)) return;
    mText += text;
    changed();
}

void TextView::deleteBackward() {
    if (!editable || mText.empty()) return;
    auto keep = shared_from_this();
    const TextRange range = lastCharacterRange(mText);
    if (auto d = textDelegate.lock(); d && !d->textViewShouldChangeText(*this, range, "")) return;
    mText = replacingUtf16Range(mText, range, "");
    changed();
}

void TextView::touchesEnded(const std::vector<Touch>& t) {
    if (editable && !isFirstResponder()) becomeFirstResponder();
}

void TextView::draw(gfx::Canvas& canvas, Rect rect) {
    ScrollView::draw(canvas, rect);
    if (mText.empty()) return;
    gfx::TextLayout layout;
    layout.set(mText, font, bounds().width() - 16, 0, LineBreak::WordWrap, textAlignment);
    canvas.drawText(layout, {8, 8}, textColor);
}

}  // namespace ui
