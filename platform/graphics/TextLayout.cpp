/*
 * Sets text with Pango, using one context per thread that all layouts made on that thread share.
 * TextLayout::set() puts the font, wrapping, truncation and alignment into the Pango layout and
 * works out at which height the line limit cuts the text. size(), lineCount() and draw() then read
 * that state, so set() has to come first. measureText() does the same with a layout it throws
 * away.
 */
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Settings.h"

namespace gfx {

std::string Font::family() {
    return core::Settings::instance().get("ui.font_family", "WenQuanYi Micro Hei");
}

PangoContext* textContext() {
    // Made on the thread's first call and never released by this code, so layouts can rely on it
    // for as long as the thread runs.
    thread_local PangoContext* ctx = [] {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* c = pango_font_map_create_context(map);
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, opts);
        cairo_font_options_destroy(opts);
        // At 72 dots per inch a typographic point is exactly one drawing unit.
        pango_cairo_context_set_resolution(c, 72);
        return c;
    }();
    return ctx;
}

void prepareText() { (void)textContext(); }

namespace {

PangoFontDescription* describe(const Font& font) {
    // Read once per thread: a later change of the font setting does not reach a thread that has
    // already set text.
    static thread_local std::string family = Font::family();
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family.c_str());
    // Pango counts in 1/1024 units, so size 14 becomes 14336. Sizes below 1 are raised to 1.
    pango_font_description_set_absolute_size(d, std::max(1.0, font.size) * PANGO_SCALE);
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return d;
}

}  // namespace

TextLayout::TextLayout() : mLayout(pango_layout_new(textContext())) {}
TextLayout::~TextLayout() { g_object_unref(mLayout); }

void TextLayout::set(const std::string& text, const Font& font, double width, int lines, LineBreak mode,
                     TextAlignment alignment) {
    PangoFontDescription* d = describe(font);
    pango_layout_set_font_description(mLayout, d);
    // Pango copied the description into the layout, so this one can go at once.
    pango_font_description_free(d);
    pango_layout_set_text(mLayout, text.c_str(), int(text.size()));
    mLines = lines;
    // A layout may be set again, so the height cut, ellipsis and height limit of the previous text
    // are cleared before the new ones are chosen.
    mLimitHeight = -1;
    pango_layout_set_ellipsize(mLayout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(mLayout, -1);
    if (width >= 0) {
        pango_layout_set_width(mLayout, int(width * PANGO_SCALE));
    } else {
        pango_layout_set_width(mLayout, -1);
    }
    const bool single = lines == 1;
    switch (mode) {
        case LineBreak::WordWrap: pango_layout_set_wrap(mLayout, PANGO_WRAP_WORD_CHAR); break;
        case LineBreak::CharWrap: pango_layout_set_wrap(mLayout, PANGO_WRAP_CHAR); break;
        default: pango_layout_set_wrap(mLayout, PANGO_WRAP_WORD_CHAR); break;
    }
    // Truncation needs a width to cut against; without one the text stays whole. Pango reads a
    // negative height as a number of lines per paragraph: 3 lines give -3, and no line limit gives
    // -1000, high enough to let ordinary text wrap freely.
    if (width >= 0 && (mode == LineBreak::TruncateHead || mode == LineBreak::TruncateTail ||
                       mode == LineBreak::TruncateMiddle)) {
        PangoEllipsizeMode em = mode == LineBreak::TruncateHead   ? PANGO_ELLIPSIZE_START
                                : mode == LineBreak::TruncateTail ? PANGO_ELLIPSIZE_END
                                                                  : PANGO_ELLIPSIZE_MIDDLE;
        pango_layout_set_ellipsize(mLayout, em);
        // The toolkit truncates a multi-line label only on its last line.
        pango_layout_set_height(mLayout, single ? -1 : (lines > 0 ? -lines : -1000));
    } else if (width >= 0 && (mode == LineBreak::Clip) && single) {
        // Without a width the single line is not wrapped, so it runs on past the box instead of
        // losing words to a second line.
        pango_layout_set_width(mLayout, -1);
    }
    switch (alignment) {
        case TextAlignment::Left: pango_layout_set_alignment(mLayout, PANGO_ALIGN_LEFT); break;
        case TextAlignment::Center: pango_layout_set_alignment(mLayout, PANGO_ALIGN_CENTER); break;
        case TextAlignment::Right: pango_layout_set_alignment(mLayout, PANGO_ALIGN_RIGHT); break;
    }
    if (lines > 0 && pango_layout_get_line_count(mLayout) > lines) {
        // Keep only the first lines: their height limits what is shown.
        PangoLayoutIter* it = pango_layout_get_iter(mLayout);
        int n = 0;
        double bottom = 0;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            bottom = double(logical.y + logical.height) / PANGO_SCALE;
            ++n;
        } while (n < lines && pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        mLimitHeight = bottom;
    }
}

Size TextLayout::size() const {
    PangoRectangle logical;
    pango_layout_get_extents(mLayout, nullptr, &logical);
    double w = double(logical.width) / PANGO_SCALE;
    double h = double(logical.height) / PANGO_SCALE;
    int pw = pango_layout_get_width(mLayout);
    // With a width set, the lines are measured one by one. This includes lines below the cut, so a
    // hidden long line still widens the result.
    if (pw >= 0) {
        // Width of the widest line, not of the wrap box.
        w = 0;
        PangoLayoutIter* it = pango_layout_get_iter(mLayout);
        do {
            PangoRectangle l;
            pango_layout_iter_get_line_extents(it, nullptr, &l);
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle ll;
            pango_layout_line_get_extents(line, nullptr, &ll);
            w = std::max(w, double(ll.width) / PANGO_SCALE);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    if (mLimitHeight >= 0) h = std::min(h, mLimitHeight);
    // Rounded up so that a box of this size holds the text: 41.2 becomes 42.
    return {std::ceil(w), std::ceil(h)};
}

int TextLayout::lineCount() const {
    int n = pango_layout_get_line_count(mLayout);
    // Pango still holds the lines beyond the limit, so the count is capped to match what is drawn.
    return mLines > 0 ? std::min(n, mLines) : n;
}

void TextLayout::draw(cairo_t* cr, Point origin, const Color& color) const {
    cairo_save(cr);
    if (mLimitHeight >= 0) {
        // Only the bottom edge is meant to cut. The rectangle runs from 10000 left of the origin
        // to 20000 right of it, which leaves the sides free for ordinary text.
        cairo_rectangle(cr, origin.x - 10000, origin.y, 20000 + 10000, mLimitHeight);
        cairo_clip(cr);
    }
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_move_to(cr, origin.x, origin.y);
    pango_cairo_show_layout(cr, mLayout);
    cairo_restore(cr);
}

Size measureText(const std::string& text, const Font& font, double maxWidth, int lines, LineBreak mode) {
    TextLayout layout;
    layout.set(text, font, maxWidth, lines, mode, TextAlignment::Left);
    Size s = layout.size();
    // An unwrapped clipped line can be wider than its box: 80 within 50 is reported as 50.
    if (maxWidth >= 0) s.width = std::min(s.width, std::ceil(maxWidth));
    return s;
}

}  // namespace gfx
