/*
 * Passes resizing and scaling on to the picture, with null in giving null out, and outlines a box
 * with three thin image views added to a given view: two sides and a bottom, no top.
 */
#include "app/base/ImageUtility.h"

#include "platform/ui/ImageView.h"

gfx::PicturePtr ImageUtility::ResizableImage(const gfx::PicturePtr& image, gfx::EdgeInsets capInsets) {
    if (!image) return nullptr;
    return image->resizable(capInsets);
}

gfx::PicturePtr ImageUtility::scaleImage(const gfx::PicturePtr& image, float scale) {
    if (!image) return nullptr;
    return image->scaledBy(scale);
}

void ImageUtility::AddFrameLineWithSuperView(const ui::ViewPtr& view, ui::Rect r) {
    if (!view) return;
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    // For x = 10 and w = 100 the sides start at 9.5 and 110, just outside the box. Their extra
    // point of height reaches the lower edge of the bottom line.
    for (double lineX : {x - 0.5, x + w}) {
        auto side = ui::ImageView::create(ui::Rect(lineX, y, 0.5, h + 1));
        side->setImageNamed("tablecell_side.png");
        side->setAutoresizingMask(ui::FlexibleHeight);
        view->addSubview(side);
    }
    auto bottom = ui::ImageView::create(ui::Rect(x, y + h, w, 1));
    bottom->setImageNamed("tablecell_bottom.png");
    bottom->setAutoresizingMask(ui::FlexibleTopMargin);
    view->addSubview(bottom);
}
