#pragma once
// A font by size in points and weight. Every text uses one CJK-capable family (WenQuanYi Micro
// Hei, installed by scripts/setup), so Chinese and Latin text draw and measure alike at any
// scale; the family may be changed with the setting "ui.font_family".
#include <string>

namespace gfx {

struct Font {
    double size = 17;
    bool bold = false;

    static Font system(double size) { return {size, false}; }
    static Font boldSystem(double size) { return {size, true}; }
    bool operator==(const Font&) const = default;

    static std::string family();
};

}  // namespace gfx
