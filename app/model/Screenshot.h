#pragma once
// Screenshot: the look of a view as a picture the size of its bounds at scale 1.0, as the send
// animation photographs a screen before folding it. Main thread only.
#include "platform/ui/View.h"

namespace Screenshot {
ui::PicturePtr screenshot(ui::View& view);
// The part of a picture inside a rectangle of its pixels (nothing for an empty part).
ui::PicturePtr crop(const ui::PicturePtr& picture, ui::Rect pixels);
}  // namespace Screenshot
