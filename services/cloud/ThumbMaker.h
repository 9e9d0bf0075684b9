#pragma once
// Pictures the reference service makes: thumbnails of stored pictures at the size arguments the
// clients append ("s=sqX72" a 72x72 square crop, "s=96X" ... "s=1024X" that width, height to
// scale, never enlarged), and the portrait image of an account (a small GIF).
// Thumbnails are JPEG. Pictures are read from the stored body file (JPEG or PNG). A picture is
// measured from its header before anything is allocated for it, and one of more than
// kMaxPicturePixels pixels is refused: an upload cannot make the service allocate gigabytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cloudsvc {

// The project's pixel limit, the same as the client's picture decoder.
constexpr int64_t kMaxPicturePixels = 100'000'000;

struct ThumbSize {
    int width = 0;
    bool square = false;
};

// "sqX72" -> 72 square; "96X" -> width 96; anything else -> nullopt.
std::optional<ThumbSize> parseThumbSize(const std::string& arg);

// A JPEG thumbnail of the picture in file, or nullopt when the file is not a readable picture.
std::optional<std::vector<uint8_t>> makeThumbnail(const std::string& file, ThumbSize size);

// Width and height of the picture in file (JPEG or PNG), read from its header, or nullopt.
std::optional<std::pair<int, int>> pictureSize(const std::string& file);

// A GIF portrait for the account name (a plain square in a colour of its own).
std::vector<uint8_t> makePortraitGif(const std::string& name);

}  // namespace cloudsvc
