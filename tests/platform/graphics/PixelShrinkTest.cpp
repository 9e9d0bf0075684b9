#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/PixelShrink.h"
#include "platform/graphics/Surface.h"

namespace {

uint32_t grey(int v, int a = 255) { return (uint32_t(a) << 24) | (uint32_t(v) << 16) | (uint32_t(v) << 8) | uint32_t(v); }

std::vector<uint32_t> shrink(const std::vector<uint32_t>& src, int w, int h, double ox, double oy, double dw,
                             double dh) {
    const int ew = gfx::shrunkExtent(ox, dw), eh = gfx::shrunkExtent(oy, dh);
    std::vector<uint32_t> out(size_t(ew) * size_t(eh), 0xDEADBEEF);
    gfx::shrinkPixels(reinterpret_cast<const uint8_t*>(src.data()), w, h, w * 4, ox, oy, dw, dh,
                      reinterpret_cast<uint8_t*>(out.data()), ew * 4);
    return out;
}

// A photo-like picture: smooth colour ramps under fine texture, opaque.
std::shared_ptr<const gfx::Picture> photo(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    const int stride = cairo_image_surface_get_stride(s) / 4;
    std::mt19937 noise(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = x * 200 / w + int(noise() % 40), g = y * 200 / h + int(noise() % 40);
            const int b = int(127 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03));
            px[size_t(y) * size_t(stride) + size_t(x)] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    cairo_surface_mark_dirty(s);
    return std::make_shared<gfx::Picture>(s, "");
}

// How far two drawn surfaces are apart, channel by channel: the largest and the mean difference.
std::pair<int, double> difference(const gfx::Surface& a, const gfx::Surface& b) {
    int most = 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int s = 0; s < 32; s += 8) {
                const int d = std::abs(int((a.pixel(x, y) >> s) & 255) - int((b.pixel(x, y) >> s) & 255));
                most = std::max(most, d);
                sum += d;
            }
    return {most, sum / (double(a.width()) * a.height() * 4)};
}

}  // namespace

TEST(PixelShrink, EachOutputPixelIsTheAverageOfTheAreaItCovers) {
    // 4 x 2 into 2 x 1: two blocks of four.
    EXPECT_EQ((std::vector<uint32_t>{grey(25), grey(203)}),
              shrink({grey(0), grey(100), grey(255), grey(200), grey(0), grey(0), grey(200), grey(156)}, 4, 2, 0, 0, 2, 1));
    // 3 into 2: the middle pixel is split between both, a third to each side of it.
    EXPECT_EQ((std::vector<uint32_t>{grey(30), grey(150)}), shrink({grey(0), grey(90), grey(180)}, 3, 1, 0, 0, 2, 1));
    // Placed half a pixel in, one pixel wide: two output pixels, each covered half.
    EXPECT_EQ((std::vector<uint32_t>{grey(128, 128), grey(128, 128)}),
              shrink({grey(255), grey(255)}, 2, 1, 0.5, 0, 1, 1));
    // A uniform colour stays that colour wherever it is covered whole.
    std::vector<uint32_t> flat(40 * 30, 0xFF3C6494);
    const auto out = shrink(flat, 40, 30, 0.25, 0.75, 13.5, 9.25);
    ASSERT_EQ(size_t(14 * 10), out.size());
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 13; ++x) EXPECT_EQ(0xFF3C6494u, out[size_t(y) * 14 + size_t(x)]) << x << "," << y;
    EXPECT_EQ(0xBF2D4B6Fu, out[5 * 14]);  // three quarters covered on the left edge
}

TEST(PixelShrink, PremultipliedColoursStayWithinTheirAlpha) {
    std::mt19937 random(3);
    std::vector<uint32_t> src(64 * 48);
    for (auto& p : src) {
        const uint32_t a = random() % 256;
        auto c = [&] { return a ? random() % (a + 1) : 0; };
        p = a << 24 | c() << 16 | c() << 8 | c();
    }
    for (const auto& out : {shrink(src, 64, 48, 0, 0, 20, 15), shrink(src, 64, 48, 0.3, 0.6, 31.4, 23.9)})
        for (uint32_t p : out) {
            const uint32_t a = p >> 24;
            EXPECT_LE((p >> 16) & 255, a);
            EXPECT_LE((p >> 8) & 255, a);
            EXPECT_LE(p & 255, a);
        }
}

// A large picture drawn at a fraction of its size comes out as cairo's own good filter draws it
// (within a few steps of rounding on the edges of its averaging areas),
// at whole and at fractional places, on one- and two-pixel-per-point canvases; a second draw at
// the same place uses the reduction the first one made.
TEST(PixelShrink, LargePictureDrawnSmallLooksAsCairoDrawsIt) {
    const auto picture = photo(1000, 750);
    struct Case {
        double scale;
        gfx::Rect rect;
    } cases[] = {
        {1, {0, 110, 320, 240}},
        {2, {0, 110, 320, 240}},
        {1, {10.5, 20.25, 300.7, 225.3}},
        {2, {-40.3, 7.6, 345.1, 258.8}},
    };
    for (const auto& c : cases) {
        const int w = int(320 * c.scale), h = int(480 * c.scale);
        auto ours = gfx::Surface::create(w, h), theirs = gfx::Surface::create(w, h);
        {
            gfx::Canvas canvas(*ours, c.scale);
            canvas.drawPicture(*picture, c.rect);
        }
        {
            cairo_t* cr = cairo_create(theirs->cairoSurface());
            cairo_scale(cr, c.scale, c.scale);
            cairo_rectangle(cr, c.rect.x(), c.rect.y(), c.rect.width(), c.rect.height());
            cairo_clip(cr);
            cairo_translate(cr, c.rect.x(), c.rect.y());
            cairo_scale(cr, c.rect.width() / 1000, c.rect.height() / 750);
            cairo_set_source_surface(cr, picture->cairoSurface(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
        const auto [most, mean] = difference(*ours, *theirs);
        EXPECT_LE(most, 4) << c.scale << " " << c.rect.x();
        EXPECT_LT(mean, 0.05) << c.scale << " " << c.rect.x();
    }
    cairo_surface_t* first = picture->shrunkSurface(0, 0.5, 320, 240);
    cairo_surface_t* again = picture->shrunkSurface(0, 0.5, 320, 240);
    cairo_surface_t* other = picture->shrunkSurface(0, 0, 320, 240);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(nullptr, picture->shrunkSurface(0, 0, 1001, 240));  // only reductions
    for (cairo_surface_t* s : {first, again, other}) cairo_surface_destroy(s);
}

// Turned or skewed, or only a little smaller, a picture is drawn by cairo's filter as before.
TEST(PixelShrink, TurnedOrBarelySmallerDrawingsKeepCairosFilter) {
    const auto picture = photo(600, 400);
    auto ours = gfx::Surface::create(400, 400), theirs = gfx::Surface::create(400, 400);
    for (const auto& [angle, rect] : {std::pair<double, gfx::Rect>{0.3, {50, 50, 150, 100}}, {0, {0, 0, 500, 330}}}) {
        for (auto* s : {ours.get(), theirs.get()}) {
            cairo_t* cr = cairo_create(s->cairoSurface());
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
        {
            gfx::Canvas canvas(*ours, 1);
            cairo_rotate(canvas.cr(), angle);
            canvas.drawPicture(*picture, rect);
        }
        cairo_t* cr = cairo_create(theirs->cairoSurface());
        cairo_rotate(cr, angle);
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.x(), rect.y());
        cairo_scale(cr, rect.width() / 600, rect.height() / 400);
        cairo_set_source_surface(cr, picture->cairoSurface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
        EXPECT_EQ(0, difference(*ours, *theirs).first) << angle;
    }
}
