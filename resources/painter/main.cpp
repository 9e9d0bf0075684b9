// kalverno-pictures: draws every picture of the table into a folder (name.png at one pixel per
// point, name@2x.png at two) and a contact sheet of all of them with their names. Run by the build.
//
//   kalverno-pictures --table pictures.txt --codepoints map.scss --icon-font icons.ttf
//                     --text-font cjk.ttc --out DIR [--sheet sheet.png]
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PicturePainter.h"
#include "PictureTable.h"

namespace {

// Writes through a temporary name, so a reader never sees half a picture.
bool writePng(cairo_surface_t* s, const std::string& path) {
    // The temporary file lies next to the target, so the rename stays within one file system and
    // can replace an older picture in one step.
    const std::string tmp = path + ".tmp";
    if (cairo_surface_write_to_png(s, tmp.c_str()) != CAIRO_STATUS_SUCCESS) return false;
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

// Works in two passes: the first finds a place for each picture, which gives the sheet's height,
// and the second draws. shots must hold one surface per entry of specs, in the same order, because
// both are read with one index. Cells are at least 96 wide with gaps of 10, so 13 small pictures
// fit in a row: the 13th starts at 1282 and ends at 1378, within the limit of 1390.
bool writeSheet(const pictures::PicturePainter& painter, const std::vector<pictures::PictureSpec>& specs,
                const std::vector<cairo_surface_t*>& shots, const std::string& path) {
    const double sheetWidth = 1400, pad = 10, labelH = 14, minCell = 96;
    struct Place { double x, y; };
    std::vector<Place> places;
    double x = pad, y = pad, rowH = 0;
    for (const auto& s : specs) {
        const double cw = std::max(minCell, double(s.pixelWidth(1)));
        // The test x > pad keeps a picture wider than the sheet from opening a new row when it
        // already stands first in one, which would leave an empty row above it.
        if (x + cw > sheetWidth - pad && x > pad) {
            x = pad;
            y += rowH + labelH + pad;
            rowH = 0;
        }
        places.push_back({x, y});
        x += cw + pad;
        rowH = std::max(rowH, double(s.pixelHeight(1)));
    }
    const int height = int(y + rowH + labelH + pad * 2);
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(sheetWidth), height);
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.86, 0.87, 0.89);
    cairo_paint(cr);
    for (size_t i = 0; i < specs.size(); ++i) {
        const auto& s = specs[i];
        const double cw = std::max(minCell, double(s.pixelWidth(1)));
        // Centres the picture in its cell: one 40 pixels wide in a cell of 96 starts 28 pixels in.
        const double px = places[i].x + (cw - s.pixelWidth(1)) / 2;
        // A checkered ground shows which parts of a picture are clear; white marks, made for the
        // dark panels, are shown on a dark ground.
        const bool onDark = s.tone == "white" || s.tone == "barbutton";
        if (onDark) {
            cairo_set_source_rgb(cr, 0x26 / 255.0, 0x32 / 255.0, 0x38 / 255.0);
            cairo_rectangle(cr, px, places[i].y, s.pixelWidth(1), s.pixelHeight(1));
            cairo_fill(cr);
        } else {
            for (int cy = 0; cy < s.pixelHeight(1); cy += 8)
                for (int cx = 0; cx < s.pixelWidth(1); cx += 8) {
                    // Squares alternate by the sum of their steps: (0,0) gives 0 and is light,
                    // (8,0) gives 1 and is dark, (8,8) gives 2 and is light again.
                    const bool odd = ((cx + cy) / 8) % 2;
                    cairo_set_source_rgb(cr, odd ? 0.78 : 0.94, odd ? 0.79 : 0.94, odd ? 0.81 : 0.95);
                    // The last square is cut at the picture's edge: a width of 20 is covered by
                    // squares of 8, 8 and 4.
                    cairo_rectangle(cr, px + cx, places[i].y + cy, std::min(8, s.pixelWidth(1) - cx),
                                    std::min(8, s.pixelHeight(1) - cy));
                    cairo_fill(cr);
                }
        }
        cairo_set_source_surface(cr, shots[i], px, places[i].y);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.12, 0.16, 0.2);
        painter.drawLabel(cr, s.name, places[i].x, places[i].y + s.pixelHeight(1) + 1, cw, 10);
    }
    cairo_destroy(cr);
    const bool ok = writePng(sheet, path);
    cairo_surface_destroy(sheet);
    return ok;
}

}  // namespace

// Ends with 2 when a needed option is absent, 1 when reading, opening or drawing failed, and 0
// otherwise. Options are read as pairs, so a last word without a value is ignored.
int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* need : {"--table", "--codepoints", "--icon-font", "--text-font", "--out"}) {
        if (!args.count(need)) {
            std::fprintf(stderr, "kalverno-pictures: %s is needed\n", need);
            return 2;
        }
    }
    std::string error;
    auto specs = pictures::readTable(args["--table"], &error);
    if (!specs) {
        std::fprintf(stderr, "kalverno-pictures: %s\n", error.c_str());
        return 1;
    }
    pictures::PicturePainter painter;
    if (!painter.open(args["--icon-font"], args["--codepoints"], args["--text-font"], &error)) {
        std::fprintf(stderr, "kalverno-pictures: %s\n", error.c_str());
        return 1;
    }
    const std::string out = args["--out"];
    std::filesystem::create_directories(out);
    std::vector<cairo_surface_t*> shots;
    int failures = 0;
    // A picture that fails is counted and the loop goes on, so one run reports the failures of the
    // whole table.
    for (const auto& row : *specs) {
        cairo_surface_t* one = nullptr;
        for (int scale : {1, 2}) {
            cairo_surface_t* s = painter.paint(row, scale, &error);
            const std::string file = out + "/" + row.name + (scale == 2 ? "@2x" : "") + ".png";
            if (!s || !writePng(s, file)) {
                std::fprintf(stderr, "kalverno-pictures: %s\n", s ? ("cannot write " + file).c_str() : error.c_str());
                ++failures;
            }
            // The x1 surface stays alive for the contact sheet, while the x2 one is freed as soon
            // as it is written.
            if (scale == 1) one = s;
            else if (s) cairo_surface_destroy(s);
        }
        shots.push_back(one ? one : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    }
    if (failures == 0 && args.count("--sheet")) {
        std::filesystem::create_directories(std::filesystem::path(args["--sheet"]).parent_path());
        if (!writeSheet(painter, *specs, shots, args["--sheet"])) {
            std::fprintf(stderr, "kalverno-pictures: cannot write %s\n", args["--sheet"].c_str());
            ++failures;
        }
    }
    // The sheet draws from these surfaces, so they are freed after it.
    for (auto* s : shots) cairo_surface_destroy(s);
    if (failures) return 1;
    std::fprintf(stderr, "kalverno-pictures: %zu pictures at x1 and x2 in %s\n", specs->size(), out.c_str());
    return 0;
}
