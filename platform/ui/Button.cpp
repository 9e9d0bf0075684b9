/*
 * Keeps titles, colours and pictures in maps keyed by the control's state bits, resolves them
 * through one fallback lookup, and paints the result directly on the canvas. The label serves only
 * as a store for font and line-break mode, which measuring and drawing both read, so didCreate()
 * must have run before either. Setters just store and ask for a redraw; the value to show is
 * chosen when drawing.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

Button::Button(Rect frame, ButtonType type) : Control(frame), mType(type) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
}

Button::~Button() = default;

// Stores a Normal title colour for each type, which gives the colour lookup a value to end on. The
// non-custom types also get white for Highlighted, to stay readable on the blue fill that a
// pressed rounded box draws.
void Button::didCreate() {
    mTitleLabel = make<Label>();
    mTitleLabel->setBackgroundColor(Color::clear());
    mTitleLabel->setTextAlignment(TextAlignment::Center);
    mTitleLabel->setLineBreakMode(LineBreak::TruncateMiddle);
    if (mType == ButtonType::Custom) {
        mTitleLabel->setFont(Font::system(18));
        mTitleColors[Normal] = Color::whiteColor();
    } else {
        mTitleLabel->setFont(Font::boldSystem(15));
        mTitleColors[Normal] = Color::rgb255(50, 79, 133);
        mTitleColors[Highlighted] = Color::whiteColor();
    }
    if (mType == ButtonType::DetailDisclosure || mType == ButtonType::InfoLight || mType == ButtonType::InfoDark ||
        mType == ButtonType::ContactAdd) {
        // Applies only when the caller gave no size, as buttonWithType() does; the position is
        // kept.
        if (bounds().isEmpty()) setFrame(Rect(frame().x(), frame().y(), 29, 31));
    }
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return make<Button>(Rect(), type); }

// Finds the best entry for a state: the exact combination first, then its single bits, then
// Normal; null when none exists. With entries for Highlighted (1) and Selected (4), state 5 misses
// the exact match, passes over 1 because Selected is set, and returns 4. The pointer refers into
// the map, so it must not be kept after that entry is erased.
template <class V>
const V* Button::lookup(const std::map<unsigned, V>& m, unsigned state) {
    auto it = m.find(state);
    if (it != m.end()) return &it->second;
    // Selected and highlighted: try the pieces before normal.
    if (state & Highlighted) {
        if ((it = m.find(Highlighted)) != m.end() && !(state & Selected)) return &it->second;
    }
    if (state & Selected) {
        if ((it = m.find(Selected)) != m.end()) return &it->second;
    }
    if (state & Disabled) {
        if ((it = m.find(Disabled)) != m.end()) return &it->second;
    }
    // Reached with Highlighted set when Selected was set too but had no entry of its own: state 5
    // with only an entry for 1 ends here rather than at Normal.
    if (state & Highlighted) {
        if ((it = m.find(Highlighted)) != m.end()) return &it->second;
    }
    it = m.find(Normal);
    return it != m.end() ? &it->second : nullptr;
}

// An empty title is stored like any other, so it blanks that state instead of falling back to the
// normal title.
void Button::setTitle(const std::string& title, unsigned state) { mTitles[state] = title; setNeedsDisplay(); }
void Button::setTitleColor(const Color& c, unsigned state) { mTitleColors[state] = c; setNeedsDisplay(); }
void Button::setImage(PicturePtr image, unsigned state) {
    if (image) mImages[state] = std::move(image);
    else mImages.erase(state);
    setNeedsDisplay();
}
void Button::setBackgroundImage(PicturePtr image, unsigned state) {
    if (image) mBackgrounds[state] = std::move(image);
    else mBackgrounds.erase(state);
    setNeedsDisplay();
}

std::string Button::titleForState(unsigned state) const {
    auto* v = lookup(mTitles, state);
    return v ? *v : std::string();
}
Color Button::titleColorForState(unsigned state) const {
    auto* v = lookup(mTitleColors, state);
    return v ? *v : Color::whiteColor();
}
PicturePtr Button::imageForState(unsigned state) const {
    auto* v = lookup(mImages, state);
    return v ? *v : nullptr;
}
PicturePtr Button::backgroundImageForState(unsigned state) const {
    auto* v = lookup(mBackgrounds, state);
    return v ? *v : nullptr;
}

// Ignores the offered size and returns the larger of the background and the padded content in each
// direction. A 40x40 background, a 20x20 picture, a 50x18 title and insets of 10 at the sides and
// 5 above and below give content of 90x30, so the result is 90x40. Title and picture insets do not
// count.
Size Button::sizeThatFits(Size) const {
    Size s{0, 0};
    if (auto bg = currentBackgroundImage()) s = bg->size();
    double w = 0, h = 0;
    if (auto img = currentImage()) { w += img->size().width; h = std::max(h, img->size().height); }
    std::string t = currentTitle();
    if (!t.empty()) {
        Size ts = gfx::measureText(t, mTitleLabel->font());
        w += ts.width;
        h = std::max(h, ts.height);
    }
    w += contentEdgeInsets.left + contentEdgeInsets.right;
    h += contentEdgeInsets.top + contentEdgeInsets.bottom;
    return {std::max(s.width, w), std::max(s.height, h)};
}

// Paints back to front: the system shape, background, picture, title, then the touch glow. The
// background fills the whole bounds, while contentEdgeInsets shrink only the area for picture and
// title.
void Button::draw(gfx::Canvas& canvas, Rect rect) {
    View::draw(canvas, rect);
    const Rect b = bounds();
    const unsigned st = state();
    // Opacity for both pictures, the background included; the title does not use it.
    const double dim = !isEnabled() && adjustsImageWhenDisabled ? 0.5 : 1.0;
    if (mType == ButtonType::RoundedRect) {
        Color fill = isHighlighted() ? Color::rgb255(40, 110, 230) : Color::whiteColor();
        canvas.fillRect(b, fill, 9);
        canvas.strokeRect(b, Color::rgb255(150, 150, 160), 1, 9);
    } else if (mType != ButtonType::Custom) {
        // The disc keeps its 22-point size and stays centred however large the button is.
        const Rect c(b.midX() - 11, b.midY() - 11, 22, 22);
        canvas.fillEllipse(c, mType == ButtonType::InfoLight ? Color::whiteColor() : Color::rgb255(36, 112, 216));
        canvas.drawText(mType == ButtonType::ContactAdd ? "+" : (mType == ButtonType::DetailDisclosure ? ">" : "i"), c,
                        Font::boldSystem(14), mType == ButtonType::InfoLight ? Color::rgb255(36, 112, 216) : Color::whiteColor(),
                        TextAlignment::Center);
    }
    if (auto bg = currentBackgroundImage()) {
        canvas.drawPicture(*bg, b, dim);
        if (isHighlighted() && mType == ButtonType::Custom && adjustsImageWhenHighlighted && !lookup(mBackgrounds, Highlighted)) {
            canvas.fillRect(b, Color::rgba(0, 0, 0, 0.3));
        }
    }
    Rect content = gfx::insetRect(b, contentEdgeInsets);
    PicturePtr img = currentImage();
    std::string title = currentTitle();
    Size is = img ? img->size() : Size{0, 0};
    Size ts{0, 0};
    if (!title.empty()) {
        ts = gfx::measureText(title, mTitleLabel->font());
        // The picture keeps its width and the title takes what is left: content 100 wide with a
        // picture of 30 cuts a title of 90 to 70. The floor of zero covers a picture wider than
        // the content.
        ts.width = std::min(ts.width, std::max(0.0, content.width() - is.width));
    }
    const double total = is.width + ts.width;
    // Picture and title are centred as one run. With the middle at 50, a picture of 20 and a title
    // of 40 start at x = 20, which puts the title at 40 to 80.
    double x = content.midX() - total / 2;
    if (img) {
        Rect ir(x, content.midY() - is.height / 2, is.width, is.height);
        ir = gfx::insetRect(ir, imageEdgeInsets);
        if (ir.width() > content.width() || ir.height() > content.height()) ir = ir.intersection(content);
        canvas.drawPicture(*img, ir, dim);
        if (isHighlighted() && adjustsImageWhenHighlighted && !lookup(mImages, Highlighted) && mType == ButtonType::Custom)
            canvas.fillRect(ir, Color::rgba(0, 0, 0, 0.3));
    }
    if (!title.empty()) {
        // Placed from the picture's natural width, so imageEdgeInsets move or shrink the picture
        // without shifting the title.
        Rect tr(x + is.width, content.y(), ts.width, content.height());
        tr = gfx::insetRect(tr, titleEdgeInsets);
        Color c = titleColorForState(st);
        if (!isEnabled() && !lookup(mTitleColors, Disabled)) c = c.withAlpha(c.a * 0.5);
        canvas.drawText(title, tr, mTitleLabel->font(), c, TextAlignment::Center, 1, mTitleLabel->lineBreakMode());
    }
    // A quarter taken off each side leaves an oval half the button's width and height, drawn over
    // the title.
    if (showsTouchWhenHighlighted && isHighlighted()) canvas.fillEllipse(b.insetBy(b.width() / 4, b.height() / 4), Color::white(1, 0.6));
}

std::string Button::pictureForDump() const {
    // A picture without a name is passed over in favour of the background's name, which may itself
    // be empty.
    if (auto p = currentImage(); p && !p->name().empty()) return p->name();
    if (auto p = currentBackgroundImage()) return p->name();
    return {};
}

}  // namespace ui
