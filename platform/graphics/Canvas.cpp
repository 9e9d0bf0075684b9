/*
 * Draws shapes, pictures and text through a cairo context that is either created for a Surface or
 * borrowed. Shape methods build a path, set the source and then fill or stroke, which consumes the
 * path, so the next shape starts empty. Pictures go through drawSlice(), once for a plain picture
 * and up to nine times for one with caps, unless drawShrunk() can use a reduced copy. Transform
 * and clip changes last until the matching restore(), so callers bracket them with save().
 */
#include "platform/graphics/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Surface.h"

namespace gfx {

std::string Color::describe() const {
    if (pattern) return "pattern:" + pattern->name();
    char buf[16];
    // Clamps before scaling, so out-of-range components still give two hex digits. Opaque red is
    // "#ff0000ff", and an alpha of 0.5 gives 127.5, rounded to 128, or "80".
    auto c = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c(r), c(g), c(b), c(a));
    return buf;
}

Canvas::Canvas(Surface& surface, double scale) : mCr(cairo_create(surface.cairoSurface())), mOwns(true), mScale(scale) {
    // Callers then draw in points: at scale 2, a 10-point width covers 20 pixels.
    cairo_scale(mCr, scale, scale);
}

// Borrows the context, so the caller must keep it alive and destroy it. The scale is read from the
// current matrix by mapping a one-unit horizontal step to device space.
Canvas::Canvas(cairo_t* cr) : mCr(cr), mOwns(false) {
    double sx = 1, sy = 0;
    cairo_user_to_device_distance(cr, &sx, &sy);
    mScale = sx;
}

Canvas::~Canvas() {
    if (mOwns) cairo_destroy(mCr);
}

void Canvas::save() { cairo_save(mCr); }
void Canvas::restore() { cairo_restore(mCr); }
void Canvas::translate(double x, double y) { cairo_translate(mCr, x, y); }

void Canvas::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(mCr, &m);
}

void Canvas::roundedPath(const Rect& r0, double radius) {
    Rect r = r0.standardized();
    // Limits the radius to half the shorter side so that corners cannot overlap: 30 on a 100 by 40
    // rectangle becomes 20. Zero or less falls through to a plain rectangle.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(mCr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Without a new sub-path, cairo would join any existing current point to the first arc with a
    // line.
    cairo_new_sub_path(mCr);
    // With y growing downwards, the arcs run top right, bottom right, bottom left, top left; cairo
    // adds the straight sides between them.
    cairo_arc(mCr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(mCr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(mCr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(mCr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(mCr);
}

// Intersects with the clip already in force, so it can only shrink the drawable area; restore() is
// what widens it again.
void Canvas::clipRect(const Rect& r, double cornerRadius) {
    roundedPath(r, cornerRadius);
    cairo_clip(mCr);
}

// The bounding box of the clip in current user units, so it changes with the transform.
Rect Canvas::clipBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(mCr, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// A pattern takes precedence, and the colour's r, g, b and a are then not read. The tiles are
// anchored to the user-space origin in force here, not to the shape being filled.
static void setSource(cairo_t* cr, const Color& c) {
    if (c.pattern) {
        cairo_pattern_t* p = cairo_pattern_create_for_surface(c.pattern->cairoSurface());
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        // A pattern matrix maps user space to picture pixels, the reverse of a drawing transform.
        // At picture scale 2, user x 10 reads pixel 20, so the tile appears at its size in points.
        if (c.pattern->scale() != 1.0) {
            cairo_matrix_t m;
            cairo_matrix_init_scale(&m, c.pattern->scale(), c.pattern->scale());
            cairo_pattern_set_matrix(p, &m);
        }
        cairo_set_source(cr, p);
        // The context holds its own reference to the source, so this drops only the local one.
        cairo_pattern_destroy(p);
    } else {
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    }
}

void Canvas::fillRect(const Rect& r, const Color& c, double cornerRadius) {
    if (c.isClear()) return;
    roundedPath(r, cornerRadius);
    setSource(mCr, c);
    cairo_fill(mCr);
}

void Canvas::strokeRect(const Rect& r, const Color& c, double lineWidth, double cornerRadius) {
    if (c.isClear() || lineWidth <= 0) return;
    // Cairo centres a stroke on its path, so the path moves in by half the width to keep the line
    // inside r. With width 2 and corner radius 8, the inset is 1 and the path radius 7, which
    // leaves the outer edge at radius 8.
    Rect in = r.insetBy(lineWidth / 2, lineWidth / 2);
    roundedPath(in, std::max(0.0, cornerRadius - lineWidth / 2));
    setSource(mCr, c);
    cairo_set_line_width(mCr, lineWidth);
    cairo_stroke(mCr);
}

void Canvas::fillEllipse(const Rect& r, const Color& c) {
    // An empty rectangle must stop here, since scaling by zero would put the context into a
    // lasting error state.
    if (c.isClear() || r.isEmpty()) return;
    cairo_save(mCr);
    cairo_translate(mCr, r.midX(), r.midY());
    cairo_scale(mCr, r.width() / 2, r.height() / 2);
    cairo_arc(mCr, 0, 0, 1, 0, 2 * M_PI);
    // Cairo's path is not part of the saved state, so the ellipse survives the restore while the
    // scaling is undone. A pattern source set next is therefore not stretched.
    cairo_restore(mCr);
    setSource(mCr, c);
    cairo_fill(mCr);
}

void Canvas::strokeEllipse(const Rect& r, const Color& c, double lineWidth) {
    if (c.isClear() || r.isEmpty()) return;
    cairo_save(mCr);
    cairo_translate(mCr, r.midX(), r.midY());
    cairo_scale(mCr, r.width() / 2, r.height() / 2);
    cairo_arc(mCr, 0, 0, 1, 0, 2 * M_PI);
    // Restoring before the stroke keeps the line equally thick all round; under the scaling it
    // would vary with the ellipse's proportions. Unlike strokeRect(), the path is not inset, so
    // half the line lies outside r.
    cairo_restore(mCr);
    setSource(mCr, c);
    cairo_set_line_width(mCr, lineWidth);
    cairo_stroke(mCr);
}

void Canvas::strokeLine(Point a, Point b, const Color& c, double lineWidth) {
    if (c.isClear()) return;
    cairo_move_to(mCr, a.x, a.y);
    cairo_line_to(mCr, b.x, b.y);
    setSource(mCr, c);
    cairo_set_line_width(mCr, lineWidth);
    cairo_stroke(mCr);
}

void Canvas::fillPolygon(const std::vector<Point>& points, const Color& c) {
    if (points.size() < 3 || c.isClear()) return;
    cairo_move_to(mCr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(mCr, points[i].x, points[i].y);
    cairo_close_path(mCr);
    setSource(mCr, c);
    cairo_fill(mCr);
}

// Angles are in radians, growing clockwise on a y-down canvas. Cairo raises the end angle by full
// turns while it is below the start.
void Canvas::strokeArc(Point center, double radius, double from, double to, const Color& c, double lineWidth) {
    cairo_new_sub_path(mCr);
    cairo_arc(mCr, center.x, center.y, radius, from, to);
    setSource(mCr, c);
    cairo_set_line_width(mCr, lineWidth);
    cairo_set_line_cap(mCr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(mCr);
    // The cap style stays in the context, so it is put back to butt ends for later lines.
    cairo_set_line_cap(mCr, CAIRO_LINE_CAP_BUTT);
}

namespace {

// Draws the source rectangle (sx, sy, sw, sh), in points, into the destination rectangle; ps is
// the picture's pixels per point. Empty slices are skipped, which also avoids dividing by zero.
void drawSlice(cairo_t* cr, cairo_surface_t* s, double ps, double sx, double sy, double sw, double sh, double dx,
               double dy, double dw, double dh, double alpha) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    // Cairo applies the last transform first: a pixel is divided by ps, shifted by the slice
    // origin, stretched, then moved to the destination. With ps 2, sx 10, sw 10, dx 50 and dw 40,
    // pixel 30 becomes 15, then 5, then 20, then 70.
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / sw, dh / sh);
    cairo_translate(cr, -sx, -sy);
    cairo_scale(cr, 1.0 / ps, 1.0 / ps);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Repeats the border pixels beyond the picture, so filtering does not fade its edges to
    // transparent. The source then has no bounds, and the clip above is what confines the paint.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    if (alpha >= 1.0) cairo_paint(cr);
    else cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// Pictures from this many pixels on, drawn at half their pixels or fewer, take drawShrunk.
constexpr int64_t kShrinkFromPixels = 256 * 256;

// A large picture drawn much smaller than it is (a photo on its page) is drawn from a copy
// averaged down to the drawn pixels, which the picture keeps: filtering the whole picture at
// every draw costs more than decoding it did, and a redraw at the same place is then a copy.
// Only where the drawing is not turned or skewed; elsewhere cairo's filter draws it.
bool drawShrunk(cairo_t* cr, const Picture& p, const Rect& dst, double alpha) {
    // Returning false means nothing has been drawn, so the caller must draw the picture itself.
    const int pw = p.pixelWidth(), ph = p.pixelHeight();
    if (int64_t(pw) * ph < kShrinkFromPixels) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Mirrored drawings are turned away too, since their scale is negative.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    // The drawn rectangle in device pixels, snapped where it lies within a hair of a pixel edge.
    auto snap = [](double v) {
        const double r = std::round(v);
        // Absorbs floating-point noise: 99.99995 becomes 100, while 99.5 is kept as a real
        // fraction.
        return std::abs(v - r) < 1e-4 ? r : v;
    };
    const double x0 = snap(m.xx * dst.x() + m.x0), x1 = snap(m.xx * (dst.x() + dst.width()) + m.x0);
    const double y0 = snap(m.yy * dst.y() + m.y0), y1 = snap(m.yy * (dst.y() + dst.height()) + m.y0);
    const double w = x1 - x0, h = y1 - y0;
    // A 1000 by 800 picture drawn at 400 by 300 pixels passes, as 240,000 is below 800,000; at 800
    // by 600 it gives 960,000 and is left to the ordinary path.
    if (w <= 0 || h <= 0 || w > pw || h > ph || w * h * 2 > double(pw) * ph) return false;
    const double left = std::floor(x0), top = std::floor(y0);
    // The copy starts on a whole pixel and the fraction goes into its contents: x0 at 10.25 gives
    // left 10 and an offset of 0.25.
    cairo_surface_t* shrunk = p.shrunkSurface(x0 - left, y0 - top, w, h);
    if (!shrunk) return false;
    cairo_save(cr);
    // The copy is already in device pixels, so the canvas transform must not scale it again.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, left, top, cairo_image_surface_get_width(shrunk), cairo_image_surface_get_height(shrunk));
    cairo_clip(cr);
    cairo_set_source_surface(cr, shrunk, left, top);
    if (alpha >= 1.0) cairo_paint(cr);
    else cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    // Gives back the reference obtained from shrunkSurface().
    cairo_surface_destroy(shrunk);
    return true;
}

}  // namespace

void Canvas::drawPicture(const Picture& p, const Rect& dst0, double alpha) {
    Rect dst = dst0.standardized();
    if (dst.isEmpty() || alpha <= 0) return;
    Size s = p.size();
    const double ps = p.scale();
    if (!p.isResizable()) {
        if (drawShrunk(mCr, p, dst, alpha)) return;
        drawSlice(mCr, p.cairoSurface(), ps, 0, 0, s.width, s.height, dst.x(), dst.y(), dst.width(), dst.height(), alpha);
        return;
    }
    EdgeInsets c = p.capInsets();
    // The caps cut the picture into a 3 by 3 grid: corners keep their size, edges stretch one way
    // and the centre both ways. A 30-point width with caps of 10 drawn 100 wide gives columns of
    // 10, 80 and 10.
    double sl = c.left, sr = c.right, st = c.top, sb = c.bottom;
    double smw = std::max(0.0, s.width - sl - sr), smh = std::max(0.0, s.height - st - sb);
    // Caps shrink together when the destination is smaller than they are.
    double fx = (sl + sr) > dst.width() ? dst.width() / (sl + sr) : 1.0;
    // With caps of 10 and 10 in a length of 15, the factor is 0.75: each cap becomes 7.5 and the
    // middle 0, which drawSlice() skips.
    double fy = (st + sb) > dst.height() ? dst.height() / (st + sb) : 1.0;
    double dl = sl * fx, dr = sr * fx, dt = st * fy, db = sb * fy;
    double dmw = std::max(0.0, dst.width() - dl - dr), dmh = std::max(0.0, dst.height() - dt - db);
    double sxs[3] = {0, sl, sl + smw}, sws[3] = {sl, smw, sr};
    double sys[3] = {0, st, st + smh}, shs[3] = {st, smh, sb};
    double dxs[3] = {dst.x(), dst.x() + dl, dst.x() + dl + dmw}, dws[3] = {dl, dmw, dr};
    double dys[3] = {dst.y(), dst.y() + dt, dst.y() + dt + dmh}, dhs[3] = {dt, dmh, db};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            drawSlice(mCr, p.cairoSurface(), ps, sxs[i], sys[j], sws[i], shs[j], dxs[i], dys[j], dws[i], dhs[j], alpha);
}

void Canvas::tilePicture(const Picture& p, const Rect& r, double alpha) {
    cairo_save(mCr);
    cairo_rectangle(mCr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(mCr);
    // The shared pointer owns nothing and merely points at p, which is enough because the Color
    // ends with this statement and cairo references the surface itself.
    setSource(mCr, Color::fromPattern(std::shared_ptr<const Picture>(std::shared_ptr<const Picture>(), &p)));
    if (alpha >= 1) cairo_paint(mCr);
    else cairo_paint_with_alpha(mCr, alpha);
    cairo_restore(mCr);
}

void Canvas::drawText(const TextLayout& layout, Point origin, const Color& c) { layout.draw(mCr, origin, c); }

void Canvas::drawText(const std::string& text, const Rect& r, const Font& f, const Color& c, TextAlignment align,
                      int lines, LineBreak mode) {
    if (text.empty() || c.isClear()) return;
    TextLayout layout;
    layout.set(text, f, r.width(), lines, mode, align);
    Size s = layout.size();
    // Centres the text block vertically: 16 high in a 40-high rectangle starts 12 down. A taller
    // block gets a negative offset and spills equally above and below, as nothing clips it here.
    layout.draw(mCr, Point{r.x(), r.y() + (r.height() - s.height) / 2}, c);
}

// Redirects drawing to a temporary surface until endGroup(), so the calls must be paired. The
// group also saves the graphics state, and any save() made inside must be restored before it ends.
void Canvas::beginGroup() { cairo_push_group(mCr); }

void Canvas::endGroup(double alpha) {
    cairo_pop_group_to_source(mCr);
    // Alpha applies to the flattened result, so overlapping shapes in the group do not show
    // through one another as they would if each were faded.
    cairo_paint_with_alpha(mCr, alpha);
}

}  // namespace gfx
