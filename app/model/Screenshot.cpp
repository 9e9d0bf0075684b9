/*
 * Renders a view into a picture and cuts pixel rectangles out of a picture, with no state kept
 * between calls.
 */
#include "app/model/Screenshot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/Picture.h"
#include "platform/ui/Renderer.h"

namespace Screenshot {

ui::PicturePtr screenshot(ui::View& view) { return ui::Renderer::screenshot(view, 1.0); }

ui::PicturePtr crop(const ui::PicturePtr& picture, ui::Rect pixels) {
    if (!picture) return nullptr;
    const int w = picture->pixelWidth();
    const int h = picture->pixelHeight();
    // Each edge is rounded and clamped by itself, the far ones no lower than x0 and y0, so a
    // rectangle partly outside shrinks to the overlap and a negative size becomes empty. With w
    // 100, x -10 and width 30 give columns 0 up to 20.
    const int x0 = std::clamp(int(std::lround(pixels.x())), 0, w);
    const int y0 = std::clamp(int(std::lround(pixels.y())), 0, h);
    const int x1 = std::clamp(int(std::lround(pixels.x() + pixels.width())), x0, w);
    const int y1 = std::clamp(int(std::lround(pixels.y() + pixels.height())), y0, h);
    if (x1 == x0 || y1 == y0) return nullptr;
    const core::Bytes all = picture->rgbaData();
    std::vector<uint8_t> part(size_t(x1 - x0) * size_t(y1 - y0) * 4);
    for (int y = y0; y < y1; ++y) {
        std::copy_n(all.data() + (size_t(y) * size_t(w) + size_t(x0)) * 4, size_t(x1 - x0) * 4,
                    part.data() + size_t(y - y0) * size_t(x1 - x0) * 4);
    }
    return ui::Picture::fromRgba(x1 - x0, y1 - y0, part.data());
}

}  // namespace Screenshot
