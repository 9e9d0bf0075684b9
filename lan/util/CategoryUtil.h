#pragma once
// Sorts a file into one of five categories by its extension (the text after the last ".",
// compared in lower case): 0 audio, 1 video, 2 image, 3 document, 4 other. The category decides
// the folder a received file goes to and the word put into a file offer.
#include <string>

class CategoryUtil {
public:
    static bool isAudioFile(const std::string& name);
    static bool isVedioFile(const std::string& name);
    static bool isDocumentFile(const std::string& name);
    static bool isImageFile(const std::string& name);
    // "image", "music", "video", "txt" or "other", testing image, audio, video, document.
    static std::string getCatologNameWithFilename(const std::string& name);
    // The lower-cased text after the last "." of the last path component; "" when none.
    static std::string extensionOf(const std::string& name);
};
