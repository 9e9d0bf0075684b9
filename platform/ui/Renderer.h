#pragma once
// Draws view trees with platform/graphics: each view draws its background, its own content,
// then its subviews, under its on-screen center, transform, alpha and clip (the values of
// running animations, sampled on core::Clock). Views hidden or with alpha below 0.01 draw
// nothing. The screen is the key window plus the 20-point status strip unless it is hidden.
//
// markDirty() is called by every change that shows; hosts redraw while needsRedraw() (dirty,
// an animation running, or a spinner or frame animation going). Main thread only.
#include <memory>

#include "platform/graphics/Surface.h"
#include "platform/ui/View.h"

namespace gfx {
class Canvas;
}

namespace ui {

class Renderer {
public:
    // Draws v (in its superview's coordinates: at its frame) onto the canvas.
    static void drawView(View& v, gfx::Canvas& canvas);
    // v's bounds drawn alone, at scale pixels per point, on a transparent surface.
    static std::shared_ptr<gfx::Surface> snapshot(View& v, double scale);
    // The view's look as a picture (the phone toolkit's "render the layer into a bitmap").
    static PicturePtr screenshot(View& v, double scale = 1.0);
    // The screen's size in points: the key window's (480 x 320 when turned), else 320 x 480.
    static Size screenSize();
    // The whole screen at scale, over black.
    static std::shared_ptr<gfx::Surface> renderScreen(double scale);
    static void renderScreenInto(gfx::Surface& surface, double scale);
    static bool writeScreenPng(const std::string& path, double scale);

    static void markDirty();
    static bool needsRedraw();
    // Clears the dirty mark (a host calls it when it drew).
    static void clearDirty();
    static void beginContinuousRedraw();
    static void endContinuousRedraw();
};

}  // namespace ui
