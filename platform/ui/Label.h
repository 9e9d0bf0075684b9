#pragma once
// ui::Label: text in one font and colour, aligned, on a number of lines (0: as many as fit),
// wrapped or truncated (head, middle, tail) as the line-break mode says, vertically centred
// in its bounds as the phone toolkit draws it. Like the phone toolkit's label it takes no
// touches by default and has an opaque white background until told otherwise.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class Label : public View {
public:
    explicit Label(Rect frame = Rect());
    ~Label() override;
    static std::shared_ptr<Label> create(Rect frame = Rect()) { return make<Label>(frame); }
    std::string className() const override { return "Label"; }

    const std::string& text() const { return mText; }
    void setText(const std::string& t);
    const Font& font() const { return mFont; }
    void setFont(const Font& f);
    const Color& textColor() const { return mTextColor; }
    void setTextColor(const Color& c);
    const Color& highlightedTextColor() const { return mHighlightedTextColor; }
    void setHighlightedTextColor(const Color& c) { mHighlightedTextColor = c; setNeedsDisplay(); }
    bool isHighlighted() const { return mHighlighted; }
    void setHighlighted(bool h) { mHighlighted = h; setNeedsDisplay(); }
    TextAlignment textAlignment() const { return mAlignment; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return mLines; }
    void setNumberOfLines(int n);
    LineBreak lineBreakMode() const { return mLineBreak; }
    void setLineBreakMode(LineBreak m);
    bool adjustsFontSizeToFitWidth = false;
    double minimumFontSize = 0;
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool e) { mEnabled = e; setNeedsDisplay(); }
    Color shadowColor;
    Size shadowOffset{0, -1};

    // The rectangle the text takes within bounds (a line limit of lines, 0: the label's own).
    Rect textRectForBounds(Rect bounds, int lines) const;
    Size sizeThatFits(Size s) const override;
    void draw(gfx::Canvas& canvas, Rect rect) override;
    std::string textForDump() const override { return mText; }
    bool enabledForDump() const override { return mEnabled; }

private:
    void invalidate();
    std::string mText;
    Font mFont = Font::system(17);
    Color mTextColor = Color::black();
    Color mHighlightedTextColor;
    bool mHighlighted = false;
    TextAlignment mAlignment = TextAlignment::Left;
    int mLines = 1;
    LineBreak mLineBreak = LineBreak::TruncateTail;
    bool mEnabled = true;
    // Cached layout for the last width it was set for.
    mutable std::unique_ptr<gfx::TextLayout> mLayout;
    mutable double mLayoutWidth = -2;
    mutable double mLayoutFontSize = 0;
};

}  // namespace ui
