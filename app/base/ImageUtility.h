#pragma once
// ImageUtility: picture helpers shared by the screens: stretchable copies whose caps keep their
// size, scaled copies, and the thin frame lines of a table-like box. Main thread only.
#include <memory>

#include "platform/ui/View.h"

class ImageUtility {
public:
    static gfx::PicturePtr ResizableImage(const gfx::PicturePtr& image, gfx::EdgeInsets capInsets);
    static gfx::PicturePtr scaleImage(const gfx::PicturePtr& image, float scale);
    static void AddFrameLineWithSuperView(const ui::ViewPtr& view, ui::Rect frame);
};
