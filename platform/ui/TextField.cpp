#include "platform/ui/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/Application.h"

namespace ui {

size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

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

TextField::TextField(Rect frame) : Control(frame) {
    setBackgroundColor(Color::clear());
}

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
    if (mLeftView && showsView(leftViewMode)) left = leftViewRectForBounds(b).maxX();
    if (mRightView && showsView(rightViewMode)) right = b.width() - rightViewRectForBounds(b).minX();
    return Rect(left, 0, std::max(0.0, b.width() - left - right), b.height());
}

Rect TextField::placeholderRectForBounds(Rect b) const { return textRectForBounds(b); }
Rect TextField::editingRectForBounds(Rect b) const { return textRectForBounds(b); }

bool TextField::becomeFirstResponderHook() {
    auto keep = shared_from_this();
    if (auto d = delegate.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    mEditing = true;
    if (clearsOnBeginEditing) mText.clear();
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    core::NotificationCenter::defaultCenter().post(kKeyboardWillShowNotification);
    setNeedsLayout();
    return true;
}

bool TextField::resignFirstResponderHook() {
    auto keep = shared_from_this();
    if (auto d = delegate.lock(); d && !d->textFieldShouldEndEditing(*this)) return false;
    mEditing = false;
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
    core::NotificationCenter::defaultCenter().post(kKeyboardWillHideNotification);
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
    if (text == "\n") {
        auto d = delegate.lock();
        if (!d || d->textFieldShouldReturn(*this)) sendActionsForControlEvents(EditingDidEndOnExit);
        return;
    }
    TextRange range{utf8Length(mText), 0};
    if (auto d = delegate.lock(); d && !d->textFieldShouldChangeCharacters(*this, range, text)) return;
    mText += text;
    textChanged();
}

void TextField::deleteBackward() {
    if (mText.empty()) return;
    auto keep = shared_from_this();
    const size_t n = utf8Length(mText);
    TextRange range{n - 1, 1};
    if (auto d = delegate.lock(); d && !d->textFieldShouldChangeCharacters(*this, range, "")) return;
    mText.resize(utf8Offset(mText, n - 1));
    textChanged();
}

void TextField::touchesEnded(const std::vector<Touch>& t) {
    Control::touchesEnded(t);
    if (isEnabled() && !t.empty() && touchInside(t[0], 0) && !isFirstResponder()) becomeFirstResponder();
}

void TextField::layoutSubviews() {
    const Rect b = bounds();
    if (mLeftView) {
        mLeftView->setHidden(!showsView(leftViewMode));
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
    for (size_t i = 0, n = utf8Length(mText); i < n; ++i) dots += "\u25CF";
    return dots;
}

void TextField::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
    const Rect b = bounds();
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
        canvas.fillRect(Rect(x, b.midY() - font.size * 0.6, 2, font.size * 1.2), Color::rgb255(66, 107, 242));
    }
    if (showsView(clearButtonMode) && !empty) {
        Rect c = clearButtonRectForBounds(b);
        canvas.fillEllipse(c, Color::rgb255(170, 170, 170));
        canvas.drawText("x", c, Font::boldSystem(12), Color::whiteColor(), TextAlignment::Center);
    }
}

}  // namespace ui
