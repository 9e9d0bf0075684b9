/*
 * Turns one table row into a cairo image: paint() makes the surface, scales its context and hands
 * it to a short-lived Sketch, whose draw() picks a routine by the row's kind. Those routines work
 * in points and share small helpers for rounded boxes, discs, glyphs and fitted text, with colours
 * looked up by tone name. open() has to succeed first, because it registers the fonts with
 * fontconfig and fills the name-to-codepoint map that glyph() reads. Drawing problems travel as
 * exceptions from the helpers up to paint(), which turns them into a null result and an error
 * text.
 */
#include "PicturePainter.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace pictures {
namespace {

// Pango finds fonts by family name, not by path, so these two names must match the families inside
// the font files given to open().
constexpr const char* kIconFamily = "Material Icons";
constexpr const char* kTextFamily = "WenQuanYi Micro Hei";
constexpr double kRadius = 6;    // the one corner radius, in points
constexpr double kStroke = 1.5;  // the one stroke weight, in points

// Channels run from 0 to 1 and are not multiplied by alpha, as cairo_set_source_rgba expects. The
// default alpha lets an opaque colour be written with three values.
struct Rgba {
    double r, g, b, a = 1;
};

// Splits 0xRRGGBB into channels: 0x1565C0 gives 21, 101 and 192 over 255, about 0.08, 0.40 and
// 0.75. Opacity comes from the second argument; bits above the lower 24 are ignored.
Rgba hex(uint32_t v, double a = 1) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, a}; }

// The palette. Text colours are chosen against the fills they sit on: white on brand, accent, red
// and night, dark text on paper, white and the light greys (each at least 4.5:1).
const Rgba kBrand = hex(0x1565C0), kBrandDark = hex(0x0D47A1), kBrandPale = hex(0xE3EEFB);
const Rgba kAccent = hex(0x00796B), kRed = hex(0xC62828), kGrey = hex(0x5F6B76), kMute = hex(0x9AA5B1);
const Rgba kLine = hex(0xD5DCE3), kPaper = hex(0xF4F6F9), kWhite = hex(0xFFFFFF), kDark = hex(0x1F2933);
const Rgba kNight = hex(0x263238), kBarLight = hex(0xEEF1F5), kTrough = hex(0xDDE3EA), kBlack = hex(0x000000);

// Maps a row's tone name to a colour. Several names may share one colour, and button(), panel(),
// art() and others also compare the name itself, so two tones of equal colour can still be drawn
// differently.
Rgba tone(const std::string& t) {
    // Built once, on the first call, and then reused for later pictures.
    static const std::map<std::string, Rgba> tones = {
        {"brand", kBrand},           {"accent", kAccent},       {"red", kRed},
        {"grey", kGrey},             {"mute", kMute},           {"slate", hex(0x546E7A)},           {"line", kLine},
        {"paper", kPaper},           {"card", kWhite},          {"white", kWhite},
        {"dark", kDark},             {"black", kBlack},         {"night", kNight},
        {"barlight", kBarLight},     {"light", kBarLight},      {"trough", kTrough},
        {"menu", kNight},            {"menuhover", kBrand},     {"barbutton", kWhite},
        {"toast", hex(0x000000, 0.78)}, {"warnpale", hex(0xFDECEA)}, {"clear", hex(0, 0)},
        {"nred", hex(0xE53935)},     {"ngreen", hex(0x43A047)}, {"nblue", hex(0x1E88E5)},
        {"nyellow", hex(0xFBC02D)},  {"doc", hex(0x1E88E5)},    {"folder", hex(0xE09100)},
        {"music", hex(0x8E24AA)},    {"video", hex(0xD84315)},  {"archive", hex(0x795548)},
        {"picture", hex(0x2E7D32)},
    };
    auto it = tones.find(t);
    // A misspelt tone stops the picture here instead of falling back to some colour; paint()
    // reports it with the row's name.
    if (it == tones.end()) throw std::runtime_error("unknown tone " + t);
    return it->second;
}

// Linear blend, alpha included: t = 0 gives a, t = 1 gives b.
Rgba mix(Rgba a, Rgba b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t}; }
// Blends towards a black of the same alpha, so a translucent colour stays as translucent as it
// was. A channel of 0.5 becomes 0.39.
Rgba darker(Rgba c) { return mix(c, {0, 0, 0, c.a}, 0.22); }
// Replaces the alpha rather than multiplying it, so any transparency the colour already had is
// lost.
Rgba withAlpha(Rgba c, double a) { return {c.r, c.g, c.b, a}; }

void set(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Leaves a closed path for the caller to fill or stroke. The straight sides are not drawn
// explicitly: cairo_arc joins each arc to the end of the one before it.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A radius over half the shorter side would make the corner arcs overlap. A 10 by 4 box asked
    // for radius 6 gets 2, which rounds its ends into half circles.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    // Without a new sub-path, cairo would draw a line from any leftover current point to the first
    // corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void fillRound(cairo_t* cr, double x, double y, double w, double h, double r, Rgba c) {
    roundRect(cr, x, y, w, h, r);
    set(cr, c);
    cairo_fill(cr);
}

void strokeRound(cairo_t* cr, double x, double y, double w, double h, double r, Rgba c, double width = kStroke) {
    // Cairo centres a stroke on its path, so the path is moved in by half the width and the
    // outline stays inside the box. At x = 0 and width 1.5 the path runs at 0.75 and the ink
    // covers 0 to 1.5.
    roundRect(cr, x + width / 2, y + width / 2, w - width, h - width, r);
    set(cr, c);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void disc(cairo_t* cr, double cx, double cy, double radius, Rgba c) {
    // glyph() and text() set a current point with cairo_move_to; starting a new sub-path keeps a
    // line from that point out of the disc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    set(cr, c);
    cairo_fill(cr);
}

// Encodes one code point as the UTF-8 that Pango takes. For example 0xE145 falls in the three-byte
// range and becomes EE 85 85. The value is expected to be a valid code point; it is not checked
// here.
std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) s += char(cp);
    else if (cp < 0x800) s += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000) s += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    else s += {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    return s;
}

// Builds a one-font layout for both icons and captions, so measuring and drawing use the same
// settings. The caller owns the result and must release it with g_object_unref.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const char* family, double size) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    // With metrics hinting off, advance widths are not rounded to whole pixels, so a caption
    // measured as fitting at one scale also fits at another.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), fo);
    cairo_font_options_destroy(fo);
    // The font options were changed on the context after the layout was made, so the layout has to
    // be told to drop what it derived from the old ones.
    pango_layout_context_changed(layout);
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, family);
    // An absolute size is not run through a dots-per-inch conversion, so it is in the same units
    // as the drawing. Pango counts in 1/1024 units: size 12 is passed as 12288.
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, fd);
    // The layout keeps its own copy of the description, so this one can be freed at once.
    pango_font_description_free(fd);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

// The drawing of one picture in points; the cairo context is already scaled.
class Sketch {
public:
    // Keeps references to the row and the codepoint map, so both must outlive the sketch. Sizes
    // are rounded up, 12.4 to 13, which puts the far edges on whole points and, at a whole-number
    // scale, on whole pixels.
    Sketch(cairo_t* cr, const PictureSpec& row, const std::map<std::string, uint32_t>& codepoints)
        : cr(cr), s(row), cps(codepoints), w(std::ceil(row.width)), h(std::ceil(row.height)), st(row.state()) {}

    // The kind selects the routine; tone, state, icons and caption then vary the result inside it.
    // Kinds are compared exactly, and one that matches no branch throws, so a new kind needs a
    // branch here.
    void draw() {
        const std::string& k = s.kind;
        if (k == "icon") icon();
        else if (k == "fab") fab();
        else if (k == "pulltab") pullTab();
        else if (k == "bigbutton") bigButton();
        else if (k == "button") button();
        else if (k == "tile") tile();
        else if (k == "field") field();
        else if (k == "panel") panel();
        else if (k == "plain") plain();
        else if (k == "bar") bar();
        else if (k == "titlebg") titleBackground();
        else if (k == "line") plain();
        else if (k == "veil") { set(cr, withAlpha(kBlack, 0.55)); cairo_paint(cr); }
        else if (k == "shadow") shadow();
        else if (k == "art") art(0, 0, w, h);
        else if (k == "hint") hint();
        else if (k == "tab") tab();
        else if (k == "device") device();
        else if (k == "avatar") avatar();
        else if (k == "badge") badge();
        else if (k == "check") check();
        else if (k == "dot") dot();
        else if (k == "track") track();
        else if (k == "spinner") spinner();
        else if (k == "dial") dial();
        else if (k == "needle") needle();
        else if (k == "record") record();
        else if (k == "glow") glow();
        else if (k == "logo") logo();
        else if (k == "letter") letter();
        else if (k == "stamp") stamp();
        else if (k == "swatch") swatch();
        else if (k == "frame") frame();
        else if (k == "qr") qr();
        else if (k == "filetype") fileType();
        else throw std::runtime_error("no drawing for kind " + k);
    }

private:
    cairo_t* cr;
    const PictureSpec& s;
    const std::map<std::string, uint32_t>& cps;
    // Size of the drawing area in points, after rounding up. art() hides these behind locals of
    // the same names.
    double w, h;
    State st;

    // On and Pressed share one look, which is how check() shows a ticked box and tab() the chosen
    // tab.
    bool pressed() const { return st == State::Pressed || st == State::On; }
    // "_off" is the quieter of two choices (its tone says how), not a disabled control.
    bool disabled() const { return st == State::Disabled; }
    Rgba base() const { return tone(s.tone); }
    // The fill of a control in its state: darker when pressed, grey when disabled.
    Rgba fillFor(Rgba c) const {
        // Callers pass base() as the argument, so the tone is looked up even when grey replaces
        // it: a disabled row with an unknown tone still fails.
        if (disabled()) return hex(0xC3CBD3);
        if (pressed()) return darker(c);
        return c;
    }

    // Draws a named icon with the middle of its layout box at (cx, cy). Throws when the name is
    // not in the codepoint list or when no font supplies the character.
    void glyph(const std::string& name, double cx, double cy, double size, Rgba c) {
        auto it = cps.find(name);
        if (it == cps.end()) throw std::runtime_error("the icon font has no glyph named " + name);
        PangoLayout* layout = makeLayout(cr, utf8(it->second), kIconFamily, size);
        // Pango would otherwise draw a placeholder box for a missing character. The layout is
        // released by hand before the throw, since nothing else would free it.
        if (pango_layout_get_unknown_glyphs_count(layout) > 0) {
            g_object_unref(layout);
            throw std::runtime_error("the icon font does not draw " + name);
        }
        PangoRectangle logical;
        // The logical box is used, not the inked one, so an icon keeps the position its designer
        // gave it within the em instead of being shifted to centre its ink.
        pango_layout_get_extents(layout, nullptr, &logical);
        const double lw = double(logical.width) / PANGO_SCALE, lh = double(logical.height) / PANGO_SCALE;
        set(cr, c);
        // cairo_move_to sets the layout's top left corner: a box 24 wide centred on 22 starts at
        // 10.
        cairo_move_to(cr, cx - lw / 2, cy - lh / 2);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }

    // One line of text centred in the box, made smaller until it fits.
    void text(const std::string& t, double x, double y, double bw, double bh, double size, Rgba c) {
        PangoLayout* layout = nullptr;
        double tw = 0, th = 0;
        // Tries smaller sizes in half-point steps until the width fits; the height is not tested.
        // The layout is made inside the loop, so the starting size must be at least 6.
        for (; size >= 6; size -= 0.5) {
            if (layout) g_object_unref(layout);
            layout = makeLayout(cr, t, kTextFamily, size);
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            tw = double(logical.width) / PANGO_SCALE;
            th = double(logical.height) / PANGO_SCALE;
            if (tw <= bw) break;
        }
        set(cr, c);
        // Text that is too wide even at the smallest size tried gives a negative offset here, so
        // it runs over both sides equally instead of being cut.
        cairo_move_to(cr, x + (bw - tw) / 2, y + (bh - th) / 2);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }

    // Width at the requested size, with no shrinking. Callers use it to plan a row and then pass
    // the planned width to text(), which does the fitting.
    double textWidth(const std::string& t, double size) {
        PangoLayout* layout = makeLayout(cr, t, kTextFamily, size);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        return double(logical.width) / PANGO_SCALE;
    }

    // A glyph and a caption side by side, centred in the box.
    void glyphAndCaption(double x, double y, double bw, double bh, Rgba c, double glyphSize, double textSize) {
        const bool hasGlyph = !s.icons.empty();
        const double gap = hasGlyph && !s.caption.empty() ? glyphSize * 0.25 : 0;
        // The caption's share is capped at the room left, and text() shrinks the words into it.
        // The glyph size is subtracted even when there is no glyph, so a long caption alone keeps
        // that much margin.
        double tw = s.caption.empty() ? 0 : std::min(textWidth(s.caption, textSize), bw - glyphSize - gap);
        const double total = (hasGlyph ? glyphSize : 0) + gap + tw;
        // For a box 120 wide, a 24-point glyph, a gap of 6 and a caption of 40, the total is 70:
        // the row starts at 25, the glyph is centred on 37 and the caption starts at 55.
        double left = x + (bw - total) / 2;
        if (hasGlyph) glyph(s.icons[0], left + glyphSize / 2, y + bh / 2, glyphSize, c);
        if (!s.caption.empty()) text(s.caption, left + (hasGlyph ? glyphSize : 0) + gap, y, tw, bh, textSize, c);
    }

    // An icon on a clear ground: glyph alone, or glyph over a small caption (title-bar buttons).
    void icon() {
        Rgba c = base();
        // The pressed patch goes down before the glyph so that the mark stays on top of it.
        if (pressed()) fillRound(cr, 1, 1, w - 2, h - 2, kRadius, withAlpha(s.tone == "white" ? kWhite : c, 0.22));
        // White marks are dimmed by alpha, since grey would suit the dark ground they sit on
        // badly; other tones switch to the muted grey. This comes after the pressed patch, which
        // needs the undimmed colour.
        if (disabled()) c = withAlpha(s.tone == "white" ? kWhite : kMute, s.tone == "white" ? 0.45 : 1);
        // The shorter side sets the size of a lone glyph: 10 gives 18, 16 gives 15.2 and 24 gives
        // 16.8.
        const double m = std::min(w, h);
        // Below 30 points there is no room for two rows, so the caption is dropped and the glyph
        // takes the middle.
        if (!s.caption.empty() && h >= 30) {
            // In a 44 by 44 box the glyph is 22 high, centred at 16.7, and so ends near 27.7, just
            // above the caption's box at 28.2.
            const double g = std::min(h * 0.5, w * 0.6);
            glyph(s.icons.at(0), w / 2, h * 0.38, g, c);
            text(s.caption, 0, h * 0.64, w, h * 0.32, std::min(12.0, h * 0.28), c);
        } else {
            // The smallest marks (a title's drop-down arrow) use the whole em of the glyph.
            glyph(s.icons.at(0), w / 2, h / 2, m * (m < 12 ? 1.8 : m < 20 ? 0.95 : 0.7), c);
        }
    }

    void fab() {
        // The 4 points leave a margin of 2 around the disc, room for the shadow that is drawn 0.8
        // lower.
        const double d = std::min(w, h) - 4;
        disc(cr, w / 2, h / 2 + 0.8, d / 2, withAlpha(kBlack, 0.18));
        disc(cr, w / 2, h / 2, d / 2, fillFor(base()));
        glyph(s.icons.at(0), w / 2, h / 2, d * 0.55, kWhite);
    }

    // A handle hanging from the bottom of the title bar: the screen's title stays readable above
    // it, and the mark says that a touch opens more.
    void pullTab() {
        // Half the width, but at most 48: a picture 200 wide gets a handle of 48 starting at x =
        // 76.
        const double tw = std::min(w * 0.5, 48.0), th = 15;
        const double x = (w - tw) / 2, y = h - th;
        fillRound(cr, x, y + 0.8, tw, th, th / 2, withAlpha(kBlack, 0.15));
        fillRound(cr, x, y, tw, th, th / 2, fillFor(base()));
        glyph(s.icons.at(0), w / 2, y + th / 2, th * 0.95, kWhite);
    }

    void bigButton() {
        const double d = std::min(w, h) - 2;
        Rgba c = fillFor(base());
        // The halo takes the state's colour, so it darkens or greys with the button. With d = 58
        // it has radius 29 and the solid disc about 23.8, leaving a ring of some 5 points.
        disc(cr, w / 2, h / 2, d / 2, withAlpha(c, 0.18));
        disc(cr, w / 2, h / 2, d / 2 - d * 0.09, c);
        glyph(s.icons.at(0), w / 2, h / 2, d * 0.45, disabled() ? hex(0xF4F6F9) : kWhite);
    }

    void button() {
        const double r = std::min(kRadius, h / 2);
        Rgba ink = kWhite;
        // Bar buttons are filled with the brand colours, not with the white their tone name maps
        // to, and look at pressed() alone: a disabled one is drawn like a normal one.
        if (s.tone == "barbutton") {
            fillRound(cr, 0, 0, w, h, r, pressed() ? kBrandDark : kBrand);
            if (!s.caption.empty()) {
                glyphAndCaption(0, 0, w, h, kWhite, h * 0.55, 14);
            } else if (!s.icons.empty()) {
                // A back mark at the leading edge, the screen's own title beside it.
                if (s.icons[0] == "chevron_left") glyph(s.icons[0], h * 0.36, h / 2, h * 0.62, kWhite);
                else glyph(s.icons[0], w / 2, h / 2, h * 0.7, kWhite);
            }
            return;
        }
        // The pale fills need dark ink and an outline to stand out, so they leave the shared path
        // of fillFor() and white ink.
        if (s.tone == "light" || s.tone == "grey") {
            Rgba fill = s.tone == "light" ? kBarLight : hex(0xE4E8ED);
            if (pressed()) fill = s.tone == "light" ? kBrand : hex(0xC9D1D9);
            if (disabled()) fill = hex(0xEEF1F5);
            fillRound(cr, 0, 0, w, h, r, fill);
            // The outline is left out when pressed, as the stronger fill marks the edge by itself.
            if (!pressed()) strokeRound(cr, 0, 0, w, h, r, hex(0xC3CCD5), 1);
            ink = s.tone == "light" ? (pressed() ? kWhite : kDark) : kDark;
        } else {
            fillRound(cr, 0, 0, w, h, r, fillFor(base()));
        }
        // A row with neither icon nor caption is a bare button background.
        if (s.icons.empty() && s.caption.empty()) return;
        // Both sizes follow the height up to a limit: at 30 high the text is 12.6 and the glyph
        // 18; from 40 high they stop at 16 and 24.
        const double textSize = std::min(16.0, h * 0.42);
        const double glyphSize = std::min(h * 0.6, 24.0);
        // With rightHalf set, the content is centred on three quarters of the width and the left
        // half keeps just the fill.
        if (s.rightHalf) glyphAndCaption(w / 2, 0, w / 2, h, ink, glyphSize, textSize);
        else glyphAndCaption(0, 0, w, h, ink, glyphSize, textSize);
    }

    void tile() {
        Rgba fill = pressed() ? kBrandPale : kWhite;
        Rgba border = pressed() ? kBrand : hex(0xC3CCD5);
        fillRound(cr, 0, 0, w, h, kRadius, fill);
        strokeRound(cr, 0, 0, w, h, kRadius, border, pressed() ? kStroke : 1);
        // A tile shows its tone in the glyph, not in the fill, so disabling it changes the ink
        // alone.
        const Rgba ink = disabled() ? kMute : base();
        if (s.caption.empty()) {
            glyph(s.icons.at(0), w / 2, h / 2, std::min(w, h) * 0.6, ink);
        } else if (w > h * 1.6) {
            const double g = std::min(h * 0.62, 26.0);
            const double textSize = std::min(15.0, h * 0.45);
            // Caption in the dark text colour, glyph in the tone: the words stay readable.
            const double tw = std::min(textWidth(s.caption, textSize), w - g - 10);
            // The gap is a quarter of the glyph, hence the 1.25 below. With w = 120, g = 24 and a
            // caption of 50, left is 20, the words start at 50 and end at 100, leaving 20 on each
            // side.
            const double left = (w - g - g * 0.25 - tw) / 2;
            glyph(s.icons.at(0), left + g / 2, h / 2, g, ink);
            text(s.caption, left + g * 1.25, 0, tw, h, textSize, disabled() ? kMute : kDark);
        } else {
            // Boxes not much wider than tall stack the caption under the glyph.
            const double g = h * 0.45;
            glyph(s.icons.at(0), w / 2, h * 0.36, g, ink);
            text(s.caption, 2, h * 0.62, w - 4, h * 0.34, std::min(12.0, h * 0.26), disabled() ? kMute : kDark);
        }
    }

    void field() {
        fillRound(cr, 0, 0, w, h, kRadius, kWhite);
        // The focused outline is 2.25 thick and grows inwards, so the field keeps its outer size.
        if (pressed()) strokeRound(cr, 0, 0, w, h, kRadius, kBrand, kStroke * 1.5);
        else strokeRound(cr, 0, 0, w, h, kRadius, hex(0xB8C2CC), 1);
    }

    void panel() {
        Rgba c = base();
        if (s.tone == "dark" || s.tone == "night") {
            fillRound(cr, 0, 0, w, h, kRadius, c);
            return;
        }
        // A quarter of the shorter side limits the radius on small panels: a 12 by 12 one gets 3
        // instead of 6.
        fillRound(cr, 0, 0, w, h, std::min(kRadius, std::min(w, h) / 4), c);
        // Panels of 8 points or less in either direction go without the outline, which would take
        // up much of their area.
        if (w > 8 && h > 8) strokeRound(cr, 0, 0, w, h, std::min(kRadius, std::min(w, h) / 4), kLine, 1);
    }

    void plain() {
        set(cr, base());
        // Paints the whole surface without regard to w and h. The "clear" tone has alpha 0 and
        // leaves the picture transparent.
        cairo_paint(cr);
        // Bottom bars get a hairline at their top edge, so they read as a bar over the content.
        if (s.tone == "barlight") {
            cairo_rectangle(cr, 0, 0, w, 1);
            set(cr, kLine);
            cairo_fill(cr);
        }
    }

    // The title bar is light: the screens draw their titles on it in dark grey, and its buttons
    // are marks of the brand colour.
    void bar() {
        set(cr, base());
        cairo_paint(cr);
        cairo_rectangle(cr, 0, h - 1, w, 1);
        set(cr, kLine);
        cairo_fill(cr);
    }

    // A title layer's background that the screen stretches over the page: the bar for the 44
    // points of the title, a quiet paper under it.
    void titleBackground() {
        set(cr, kPaper);
        cairo_paint(cr);
        // A picture shorter than 44 points is all bar, and the line below then falls on its last
        // point.
        cairo_rectangle(cr, 0, 0, w, std::min(h, 44.0));
        set(cr, kWhite);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, std::min(h, 44.0) - 1, w, 1);
        set(cr, kLine);
        cairo_fill(cr);
    }

    void shadow() {
        // The fade runs across the shorter side: a tall picture fades from left to right, a wide
        // or square one from top to bottom and from a lighter start.
        cairo_pattern_t* p = h > w ? cairo_pattern_create_linear(0, 0, w, 0) : cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, h > w ? 0.28 : 0.14);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        // The context holds its own reference to the pattern, so dropping this one is right and
        // avoids a leak.
        cairo_pattern_destroy(p);
    }

    // Names listed here are drawn at 0.55 of the size and, on the pale ground, in the accent
    // colour. An arrow not listed counts as a full picture.
    static bool isArrow(const std::string& g) {
        return g == "arrow_forward" || g == "swap_horiz" || g == "east" || g == "sync_alt";
    }

    // An illustration: the glyphs in a row (arrows smaller, between them) and one caption line,
    // inside the box (x, y, w, h). A whole page keeps its top strip and its bottom button clear.
    void art(double ax, double ay, double aw, double ah) {
        // A white tone means the art lies on something dark already painted, so it draws neither
        // the pale ground nor the discs.
        const bool onDark = s.tone == "white";
        const Rgba ink = onDark ? kWhite : (pressed() ? kBrandDark : base());
        if (!onDark) {
            fillRound(cr, ax, ay, aw, ah, std::min(kRadius * 2, std::min(aw, ah) / 6), pressed() ? hex(0xD6E4F5) : kBrandPale);
        }
        // The ground is painted before this cut and still covers the whole box; only the content
        // moves. A height of 480 leaves 370 for it, with 40 clear above and 70 below.
        if (ah > 400) {
            ay += 40;
            ah -= 110;
        }
        cairo_save(cr);
        cairo_translate(cr, ax, ay);
        // From here w and h mean the box being drawn, not the picture, because hint() passes a
        // shorter box. The translation above makes its corner the origin.
        const double w = aw, h = ah;
        const double captionH = s.caption.empty() ? 0 : std::min(h * 0.24, 48.0);
        const double areaH = h - captionH;
        // Dividing by the number of glyphs plus 0.6 leaves room for gaps and side margins. Three
        // glyphs in a width of 180 get 50 each if the height allows; if the middle one is an arrow
        // the row is 50 + 27.5 + 50 plus two gaps of 6, or 139.5, and starts at 20.25.
        double big = std::min({areaH * 0.55, w / (s.icons.size() + 0.6), 96.0});
        // Replaces the general size for a single glyph, which would otherwise be allowed to fill w
        // / 1.6.
        if (s.icons.size() == 1) big = std::min({areaH * 0.62, w * 0.62, 96.0});
        std::vector<double> sizes;
        double total = 0;
        for (const auto& g : s.icons) {
            sizes.push_back(isArrow(g) ? big * 0.55 : big);
            total += sizes.back();
        }
        const double gap = big * 0.12;
        total += gap * (s.icons.size() - 1);
        double x = (w - total) / 2;
        const double cy = s.caption.empty() ? h / 2 : areaH * 0.55;
        if (!onDark && s.icons.size() > 1) {
            // A soft disc behind the first glyph ties the picture together.
            disc(cr, x + sizes[0] / 2, cy, sizes[0] * 0.62, withAlpha(kWhite, 0.9));
            // The last glyph gets the same disc; x + total is the right end of the row. Both discs
            // must come before the glyphs, which are drawn over them.
            disc(cr, x + total - sizes.back() / 2, cy, sizes.back() * 0.62, withAlpha(kWhite, 0.9));
        } else if (!onDark) {
            disc(cr, w / 2, cy, sizes[0] * 0.66, withAlpha(kWhite, 0.9));
        }
        for (size_t i = 0; i < s.icons.size(); ++i) {
            const bool arrow = isArrow(s.icons[i]);
            glyph(s.icons[i], x + sizes[i] / 2, cy, sizes[i], arrow ? (onDark ? kWhite : kAccent) : ink);
            // Advances by this glyph's own size, so arrows take up less of the row.
            x += sizes[i] + gap;
        }
        if (!s.caption.empty()) {
            // Kept between 11 and 20: a strip of 48 gives 20, one of 24 would give about 10 and is
            // raised to 11.
            const double size = std::min(20.0, std::max(11.0, captionH * 0.42));
            text(s.caption, w * 0.04, areaH - captionH * 0.1, w * 0.92, captionH, size, kDark);
        }
        cairo_restore(cr);
    }

    // A hint over the screen: the illustration above, and a dark band below where the screen puts
    // its white "do not show again" label, its check box and its close mark.
    void hint() {
        // The dark box is painted full size first; art() then covers the upper three quarters, and
        // what stays visible is the band.
        const double band = h * 0.25;
        fillRound(cr, 0, 0, w, h, kRadius, kNight);
        art(0, 0, w, h - band);
    }

    // A word on a strip of the brand colour (a tab of a guide): bright when chosen.
    void tab() {
        // Draws the words alone, with no strip behind them. The size follows the height, and
        // text() reduces it for long words.
        text(s.caption, 0, 0, w, h, h * 0.82, withAlpha(kWhite, pressed() ? 1.0 : 0.72));
    }

    // A device kind of a transfer: the device in a rounded square, the direction in a corner
    // (out to the device: arrow up-right; in from it: down-left), and the kind's name under it.
    void device() {
        const Rgba c = base();
        fillRound(cr, 1, 1, w - 2, h - 2, kRadius, c);
        const bool captioned = !s.caption.empty();
        glyph(s.icons.at(0), w / 2, captioned ? h * 0.38 : h / 2, h * (captioned ? 0.46 : 0.6), kWhite);
        if (captioned) text(s.caption, 2, h * 0.64, w - 4, h * 0.32, std::min(11.0, h * 0.25), kWhite);
        if (s.icons.size() > 1) {
            // The corner disc keeps 1 point from the top and right edges. It reverses the colours,
            // with the glyph in the device's tone on white.
            const double r = h * 0.17;
            disc(cr, w - r - 1, r + 1, r, kWhite);
            glyph(s.icons[1], w - r - 1, r + 1, r * 1.7, c);
        }
    }

    void avatar() {
        // 0.75 is half of kStroke, so the ring's outer edge meets the edge of the box.
        const double r = std::min(w, h) / 2 - 0.75;
        disc(cr, w / 2, h / 2, r, pressed() ? hex(0xC8DBF3) : kBrandPale);
        // The fill inside disc() has cleared the path, so this arc starts without a joining line.
        // The ring is pale for a normal row whose name lacks "_z" and brand blue otherwise.
        cairo_arc(cr, w / 2, h / 2, r, 0, 2 * M_PI);
        set(cr, st == State::Normal && s.name.find("_z") == std::string::npos ? hex(0xB9CCE4) : kBrand);
        cairo_set_line_width(cr, kStroke);
        cairo_stroke(cr);
        glyph(s.icons.at(0), w / 2, h / 2, r * 1.25, base());
    }

    void badge() {
        const double r = std::min(w, h) / 2 - 0.5;
        // Black badges let the picture beneath show through; other tones are made opaque.
        disc(cr, w / 2, h / 2, r, withAlpha(base(), s.tone == "black" ? 0.6 : 1));
        if (!s.icons.empty()) glyph(s.icons[0], w / 2, h / 2, r * 1.45, kWhite);
    }

    void check() {
        const double m = std::min(w, h);
        // In a 24-point box the square is 18.72 wide with a margin of 2.64 around it.
        const double side = m * 0.78, x = (w - side) / 2, y = (h - side) / 2;
        const bool checked = pressed();
        const bool onDark = s.tone == "white";
        // On a dark ground the colours swap: a white square with a brand tick instead of a brand
        // square with a white one.
        if (checked) {
            fillRound(cr, x, y, side, side, side * 0.22, onDark ? kWhite : kBrand);
            glyph("check", w / 2, h / 2, side * 0.95, onDark ? kBrand : kWhite);
        } else {
            fillRound(cr, x, y, side, side, side * 0.22, onDark ? withAlpha(kWhite, 0.15) : kWhite);
            strokeRound(cr, x, y, side, side, side * 0.22, onDark ? kWhite : kMute, kStroke);
        }
    }

    void dot() {
        Rgba c = pressed() ? kBrand : base();
        disc(cr, w / 2, h / 2, std::min(w, h) / 2, c);
    }

    void track() {
        // Half the shorter side as radius gives fully rounded ends. The state plays no part.
        roundRect(cr, 0, 0, w, h, std::min(w, h) / 2);
        set(cr, base());
        cairo_fill(cr);
    }

    // The frames of a turning wheel: twelve spokes, the brightest one a twelfth further each frame.
    void spinner() {
        int frame = 0;
        // The frame number is read from the digits after the last dash and counts from 1, so a
        // name ending in "-3" gives frame 2. A name without a dash is drawn as frame 0.
        auto dash = s.name.rfind('-');
        if (dash != std::string::npos) frame = std::atoi(s.name.c_str() + dash + 1) - 1;
        const double r = std::min(w, h) / 2;
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, std::max(1.2, r * 0.16));
        for (int i = 0; i < 12; ++i) {
            // Angles run clockwise from the top, 30 degrees per step, which is why x uses the sine
            // and y the negated cosine.
            const double a = (i + frame) * M_PI / 6;
            // Spoke 1 has the full strength of 1.0; the others fall off in steps to 0.27 at spoke
            // 11 and 0.2 at spoke 0. Adding the frame to the angle turns this whole pattern.
            const double fade = 0.2 + 0.8 * ((12 - i) % 12) / 11.0;
            cairo_move_to(cr, w / 2 + std::sin(a) * r * 0.45, h / 2 - std::cos(a) * r * 0.45);
            cairo_line_to(cr, w / 2 + std::sin(a) * r * 0.85, h / 2 - std::cos(a) * r * 0.85);
            set(cr, withAlpha(base(), fade));
            cairo_stroke(cr);
        }
    }

    // The level meter's board: a scale turning about a point below the board's middle, with a
    // quiet left part and a red end, as a recorder's needle moves across it.
    void dial() {
        fillRound(cr, 0, 0, w, h, kRadius, kPaper);
        strokeRound(cr, 0, 0, w, h, kRadius, kLine, 1);
        // The centre lies below the picture. At h = 100 it is at y = 144 with a radius of 120, so
        // the arc's top is at y = 24.
        const double cx = w / 2, cy = h * 1.44, radius = h * 1.2;
        // Lets the scale be given in degrees from straight up, negative to the left, while cairo
        // measures from the x axis.
        auto rad = [](double deg) { return (deg - 90) * M_PI / 180; };
        cairo_set_line_width(cr, 3);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, radius, rad(-42), rad(21));
        set(cr, kGrey);
        cairo_stroke(cr);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, radius, rad(21), rad(42));
        set(cr, kRed);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1.5);
        for (int i = 0; i <= 8; ++i) {
            // Nine marks 10.5 degrees apart. Mark 6 lands on 21 degrees, where the red arc begins,
            // so the colour test and the arcs above must change together.
            const double a = rad(-42 + i * 84.0 / 8);
            // Even marks are longer, 14 points against 8, and reach inwards from the arc.
            const double inner = radius - (i % 2 == 0 ? 14 : 8);
            cairo_move_to(cr, cx + std::cos(a) * inner, cy + std::sin(a) * inner);
            cairo_line_to(cr, cx + std::cos(a) * radius, cy + std::sin(a) * radius);
            set(cr, i >= 6 ? kRed : kDark);
            cairo_stroke(cr);
        }
        glyph("mic", w / 2, h * 0.62, h * 0.2, kMute);
    }

    void needle() {
        // A thin triangle with its tip at the top centre. For 10 by 100 it is 6 wide at y = 95,
        // and the hub of radius 5 drawn there covers its base and ends at the bottom edge.
        cairo_move_to(cr, w / 2, 0);
        cairo_line_to(cr, w / 2 + w * 0.3, h - w / 2);
        cairo_line_to(cr, w / 2 - w * 0.3, h - w / 2);
        cairo_close_path(cr);
        set(cr, base());
        cairo_fill(cr);
        disc(cr, w / 2, h - w / 2, w / 2, kDark);
    }

    void record() {
        const double r = std::min(w, h) / 2 - 1;
        disc(cr, w / 2, h / 2, r, hex(0x1B2226));
        cairo_set_line_width(cr, 0.8);
        // Faint rings from 0.42 to 0.91 of the radius; the first lies outside the label, whose
        // radius is 0.34.
        for (double g = r * 0.42; g < r * 0.96; g += r * 0.07) {
            cairo_new_path(cr);
            cairo_arc(cr, w / 2, h / 2, g, 0, 2 * M_PI);
            set(cr, withAlpha(kWhite, 0.08));
            cairo_stroke(cr);
        }
        disc(cr, w / 2, h / 2, r * 0.34, s.name == "CD2" ? kAccent : kBrand);
        glyph("music_note", w / 2, h / 2, r * 0.36, kWhite);
        // Drawn last so that the centre hole lies over the label and the note.
        disc(cr, w / 2, h / 2, r * 0.04, hex(0x1B2226));
    }

    void glow() {
        // A white light centred on the middle of the left edge. Its radius reaches at least the
        // right edge and the left corners, and beyond the last stop it stays fully transparent.
        cairo_pattern_t* p = cairo_pattern_create_radial(0, h / 2, 0, 0, h / 2, std::max(w, h / 2));
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.35);
        cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    }

    void logo() {
        fillRound(cr, 0, 0, w, h, std::min(w, h) * 0.22, base());
        // A caption moves the mark up from the middle to make room below it.
        glyph(s.icons.at(0), w / 2, s.caption.empty() ? h / 2 : h * 0.42, std::min(w, h) * 0.5, kWhite);
        if (!s.caption.empty()) text(s.caption, 0, h * 0.68, w, h * 0.22, h * 0.14, kWhite);
    }

    // An envelope seen from the front: a quiet paper with the flap's fold lines.
    void letter() {
        fillRound(cr, 0, 0, w, h, kRadius, kWhite);
        strokeRound(cr, 0, 0, w, h, kRadius, hex(0xB8C2CC), 1);
        cairo_move_to(cr, 3, 3);
        cairo_line_to(cr, w / 2, h * 0.42);
        cairo_line_to(cr, w - 3, 3);
        set(cr, kLine);
        cairo_set_line_width(cr, kStroke);
        cairo_stroke(cr);
        // Air-mail stripes along the bottom edge.
        for (double x = 8; x + 10 < w - 8; x += 22) {
            cairo_rectangle(cr, x, h - 6, 10, 3);
            set(cr, int(x / 22) % 2 ? withAlpha(kRed, 0.6) : withAlpha(kBrand, 0.6));
            cairo_fill(cr);
        }
    }

    void stamp() {
        fillRound(cr, 0, 0, w, h, 2, kWhite);
        const double step = 5;
        // The discs are centred on the edge itself, so their inner halves show as perforations.
        // They are painted grey, not cut out of the paper.
        for (double x = step / 2; x < w; x += step) {
            disc(cr, x, 0, 1.4, hex(0xD5DCE3));
            disc(cr, x, h, 1.4, hex(0xD5DCE3));
        }
        for (double y = step / 2; y < h; y += step) {
            disc(cr, 0, y, 1.4, hex(0xD5DCE3));
            disc(cr, w, y, 1.4, hex(0xD5DCE3));
        }
        strokeRound(cr, 3, 3, w - 6, h - 6, 1, kLine, 1);
    }

    void swatch() {
        // With a 40-point box r is 17: the white disc has radius 19 and the colour 16, which
        // leaves a white ring of 3.
        const double r = std::min(w, h) / 2 - 3;
        disc(cr, w / 2, h / 2, r + 2, kWhite);
        cairo_new_path(cr);
        cairo_arc(cr, w / 2, h / 2, r + 2, 0, 2 * M_PI);
        set(cr, kLine);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        // With an icon the tone colours the glyph instead of a filled disc.
        if (s.icons.empty()) disc(cr, w / 2, h / 2, r - 1, base());
        else glyph(s.icons[0], w / 2, h / 2, r * 1.3, base());
    }

    void frame() {
        // The line is 4 percent of the shorter side and at least 2, so large frames do not look
        // thin. The inside is left transparent.
        strokeRound(cr, 0, 0, w, h, kRadius, base(), std::max(2.0, std::min(w, h) * 0.04));
    }

    void qr() {
        fillRound(cr, 0, 0, w, h, kRadius, kWhite);
        // An icon standing for a code, not one that can be scanned; it sits above the middle and
        // leaves the lower part of the card blank.
        glyph("qr_code_2", w / 2, h * 0.42, std::min(w, h) * 0.7, kDark);
    }

    void fileType() {
        const double m = std::min(w, h);
        const double side = m * 0.86;
        Rgba c = base();
        // Small marks get a smaller corner: a 20-point box has a side of 17.2 and a radius of
        // 3.44.
        fillRound(cr, (w - side) / 2, (h - side) / 2, side, side, std::min(kRadius, side * 0.2), c);
        glyph(s.icons.at(0), w / 2, h / 2, side * 0.68, kWhite);
    }
};

}  // namespace

// Stops at the first failure. Fonts registered before it stay registered with the process, as
// nothing here removes them.
bool PicturePainter::open(const std::string& iconFont, const std::string& codepoints, const std::string& textFont,
                          std::string* error) {
    for (const auto& f : {iconFont, textFont}) {
        // Adds the file to fontconfig's current configuration, where Pango's family lookups find
        // it.
        if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(f.c_str()))) {
            if (error) *error = "cannot load the font " + f;
            return false;
        }
    }
    std::ifstream in(codepoints);
    if (!in) {
        if (error) *error = "cannot read " + codepoints;
        return false;
    }
    // Accepts lines such as "some_name": e145, with the comma optional. Other lines, like a map's
    // header and brackets, are skipped without an error.
    static const std::regex entry(R"re(^\s*"([a-z0-9_]+)":\s*([0-9a-fA-F]+),?\s*$)re");
    std::string line;
    std::smatch m;
    // The number is read as hexadecimal. A name that occurs twice keeps its later value.
    while (std::getline(in, line))
        if (std::regex_match(line, m, entry)) mCodepoints[m[1]] = uint32_t(std::stoul(m[2], nullptr, 16));
    // A readable file of another format ends up here, before any picture is attempted.
    if (mCodepoints.empty()) {
        if (error) *error = "no icon names in " + codepoints;
        return false;
    }
    return true;
}

// The caller owns the returned surface and frees it with cairo_surface_destroy. A null error
// pointer is allowed; the failure then shows as nullptr alone.
cairo_surface_t* PicturePainter::paint(const PictureSpec& row, int scale, std::string* error) const {
    // A new image surface starts fully transparent, so what a drawing leaves untouched stays
    // clear.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, row.pixelWidth(scale), row.pixelHeight(scale));
    cairo_t* cr = cairo_create(surface);
    // After this the sketch can use points throughout; at scale 2 a 1.5-point stroke covers 3
    // pixels.
    cairo_scale(cr, scale, scale);
    try {
        Sketch(cr, row, mCodepoints).draw();
    } catch (const std::exception& e) {
        // Also reached by s.icons.at(0) when a row that needs an icon has none. The row's name is
        // put first so the message points to the entry at fault.
        if (error) *error = row.name + ": " + e.what();
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_destroy(cr);
    // Finishes pending drawing so that the pixels may be read directly.
    cairo_surface_flush(surface);
    return surface;
}

// Unlike Sketch::text() it keeps the size and shortens a long caption in the middle, so both ends
// of a name stay readable. The colour is whatever source the caller has set; (x, y) is the top
// left of the box, and the text is centred within width.
void PicturePainter::drawLabel(cairo_t* cr, const std::string& text, double x, double y, double width, double size) const {
    PangoLayout* layout = makeLayout(cr, text, kTextFamily, size);
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

}  // namespace pictures
