/*
 * Turns a stored JPEG or PNG into a JPEG thumbnail or a pair of dimensions, and draws a small GIF
 * for a name. For a thumbnail, readPicture picks a decoder by the file's first bytes, scale
 * averages the wanted region down, and writeJpeg encodes the result; the steps hand each other
 * plain RGB buffers. pictureSize looks at the same first bytes but stops after the header. No
 * state is kept between calls, and a file that cannot be opened or decoded comes back as nullopt.
 */
#include "services/cloud/ThumbMaker.h"

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace cloudsvc {

namespace {

struct Rgb {
    int width = 0;
    int height = 0;
    // Rows are packed from the top without padding, so pixel (x, y) starts at (y * width + x) * 3.
    // The decoders, scale and writeJpeg all index by this layout.
    std::vector<uint8_t> pixels;  // width * height * 3
};

// mgr has to stay the first member: libjpeg hands back a pointer to it, and onJpegError casts that
// pointer to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Takes the place of libjpeg's default handler, which ends the process. An error_exit must not
// return to libjpeg, so this jumps to the caller's setjmp, where the cleanup is.
void onJpegError(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    longjmp(err->jump, 1);
}

std::optional<Rgb> readJpeg(const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return std::nullopt;
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    // longjmp runs no destructors, so the picture hangs on a raw pointer that is set before setjmp
    // and not changed after it; the error branch can then still delete it.
    auto* out = new Rgb;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        delete out;
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Multiplied in 64 bits and checked before the buffer is sized: 20000 x 6000 is 120,000,000
    // pixels and is refused, while 10000 x 10000 is exactly the limit and passes.
    if (static_cast<int64_t>(cinfo.image_width) * cinfo.image_height > kMaxPicturePixels) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        delete out;
        return std::nullopt;
    }
    // Belongs between reading the header and starting decompression. It makes grey files come out
    // as three bytes a pixel too, which the buffer size and row step count on.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->pixels.data() + static_cast<size_t>(cinfo.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    Rgb result = std::move(*out);
    delete out;
    return result;
}

std::optional<Rgb> readPng(const std::string& file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    if (static_cast<int64_t>(image.width) * image.height > kMaxPicturePixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    // The begin call fills in the file's own format, so the wanted one is set after it, and before
    // PNG_IMAGE_SIZE, which computes the byte count from it.
    image.format = PNG_FORMAT_RGB;
    Rgb out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // The output has no alpha channel, so transparent pixels are blended onto this white.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

// Goes by content, not by file name. The file is closed again first because both decoders open it
// themselves; fewer bytes than a signature needs means nullopt.
std::optional<Rgb> readPicture(const std::string& file) {
    unsigned char magic[8] = {};
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return std::nullopt;
    size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8) return readJpeg(file);
    if (n == 8 && png_sig_cmp(magic, 0, 8) == 0) return readPng(file);
    return std::nullopt;
}

// Box-filtered scaling of the region (sx, sy, sw, sh) of src to w x h.
Rgb scale(const Rgb& src, int sx, int sy, int sw, int sh, int w, int h) {
    Rgb out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        // Each output row averages source rows y0 up to but not including y1. Shrinking 250 rows
        // to 100, row 0 takes 0-1 and row 1 takes 2-4, so neighbouring boxes meet without gap or
        // overlap. The max keeps a box at least one row high, so count below is never zero.
        int y0 = sy + static_cast<int>(static_cast<int64_t>(y) * sh / h);
        int y1 = std::max(y0 + 1, sy + static_cast<int>(static_cast<int64_t>(y + 1) * sh / h));
        for (int x = 0; x < w; ++x) {
            int x0 = sx + static_cast<int>(static_cast<int64_t>(x) * sw / w);
            int x1 = std::max(x0 + 1, sx + static_cast<int>(static_cast<int64_t>(x + 1) * sw / w));
            uint64_t acc[3] = {0, 0, 0};
            uint64_t count = 0;
            for (int yy = y0; yy < y1; ++yy) {
                const uint8_t* row = src.pixels.data() + (static_cast<size_t>(yy) * src.width + x0) * 3;
                for (int xx = x0; xx < x1; ++xx, row += 3) {
                    acc[0] += row[0];
                    acc[1] += row[1];
                    acc[2] += row[2];
                    ++count;
                }
            }
            uint8_t* o = out.pixels.data() + (static_cast<size_t>(y) * w + x) * 3;
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(acc[c] / count);
        }
    }
    return out;
}

std::vector<uint8_t> writeJpeg(const Rgb& img) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // Starting from null and zero, libjpeg allocates the buffer itself and the caller must release
    // it with free.
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = static_cast<JDIMENSION>(img.width);
    cinfo.image_height = static_cast<JDIMENSION>(img.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(img.pixels.data()) + static_cast<size_t>(cinfo.next_scanline) * img.width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // mem and memSize are final only after jpeg_finish_compress, so the copy is taken here and not
    // earlier.
    std::vector<uint8_t> out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

// giflib's output callback: UserData is the vector given to EGifOpen. Returning anything but len
// would count as a failed write.
int gifWrite(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

}  // namespace

// Only exact spellings from the fixed list match: "320X" gives width 320, while "200X" or "sqX96"
// gives nullopt.
std::optional<ThumbSize> parseThumbSize(const std::string& arg) {
    if (arg == "sqX72") return ThumbSize{72, true};
    static const int kWidths[] = {96, 180, 240, 320, 500, 640, 1024};
    for (int w : kWidths) {
        if (arg == std::to_string(w) + "X") return ThumbSize{w, false};
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> makeThumbnail(const std::string& file, ThumbSize size) {
    auto pic = readPicture(file);
    if (!pic || pic->width <= 0 || pic->height <= 0) return std::nullopt;
    if (size.square) {
        // Crops the largest centred square: a 400x300 picture uses side 300 from x = 50, scaled to
        // 72. A 50x40 picture stays at 40x40 because target never exceeds side.
        int side = std::min(pic->width, pic->height);
        int target = std::min(size.width, side);
        return writeJpeg(scale(*pic, (pic->width - side) / 2, (pic->height - side) / 2, side, side, target, target));
    }
    int w = std::min(size.width, pic->width);
    // A very flat picture would round to no rows: 2000x10 at width 96 gives 10 * 96 / 2000 = 0,
    // raised to 1.
    int h = std::max(1, static_cast<int>(static_cast<int64_t>(pic->height) * w / pic->width));
    return writeJpeg(scale(*pic, 0, 0, pic->width, pic->height, w, h));
}

std::optional<std::pair<int, int>> pictureSize(const std::string& file) {
    unsigned char magic[8] = {};
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return std::nullopt;
    size_t n = std::fread(magic, 1, sizeof magic, f);
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8) {
        // The signature check has consumed up to eight bytes, and libjpeg must see the stream from
        // its start.
        std::rewind(f);
        jpeg_decompress_struct cinfo;
        JpegError err;
        cinfo.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = onJpegError;
        if (setjmp(err.jump)) {
            jpeg_destroy_decompress(&cinfo);
            std::fclose(f);
            return std::nullopt;
        }
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        std::pair<int, int> size{static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)};
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        return size;
    }
    std::fclose(f);
    if (n == 8 && png_sig_cmp(magic, 0, 8) == 0) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
        std::pair<int, int> size{static_cast<int>(image.width), static_cast<int>(image.height)};
        png_image_free(&image);
        return size;
    }
    return std::nullopt;
}

std::vector<uint8_t> makePortraitGif(const std::string& name) {
    // Mixes the name's bytes into a 32-bit value that wraps on overflow. The same name gives the
    // same colour each time; only the low three bytes are used, so two names can share one.
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &err);
    if (!gif) return out;
    GifColorType colors[2] = {{255, 255, 255},
                              {static_cast<GifByteType>(hash & 0xFF), static_cast<GifByteType>((hash >> 8) & 0xFF),
                               static_cast<GifByteType>((hash >> 16) & 0xFF)}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    const int side = 96;
    EGifPutScreenDesc(gif, side, side, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr);
    std::vector<GifPixelType> line(side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Draws a filled disc around (48, 48): the limit is 44 * 44 = 1936, so the centre gets
            // colour 1 and the corner, at 4608, stays white.
            int dx = x - side / 2, dy = y - side / 2;
            line[x] = (dx * dx + dy * dy < (side / 2 - 4) * (side / 2 - 4)) ? 1 : 0;
        }
        EGifPutLine(gif, line.data(), side);
    }
    GifFreeMapObject(map);
    // Closing writes the end of the GIF through gifWrite, so out is complete only after this call.
    EGifCloseFile(gif, &err);
    return out;
}

}  // namespace cloudsvc
