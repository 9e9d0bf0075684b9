#pragma once
// Text set in one font within an optional width: wrapping, a line limit and truncation with an
// ellipsis at the head, middle or tail, as labels need. Measures in points, the same at every
// drawing scale (metrics are not hinted). Use on the main thread (drawing and measuring share
// one text context per thread).
#include <pango/pangocairo.h>

#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace gfx {

enum class TextAlignment { Left, Center, Right };
enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

class TextLayout {
public:
    TextLayout();
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // width < 0: no width limit (one line per paragraph). lines 0: no line limit.
    void set(const std::string& text, const Font& font, double width, int lines, LineBreak mode,
             TextAlignment alignment);
    // The size the text takes, in points.
    Size size() const;
    // Draws with the top-left corner of the text box at origin.
    void draw(cairo_t* cr, Point origin, const Color& color) const;
    int lineCount() const;

private:
    PangoLayout* mLayout;
    int mLines = 0;
    double mLimitHeight = -1;
};

// The size a text needs in a font within maxWidth (< 0: no limit) and a line limit (0: none).
Size measureText(const std::string& text, const Font& font, double maxWidth = -1, int lines = 0,
                 LineBreak mode = LineBreak::WordWrap);

// The shared text context of the calling thread.
PangoContext* textContext();
// Makes the calling thread's text context now: its font map starts reading the font configuration
// on a thread of its own, so a program that calls this first thing builds its screens meanwhile
// and its first text waits only for what is left. Call on the thread that lays out text.
void prepareText();

}  // namespace gfx
