// The file-service category of the session singleton: each call makes one CkFileImpl.
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/box/CkFileImpl.h"

namespace cloud {

// Pages count from 1 and hold 16 entries, so page 3 asks for the entries from offset 32. The
// shared_ptr made here ends with the statement, and the request outlives it only through the
// references that CkFileImpl::send() hands on. A stack object would not do, because send() calls
// shared_from_this().
int32_t CkFeedBox::getUserFileListWithPageNo(const std::string& userId, const std::string& path, int32_t pageNo,
                                             std::any userData, std::shared_ptr<FileListener> observer) {
    return std::make_shared<CkFileImpl>()->getUserFileListWithPageNo(userId, path, pageNo, std::move(userData),
                                                                     std::move(observer));
}

// The offset goes into the command unchanged and the maximum is sent as -1 instead of the page
// size of 16. The answer arrives through the same listener method as the paged listing,
// getUserFileListRet.
int32_t CkFeedBox::getUserFileListWithOffset(const std::string& userId, const std::string& path, int32_t offset,
                                             std::any userData, std::shared_ptr<FileListener> observer) {
    return std::make_shared<CkFileImpl>()->getUserFileListWithOffset(userId, path, offset, std::move(userData),
                                                                     std::move(observer));
}

int32_t CkFeedBox::getFileProperty(const std::string& userId, const std::string& path, std::any userData,
                                   std::shared_ptr<FileListener> observer) {
    return std::make_shared<CkFileImpl>()->getFileProperty(userId, path, std::move(userData), std::move(observer));
}

int32_t CkFeedBox::makeDir(const std::string& userId, const std::string& path, std::any userData,
                           std::shared_ptr<FileListener> observer) {
    return std::make_shared<CkFileImpl>()->makeDir(userId, path, std::move(userData), std::move(observer));
}

// The meaning of typeFile differs from the batch call for values other than 1 and 2: a 3 gives a
// command without any action here, but the file form in deleteFilesWithPaths.
int32_t CkFeedBox::deleteFile(const std::string& userId, const std::string& path, int32_t typeFile, std::any userData,
                              std::shared_ptr<FileListener> observer) {
    return std::make_shared<CkFileImpl>()->deleteFile(userId, path, typeFile, std::move(userData), std::move(observer));
}

// The two vectors are matched by index and must be equally long. With 3 paths and 2 types the call
// returns -1 at once, nothing is sent and the observer is never called.
int32_t CkFeedBox::deleteFilesWithPaths(const std::vector<std::string>& paths, const std::vector<int32_t>& pathTypes,
                                        const std::string& userId, std::any userData,
                                        std::shared_ptr<FileListener> observer) {
    return std::make_shared<CkFileImpl>()->deleteFilesWithPaths(paths, pathTypes, userId, std::move(userData),
                                                                std::move(observer));
}

int32_t CkFeedBox::moveFile(const std::string& userId, const std::string& fromPath, const std::string& toPath,
                            bool overwrite, std::any userData, std::shared_ptr<FileListener> observer) {
    return std::make_shared<CkFileImpl>()->moveFile(userId, fromPath, toPath, overwrite, std::move(userData),
                                                    std::move(observer));
}

int32_t CkFeedBox::copyFile(const std::string& userId, const std::string& fromPath, const std::string& toPath,
                            bool overwrite, std::any userData, std::shared_ptr<FileListener> observer) {
    return std::make_shared<CkFileImpl>()->copyFile(userId, fromPath, toPath, overwrite, std::move(userData),
                                                    std::move(observer));
}

}  // namespace cloud
