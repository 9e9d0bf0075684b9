#pragma once
// A colour with alpha (components 0..1), or a picture tiled as a colour (the phone toolkit's
// pattern colour: "tile layer_bg.png as the background"). A clear colour draws nothing.
#include <cstdint>
#include <memory>
#include <string>

namespace gfx {

class Picture;

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    std::shared_ptr<const Picture> pattern;  // tiled from the view's origin when set

    static Color rgb255(int r, int g, int b, double alpha = 1.0) {
        return {r / 255.0, g / 255.0, b / 255.0, alpha, nullptr};
    }
    static Color rgba(double r, double g, double b, double a) { return {r, g, b, a, nullptr}; }
    static Color white(double w, double alpha) { return {w, w, w, alpha, nullptr}; }
    static Color clear() { return {}; }
    static Color black() { return {0, 0, 0, 1, nullptr}; }
    static Color whiteColor() { return {1, 1, 1, 1, nullptr}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1, nullptr}; }
    static Color red() { return {1, 0, 0, 1, nullptr}; }
    static Color blue() { return {0, 0, 1, 1, nullptr}; }
    static Color fromPattern(std::shared_ptr<const Picture> picture) {
        Color c{0, 0, 0, 1, nullptr};
        c.pattern = std::move(picture);
        return c;
    }

    bool isClear() const { return !pattern && a <= 0; }
    Color withAlpha(double alpha) const { Color c = *this; c.a = alpha; return c; }
    bool operator==(const Color& o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a && pattern == o.pattern;
    }
    // "#rrggbbaa" (the pattern as "pattern:<name>"), for dumps and tests.
    std::string describe() const;
};

}  // namespace gfx
