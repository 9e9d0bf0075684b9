/*
 * Turns the bytes of a picture file into an Image of 8-bit RGBA with unmultiplied alpha, and
 * offers turning, resampling and encoding of such images. Image::decode picks a decoder from the
 * leading bytes, and a decoder answers nullopt when it can't produce a picture. The decoders shown
 * check the size with sizeAllowed before they allocate pixels, so a forged header can't ask for a
 * huge buffer. libjpeg reports fatal errors by a longjmp into the function that called it, which
 * shapes the JPEG functions: setjmp comes before the library calls, and cleanup is done by hand on
 * each way out.
 */
#include "platform/graphics/Image.h"

#include <gif_lib.h>
#include <png.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <csetjmp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/ImageCodecs.h"

namespace gfx {
namespace codecs {

// Each side is tested alone first, so the product is formed only from two positive, bounded
// numbers. Zero and negative sizes are refused here too, which lets callers divide by and allocate
// from the result.
bool sizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= Image::kMaxPixels && height <= Image::kMaxPixels &&
           width * height <= Image::kMaxPixels;
}

}  // namespace codecs
namespace {
using codecs::le16;
using codecs::le32;
using codecs::sizeAllowed;

// ---------------------------------------------------------------------------------------- PNG

std::optional<Image> decodePng(const uint8_t* data, size_t size) {
    // Uses libpng's simplified interface in two steps: the first reads the header into img, the
    // second writes the pixels. Between them the size is checked and the output format chosen.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) return std::nullopt;
    if (!sizeAllowed(img.width, img.height)) {
        // A begun read holds memory inside img, so leaving before the finish step has to release
        // it.
        png_image_free(&img);
        return std::nullopt;
    }
    // Must be set before PNG_IMAGE_SIZE, which computes the buffer length from it. It also makes
    // libpng convert palette, grey and 16-bit pictures, so that a pixel is 4 bytes whatever the
    // file holds.
    img.format = PNG_FORMAT_RGBA;
    core::Bytes pixels(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&img);
        return std::nullopt;
    }
    Image out(int(img.width), int(img.height), std::move(pixels));
    png_image_free(&img);
    return out;
}

// --------------------------------------------------------------------------------------- JPEG

struct JpegError {
    // Has to stay the first member: libjpeg keeps only a pointer to pub, and jpegErrorExit casts
    // that pointer back to the whole JpegError to reach jump.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. Jumping back
// to the setjmp turns a broken picture into an ordinary failure.
void jpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// Replaces the default that prints warnings to stderr.
void jpegQuiet(j_common_ptr) {}

}  // namespace

namespace codecs {

// The orientation tag (1 to 8) of an EXIF block, 1 when absent or unreadable.
int exifOrientation(const uint8_t* p, size_t n) {
    // 14 bytes are the 6 of the signature and the 8 of the TIFF header behind it, so the reads at
    // offsets 0 to 7 below stay inside the block.
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 1;
    // Offsets in the block count from the TIFF header, so p and n are moved past the signature
    // once and used unchanged from here on.
    p += 6;
    n -= 6;
    bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) return 1;
    auto u16 = [&](size_t at) -> uint32_t { return little ? le16(p + at) : uint32_t((p[at] << 8) | p[at + 1]); };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? le32(p + at) : (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) | p[at + 3];
    };
    uint32_t ifd = u32(4);
    // Written as a subtraction after the first test, so an offset near the 32-bit limit can't wrap
    // round and pass.
    if (ifd > n || n - ifd < 2) return 1;
    uint32_t count = u16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by 12-byte entries. With ifd 8 the first entry
        // starts at 10 and its value at 18. The count comes from the file, so each entry is
        // checked against n before it is read.
        size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > n) return 1;
        if (u16(entry) == 0x0112) {
            // The orientation is a 16-bit number, small enough to be stored in the entry's own
            // value field at offset 8 instead of behind an offset.
            uint32_t v = u16(entry + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

// The strongest of libjpeg's reductions that still leaves at least targetPixels (none when it is
// 0), so a later resampling only ever shrinks. Both decoders choose through here, so they agree.
static void chooseReduction(jpeg_decompress_struct* cinfo, int64_t targetPixels) {
    // Needs a header that has been read. For a 3264 x 2448 picture and a target of 400000, an
    // eighth gives 408 x 306 = 124848, too few; a quarter gives 816 x 612 = 499392, so the loop
    // stops at 4. Denominator 1 is accepted even when the picture is smaller than the target.
    if (targetPixels > 0) {
        for (unsigned denom : {8u, 4u, 2u, 1u}) {
            cinfo->scale_num = 1;
            cinfo->scale_denom = denom;
            jpeg_calc_output_dimensions(cinfo);
            if (denom == 1 || int64_t(cinfo->output_width) * cinfo->output_height >= targetPixels) break;
        }
    } else {
        // Fills output_width and output_height, which the callers test before decompression
        // starts.
        jpeg_calc_output_dimensions(cinfo);
    }
}

// The EXIF orientation of the first APP1 segment the decoder kept, 1 without one.
static int savedOrientation(const jpeg_decompress_struct& cinfo) {
    // The list holds only what jpeg_save_markers asked for before the header was read; without
    // that call it would be empty and the answer 1.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) return exifOrientation(m->data, m->data_length);
    }
    return 1;
}

// Kept apart from decodeJpeg so that nothing with a destructor lives in the frame that setjmp
// returns to twice; the pixels belong to the caller.
bool jpegDecodeInto(const uint8_t* data, size_t size, core::Bytes* pixels, int* width, int* height, int* orientation,
                    int64_t targetPixels) {
    // Writes 4 bytes per pixel, rows from the top. When it returns false, pixels may hold a partly
    // decoded picture, while width and height are untouched.
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegQuiet;
    // Must come before the first library call that can fail. An error in any libjpeg call below
    // lands here a second time with a nonzero value.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Has to precede jpeg_read_header, which is what passes over the APP1 segments. 0xFFFF is the
    // longest a segment can be, so none is cut short.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Comes before the size check, so the limit applies to the reduced picture: a large photo may
    // be accepted with a target and refused without one.
    chooseReduction(&cinfo, targetPixels);
    if (!sizeAllowed(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *orientation = savedOrientation(cinfo);
    // libjpeg doesn't convert four-colour data to RGB, so it is asked for CMYK and the conversion
    // is done below. Both output formats take 4 bytes per pixel, so the row arithmetic is the same
    // and the conversion can run in place.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    pixels->assign(size_t(w) * size_t(h) * 4, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline is advanced by jpeg_read_scanlines, so it serves as both loop counter
        // and row index.
        JSAMPROW row = pixels->data() + size_t(cinfo.output_scanline) * size_t(w) * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (cmyk) {
        // Adobe writes CMYK inverted; others write it plain.
        const bool inverted = cinfo.saw_Adobe_marker;
        for (size_t i = 0; i < pixels->size(); i += 4) {
            uint8_t* px = pixels->data() + i;
            int c = px[0], m = px[1], y = px[2], k = px[3];
            // After this step 255 means no ink in both variants. A plain c of 55 and k of 127
            // become 200 and 128, the values an inverted file would store, and both give red 200 *
            // 128 / 255 = 100.
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            px[0] = uint8_t(c * k / 255);
            px[1] = uint8_t(m * k / 255);
            px[2] = uint8_t(y * k / 255);
            px[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *width = w;
    *height = h;
    return true;
}

// Decodes into a malloc'ed buffer of one 32-bit word per pixel. On success the caller owns
// out->pixels and must release it with std::free. False with otherPath set means the picture may
// be fine but needs jpegDecodeInto; the other failures leave otherPath false. The orientation is
// reported, not applied.
bool jpegDecodeArgb(const uint8_t* data, size_t size, int64_t targetPixels, JpegArgb* out) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegQuiet;
    // Set before setjmp because the error branch frees it: an error before the allocation must
    // find null. The pointer lives in *out and not in a local variable, whose changed value could
    // be lost in the jump.
    out->pixels = nullptr;
    out->otherPath = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(out->pixels);
        out->pixels = nullptr;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Four-colour pictures need their own conversion (jpegDecodeInto has it).
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        out->otherPath = true;
        return false;
    }
    // The same reduction as jpegDecodeInto, so both paths give the same pixels.
    chooseReduction(&cinfo, targetPixels);
    if (!sizeAllowed(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out->orientation = savedOrientation(cinfo);
    // 0xAARRGGBB in the machine's own byte order, with the alpha byte set to opaque by the library.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    cinfo.out_color_space = JCS_EXT_ARGB;
#else
    // On a little-endian machine the word 0xAARRGGBB lies in memory as blue, green, red, alpha.
    cinfo.out_color_space = JCS_EXT_BGRA;
#endif
    jpeg_start_decompress(&cinfo);
    out->width = int(cinfo.output_width);
    out->height = int(cinfo.output_height);
    // Every row is written below before the pixels are handed out, so they need no clearing.
    out->pixels = static_cast<uint8_t*>(std::malloc(size_t(out->width) * size_t(out->height) * 4));
    if (!out->pixels) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const size_t stride = size_t(out->width) * 4;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        // Offers up to 16 rows per call, fewer at the bottom. The library may deliver less than it
        // was offered, so the row pointers are recomputed from output_scanline each time round.
        const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = out->pixels + (size_t(cinfo.output_scanline) + i) * stride;
        if (jpeg_read_scanlines(&cinfo, rows, n) == 0) {  // a suspending source: never with memory
            jpeg_destroy_decompress(&cinfo);
            std::free(out->pixels);
            out->pixels = nullptr;
            return false;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Walks the destination and looks up the source pixel for each place, so every destination pixel
// is written exactly once. d needs room for w * h pixels and must not overlap s. With orientation
// 6 and a 3 x 2 source the result is 2 x 3, and its top left pixel comes from source (0, 1), the
// bottom left: a quarter turn clockwise.
void orientPixels(const uint32_t* s, int w, int h, int orientation, uint32_t* d) {
    // Orientations 5 to 8 exchange rows and columns, so width and height change places.
    const bool swap = orientation >= 5;
    const int dw = swap ? h : w, dh = swap ? w : h;
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; sy = y; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sx = x; sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            }
            d[size_t(y) * dw + x] = s[size_t(sy) * w + sx];
        }
    }
}

Image orientedImage(const Image& src, int orientation) {
    // 1 means upright already; numbers outside 1 to 8 are treated the same way and give an
    // unchanged copy.
    if (orientation <= 1 || orientation > 8) return src;
    const int w = src.width(), h = src.height();
    const bool swap = orientation >= 5;
    Image dst(swap ? h : w, swap ? w : h);
    // Pixels are moved as whole words and never taken apart, so the byte order of the machine
    // plays no part.
    orientPixels(reinterpret_cast<const uint32_t*>(src.rgba()), w, h, orientation, reinterpret_cast<uint32_t*>(dst.rgba()));
    return dst;
}

}  // namespace codecs

namespace {
using codecs::exifOrientation;
using codecs::jpegDecodeInto;
using codecs::orientedImage;

// A target of 0 asks for the full size. The EXIF orientation is applied here, so a picture from
// Image::decode is upright and its width and height may be exchanged compared with the file's.
std::optional<Image> decodeJpeg(const uint8_t* data, size_t size) {
    core::Bytes pixels;
    int w = 0, h = 0, orientation = 1;
    if (!jpegDecodeInto(data, size, &pixels, &w, &h, &orientation, 0)) return std::nullopt;
    return orientedImage(Image(w, h, std::move(pixels)), orientation);
}

// On success *buffer points to memory libjpeg allocated with malloc, which the caller must free,
// and *length is the number of bytes used. quality is on libjpeg's scale of 1 to 100.
bool jpegEncodeInto(const Image& image, int quality, unsigned char** buffer, unsigned long* length) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, length);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, since
    // the defaults would overwrite its tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // One row at a time in a buffer libjpeg owns, so nothing here needs unwinding.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                JDIMENSION(image.width() * 3), 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = image.rgba() + size_t(cinfo.next_scanline) * size_t(image.width()) * 4;
        for (int x = 0; x < image.width(); ++x) {
            unsigned a = src[4 * x + 3];
            // JPEG has no alpha, so the colour is laid over black. Adding 127 rounds to nearest:
            // 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            for (int c = 0; c < 3; ++c) row[0][3 * x + c] = JSAMPLE((src[4 * x + c] * a + 127) / 255);
        }
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    // Flushes the last data and stores the final buffer address and length through the caller's
    // pointers, so those are valid only after this call.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---------------------------------------------------------------------------------------- GIF

struct GifSource {
    // Borrowed from the caller, so it must outlive the GifFileType that reads through it. pos
    // never passes size, because gifRead caps each step at what remains.
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    // At the end of the data fewer bytes than wanted are returned, possibly 0, which giflib takes
    // as a read error. A negative length counts as 0.
    size_t n = std::min(size_t(std::max(length, 0)), src->size - src->pos);
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
    return int(n);
}

// Reads records up to the first picture and returns it alone; later frames of an animation are not
// read. The early returns leave gif open, since decodeGif closes it in every case.
std::optional<Image> decodeGifFrame(GifFileType* gif) {
    // -1 matches no colour index, so without a graphics control block no pixel is transparent. The
    // block stands before its picture, hence the value is kept across records.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return std::nullopt;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return std::nullopt;
            // The first byte of an extension block is its length and the content starts at ext +
            // 1; a control block needs 4 bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be consumed before the next record can be read; giflib
            // sets ext to null after the last one.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return std::nullopt;
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) return std::nullopt;
            const GifImageDesc& desc = gif->Image;
            // A picture's own colour table takes precedence over the one shared by the file.
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (!map || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return std::nullopt;
            // The frame lies on the logical screen; a screen too small for it is widened.
            int64_t cw = std::max<int64_t>(gif->SWidth, int64_t(desc.Left) + desc.Width);
            // For example, a screen 50 high with a picture 80 high at top 10 gives a canvas 90
            // high. The sums are 64-bit, and together with the refusal of negative offsets above
            // they keep putRow inside the canvas.
            int64_t ch = std::max<int64_t>(gif->SHeight, int64_t(desc.Top) + desc.Height);
            if (!sizeAllowed(cw, ch)) return std::nullopt;
            // Starts fully transparent, so the area around the frame and the pixels putRow skips
            // stay clear.
            Image canvas(static_cast<int>(cw), static_cast<int>(ch));
            std::vector<GifByteType> line(size_t(desc.Width));
            auto putRow = [&](int y) {
                uint8_t* dst = canvas.rgba() + (size_t(desc.Top + y) * size_t(cw) + size_t(desc.Left)) * 4;
                for (int x = 0; x < desc.Width; ++x, dst += 4) {
                    int idx = line[size_t(x)];
                    if (idx == transparent || idx >= map->ColorCount) continue;
                    dst[0] = map->Colors[idx].Red;
                    dst[1] = map->Colors[idx].Green;
                    dst[2] = map->Colors[idx].Blue;
                    dst[3] = 255;
                }
            };
            if (desc.Interlace) {
                // Interlaced rows arrive in four passes. For a height of 10 they are 0 8, then 4,
                // then 2 6, then 1 3 5 7 9.
                static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass) {
                    for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) {
                        if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return std::nullopt;
                        putRow(y);
                    }
                }
            } else {
                for (int y = 0; y < desc.Height; ++y) {
                    if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return std::nullopt;
                    putRow(y);
                }
            }
            return canvas;
        } else {
            return std::nullopt;  // the end came before any picture
        }
    }
}

}  // namespace

namespace codecs {
std::optional<Image> decodeGif(const uint8_t* data, size_t size) {
    GifSource src{data, size, 0};
    int error = 0;
    // giflib hands &src back as UserData in gifRead, so src has to live until the file is closed
    // below.
    GifFileType* gif = DGifOpen(&src, gifRead, &error);
    if (!gif) return std::nullopt;
    std::optional<Image> out = decodeGifFrame(gif);
    DGifCloseFile(gif, &error);
    return out;
}

// ---------------------------------------------------------------------------------------- BMP
}  // namespace codecs
namespace {

// One colour channel of a 16- or 32-bit pixel, described by its bit mask: shift is the position of
// the lowest set bit, bits the number of set bits. The early return for an empty mask also keeps
// the search for the lowest bit from running forever.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        bits = __builtin_popcount(m);
    }
    // Stretches the channel to 0..255, or returns missing when the format has no such channel.
    // With 5 bits, 31 gives 255 and 16 gives 16 * 255 / 31 = 131. The product is 64-bit because a
    // wide mask would overflow 32, and shifting by 32 is undefined, hence the separate case for
    // max.
    int value(uint32_t px, int missing) const {
        if (!mask) return missing;
        uint32_t v = (px & mask) >> shift;
        uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        return int(uint64_t(v) * 255 / max);
    }
};

}  // namespace
namespace codecs {
std::optional<Image> decodeBmp(const uint8_t* data, size_t size) {
    // 26 bytes are the 14-byte file header and the smallest info header of 12, enough for the
    // fixed reads of the short form.
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
    const uint32_t pixelOffset = le32(data + 10);
    const uint32_t dibSize = le32(data + 14);
    // Guarantees that the whole info header lies in the data, so the fields read below need no
    // checks of their own.
    if (dibSize < 12 || dibSize > size - 14) return std::nullopt;
    int64_t width, height;
    int bpp;
    uint32_t compression = 0, colorsUsed = 0;
    size_t paletteEntry = 4;
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t afterHeader = 14 + size_t(dibSize);
    // The oldest header has unsigned 16-bit sizes and palette entries of 3 bytes without padding.
    if (dibSize == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
        bpp = le16(data + 24);
        paletteEntry = 3;
    } else if (dibSize >= 40) {
        width = int32_t(le32(data + 18));
        height = int32_t(le32(data + 22));
        bpp = le16(data + 28);
        compression = le32(data + 30);
        colorsUsed = le32(data + 46);
        if (compression == 3 || compression == 6) {
            size_t maskCount = compression == 6 ? 4 : 3;
            // 54 is 14 + 40, the place of the masks inside a longer header. Behind a 40-byte
            // header they sit at the same offset but are not counted in dibSize, so afterHeader
            // has to move past them.
            size_t at = 54;
            if (dibSize < 40 + 4 * maskCount) {
                at = afterHeader;  // the masks follow a short header
                afterHeader += 4 * maskCount;
            }
            if (at + 4 * maskCount > size) return std::nullopt;
            for (size_t i = 0; i < maskCount; ++i) masks[i] = le32(data + at + 4 * i);
            // The alpha mask is the fourth one, at 54 + 12, and belongs to the header only from 56
            // bytes on.
            if (compression == 3 && dibSize >= 56) masks[3] = le32(data + 66);
        }
    } else {
        return std::nullopt;
    }
    // A negative height marks rows stored from the top down; otherwise the bottom row comes first.
    // The 64-bit height lets even the smallest 32-bit value be negated.
    const bool topDown = height < 0;
    height = std::llabs(height);
    if (!sizeAllowed(width, height)) return std::nullopt;

    const bool bitfields = compression == 3 || compression == 6;
    if (compression != 0 && !(bitfields && (bpp == 16 || bpp == 32))) return std::nullopt;  // RLE, JPEG-in-BMP…
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
    // Without explicit masks, 16 bits mean 5 each for red, green and blue, and 32 bits mean 8
    // each. masks[3] stays 0, so the unused bits are ignored and alpha comes out as 255.
    if (!bitfields) {
        if (bpp == 16) { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; }
        if (bpp == 32) { masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; }
    }

    std::vector<uint8_t> palette;  // RGB triples
    if (bpp <= 8) {
        // Writers that leave the palette short are read as far as it goes; missing entries are black.
        size_t count = colorsUsed ? std::min<size_t>(colorsUsed, 256) : (size_t(1) << bpp);
        size_t paletteEnd = std::min<size_t>(pixelOffset, size);
        if (afterHeader > paletteEnd) return std::nullopt;
        // The palette may not run into the pixels. With a 40-byte header and pixels at 1078 there
        // is room for (1078 - 54) / 4 = 256 entries.
        count = std::min(count, (paletteEnd - afterHeader) / paletteEntry);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + afterHeader + i * paletteEntry;
            // Entries are stored blue, green, red.
            palette.insert(palette.end(), {e[2], e[1], e[0]});
        }
    }

    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, 12 bytes.
    const uint64_t stride = (uint64_t(width) * uint64_t(bpp) + 31) / 32 * 4;
    // Dividing the remaining bytes by the stride avoids a product that could overflow. Once it
    // passes, every row read below lies in the data.
    if (pixelOffset > size || (size - pixelOffset) / stride < uint64_t(height)) return std::nullopt;

    Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    Image out(static_cast<int>(width), static_cast<int>(height));
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = data + pixelOffset + stride * uint64_t(topDown ? y : height - 1 - y);
        uint8_t* dst = out.rgba() + size_t(y) * size_t(width) * 4;
        for (int64_t x = 0; x < width; ++x, dst += 4) {
            if (bpp <= 8) {
                int perByte = 8 / bpp;
                // The leftmost pixel sits in the highest bits. With 4 bits per pixel, x = 0 shifts
                // by 4 and x = 1 by 0.
                int shift = 8 - bpp * int(x % perByte + 1);
                size_t idx = (row[x / perByte] >> shift) & ((1 << bpp) - 1);
                if (idx * 3 < palette.size()) {
                    dst[0] = palette[idx * 3];
                    dst[1] = palette[idx * 3 + 1];
                    dst[2] = palette[idx * 3 + 2];
                }  // else stays black
                dst[3] = 255;
            } else if (bpp == 24) {
                dst[0] = row[3 * x + 2];
                dst[1] = row[3 * x + 1];
                dst[2] = row[3 * x];
                dst[3] = 255;
            } else {
                uint32_t px = bpp == 16 ? le16(row + 2 * x) : le32(row + 4 * x);
                dst[0] = uint8_t(r.value(px, 0));
                dst[1] = uint8_t(g.value(px, 0));
                dst[2] = uint8_t(b.value(px, 0));
                dst[3] = uint8_t(a.value(px, 255));
            }
        }
    }
    return out;
}

}  // namespace codecs
namespace {
// ------------------------------------------------------------------------------------ scaling

struct Contribution {
    // The source pixels that make up one output pixel: weights[k] belongs to source index first +
    // k, and the weights add up to 1.
    int first = 0;
    std::vector<float> weights;
};

// A tent filter as wide as the scale step (at least one source pixel each side), so that
// shrinking averages every source pixel and enlarging interpolates bilinearly.
std::vector<Contribution> contributions(int src, int dst) {
    // Both lengths must be positive. Shrinking 4 to 2 gives scale and radius 2; output 0 has its
    // centre at 1.0, and sources 0 to 3 weigh 0.75, 0.75, 0.25 and 0. Their sum is 1.75, so they
    // become about 0.43, 0.43, 0.14 and 0.
    std::vector<Contribution> out(static_cast<size_t>(dst));
    const double scale = double(src) / dst;
    const double radius = std::max(1.0, scale);
    for (int o = 0; o < dst; ++o) {
        // Pixel centres lie at half positions in both images, so the result isn't shifted against
        // the source.
        double center = (o + 0.5) * scale;
        int lo = std::max(0, int(std::floor(center - radius)));
        int hi = std::min(src - 1, int(std::ceil(center + radius)));
        Contribution& c = out[size_t(o)];
        c.first = lo;
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            double w = std::max(0.0, 1.0 - std::fabs(i + 0.5 - center) / radius);
            c.weights.push_back(float(w));
            sum += w;
        }
        if (sum <= 0) {  // cannot happen for src >= 1, kept so a bad division never does
            c.weights.assign(1, 1.0f);
            c.first = std::clamp(int(center), 0, src - 1);
            sum = 1;
        }
        // Near the edges part of the tent falls outside the image; dividing by the actual sum
        // keeps a plain area from darkening there.
        for (float& w : c.weights) w = float(w / sum);
    }
    return out;
}

}  // namespace

// A size that isn't positive leaves the members at their defaults. Otherwise every pixel starts as
// transparent black.
Image::Image(int width, int height) {
    if (width <= 0 || height <= 0) return;
    mWidth = width;
    mHeight = height;
    mPixels.assign(size_t(width) * size_t(height) * 4, 0);
}

// Takes the pixels only when their length matches the size exactly, which pixel, setPixel and
// scaled rely on for their indexing. On a mismatch the members keep their defaults.
Image::Image(int width, int height, core::Bytes rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) return;
    mWidth = width;
    mHeight = height;
    mPixels = std::move(rgba);
}

// Packs the pixel as 0xRRGGBBAA whatever the machine's byte order. Outside the image the answer is
// 0, the same as a transparent black pixel.
uint32_t Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
    const uint8_t* p = mPixels.data() + (size_t(y) * size_t(mWidth) + size_t(x)) * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void Image::setPixel(int x, int y, uint32_t rrggbbaa) {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
    uint8_t* p = mPixels.data() + (size_t(y) * size_t(mWidth) + size_t(x)) * 4;
    p[0] = uint8_t(rrggbbaa >> 24);
    p[1] = uint8_t(rrggbbaa >> 16);
    p[2] = uint8_t(rrggbbaa >> 8);
    p[3] = uint8_t(rrggbbaa);
}

// Goes by the content alone, so a wrong file extension doesn't matter. Each length test comes
// before the comparison that needs those bytes.
Image::Format Image::sniff(const uint8_t* data, size_t size) {
    if (!data) return Format::Unknown;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::Jpeg;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) return Format::Gif;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Format::Bmp;
    if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0)) return Format::Tiff;
    return Format::Unknown;
}

std::optional<Image> Image::decode(const uint8_t* data, size_t size) {
    switch (sniff(data, size)) {
    case Format::Png: return decodePng(data, size);
    case Format::Jpeg: return decodeJpeg(data, size);
    case Format::Gif: return codecs::decodeGif(data, size);
    case Format::Bmp: return codecs::decodeBmp(data, size);
    case Format::Tiff: return codecs::decodeTiff(data, size, DecodeOptions{});
    case Format::Unknown: break;
    }
    return std::nullopt;
}

std::optional<Image> Image::loadFromFile(const std::string& path) {
    if (!core::files::isRegularFile(path)) return std::nullopt;
    auto bytes = core::files::readFile(path);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

Image Image::oriented(int exifOrientation) const { return orientedImage(*this, exifOrientation); }

// Resamples along x and then along y, which costs far less than a two-dimensional filter. A null
// image or a size that isn't positive gives a null image, and an unchanged size gives a plain
// copy.
Image Image::scaled(int width, int height) const {
    if (isNull() || width <= 0 || height <= 0) return Image();
    if (width == mWidth && height == mHeight) return *this;

    // Horizontal pass into premultiplied floats (width x mHeight), then the vertical pass.
    const auto hc = contributions(mWidth, width);
    std::vector<float> mid(size_t(width) * size_t(mHeight) * 4);
    for (int y = 0; y < mHeight; ++y) {
        const uint8_t* src = mPixels.data() + size_t(y) * size_t(mWidth) * 4;
        float* dst = mid.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const Contribution& c = hc[size_t(x)];
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < c.weights.size(); ++k) {
                const uint8_t* p = src + size_t(c.first + int(k)) * 4;
                // Colours are weighted by alpha so that the hidden colour of transparent pixels
                // doesn't bleed in. Opaque red and a transparent pixel averaged equally give alpha
                // 127.5, stored as 128, and red still 255.
                float wa = c.weights[k] * p[3];
                acc[0] += wa * p[0];
                acc[1] += wa * p[1];
                acc[2] += wa * p[2];
                acc[3] += wa;
            }
            std::copy(acc, acc + 4, dst + size_t(x) * 4);
        }
    }
    // Works on the intermediate rows, which already have the new width but still the old height.
    const auto vc = contributions(mHeight, height);
    Image out(width, height);
    for (int y = 0; y < height; ++y) {
        const Contribution& c = vc[size_t(y)];
        uint8_t* dst = out.mPixels.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < c.weights.size(); ++k) {
                const float* p = mid.data() + (size_t(c.first + int(k)) * size_t(width) + size_t(x)) * 4;
                for (int i = 0; i < 4; ++i) acc[i] += c.weights[k] * p[i];
            }
            float alpha = acc[3];
            uint8_t* px = dst + size_t(x) * 4;
            // With next to no alpha the division below would be by zero or magnify rounding noise,
            // so the pixel becomes transparent black.
            if (alpha <= 0.5f / 255.0f) {
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            // Dividing by alpha undoes the weighting from the first pass; the clamp catches
            // rounding just above 255.
            for (int i = 0; i < 3; ++i) px[i] = uint8_t(std::clamp(std::lround(acc[i] / alpha), 0L, 255L));
            px[3] = uint8_t(std::clamp(std::lround(alpha), 0L, 255L));
        }
    }
    return out;
}

// quality runs from 0 to 1, so 0.85 becomes 85. Values outside are clamped, and NaN counts as 1
// because clamp would let it through to lround.
std::optional<core::Bytes> Image::encodeJpeg(double quality) const {
    if (isNull()) return std::nullopt;
    int q = int(std::lround(std::clamp(std::isnan(quality) ? 1.0 : quality, 0.0, 1.0) * 100));
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // The lowest quality handed to libjpeg is 1, so 0 is raised to it.
    bool ok = jpegEncodeInto(*this, std::max(q, 1), &buffer, &length);
    std::optional<core::Bytes> out;
    if (ok && buffer) out = core::Bytes(buffer, buffer + length);
    std::free(buffer);
    return out;
}

std::optional<core::Bytes> Image::encodePng() const {
    if (isNull()) return std::nullopt;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(mWidth);
    img.height = png_uint_32(mHeight);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first pass only measures. A row stride of 0 tells libpng that the rows are packed
    // without gaps, as mPixels holds them.
    if (!png_image_write_get_memory_size(img, size, 0, mPixels.data(), 0, nullptr)) return std::nullopt;
    core::Bytes out(size);
    // size goes in as the room available and comes back as the bytes written, hence the resize
    // after it.
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, mPixels.data(), 0, nullptr)) return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace gfx
