#pragma once
// The table of the application's named pictures (resources/pictures.txt): for each name its size
// in points and how it is drawn: a kind (icon, button, panel, art, ...), the icon glyphs, a tone
// from the palette and an optional caption. The state a picture shows (pressed, disabled, on/off)
// is never written in the table: it follows from the name's suffix, so every "_hover" of the app
// looks pressed in the same way.
//
// Lines: name width height kind icons tone caption, "-" for an empty field; the caption is the
// rest of the line. Icons are glyph names of the icon font joined by "+"; a glyph name ending in
// "@right" places the glyph and caption in the right half (the left half carries a count the
// screen draws). Blank lines and lines starting with "#" are skipped.
#include <optional>
#include <string>
#include <vector>

namespace pictures {

enum class State { Normal, Pressed, Disabled, On, Off };

struct PictureSpec {
    std::string name;
    double width = 0;   // points
    double height = 0;  // points
    std::string kind;
    std::vector<std::string> icons;
    bool rightHalf = false;
    std::string tone;
    std::string caption;

    // Pixel size at a scale: the points rounded up, then multiplied, so both scales agree in points.
    int pixelWidth(int scale) const;
    int pixelHeight(int scale) const;
    State state() const { return stateForName(name); }
    static State stateForName(const std::string& name);
};

// Every kind the painter draws; a table naming another kind is refused.
const std::vector<std::string>& knownKinds();

// Parses the table; on a malformed line gives nullopt and says which line in *error.
std::optional<std::vector<PictureSpec>> readTable(const std::string& path, std::string* error);

}  // namespace pictures
