/*
 * Turns picture files, encoded bytes and raw pixels into premultiplied ARGB32 cairo surfaces, and
 * those back into straight RGBA or PNG. A resource asked for by name has only its header examined
 * at first; its pixels are decoded once, when first needed, and shared with its resizable copies.
 * Other input is decoded at once: a PNG within the budget through cairo, a JPEG straight into
 * surface memory where its size allows, the rest through the general image decoder. The cache, the
 * missing names, the resources folder and the resource scale are process-wide under one
 * non-recursive mutex, so the folder must be asked for before that mutex is taken.
 */
#include "platform/graphics/Picture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/PictureScale.h"
#include "platform/graphics/PixelShrink.h"
#include "platform/graphics/Surface.h"

namespace gfx {
namespace {

// Guards the five variables below.
std::mutex gMutex;
std::unordered_map<std::string, std::shared_ptr<const Picture>> gCache;
// Names looked up without success. A repeated request is answered from here, without reading the
// disk or logging again.
std::set<std::string> gMissing;
std::string gResourcesDir;
bool gResourcesLooked = false;
double gResourceScale = 1.0;

std::string findResourcesDir() {
    if (auto dir = core::Settings::instance().find("ui.resources_dir")) return *dir;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // For a program at /opt/app/bin/prog this tries /opt/app/bin, /opt/app, /opt and then /.
        for (fs::path p = exe.parent_path(); !p.empty(); p = p.parent_path()) {
            if (fs::is_directory(p / "resources" / "pictures", ec)) return (p / "resources" / "pictures").string();
            // The parent of the root is the root itself, so without this stop the walk would never
            // end.
            if (p == p.root_path()) break;
        }
    }
    std::error_code cwdEc;
    for (fs::path p = fs::current_path(cwdEc); !cwdEc && !p.empty(); p = p.parent_path()) {
        std::error_code dirEc;
        if (fs::is_directory(p / "resources" / "pictures", dirEc)) return (p / "resources" / "pictures").string();
        if (p == p.root_path()) break;
    }
    return {};
}

struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Gives an ARGB32 surface the caller owns, or nullptr when the bytes are no PNG or cairo cannot
// decode them.
cairo_surface_t* loadPngBytes(const core::Bytes& bytes) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), sig, 8) != 0) return nullptr;
    ReadState st{bytes.data(), bytes.size(), 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) -> cairo_status_t {
            auto* r = static_cast<ReadState*>(closure);
            // A file cut short ends in a read error here instead of a copy past the end of the
            // buffer.
            if (r->pos + length > r->size) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->data + r->pos, length);
            r->pos += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &st);
    // On failure cairo returns an error surface, not null, so the status has to be asked.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Cairo gives a PNG without alpha as RGB24, whose top byte is undefined. The pixel loops in
    // this class read that byte as alpha, so the picture is repainted into ARGB32.
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        cairo_surface_t* conv = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(conv);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = conv;
    }
    return s;
}

// The width and height a PNG's header states, when it is a PNG of a size cairo can hold.
std::optional<std::pair<int, int>> pngHeaderSize(const core::Bytes& bytes) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4. The type therefore sits at 12, the width at 16 and the height at 20.
    if (bytes.size() < 33 || std::memcmp(bytes.data(), sig, 8) != 0 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    // PNG numbers are big-endian: the bytes 00 00 02 80 give 640.
    auto be32 = [&](size_t at) {
        return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
    };
    const uint32_t w = be32(16), h = be32(20);
    // 32767 is the longest side a cairo image surface takes.
    if (w == 0 || h == 0 || w > 32767 || h > 32767) return std::nullopt;
    return std::make_pair(int(w), int(h));
}

}  // namespace

namespace {

// Cairo tells user data apart by the key's address; its contents are not used.
cairo_user_data_key_t gOwnedPixelsKey;

// A surface over pixels from malloc that frees them with itself.
cairo_surface_t* surfaceOwning(uint8_t* pixels, int width, int height) {
    // Takes over the pixels whatever happens: they are freed here on failure, so the caller must
    // not touch them after the call. The rows must be packed without padding, as the buffer is
    // width * 4 bytes a row.
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4) {
        std::free(pixels);
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &gOwnedPixelsKey, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
        // In both failures the surface has not taken charge of the pixels, so they are freed by
        // hand, after the surface that points at them is gone.
        cairo_surface_destroy(s);
        std::free(pixels);
        return nullptr;
    }
    return s;
}

// A JPEG decoded straight into the picture's pixels, without the straight-RGBA image between:
// only when libjpeg's own reduction gives exactly the size the general path would (so nothing
// is resampled and the pixels are the same); nullptr sends the caller to the general path.
cairo_surface_t* jpegSurface(const uint8_t* data, size_t size, const Image::Info& info,
                             const Image::DecodeOptions& options) {
    const bool reduce = options.maxPixels > 0 && info.pixels() > options.maxPixels;
    // Stays 0 when the picture is not to be reduced.
    int64_t targetPixels = 0;
    if (reduce) {
        constexpr int kMaxReducedSide = 1 << 18;
        if (info.width > kMaxReducedSide || info.height > kMaxReducedSide) return nullptr;
        const auto target = Image::reducedSize(info.width, info.height, options.maxPixels);
        targetPixels = int64_t(target.first) * target.second;
        std::pair<int, int> given{info.width, info.height};
        // Finds the strongest divisor that still leaves at least the target's pixels, with sides
        // rounded up. For 4000x3000 and a target of 1000x750, 8 gives 500x375, too few, and 4
        // gives 1000x750, a match. A target of 900x675 also stops at 4, differs, and is left to
        // the general path.
        for (int d : {8, 4, 2, 1}) {
            given = {(info.width + d - 1) / d, (info.height + d - 1) / d};
            if (d == 1 || int64_t(given.first) * given.second >= targetPixels) break;
        }
        if (given != target) return nullptr;
    }
    codecs::JpegArgb jpeg;
    if (!codecs::jpegDecodeArgb(data, size, targetPixels, &jpeg)) return nullptr;
    // The decoder reports the size it really produced; one with a different pixel count is
    // dropped, and its malloc'd buffer with it.
    if (reduce && int64_t(jpeg.width) * jpeg.height != targetPixels) {
        std::free(jpeg.pixels);
        return nullptr;
    }
    int w = jpeg.width, h = jpeg.height;
    uint8_t* pixels = jpeg.pixels;
    // Orientation 1 is already upright. The others need a second buffer of the same byte count,
    // since turning moves pixels across rows.
    if (options.applyOrientation && jpeg.orientation >= 2 && jpeg.orientation <= 8) {
        auto* turned = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
        if (!turned) {
            std::free(pixels);
            return nullptr;
        }
        codecs::orientPixels(reinterpret_cast<const uint32_t*>(pixels), w, h, jpeg.orientation,
                             reinterpret_cast<uint32_t*>(turned));
        std::free(pixels);
        pixels = turned;
        // Orientations 5 to 8 exchange rows and columns: 640x480 becomes 480x640.
        if (jpeg.orientation >= 5) std::swap(w, h);
    }
    return surfaceOwning(pixels, w, h);
}

// Any picture format within the options' pixel budget; nullptr when unreadable.
std::shared_ptr<const Picture> decodePicture(const uint8_t* data, size_t size, const Image::DecodeOptions& options) {
    const auto info = Image::probe(data, size);
    if (info && info->format == Image::Format::Jpeg) {
        // A nullptr is no verdict on the file: the same bytes then go through the general decoder
        // below.
        if (cairo_surface_t* s = jpegSurface(data, size, *info, options)) return std::make_shared<Picture>(s, "");
    }
    const bool plain = options.applyOrientation && options.maxPixels <= 0;
    auto img = plain ? Image::decode(data, size) : Image::decode(data, size, options);
    return img && !img->isNull() ? Picture::fromImage(*img) : nullptr;
}

}  // namespace

// A PNG file's bytes and, once decoded, its pixels; shared by the picture and its resizable copies.
struct Picture::Encoded {
    // Held only until the first decoding, which releases it.
    core::Bytes png;
    std::string name;
    // Taken from the header and set before the object is shared; the decoded surface has to match
    // them.
    int width = 0;
    int height = 0;
    std::once_flag once;
    cairo_surface_t* surface = nullptr;

    ~Encoded() {
        if (surface) cairo_surface_destroy(surface);
    }
    cairo_surface_t* pixels() {
        // Pictures sharing this object may ask at the same moment: one thread decodes while the
        // others wait, and all get the same surface. It stays owned by this object.
        std::call_once(once, [this] {
            surface = loadPngBytes(png);
            // Picture uses the header's size as its loop bounds over these pixels, so a surface of
            // another size counts as damaged.
            if (surface && (cairo_image_surface_get_width(surface) != width || cairo_image_surface_get_height(surface) != height)) {
                cairo_surface_destroy(surface);
                surface = nullptr;
            }
            if (!surface) {
                // Its header was read when it was named: a file damaged after that draws as
                // nothing at the size it promised.
                KV_LOG("picture \"%s\" cannot be decoded", name.c_str());
                surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            }
            // Hands the file's bytes to a temporary that dies here, so the encoded and decoded
            // forms are not both kept.
            core::Bytes().swap(png);
        });
        return surface;
    }
};

// Leaves mSurface null, which makes cairoSurface go to the shared encoded data. A scale of zero or
// less becomes 1, because size() divides by it.
Picture::Picture(std::shared_ptr<Encoded> encoded, int pixelWidth, int pixelHeight, std::string name, double scale)
    : mSurface(nullptr), mEncoded(std::move(encoded)), mName(std::move(name)), mPixelWidth(pixelWidth),
      mPixelHeight(pixelHeight), mScale(scale > 0 ? scale : 1.0) {}

// The surface is lent, not handed over: it lasts as long as this picture, and whoever needs it
// longer takes a reference.
cairo_surface_t* Picture::cairoSurface() const { return mEncoded ? mEncoded->pixels() : mSurface; }

Picture::Picture(cairo_surface_t* surface, std::string name, double scale)
    : mSurface(surface), mName(std::move(name)), mScale(scale > 0 ? scale : 1.0) {
    mPixelWidth = cairo_image_surface_get_width(surface);
    mPixelHeight = cairo_image_surface_get_height(surface);
}

// Drops only this picture's own references. A shrunk surface already handed out lives on with its
// holder, and decoded resource pixels go with the last picture sharing them.
Picture::~Picture() {
    if (mShrunk.surface) cairo_surface_destroy(mShrunk.surface);
    if (mSurface) cairo_surface_destroy(mSurface);
}

cairo_surface_t* Picture::shrunkSurface(double offsetX, double offsetY, double width, double height) const {
    // Refuses an empty target and any enlargement, in either direction.
    if (width <= 0 || height <= 0 || width > mPixelWidth || height > mPixelHeight) return nullptr;
    std::lock_guard<std::mutex> lock(mShrunkMutex);
    // Exact comparison is intended: even a small shift in the sub-pixel offset gives different
    // pixels.
    if (mShrunk.surface && mShrunk.offsetX == offsetX && mShrunk.offsetY == offsetY && mShrunk.width == width &&
        mShrunk.height == height)
        return cairo_surface_reference(mShrunk.surface);
    const int w = shrunkExtent(offsetX, width), h = shrunkExtent(offsetY, height);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // May decode a resource picture here. The lock is held through the whole reduction, so a
    // second caller waits and can then reuse the result.
    cairo_surface_t* source = cairoSurface();
    // Cairo requires a flush before its pixels are touched directly, and mark_dirty after they are
    // written.
    cairo_surface_flush(source);
    cairo_surface_flush(s);
    shrinkPixels(cairo_image_surface_get_data(source), mPixelWidth, mPixelHeight,
                 cairo_image_surface_get_stride(source), offsetX, offsetY, width, height,
                 cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s));
    cairo_surface_mark_dirty(s);
    if (mShrunk.surface) cairo_surface_destroy(mShrunk.surface);
    // The creation reference stays with the picture, replacing the previous result; the caller
    // gets a second one of its own.
    mShrunk = {offsetX, offsetY, width, height, s};
    return cairo_surface_reference(s);
}

cairo_surface_t* Picture::takeSurfaceForToolkit() const { return cairo_surface_reference(cairoSurface()); }

std::shared_ptr<const Picture> Picture::fromImage(const Image& image) {
    if (image.isNull()) return nullptr;
    return fromRgba(image.width(), image.height(), image.rgba());
}

Image Picture::toImage() const {
    return Image(mPixelWidth, mPixelHeight, rgbaData());
}

std::string Picture::resourcesDir() {
    // Asked on every call, ahead of the remembered folder, so a change of the setting counts at
    // once for names not yet cached.
    if (auto dir = core::Settings::instance().find("ui.resources_dir")) return *dir;
    std::lock_guard<std::mutex> lock(gMutex);
    // The flag, not an empty string, records that the search was made, so an unsuccessful search
    // is not repeated either.
    if (!gResourcesLooked) {
        gResourcesDir = findResourcesDir();
        gResourcesLooked = true;
    }
    return gResourcesDir;
}

void Picture::clearCacheForTesting() {
    std::lock_guard<std::mutex> lock(gMutex);
    gCache.clear();
    gMissing.clear();
    // Enough to force a new search, which overwrites the old folder. Pictures still held elsewhere
    // stay valid, as the cache only shares them.
    gResourcesLooked = false;
}

void setPictureResourceScale(double scale) {
    // Only two scales exist: 1.25 becomes 1 and 1.5 becomes 2.
    const double s = scale >= 1.5 ? 2.0 : 1.0;
    std::lock_guard<std::mutex> lock(gMutex);
    if (s == gResourceScale) return;
    gResourceScale = s;
    // Cached pictures were chosen for the old scale, so the next request picks its file afresh.
    // Setting the same scale again keeps the cache.
    gCache.clear();
}

double pictureResourceScale() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gResourceScale;
}

int Picture::missingLoggedCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return int(gMissing.size());
}

std::shared_ptr<const Picture> Picture::named(const std::string& name) {
    if (name.empty()) return nullptr;
    std::string key = name;
    // "layer_bg.png" and "layer_bg" thus share one cache entry. The name ".png" alone is left as
    // it is.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".png") == 0) key.resize(key.size() - 4);
    // Must stay before the lock below, as resourcesDir locks gMutex itself.
    const std::string dir = resourcesDir();
    double scale = 1.0;
    {
        // Held just for the lookup; the file is read without it, so disk access does not stall
        // other threads.
        std::lock_guard<std::mutex> lock(gMutex);
        scale = gResourceScale;
        auto it = gCache.find(key);
        if (it != gCache.end()) return it->second;
        if (gMissing.count(key)) return nullptr;
    }
    std::shared_ptr<const Picture> pic;
    // The size comes from the file's header now, the pixels when the picture is first drawn.
    auto encoded = [&](const std::string& file, double pictureScale) -> std::shared_ptr<const Picture> {
        auto bytes = core::files::readFile(dir + "/" + file);
        const auto size = bytes ? pngHeaderSize(*bytes) : std::nullopt;
        // A missing file, or one without a usable PNG header, counts as not found, which lets the
        // caller try the next file name.
        if (!size) return nullptr;
        auto e = std::make_shared<Encoded>();
        e->png = std::move(*bytes);
        e->name = file;
        e->width = size->first;
        e->height = size->second;
        // The constructor is private, so make_shared cannot reach it.
        return std::shared_ptr<const Picture>(new Picture(e, size->first, size->second, key + ".png", pictureScale));
    };
    // Names are plain file names in the folder; one with a slash, or a dot name, is not looked up
    // and ends as missing.
    if (!dir.empty() && key.find('/') == std::string::npos && key != "." && key != "..") {
        // At scale 2 the doubled file is tried first. An 88 pixel high "@2x" file and its 44 pixel
        // plain version both measure 44 points, so falling back changes sharpness, not layout.
        if (scale > 1) pic = encoded(key + "@2x.png", 2.0);
        if (!pic) pic = encoded(key + ".png", 1.0);
    }
    std::lock_guard<std::mutex> lock(gMutex);
    if (!pic) {
        // insert reports true only for a new name, which limits the log to one line for each.
        if (gMissing.insert(key).second) KV_LOG("missing picture \"%s\"", name.c_str());
        return nullptr;
    }
    gCache[key] = pic;
    return pic;
}

std::shared_ptr<const Picture> Picture::fromFile(const std::string& path) {
    auto bytes = core::files::readFile(path);
    if (!bytes) return nullptr;
    return fromData(*bytes);
}

std::shared_ptr<const Picture> Picture::fromFile(const std::string& path, const Image::DecodeOptions& options) {
    // A folder or a device is turned away before anything is read.
    if (!core::files::isRegularFile(path)) return nullptr;
    auto bytes = core::files::readFile(path);
    if (!bytes) return nullptr;
    return decodePicture(bytes->data(), bytes->size(), options);
}

std::shared_ptr<const Picture> Picture::fromData(const core::Bytes& data) {
    // Measured before it is decoded: a picture over the large-picture budget comes reduced.
    if (auto info = Image::probe(data.data(), data.size()); info && info->pixels() > Image::largeImagePixelBudget())
        return decodePicture(data.data(), data.size(), Image::DecodeOptions{true, Image::largeImagePixelBudget()});
    // Cairo's PNG loader already yields premultiplied pixels, so no conversion follows. Anything
    // it rejects, other formats included, goes to the general decoder.
    if (cairo_surface_t* s = loadPngBytes(data)) return std::make_shared<Picture>(s, "");
    return decodePicture(data.data(), data.size(), Image::DecodeOptions{});
}

std::shared_ptr<const Picture> Picture::fromRgba(int width, int height, const uint8_t* rgba) {
    // The caller must supply width * height * 4 bytes; their number cannot be checked here.
    if (width <= 0 || height <= 0 || !rgba) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(s);
    uint8_t* base = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        // Rows are found by cairo's stride, which belongs to the surface, while the source rows
        // are packed.
        uint32_t* row = reinterpret_cast<uint32_t*>(base + size_t(y) * stride);
        const uint8_t* src = rgba + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            uint32_t r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2], a = src[4 * x + 3];
            // Cairo expects colour multiplied by alpha, here rounded to nearest: 200 at alpha 128
            // gives (25600 + 127) / 255 = 100.
            r = (r * a + 127) / 255; g = (g * a + 127) / 255; b = (b * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return std::make_shared<Picture>(s, "");
}

std::shared_ptr<const Picture> Picture::fromSurface(const Surface& surface, double scale) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, surface.width(), surface.height());
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, surface.cairoSurface(), 0, 0);
    // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return std::make_shared<Picture>(s, "", scale);
}

std::shared_ptr<const Picture> Picture::solid(int width, int height, uint32_t argb) {
    // A zero or negative side becomes 1, so there is always a pixel to draw.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
    cairo_t* cr = cairo_create(s);
    // The colour is taken as straight and cairo multiplies it: 0x80FF0000 is stored as 0x80800000.
    cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0,
                          ((argb >> 24) & 255) / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return std::make_shared<Picture>(s, "");
}

std::shared_ptr<const Picture> Picture::resizable(EdgeInsets caps) const {
    std::shared_ptr<Picture> p;
    // Shares the encoded data without decoding it; whichever copy is drawn first decodes for both.
    if (mEncoded) p.reset(new Picture(mEncoded, mPixelWidth, mPixelHeight, mName, mScale));
    else p = std::make_shared<Picture>(cairo_surface_reference(mSurface), mName, mScale);
    p->mCaps = caps;
    return p;
}

std::shared_ptr<const Picture> Picture::scaledBy(double factor) const {
    // Rounded to nearest and at least 1: 15 pixels at factor 0.5 make 8.
    int w = std::max(1, int(mPixelWidth * factor + 0.5)), h = std::max(1, int(mPixelHeight * factor + 0.5));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    // Uses the rounded size, not the factor, so the picture fills its surface exactly: 8/15 for
    // that example, where 0.5 would leave half a pixel uncovered.
    cairo_scale(cr, double(w) / mPixelWidth, double(h) / mPixelHeight);
    cairo_set_source_surface(cr, cairoSurface(), 0, 0);
    // The filter belongs to the source pattern, so it is set after the source and before painting.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The scale is kept, so the size in points changes with the factor; the name and caps are not
    // carried over.
    return std::make_shared<Picture>(s, "", mScale);
}

core::Bytes Picture::pngData() const {
    // Encodes afresh from the pixels, even for a resource picture, whose file bytes are released
    // once it is decoded.
    auto surf = Surface::wrap(cairoSurface());
    return surf->encodePng();
}

core::Bytes Picture::rgbaData() const {
    core::Bytes out(size_t(mPixelWidth) * mPixelHeight * 4);
    cairo_surface_t* pixels = cairoSurface();
    cairo_surface_flush(pixels);
    const uint8_t* base = cairo_image_surface_get_data(pixels);
    int stride = cairo_image_surface_get_stride(pixels);
    for (int y = 0; y < mPixelHeight; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(base + size_t(y) * stride);
        for (int x = 0; x < mPixelWidth; ++x) {
            uint32_t v = row[x];
            uint32_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
            // Alpha 255 needs no change and alpha 0 must not be divided by. In between this
            // reverses fromRgba, but the 8-bit rounding can lose a step: 200 at alpha 128 was
            // stored as 100 and returns as (25500 + 64) / 128 = 199.
            if (a > 0 && a < 255) {
                r = std::min(255u, (r * 255 + a / 2) / a);
                g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            }
            // The output is packed, width * 4 bytes a row, whatever the surface's stride.
            uint8_t* o = &out[(size_t(y) * mPixelWidth + x) * 4];
            o[0] = uint8_t(r); o[1] = uint8_t(g); o[2] = uint8_t(b); o[3] = uint8_t(a);
        }
    }
    return out;
}

}  // namespace gfx
