#pragma once
// Picture files the viewer tests make for themselves: PNG, JPEG (with an EXIF orientation, or
// streamed row by row for pictures too large to hold), GIF (giflib) and TIFF (libtiff).
#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace kvtest::pictures {

// Top half red, bottom half blue (so a turned picture shows which way it went).
inline gfx::Image halves(int w, int h) {
    gfx::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, y < h / 2 ? 0xFF0000FF : 0x0000FFFF);
    return img;
}

inline bool write(const std::string& path, const core::Bytes& bytes) {
    return core::files::writeFile(path, bytes.data(), bytes.size());
}

inline bool png(const std::string& path, int w, int h) { return write(path, *halves(w, h).encodePng()); }

// A JPEG with an EXIF orientation segment spliced in after the start marker.
inline bool jpegWithExif(const std::string& path, int w, int h, int orientation) {
    core::Bytes jpeg = *halves(w, h).encodeJpeg(0.9);
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                            1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
    core::Bytes segment = {0xFF, 0xE1, 0, uint8_t(sizeof exif + 2)};
    segment.insert(segment.end(), exif, exif + sizeof exif);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return write(path, jpeg);
}

// A large JPEG written one row at a time (never held whole): a grey gradient.
inline bool bigJpeg(const std::string& path, int w, int h, int quality = 50) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3] = uint8_t(x * 255 / w);
            row[size_t(x) * 3 + 1] = uint8_t(y * 255 / h);
            row[size_t(x) * 3 + 2] = 128;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

inline int gifWrite(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

// A two-frame GIF of w x h: a red first frame, a green second one.
inline bool gif(const std::string& path, int w, int h) {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, gifWrite, &err);
    GifColorType colors[2] = {{255, 0, 0}, {0, 255, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, w, h, 1, 0, map);
    for (GifPixelType colour : {GifPixelType(0), GifPixelType(1)}) {
        EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
        std::vector<GifPixelType> row(size_t(w), colour);
        for (int y = 0; y < h; ++y) EGifPutLine(g, row.data(), w);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return core::files::writeFile(path, out.data(), out.size());
}

inline bool tiff(const std::string& path, int w, int h) {
    const gfx::Image img = halves(w, h);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(img.rgba() + size_t(y) * w * 4), uint32_t(y), 0);
    TIFFClose(t);
    return true;
}

}  // namespace kvtest::pictures
