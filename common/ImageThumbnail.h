#pragma once
// Thumbnail scaling of pictures, the image extension the screens and the cloud mirror use.
// Sizes are in points and the result is drawn at scale 1, so its points are its pixels.
// Stateless and safe on any thread: each call draws into a picture of its own.
#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Picture.h"

class ImageThumbnail {
public:
    // Covers box keeping the aspect ratio: one side equals the box, the other is at least as
    // large, nothing is cropped. A picture narrower or lower than the box comes back as it is
    // (the same object); nullptr gives nullptr.
    static gfx::PicturePtr thumbnailWithImageWithOutScale(const gfx::PicturePtr& image, gfx::Size box);
    // The picture stretched into exactly size (at least 1 x 1); nullptr gives nullptr.
    static gfx::PicturePtr thumbnailWithImage(const gfx::PicturePtr& image, gfx::Size size);
    // The size thumbnailWithImageWithOutScale draws for a picture of imageSize (whole points).
    static gfx::Size coverSize(gfx::Size imageSize, gfx::Size box);
};
