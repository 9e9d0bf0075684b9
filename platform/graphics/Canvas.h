#pragma once
// The 2D drawing surface handed to views (the phone toolkit's graphics context): fills, lines,
// pictures (stretched around their caps when resizable), text, clips and transforms, in points.
// A canvas made on a Surface draws at the given scale (1 or 2 pixels per point).
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/TextLayout.h"

namespace gfx {

class Surface;

class Canvas {
public:
    Canvas(Surface& surface, double scale = 1.0);
    // Draws through a context someone else owns.
    explicit Canvas(cairo_t* cr);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return mCr; }
    double scale() const { return mScale; }

    void save();
    void restore();
    void translate(double x, double y);
    void concat(const AffineTransform& t);
    void clipRect(const Rect& r, double cornerRadius = 0);
    // The clip in the current coordinates.
    Rect clipBounds() const;

    void fillRect(const Rect& r, const Color& c, double cornerRadius = 0);
    void strokeRect(const Rect& r, const Color& c, double lineWidth = 1, double cornerRadius = 0);
    void fillEllipse(const Rect& r, const Color& c);
    void strokeEllipse(const Rect& r, const Color& c, double lineWidth = 1);
    void strokeLine(Point a, Point b, const Color& c, double lineWidth = 1);
    void fillPolygon(const std::vector<Point>& points, const Color& c);
    // An arc of the circle through (center, radius), angles in radians clockwise from +x.
    void strokeArc(Point center, double radius, double from, double to, const Color& c, double lineWidth);

    // Draws the picture scaled into dst; resizable pictures keep their caps.
    void drawPicture(const Picture& p, const Rect& dst, double alpha = 1.0);
    // Tiles the picture over r starting at (0, 0) of the current coordinates.
    void tilePicture(const Picture& p, const Rect& r, double alpha = 1.0);

    void drawText(const TextLayout& layout, Point origin, const Color& c);
    // One-off text: laid out in r's width, aligned, vertically centred in r.
    void drawText(const std::string& text, const Rect& r, const Font& f, const Color& c,
                  TextAlignment align = TextAlignment::Left, int lines = 1,
                  LineBreak mode = LineBreak::TruncateTail);

    // Everything drawn until endGroup() is composited with alpha.
    void beginGroup();
    void endGroup(double alpha);

private:
    void roundedPath(const Rect& r, double radius);
    cairo_t* mCr;
    bool mOwns;
    double mScale = 1.0;
};

}  // namespace gfx
