/*
 * Classifies a file by its name alone, without opening it. Each test reduces the name with
 * extensionOf and looks the result up in its own table; getCatologNameWithFilename tries the tests
 * in turn and falls back to "other".
 */
#include "lan/util/CategoryUtil.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

template <size_t N>
bool inSet(const std::string& ext, const std::array<std::string_view, N>& set) {
    return !ext.empty() && std::find(set.begin(), set.end(), ext) != set.end();
}

// Entries are lower case without a dot, because that is the form extensionOf returns. No extension
// stands in two tables, so the order of the tests does not change the answer.
constexpr std::array<std::string_view, 5> kAudio = {"wav", "mid", "mp3", "wma", "ape"};
constexpr std::array<std::string_view, 12> kVideo = {"mov", "mpeg", "avi", "asf", "flv", "rm",
                                                     "3gp", "wmv", "ts",  "rmvb", "mp4", "mpg"};
constexpr std::array<std::string_view, 3> kDocument = {"txt", "doc", "docx"};
constexpr std::array<std::string_view, 5> kImage = {"jpg", "png", "jpeg", "bmp", "gif"};

}  // namespace

// The folder part is cut first, so "a.mp3/readme" has no extension. "x.tar.GZ" gives "gz", ".png"
// gives "png", and "name." gives "", which inSet refuses.
std::string CategoryUtil::extensionOf(const std::string& name) {
    size_t slash = name.find_last_of('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    size_t dot = last.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string ext = last.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool CategoryUtil::isAudioFile(const std::string& name) { return inSet(extensionOf(name), kAudio); }
bool CategoryUtil::isVedioFile(const std::string& name) { return inSet(extensionOf(name), kVideo); }
bool CategoryUtil::isDocumentFile(const std::string& name) { return inSet(extensionOf(name), kDocument); }
bool CategoryUtil::isImageFile(const std::string& name) { return inSet(extensionOf(name), kImage); }

std::string CategoryUtil::getCatologNameWithFilename(const std::string& name) {
    if (isImageFile(name)) return "image";
    if (isAudioFile(name)) return "music";
    if (isVedioFile(name)) return "video";
    if (isDocumentFile(name)) return "txt";
    return "other";
}
