#pragma once
// Area-averaging reduction of premultiplied ARGB32 pixels (cairo's image layout): every output
// pixel is the exact average of the source area it covers, so a photo drawn at a fraction of its
// size looks as cairo's good filter draws it, at a fraction of the cost.
//
// The source's w x h pixels are laid onto the output at a sub-pixel offset (offsetX, offsetY in
// [0, 1)) with a size of width x height output pixels (not necessarily whole); output pixels
// that the picture covers only in part are covered that much (premultiplied, so partly
// transparent), exactly as a clipped draw at that position would cover them. Only reductions:
// width <= w and height <= h. Any thread; no shared state.
#include <cstdint>

namespace gfx {

// The whole output pixels the placement touches: ceil(offset + size).
int shrunkExtent(double offset, double size);

// dst holds shrunkExtent(offsetX, width) x shrunkExtent(offsetY, height) pixels, rows dstStride
// bytes apart; every one of them is written.
void shrinkPixels(const uint8_t* src, int w, int h, int srcStride, double offsetX, double offsetY, double width,
                  double height, uint8_t* dst, int dstStride);

}  // namespace gfx
