#pragma once
// A picture ready to draw (the phone toolkit's image object): premultiplied ARGB pixels with a
// size in points, an optional name, and optional cap insets for stretching (the caps keep
// their size, the middle stretches).
//
// named() loads a resource picture once and caches it for the life of the process (its size from
// the file's header at once, its pixels when first drawn); a name that is not among the
// resources gives nullptr and is logged once. Resources are looked up in the
// folder of the setting "ui.resources_dir" (env KALVERNO_UI_RESOURCES_DIR), else in the first
// "resources/pictures" found walking up from the program's folder, else from the working
// folder. Thread-safe; drawing happens on the main thread.
#include <cairo.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace gfx {

class Surface;

class Picture {
public:
    // "layer_bg.png" or "layer_bg": the resource of that name.
    static std::shared_ptr<const Picture> named(const std::string& name);
    // A picture file on disk (PNG, and JPEG/GIF/BMP/TIFF through the image decoder); nullptr when
    // unreadable. Pictures over Image::largeImagePixelBudget() are decoded reduced to it.
    static std::shared_ptr<const Picture> fromFile(const std::string& path);
    // A picture file decoded as the options say (within options.maxPixels when above 0); a JPEG
    // whose reduced size needs no resampling is decoded straight into the picture's pixels.
    static std::shared_ptr<const Picture> fromFile(const std::string& path, const Image::DecodeOptions& options);
    // Encoded bytes (PNG, JPEG, GIF, BMP, TIFF); nullptr when unreadable. Reduced as above.
    static std::shared_ptr<const Picture> fromData(const core::Bytes& data);
    // Straight (not premultiplied) RGBA bytes, 4 per pixel, row after row.
    static std::shared_ptr<const Picture> fromRgba(int width, int height, const uint8_t* rgba);
    // A copy of a surface's pixels.
    static std::shared_ptr<const Picture> fromSurface(const Surface& surface, double scale = 1.0);
    // A decoded image (straight RGBA) as a picture; nullptr for a null image.
    static std::shared_ptr<const Picture> fromImage(const Image& image);
    // The pixels as a decoded image (to scale or encode as JPEG).
    Image toImage() const;
    // A new reference to the pixels' surface (the caller destroys it).
    cairo_surface_t* takeSurfaceForToolkit() const;
    // A picture of one colour (tests, placeholders).
    static std::shared_ptr<const Picture> solid(int width, int height, uint32_t argb);

    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Size in points (pixels divided by the picture's scale).
    Size size() const { return {mPixelWidth / mScale, mPixelHeight / mScale}; }
    int pixelWidth() const { return mPixelWidth; }
    int pixelHeight() const { return mPixelHeight; }
    double scale() const { return mScale; }
    const std::string& name() const { return mName; }
    // The pixels (a named picture's are decoded here, the first time they are asked for).
    cairo_surface_t* cairoSurface() const;
    const EdgeInsets& capInsets() const { return mCaps; }
    bool isResizable() const { return mCaps != EdgeInsets{}; }

    // A picture that shares the pixels and stretches around the given caps.
    std::shared_ptr<const Picture> resizable(EdgeInsets caps) const;
    // The picture averaged down onto whole output pixels (see PixelShrink.h: placed at the
    // sub-pixel offset, width x height output pixels large, a reduction only), as a new reference
    // the caller destroys; nullptr when it cannot be made. The last one made is kept, so drawing
    // the same picture at the same place again costs a copy, not another reduction.
    cairo_surface_t* shrunkSurface(double offsetX, double offsetY, double width, double height) const;
    // A new picture of size (width x factor, height x factor).
    std::shared_ptr<const Picture> scaledBy(double factor) const;
    // PNG bytes of the pixels.
    core::Bytes pngData() const;
    // Straight RGBA bytes of the pixels.
    core::Bytes rgbaData() const;

    // The resources folder in use (empty when none was found).
    static std::string resourcesDir();
    // Forgets cached pictures and the resources folder (tests that change the setting).
    static void clearCacheForTesting();
    // How many distinct missing names were logged (tests).
    static int missingLoggedCount();

    // Takes ownership of an ARGB32 cairo surface.
    Picture(cairo_surface_t* surface, std::string name, double scale = 1.0);

private:
    struct Encoded;
    Picture(std::shared_ptr<Encoded> encoded, int pixelWidth, int pixelHeight, std::string name, double scale);
    struct Shrunk {
        double offsetX = 0, offsetY = 0, width = 0, height = 0;
        cairo_surface_t* surface = nullptr;
    };
    cairo_surface_t* mSurface;
    // A named picture's file, decoded on first use: a screen sets up many pictures it does not
    // draw yet (pressed states, hidden bars), and start-up should not pay for them.
    std::shared_ptr<Encoded> mEncoded;
    mutable std::mutex mShrunkMutex;
    mutable Shrunk mShrunk;
    std::string mName;
    int mPixelWidth;
    int mPixelHeight;
    double mScale;
    EdgeInsets mCaps;
};

using PicturePtr = std::shared_ptr<const Picture>;

}  // namespace gfx
