#pragma once
// The toolkit's geometry and colour types (shared with platform/graphics).
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/TextLayout.h"

namespace ui {

using gfx::AffineTransform;
using gfx::Color;
using gfx::EdgeInsets;
using gfx::Font;
using gfx::LineBreak;
using gfx::Picture;
using gfx::PicturePtr;
using gfx::Point;
using gfx::Rect;
using gfx::Size;
using gfx::TextAlignment;

// The screen of the phone, in points.
constexpr double kScreenWidth = 320;
constexpr double kScreenHeight = 480;
constexpr double kStatusBarHeight = 20;

}  // namespace ui
