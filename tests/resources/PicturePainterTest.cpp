// The painter and its table on their own: states from names, refusal of a broken table or an
// unknown glyph, the same pixels on every run, and the x2 set of the same size in points.
#include <gtest/gtest.h>

#include <cairo.h>

#include <fstream>

#include "PicturePainter.h"
#include "PictureTable.h"
#include "TempHome.h"

namespace {

using pictures::PictureSpec;
using pictures::State;

// Built on the first call and shared by the tests after it, so the fonts are opened once. A failed
// open is reported in whichever test calls first. EXPECT is used because ASSERT returns without a
// value, which this lambda cannot do.
pictures::PicturePainter& painter() {
    static pictures::PicturePainter p = [] {
        pictures::PicturePainter made;
        std::string error;
        EXPECT_TRUE(made.open(KV_ICON_FONT, KV_ICON_CODEPOINTS, KV_TEXT_FONT, &error)) << error;
        return made;
    }();
    return p;
}

// Fills a spec by hand, so the painter tests do not pass through readTable. Fields it does not
// set, such as rightHalf, keep their defaults.
PictureSpec row(const std::string& name, double w, double h, const std::string& kind, std::vector<std::string> icons,
                const std::string& tone, const std::string& caption = {}) {
    PictureSpec s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.kind = kind;
    s.icons = std::move(icons);
    s.tone = tone;
    s.caption = caption;
    return s;
}

std::vector<unsigned char> bytesOf(cairo_surface_t* s) {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Copies whole strides, including any padding at the end of a row. The surface still belongs
    // to the caller.
    return {data, data + size_t(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s)};
}

}  // namespace

// The near misses matter most here: "fp_selected" is On, while "fp_not_selected" has the same
// ending and must stay Normal, and "_select" without "ed" is Pressed.
TEST(PictureTable, StateFollowsTheNamesSuffix) {
    const struct {
        const char* name;
        State state;
    } cases[] = {
        {"main_menu_normal", State::Normal},     {"main_menu_hover", State::Pressed},
        {"btn_login_h", State::Pressed},         {"btn_login_d", State::Disabled},
        {"search_cancel_press", State::Pressed}, {"fp_multi_image_down", State::Pressed},
        {"edit_button_select", State::Pressed},  {"local_camera__disable", State::Disabled},
        {"bomb_box_button_on", State::On},       {"bomb_box_button_off", State::Off},
        {"fp_selected", State::On},              {"fp_not_selected", State::Normal},
        {"icon_folder", State::Normal},          {"delete_button_fover", State::Pressed},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureSpec::stateForName(c.name), c.state) << c.name;
}

TEST(PictureTable, RefusesARowItCannotDraw) {
    kvtest::TempHome home;
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"a 10 10 blob - brand -\n", "unknown kind"},
        {"a 10 10 icon menu brand -\na 10 10 icon menu brand -\n", "given twice"},
        {"a 0 10 icon menu brand -\n", "positive"},
        {"a 10\n", "expected"},
    };
    for (const auto& c : cases) {
        const std::string path = home.path() + "/table.txt";
        // The temporary stream closes at the end of this statement, so the row is on disk before
        // readTable opens the file. Each case overwrites the last one.
        std::ofstream(path) << "# a comment\n\n" << c.text;
        std::string error;
        EXPECT_FALSE(pictures::readTable(path, &error)) << c.text;
        // Checks the reason as well as the refusal, so a row turned down for some other fault does
        // not pass.
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(PictureTable, ReadsIconsCaptionAndTheRightHalf) {
    kvtest::TempHome home;
    const std::string path = home.path() + "/table.txt";
    // "@right" is split off the icon name into rightHalf, "+" separates icons, the caption keeps
    // its inner space, and a lone "-" means no caption.
    std::ofstream(path) << "local_delete_normal 244 39 button delete@right red 删除 文件\n"
                           "login_guide2 278 327 art smartphone+swap_horiz+computer brand -\n";
    std::string error;
    auto rows = pictures::readTable(path, &error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].icons, std::vector<std::string>{"delete"});
    EXPECT_TRUE((*rows)[0].rightHalf);
    EXPECT_EQ((*rows)[0].caption, "删除 文件");
    EXPECT_EQ((*rows)[1].icons, (std::vector<std::string>{"smartphone", "swap_horiz", "computer"}));
    EXPECT_EQ((*rows)[1].caption, "");
}

TEST(PicturePainter, AnUnknownGlyphIsAnErrorNotABox) {
    std::string error;
    EXPECT_EQ(painter().paint(row("x", 44, 44, "icon", {"no_such_glyph"}, "grey"), 1, &error), nullptr);
    EXPECT_NE(error.find("no_such_glyph"), std::string::npos) << error;
}

TEST(PicturePainter, DrawsTheSamePixelsEveryTime) {
    const auto drawn = row("login_guide2", 278, 327, "art", {"smartphone", "swap_horiz", "computer"}, "brand", "互传文件");
    std::string error;
    // Both paints go through the one shared painter, so anything the first leaves behind that
    // alters the second shows as a difference.
    cairo_surface_t* a = painter().paint(drawn, 2, &error);
    cairo_surface_t* b = painter().paint(drawn, 2, &error);
    ASSERT_TRUE(a && b) << error;
    EXPECT_EQ(bytesOf(a), bytesOf(b));
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
}

TEST(PicturePainter, TheTwiceSetHasTheSameSizeInPoints) {
    // The half point is deliberate: 35.5 rounds up to 36 at scale 1, and scale 2 must double that
    // to 72, not round 2 * 35.5 to 71.
    const auto drawn = row("backup_hide", 37, 35.5, "icon", {"close"}, "white");
    std::string error;
    cairo_surface_t* one = painter().paint(drawn, 1, &error);
    cairo_surface_t* two = painter().paint(drawn, 2, &error);
    ASSERT_TRUE(one && two) << error;
    EXPECT_EQ(cairo_image_surface_get_width(one), 37);
    EXPECT_EQ(cairo_image_surface_get_height(one), 36);
    EXPECT_EQ(cairo_image_surface_get_width(two), 74);
    EXPECT_EQ(cairo_image_surface_get_height(two), 72);
    cairo_surface_destroy(one);
    cairo_surface_destroy(two);
}
