/*
 * Draws a short code as a grey PNG held in a string. verifyCodePng fills a light canvas, scatters
 * random darker dots over it, paints each character from the glyph table in enlarged blocks and
 * lets libpng write the rows through writeToString. An empty string means that the PNG could not
 * be made.
 */
#include "services/cloud/VerifyImage.h"

#include <openssl/rand.h>
#include <png.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace cloudsvc {
namespace {

// 5x7 glyphs, one row per byte (bit 4 is the leftmost column).
const std::map<char, std::array<uint8_t, 7>>& glyphs() {
    // Built once, on first use. There is no entry for I, O, 0, 1 or lower-case letters, so codes
    // should keep to the characters listed.
    static const std::map<char, std::array<uint8_t, 7>> g = {
        {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
        {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
        {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}}, {'J', {7, 2, 2, 2, 2, 18, 12}},
        {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}}, {'M', {17, 27, 21, 21, 17, 17, 17}},
        {'N', {17, 17, 25, 21, 19, 17, 17}}, {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}},
        {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}}, {'T', {31, 4, 4, 4, 4, 4, 4}},
        {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}}, {'W', {17, 17, 17, 21, 21, 21, 10}},
        {'X', {17, 17, 10, 4, 10, 17, 17}}, {'Y', {17, 17, 10, 4, 4, 4, 4}}, {'Z', {31, 1, 2, 4, 8, 16, 31}},
        {'2', {14, 17, 1, 2, 4, 8, 31}}, {'3', {31, 2, 4, 2, 1, 17, 14}}, {'4', {2, 6, 10, 18, 31, 2, 2}},
        {'5', {31, 16, 30, 1, 1, 17, 14}}, {'6', {6, 8, 16, 30, 17, 17, 14}}, {'7', {31, 1, 2, 4, 8, 8, 8}},
        {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    };
    return g;
}

// libpng calls this many times with pieces of the file; each must be appended in order to the
// string registered with png_set_write_fn.
void writeToString(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

std::string verifyCodePng(const std::string& code) {
    // A glyph is 20 pixels wide in a cell of 28, which leaves 8 between characters. Four
    // characters give a width of 8 + 4 * 28 = 120 and a height of 40.
    const int scale = 4, cell = 7 * scale, width = 8 + static_cast<int>(code.size()) * cell, height = 7 * scale + 12;
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height), 235);
    std::vector<uint8_t> noise(pixels.size());
    RAND_bytes(noise.data(), static_cast<int>(noise.size()));
    // Turns about 20 in 256 of the pixels grey. This comes before the glyphs, so the strokes are
    // painted over the dots.
    for (size_t i = 0; i < pixels.size(); ++i)
        if (noise[i] < 20) pixels[i] = 160;
    for (size_t n = 0; n < code.size(); ++n) {
        auto it = glyphs().find(code[n]);
        // A character without a glyph leaves its cell blank; the width still counts it.
        if (it == glyphs().end()) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                // Column 0 tests bit 4 and column 4 tests bit 0.
                if (!(it->second[static_cast<size_t>(row)] & (16 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        // For the second character, n = 1, the top left block covers x 32 to 35
                        // and y 6 to 9.
                        int x = 4 + static_cast<int>(n) * cell + col * scale + dx;
                        int y = 6 + row * scale + dy;
                        pixels[static_cast<size_t>(y * width + x)] = 30;
                    }
            }
    }
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return out;
    }
    // libpng's default error handling jumps back here. A new empty string is returned so that a
    // half-written image in out is not passed on.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, writeToString, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // At 8-bit grey a pixel is one byte, so rows lie width bytes apart.
    for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + y * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace cloudsvc
