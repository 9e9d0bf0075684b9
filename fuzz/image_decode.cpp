// Pictures arrive from peers (avatars, received photos) and the cloud (thumbnails): the
// decoders must survive any bytes.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = gfx::Image::decode(data, size);
    if (image && image->width() > 0 && image->width() <= 64 && image->height() <= 64) {
        auto small = image->scaled(8, 8);
        (void)small;
    }
    return 0;
}
