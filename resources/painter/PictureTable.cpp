/*
 * Turns the text table of pictures into PictureSpec rows, and works out a picture's pixel size and
 * shown state from its row. readTable goes through the file line by line and stops at the first
 * bad one, so a caller gets the whole table or nothing. Pixel sizes and states are not kept in the
 * row: they are computed from the points and the name when asked for.
 */
#include "PictureTable.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace pictures {
namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Empty parts are dropped, so "a++b" gives the same two parts as "a+b".
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        if (!part.empty()) out.push_back(part);
    return out;
}

}  // namespace

// Rounding comes before the scale: 24.5 points give 25 pixels at scale 1 and 50 at scale 2.
// Multiplying first would give 49, no longer twice the small picture. A size below one point still
// gets one pixel per scale step.
int PictureSpec::pixelWidth(int scale) const { return std::max(1, int(std::ceil(width))) * scale; }
int PictureSpec::pixelHeight(int scale) const { return std::max(1, int(std::ceil(height))) * scale; }

// The first test that hits decides, so the order of the blocks matters. The name is lowered first,
// which makes "Play_Hover" and "play_hover" both Pressed.
State PictureSpec::stateForName(const std::string& name) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Must stand before the suffix loop below: "box_not_selected" also ends in "_selected" and
    // would come out as Pressed.
    if (n.find("_not_selected") != std::string::npos) return State::Normal;
    // Check boxes shown when chosen, whatever their suffix says.
    if (n == "backup_choose" || n == "fp_selected" || n == "guide_check_select" || n == "guide_check_withselcet")
        return State::On;
    for (const char* s : {"_disable", "_disabled", "_d"})
        if (endsWith(n, s)) return State::Disabled;
    for (const char* s : {"_hover", "_h", "_press", "_pressed", "_down", "_select", "_selected", "_fover"})
        if (endsWith(n, s)) return State::Pressed;
    if (endsWith(n, "_on")) return State::On;
    if (endsWith(n, "_off")) return State::Off;
    return State::Normal;
}

const std::vector<std::string>& knownKinds() {
    static const std::vector<std::string> kinds = {
        "icon",  "fab",     "bigbutton", "button", "tile",   "field", "panel",  "plain", "bar",   "line",
        "veil",  "shadow",  "art",       "device", "avatar", "badge", "check",  "dot",   "track", "spinner",
        "dial",  "needle",  "record",    "glow",   "logo",   "letter", "stamp", "swatch", "frame", "qr",
        "filetype", "hint", "tab", "titlebg", "pulltab"};
    return kinds;
}

std::optional<std::vector<PictureSpec>> readTable(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    const auto& kinds = knownKinds();
    std::vector<PictureSpec> out;
    std::set<std::string> seen;
    std::string line;
    int number = 0;
    // The lambda gives std::nullopt itself, which converts to readTable's return type, so a check
    // can report and leave in one statement.
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ":" + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        // Counted before blank and "#" lines are skipped, so the number in an error is the line's
        // place in the file.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        PictureSpec row;
        std::string icons;
        if (!(fields >> row.name >> row.width >> row.height >> row.kind >> icons >> row.tone))
            return fail("expected: name width height kind icons tone caption");
        std::string caption;
        std::getline(fields, caption);
        // For an empty or blank caption both searches give npos: the first erase then clears the
        // string, and in the second npos + 1 wraps to 0. Cutting "\r" lets a table with Windows
        // line ends through.
        caption.erase(0, caption.find_first_not_of(" \t"));
        caption.erase(caption.find_last_not_of(" \t\r") + 1);
        if (caption != "-") row.caption = caption;
        if (icons != "-") {
            for (auto& icon : split(icons, '+')) {
                if (endsWith(icon, "@right")) {
                    // 6 is the length of "@right". One marked glyph sets the flag for the whole
                    // row: "a+b@right" gives the icons a and b with rightHalf true.
                    icon.resize(icon.size() - 6);
                    row.rightHalf = true;
                }
                row.icons.push_back(icon);
            }
        }
        // Written as "not above zero" so that a NaN would be refused along with zero and negative
        // sizes.
        if (!(row.width > 0) || !(row.height > 0)) return fail("size must be positive");
        if (std::find(kinds.begin(), kinds.end(), row.kind) == kinds.end()) return fail("unknown kind " + row.kind);
        // insert copies the name, so moving the row into the list afterwards leaves the set
        // intact.
        if (!seen.insert(row.name).second) return fail("name given twice: " + row.name);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace pictures
