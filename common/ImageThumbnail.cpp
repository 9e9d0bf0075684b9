/*
 * Scales pictures to a requested size. thumbnailWithImageWithOutScale decides whether scaling
 * applies, takes the target from coverSize and passes it to thumbnailWithImage, which resamples
 * the pixels.
 */
#include "common/ImageThumbnail.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Image.h"

namespace {

// Rounds to the nearest whole point but never below 1, so no side vanishes: 133.3 gives 133 and
// 0.2 gives 1.
int wholePoints(double v) { return std::max(1, int(std::lround(v))); }

}  // namespace

gfx::Size ImageThumbnail::coverSize(gfx::Size imageSize, gfx::Size box) {
    const double w = imageSize.width, h = imageSize.height;
    // A box relatively wider than the picture fixes the width; otherwise the height is fixed. A
    // 400 x 300 picture in a 100 x 100 box compares 1 with 1.33 and gives 133 x 100.
    if (box.width / box.height > w / h) return {double(wholePoints(box.width)), double(wholePoints(box.width * h / w))};
    return {double(wholePoints(box.height * w / h)), double(wholePoints(box.height))};
}

gfx::PicturePtr ImageThumbnail::thumbnailWithImageWithOutScale(const gfx::PicturePtr& image, gfx::Size box) {
    if (!image) return nullptr;
    const gfx::Size size = image->size();
    if (box.width > size.width || box.height > size.height) return image;
    // Must come before coverSize, which divides by these sides.
    if (box.width <= 0 || box.height <= 0 || size.width <= 0 || size.height <= 0) return image;
    return thumbnailWithImage(image, coverSize(size, box));
}

gfx::PicturePtr ImageThumbnail::thumbnailWithImage(const gfx::PicturePtr& image, gfx::Size size) {
    if (!image) return nullptr;
    const int w = wholePoints(size.width), h = wholePoints(size.height);
    gfx::Image source(image->pixelWidth(), image->pixelHeight(), image->rgbaData());
    if (source.isNull()) return nullptr;
    gfx::Image scaled = source.scaled(w, h);
    return gfx::Picture::fromRgba(scaled.width(), scaled.height(), scaled.rgba());
}
