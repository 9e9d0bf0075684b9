#pragma once
// AnimatedGifFrame: one frame of an animated GIF as KQGifDecode finds it: the frame rebuilt as a
// small GIF file of its own, its graphic control extension, its delay in hundredths of a second,
// its disposal method and where its image lies on the logical screen. A plain record.
#include <cstdint>

#include "platform/foundation/Bytes.h"
#include "platform/graphics/Geometry.h"

struct AnimatedGifFrame {
    core::Bytes data;    // the frame as a complete GIF file
    core::Bytes header;  // 0x21 0xF9 0x04, packed byte, delay (low, high), transparent index, 0x00
    double delay = 0;    // hundredths of a second
    int32_t disposalMethod = 0;
    gfx::Rect area;      // left, top, width, height on the logical screen
};
