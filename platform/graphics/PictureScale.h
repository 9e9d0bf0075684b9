#pragma once
// The pixels per point of the display that named pictures are drawn on (1 or 2). At 2, a resource
// that also comes as "<name>@2x.png" is loaded from that file with scale 2: the same size in
// points, twice the pixels; one without it loads as before. The window host sets the scale before
// its first frame; a change forgets the pictures already loaded (Picture::named's cache).
namespace gfx {

void setPictureResourceScale(double scale);
double pictureResourceScale();

}  // namespace gfx
