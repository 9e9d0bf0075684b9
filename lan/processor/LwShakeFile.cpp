/*
 * Turns one "file" element of a received offer into a record. Fields are read through lwtext, so a
 * missing or odd-shaped field becomes a default instead of an error, and only an element that is
 * no object yields null.
 */
#include "lan/processor/LwShakeFile.h"

#include "lan/processor/LwValueText.h"

LwShakeFile::LwShakeFile(const std::string& fileName, uint64_t fileSize, const std::string& shareUrl)
    : mCategoryName(fileName), mFileSize(fileSize), mUrl(shareUrl) {}

std::shared_ptr<LwShakeFile> LwShakeFile::createShakeFileFromDictionary(const core::Value& dict, int32_t type) {
    if (!dict.is_object()) return nullptr;
    auto f = std::make_shared<LwShakeFile>();
    f->mType = type;
    // A missing category and an unknown one differ: without the field the file is "other" (4),
    // while "pdf", say, falls through to "txt" (3).
    auto catolog = lwtext::textOf(dict, "catolog");
    if (!catolog) {
        f->mCategory = 4;
        f->mCategoryName = "other";
    } else if (*catolog == "music") {
        f->mCategory = 0;
        f->mCategoryName = "music";
    } else if (*catolog == "video") {
        f->mCategory = 1;
        f->mCategoryName = "video";
    } else if (*catolog == "image") {
        f->mCategory = 2;
        f->mCategoryName = "image";
    } else {
        f->mCategory = 3;
        f->mCategoryName = "txt";
    }
    std::string name = lwtext::textOf(dict, "name").value_or("");
    size_t slash = name.find_last_of('/');
    f->mFilePath = slash == std::string::npos ? name : name.substr(slash + 1);
    f->mFileSize = lwtext::unsignedValue(lwtext::textOf(dict, "size").value_or(""));
    if (type == 2) {
        // Only a share carries its own URL. A push named "a/b/c.jpg" was cut to "c.jpg" above and
        // gets "/c.jpg".
        f->mUrl = lwtext::textOf(dict, "url").value_or("");
    } else {
        f->mUrl = "/" + f->mFilePath;
    }
    return f;
}
