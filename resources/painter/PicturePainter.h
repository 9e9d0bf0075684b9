#pragma once
// Draws the application's named pictures from their table rows with cairo and pango: one
// palette, one corner radius, one stroke weight, icon glyphs from the Material Icons font and
// captions in the CJK font. The same vectors serve every scale, so the x2 set is as sharp as the
// x1 set. Deterministic: no clock, no randomness, hinting off.
//
// The fonts are registered from their files (the paths given to open()), so the pictures never
// depend on which other fonts the machine has; a glyph the font does not hold is an error, never
// a silent box.
#include <cairo.h>

#include <map>
#include <string>

#include "PictureTable.h"

namespace pictures {

class PicturePainter {
public:
    // iconFont: the icon font file; codepoints: the icon set's name -> codepoint list (SCSS map);
    // textFont: a font file with CJK glyphs. False with *error when one is unusable.
    bool open(const std::string& iconFont, const std::string& codepoints, const std::string& textFont,
              std::string* error);

    // A new ARGB32 surface of row.pixelWidth(scale) x row.pixelHeight(scale); nullptr with
    // *error when a glyph is unknown.
    cairo_surface_t* paint(const PictureSpec& row, int scale, std::string* error) const;

    // Draws one caption line in the text font (the contact sheet's labels).
    void drawLabel(cairo_t* cr, const std::string& text, double x, double y, double width, double size) const;

private:
    std::map<std::string, uint32_t> mCodepoints;
};

}  // namespace pictures
