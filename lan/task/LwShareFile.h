#pragma once
// A file shared by URL as the task records describe it. Shares are built from LwShakeFile;
// this record exists for callers that keep their own list of shared files.
#include <cstdint>
#include <string>

class LwShareFile {
public:
    LwShareFile() = default;
    LwShareFile(std::string fileName, uint64_t fileSize, std::string shareUrl)
        : mFileName(std::move(fileName)), mFileSize(fileSize), mShareUrl(std::move(shareUrl)) {}
    static LwShareFile initWithFileName(const std::string& name, uint64_t size, const std::string& url) {
        return LwShareFile(name, size, url);
    }

    std::string mFileName;
    uint64_t mFileSize = 0;
    std::string mShareUrl;
};
