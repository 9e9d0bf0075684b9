#pragma once
// One file offered to or by a peer. In a local push offer mFilePath is the file's path; in a
// received offer it is the file's name as offered (its last path component only), and mUrl is
// where the receiver gets the body ("/" + name for a push, the share URL for a share).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class LwShakeFile {
public:
    LwShakeFile() = default;
    // A share entry: the name goes into mCategoryName.
    LwShakeFile(const std::string& fileName, uint64_t fileSize, const std::string& shareUrl);
    static std::shared_ptr<LwShakeFile> initWithFileName(const std::string& fileName, uint64_t fileSize,
                                                         const std::string& shareUrl) {
        return std::make_shared<LwShakeFile>(fileName, fileSize, shareUrl);
    }
    // A received "file" element; null for a missing (non-object) element.
    static std::shared_ptr<LwShakeFile> createShakeFileFromDictionary(const core::Value& dict, int32_t type);

    int32_t mCategory = 0;
    std::string mCategoryName;
    std::string mFilePath;
    uint64_t mFileSize = 0;
    std::string mUrl;
    int32_t mType = 0;
};
