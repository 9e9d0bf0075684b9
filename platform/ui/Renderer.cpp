/*
 * Paints view trees and the whole screen through gfx::Canvas and keeps the state that tells a host
 * when to paint again. drawView() applies a view's position, transforms and alpha and then calls
 * drawContents(), which paints the view and goes back into drawView() for its subviews; a running
 * transition puts drawTransition() between the two. snapshot() enters at drawContents(), so it
 * skips the view's own placement. The redraw state is two plain globals without locking.
 */
#include "platform/ui/Renderer.h"

#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ViewInternal.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

bool gDirty = true;
// Counts the callers that need steady redrawing, so one ending doesn't stop another's;
// endContinuousRedraw() won't take it below zero.
int gContinuous = 0;

void drawTransition(View& v, gfx::Canvas& canvas, View::ActiveTransition& t, const Rect& b,
                    const std::function<void()>& drawLive) {
    const double elapsed = std::chrono::duration<double>(core::Clock::nowTime() - t.start).count();
    const double p = Animation::ease(AnimationCurve::EaseInOut, t.duration > 0 ? elapsed / t.duration : 1);
    // ox, oy move the old picture and nx, ny the live content. FromRight at p = 0.25 on a
    // 320-point view puts the new at 240 and the old at -80, so the two stay edge to edge.
    double ox = 0, oy = 0, nx = 0, ny = 0;
    switch (t.subtype) {
        case View::TransitionSubtype::FromRight: nx = (1 - p) * b.width(); ox = -p * b.width(); break;
        case View::TransitionSubtype::FromLeft: nx = -(1 - p) * b.width(); ox = p * b.width(); break;
        case View::TransitionSubtype::FromTop: ny = -(1 - p) * b.height(); oy = p * b.height(); break;
        case View::TransitionSubtype::FromBottom: ny = (1 - p) * b.height(); oy = -p * b.height(); break;
    }
    // The switch sets both moves, as for a push; each of these types then cancels the moves it
    // doesn't use.
    if (t.type == View::TransitionType::Fade) { ox = oy = nx = ny = 0; }
    if (t.type == View::TransitionType::MoveIn) { ox = oy = 0; }
    if (t.type == View::TransitionType::Reveal) { nx = ny = 0; }
    canvas.save();
    canvas.clipRect(b);
    auto drawOld = [&] {
        if (!t.snapshot) return;
        canvas.save();
        // The snapshot's pixels start at 0, 0, so b's origin is added here; the live content is
        // already drawn in bounds coordinates.
        canvas.translate(b.x() + ox, b.y() + oy);
        cairo_scale(canvas.cr(), 1 / t.snapshotScale, 1 / t.snapshotScale);
        cairo_set_source_surface(canvas.cr(), t.snapshot->cairoSurface(), 0, 0);
        if (t.type == View::TransitionType::Fade) cairo_paint_with_alpha(canvas.cr(), 1 - p);
        else cairo_paint(canvas.cr());
        canvas.restore();
    };
    auto drawNew = [&] {
        canvas.save();
        canvas.translate(nx, ny);
        drawLive();
        canvas.restore();
    };
    // What lies on top is drawn last: the old picture for a reveal or a fade, the new content
    // otherwise. In a fade the old thins out over new content at full strength.
    if (t.type == View::TransitionType::Reveal) { drawNew(); drawOld(); }
    else if (t.type == View::TransitionType::Fade) { drawNew(); drawOld(); }
    else { drawOld(); drawNew(); }
    canvas.restore();
}

// The clip set here is not undone, so callers wrap this in save() and restore().
void drawContents(View& v, gfx::Canvas& canvas, const Rect& b) {
    if (v.clipsToBounds()) canvas.clipRect(b, v.cornerRadius());
    canvas.fillRect(b, v.backgroundColor(), v.cornerRadius());
    v.draw(canvas, b);
    // Taken after the view's own clip, so subviews are tested against what it leaves visible.
    const Rect clip = canvas.clipBounds();
    for (auto& s : v.subviews()) {
        if (s->isHidden()) continue;
        // Skip subviews wholly outside what can show (tables with many rows).
        if (s->drawsOnlyInsideFrame() && !clip.intersects(s->presentationFrame())) continue;
        Renderer::drawView(*s, canvas);
    }
    // After the subviews, so that they can't cover the border.
    if (v.borderWidth() > 0) canvas.strokeRect(b, v.borderColor(), v.borderWidth(), v.cornerRadius());
    // Layers added to the view's layer lie over its subviews, in its bounds coordinates.
    if (v.hasLayerForToolkit()) v.layerForToolkit()->drawSublayers(canvas, gfx::Transform3D::identity());
    v.drawOverlay(canvas, b);
}

// The on-screen keyboard's look: rows of keys over a grey panel (it types nothing itself; the
// hosts deliver text).
void drawKeyboard(gfx::Canvas& canvas, const Rect& k) {
    canvas.fillRect(k, Color::rgb255(206, 210, 217));
    const int rows[3] = {10, 9, 7};
    const double rowHeight = (k.height() - 8) / 4;
    const double keyWidth = k.width() / 10;
    for (int r = 0; r < 3; ++r) {
        // Centres the shorter rows: on a 320-point panel a key takes 32, so nine keys start at 16
        // and seven at 48.
        const double x0 = k.x() + (k.width() - rows[r] * keyWidth) / 2;
        for (int i = 0; i < rows[r]; ++i)
            canvas.fillRect(Rect(x0 + i * keyWidth + 3, k.y() + 6 + r * rowHeight, keyWidth - 6, rowHeight - 10),
                            Color::whiteColor(), 4);
    }
    canvas.fillRect(Rect(k.x() + k.width() * 0.25, k.y() + 6 + 3 * rowHeight, k.width() * 0.5, rowHeight - 10),
                    Color::whiteColor(), 4);
}

}  // namespace

void Renderer::drawView(View& v, gfx::Canvas& canvas) {
    if (v.isHidden()) return;
    const double alpha = v.presentationAlpha();
    if (alpha < 0.01) return;
    const Rect b = v.presentationBounds();
    const Point c = v.presentationCenter();
    const AffineTransform t = v.presentationTransform();
    const gfx::Transform3D t3 = v.presentationTransform3D();
    if (!t3.isIdentity() && !v.doubleSided && !t3.facesViewer()) return;
    canvas.save();
    // The origin goes to the center so that transforms turn and scale about the middle; the last
    // translate then maps the bounds onto it. With bounds of 320 x 460 at (0, 100), content point
    // (0, 100) lands on the view's top left corner.
    canvas.translate(c.x, c.y);
    if (!t.isIdentity()) canvas.concat(t);
    if (!t3.isIdentity()) {
        const AffineTransform fit = t3.affineFit(Rect(-b.width() / 2, -b.height() / 2, b.width(), b.height()));
        // A flattened view has no area, and cairo rejects a matrix that can't be inverted.
        if (std::fabs(fit.determinant()) < 1e-9) { canvas.restore(); return; }  // seen edge-on
        canvas.concat(fit);
    }
    canvas.translate(-b.width() / 2 - b.x(), -b.height() / 2 - b.y());
    // Painted as one group, so overlapping subviews don't show through each other when the view is
    // faded.
    const bool group = alpha < 0.999;
    if (group) canvas.beginGroup();
    auto& tr = v.transitionForToolkit();
    if (tr) {
        auto keep = tr;
        drawTransition(v, canvas, *keep, b, [&] { drawContents(v, canvas, b); });
    } else {
        drawContents(v, canvas, b);
    }
    if (group) canvas.endGroup(alpha);
    canvas.restore();
}

std::shared_ptr<gfx::Surface> Renderer::snapshot(View& v, double scale) {
    const Rect b = v.bounds();
    // Rounded up so that a fractional edge isn't cut: 33.3 points at scale 2 need 67 pixels.
    auto s = gfx::Surface::create(int(std::ceil(b.width() * scale)), int(std::ceil(b.height() * scale)));
    gfx::Canvas canvas(*s, scale);
    v.layoutIfNeeded();
    canvas.translate(-b.x(), -b.y());
    // Drawn as if untransformed and fully opaque: the look of the view itself.
    canvas.save();
    drawContents(v, canvas, b);
    canvas.restore();
    return s;
}

PicturePtr Renderer::screenshot(View& v, double scale) { return Picture::fromSurface(*snapshot(v, scale), scale); }

void Renderer::renderScreenInto(gfx::Surface& surface, double scale) {
    cairo_t* cr = cairo_create(surface.cairoSurface());
    cairo_set_source_rgb(cr, 0, 0, 0);
    // SOURCE replaces the pixels, so nothing of an earlier frame remains in a reused surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    gfx::Canvas canvas(surface, scale);
    if (auto w = Application::shared().keyWindow()) {
        w->layoutIfNeeded();
        drawView(*w, canvas);
        if (w->isKeyboardVisible()) drawKeyboard(canvas, w->convertRectTo(w->keyboardFrame(), nullptr));
    }
    if (!Application::shared().isStatusBarHidden()) {
        const auto w = Application::shared().keyWindow();
        const double width = w ? w->bounds().width() : kScreenWidth;
        const Rect bar(0, 0, width, kStatusBarHeight);
        canvas.fillRect(bar, Color::rgb255(20, 20, 20));
        canvas.drawText("Kalverno", Rect(6, 0, 100, 20), Font::boldSystem(12), Color::whiteColor());
        // Keeps the shapes at the right end at a fixed distance from the edge: at width 480 dx is
        // 160, so 282 becomes 442.
        const double dx = width - kScreenWidth;
        canvas.strokeRect(Rect(dx + 282, 6, 26, 10), Color::whiteColor(), 1, 2);
        canvas.fillRect(Rect(dx + 284, 8, 18, 6), Color::whiteColor());
        canvas.fillRect(Rect(dx + 308, 9, 2, 4), Color::whiteColor());
    }
}

std::shared_ptr<gfx::Surface> Renderer::renderScreen(double scale) {
    const Size size = screenSize();
    auto s = gfx::Surface::create(int(size.width * scale), int(size.height * scale));
    renderScreenInto(*s, scale);
    return s;
}

bool Renderer::writeScreenPng(const std::string& path, double scale) { return renderScreen(scale)->writePng(path); }

Size Renderer::screenSize() {
    if (auto w = Application::shared().keyWindow()) return w->bounds().size;
    return {kScreenWidth, kScreenHeight};
}

void Renderer::markDirty() { gDirty = true; }
// Animations need no dirty mark: while one runs this stays true even after clearDirty().
bool Renderer::needsRedraw() { return gDirty || gContinuous > 0 || Animation::runningCount() > 0; }
void Renderer::clearDirty() { gDirty = false; }
void Renderer::beginContinuousRedraw() { ++gContinuous; }
void Renderer::endContinuousRedraw() { if (gContinuous > 0) --gContinuous; }

}  // namespace ui
