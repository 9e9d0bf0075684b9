// The pictures the build drew: every row of the table at its size at both scales, every picture a
// screen asks for present, icons that are drawings rather than blocks of one colour, pressed states
// that look pressed, and text that reads on the grounds it is drawn on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "PictureTable.h"
#include "platform/graphics/Picture.h"

namespace {

using pictures::PictureSpec;

const std::vector<PictureSpec>& table() {
    static const std::vector<PictureSpec> rows = [] {
        std::string error;
        auto t = pictures::readTable(KV_SOURCE_DIR "/resources/pictures.txt", &error);
        if (!t) ADD_FAILURE() << error;
        return t ? *t : std::vector<PictureSpec>{};
    }();
    return rows;
}

gfx::PicturePtr drawn(const std::string& name, int scale) {
    return gfx::Picture::fromFile(std::string(KV_BINARY_DIR) + "/resources/pictures/" + name + (scale == 2 ? "@2x" : "") + ".png");
}

struct Rgba8 {
    int r, g, b, a;
};

std::vector<Rgba8> pixels(const gfx::Picture& p) {
    const auto bytes = p.rgbaData();
    std::vector<Rgba8> out;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) out.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    return out;
}

double luminance(Rgba8 c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrast(Rgba8 a, Rgba8 b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

}  // namespace

TEST(Pictures, TheTableNamesEveryPictureOnce) {
    ASSERT_GE(table().size(), 373u);
    std::set<std::string> names;
    for (const auto& row : table()) EXPECT_TRUE(names.insert(row.name).second) << row.name;
}

TEST(Pictures, EveryPictureIsDrawnAtItsSizeAtBothScales) {
    for (const auto& row : table()) {
        SCOPED_TRACE(row.name);
        auto one = drawn(row.name, 1);
        auto two = drawn(row.name, 2);
        ASSERT_TRUE(one);
        ASSERT_TRUE(two);
        EXPECT_EQ(one->pixelWidth(), int(std::ceil(row.width)));
        EXPECT_EQ(one->pixelHeight(), int(std::ceil(row.height)));
        EXPECT_EQ(two->pixelWidth(), 2 * one->pixelWidth());
        EXPECT_EQ(two->pixelHeight(), 2 * one->pixelHeight());
    }
}

// The screens name their pictures in literals; each of them must be a row, or the screen would
// show nothing where a control belongs.
TEST(Pictures, EveryPictureTheScreensAskForIsInTheTable) {
    std::set<std::string> names;
    for (const auto& row : table()) names.insert(row.name);
    const std::regex call(R"re((?:ImageNamed|Picture::named)\("([^"]+)")re");
    int asked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KV_SOURCE_DIR "/app")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
            std::string name = (*it)[1];
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
            ++asked;
            EXPECT_TRUE(names.count(name)) << entry.path().filename() << " asks for \"" << name << "\"";
        }
    }
    EXPECT_GT(asked, 200);
}

// A picture that shows a thing carries a mark: a glyph of another colour on its fill, or a
// glyph's outline on a clear ground, with the holes and notches any glyph has. A block of one
// colour, a plain disc or a plain triangle (what a painter that lost its glyphs would draw) has
// neither: along every row and every column its painted pixels run without a gap.
TEST(Pictures, IconsAreDrawingsNotFlatBlocks) {
    const std::set<std::string> drawings = {"icon",   "fab",   "bigbutton", "filetype", "device", "avatar",
                                            "art",    "hint",  "tile",      "logo",     "record", "spinner", "pulltab"};
    int checked = 0;
    for (const auto& row : table()) {
        if (!drawings.count(row.kind)) continue;
        SCOPED_TRACE(row.name);
        auto pic = drawn(row.name, 1);
        ASSERT_TRUE(pic);
        const auto px = pixels(*pic);
        const int w = pic->pixelWidth(), h = pic->pixelHeight();
        auto painted = [&](int x, int y) { return px[size_t(y) * w + x].a >= 24; };  // a faint mark still counts
        // Colours are counted inside a two-pixel margin: a frame drawn round a block is no mark.
        size_t opaque = 0;
        std::map<int, size_t> colours;
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x) {
                const auto& p = px[size_t(y) * w + x];
                if (p.a < 24) continue;
                ++opaque;
                ++colours[(p.a / 64) * 512 + (p.r / 32) * 64 + (p.g / 32) * 8 + p.b / 32];
            }
        size_t dominant = 0;
        for (const auto& [c, n] : colours) dominant = std::max(dominant, n);
        const bool marked = opaque > 0 && double(opaque - dominant) / double(opaque) > 0.03;
        // Clear pixels enclosed between painted ones along a row or a column.
        size_t gaps = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const int lines = pass == 0 ? h : w, len = pass == 0 ? w : h;
            for (int l = 0; l < lines; ++l) {
                int first = -1, last = -1, count = 0;
                for (int i = 0; i < len; ++i) {
                    if (pass == 0 ? painted(i, l) : painted(l, i)) {
                        if (first < 0) first = i;
                        last = i;
                        ++count;
                    }
                }
                if (first >= 0) gaps += size_t(last - first + 1 - count);
            }
        }
        const bool shaped = opaque > 0 && double(gaps) / double(opaque) > 0.03;
        EXPECT_TRUE(marked || shaped) << "painted " << opaque << " of " << px.size() << ", gaps " << gaps;
        ++checked;
    }
    EXPECT_GT(checked, 150);
}

// Every "_hover", "_h", "_press" picture of a control differs from its resting twin.
TEST(Pictures, PressedControlsLookPressed) {
    std::map<std::string, const PictureSpec*> byName;
    for (const auto& row : table()) byName[row.name] = &row;
    const std::set<std::string> controls = {"icon", "fab", "pulltab", "bigbutton", "button", "tile", "field", "check", "avatar"};
    const std::vector<std::pair<std::string, std::string>> swaps = {
        {"_hover", "_normal"}, {"_hover", ""}, {"_h", ""}, {"_press", ""}, {"_press", "_normal"}, {"press_", "normal_"}};
    int pairs = 0;
    for (const auto& row : table()) {
        if (!controls.count(row.kind) || row.state() != pictures::State::Pressed) continue;
        for (const auto& [from, to] : swaps) {
            const auto at = row.name.rfind(from);
            if (at == std::string::npos) continue;
            std::string twin = row.name;
            twin.replace(at, from.size(), to);
            auto it = byName.find(twin);
            if (it == byName.end() || it->second->kind != row.kind || it->second->state() != pictures::State::Normal) continue;
            if (it->second->pixelWidth(1) != row.pixelWidth(1) || it->second->pixelHeight(1) != row.pixelHeight(1)) continue;
            SCOPED_TRACE(row.name + " / " + twin);
            auto a = drawn(row.name, 1), b = drawn(twin, 1);
            ASSERT_TRUE(a && b);
            EXPECT_NE(a->rgbaData(), b->rgbaData());
            ++pairs;
            break;
        }
    }
    EXPECT_GT(pairs, 40);
}

// Text the screens draw over a picture reads on it: the colour the screen gives its text against
// the picture's ground at the place the text sits, at least 4.5:1.
TEST(Pictures, TextReadsOnTheGroundsItIsDrawnOn) {
    const Rgba8 white{255, 255, 255, 255}, dark{51, 51, 51, 255}, grey76{76, 76, 76, 255}, black{0, 0, 0, 255};
    const struct {
        const char* picture;
        double x, y;  // where the text sits, in points
        Rgba8 text;
    } cases[] = {
        {"layer_title", 160, 22, grey76},              // every screen's title (grey 79 on the bar)
        {"bg_title", 160, 22, grey76},
        {"tabbar_background", 16, 16, white},          // the side menu's rows
        {"btn_background", 137, 22, white},            // the side menu's chosen row
        {"search_fail_bg", 130, 119, white},           // "no device found"
        {"backup_tip", 60, 192, white},                // "do not show again" on the backup hint
        {"showMessage", 100, 50, white},               // a hint's message
        {"bomb_box_backgroud", 141, 30, white},        // an alert's title
        {"bomb_box_backgroud", 141, 60, Rgba8{218, 218, 218, 255}},  // and its message
        {"bomb_box_button_off", 64, 18, white},
        {"titleview_bg", 137, 30, white},              // the net box's space and traffic
        {"regist_warning_content", 22, 22, white},     // a registration field's warning
        {"bomb_box_button_on", 64, 18, white},         // an alert's button
        {"search_tryagain", 90, 25, black},            // the no-device panel's buttons
        {"search_tryagain_press", 90, 25, white},
        {"2_upload", 154, 22, white},                  // the upload button's title
        {"setting_send_weibo_normal", 151, 23, white},
        {"memo_bg", 22, 22, grey76},                   // a note's text on its card
        {"txtfield_normal", 150, 26, dark},            // what the user types
        {"download_bg", 160, 50, white},               // "clearing the cache" and the no-Wi-Fi veil
        {"letter_animation", 140, 80, grey76},         // the offer letter's names
        {"local_delete_normal", 60, 20, white},        // the count on the delete bar
        {"local_transfer_normal", 60, 20, white},
        {"fp_bottom_bg", 160, 24, dark},
        {"guide_btn", 75, 20, white},
        {"bt_normal_back", 40, 15, white},             // " 返回" on the back button
        {"local_all_select_normal", 31, 19, white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        auto pic = drawn(c.picture, 1);
        ASSERT_TRUE(pic);
        const auto px = pixels(*pic);
        const int x = std::min(pic->pixelWidth() - 1, int(c.x)), y = std::min(pic->pixelHeight() - 1, int(c.y));
        Rgba8 ground = px[size_t(y) * pic->pixelWidth() + x];
        ASSERT_GT(ground.a, 180) << "text would sit on a clear ground";
        EXPECT_GE(contrast(ground, c.text), 4.5);
    }
}
