#pragma once
// One file-service request (a box): a folder listing, a property request or a commit (make
// folder, delete one or many, move, copy) sent to the portal's disk endpoint as an enciphered
// XML command; the answer reaches the FileListener once, on the calling thread. stop() clears
// the listener first, so a cancelled request calls nobody.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "cloud/loader/CkDataLoaderResult.h"
#include "cloud/protocol/FileListener.h"
#include "cloud/protocol/box/CkBox.h"

namespace cloud {

class CkFileImpl : public CkBox {
public:
    static constexpr int32_t kPageSize = 16;

    int32_t getUserFileListWithPageNo(const std::string& userId, const std::string& path, int32_t pageNo,
                                      std::any userData, std::shared_ptr<FileListener> observer);
    int32_t getUserFileListWithOffset(const std::string& userId, const std::string& path, int32_t offset,
                                      std::any userData, std::shared_ptr<FileListener> observer);
    int32_t getFileProperty(const std::string& userId, const std::string& path, std::any userData,
                            std::shared_ptr<FileListener> observer);
    int32_t makeDir(const std::string& userId, const std::string& path, std::any userData,
                    std::shared_ptr<FileListener> observer);
    int32_t deleteFile(const std::string& userId, const std::string& path, int32_t typeFile, std::any userData,
                       std::shared_ptr<FileListener> observer);
    int32_t deleteFilesWithPaths(const std::vector<std::string>& paths, const std::vector<int32_t>& pathTypes,
                                 const std::string& userId, std::any userData, std::shared_ptr<FileListener> observer);
    int32_t moveFile(const std::string& userId, const std::string& fromPath, const std::string& toPath, bool overwrite,
                     std::any userData, std::shared_ptr<FileListener> observer);
    int32_t copyFile(const std::string& userId, const std::string& fromPath, const std::string& toPath, bool overwrite,
                     std::any userData, std::shared_ptr<FileListener> observer);

    bool stop() override;

    void onGetUserFileList(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetFileProperty(const std::shared_ptr<CkDataLoaderResult>& result);
    void onMakeDir(const std::shared_ptr<CkDataLoaderResult>& result);
    void onDeleteFile(const std::shared_ptr<CkDataLoaderResult>& result);
    void onMoveFile(const std::shared_ptr<CkDataLoaderResult>& result);
    void onCopyFile(const std::shared_ptr<CkDataLoaderResult>& result);
    void onDeleteFilesWithPaths(const std::shared_ptr<CkDataLoaderResult>& result);

    std::shared_ptr<FileListener> mListener;

private:
    int32_t send(const std::string& document, std::any loaderUserData,
                 void (CkFileImpl::*handler)(const std::shared_ptr<CkDataLoaderResult>&), std::any userData,
                 std::shared_ptr<FileListener> observer);
    // The status and the first action of a single commit; nullopt status when unreadable.
    struct CommitAnswer {
        int32_t code = -1;
        std::optional<std::string> path;
    };
    CommitAnswer readCommit(const CkDataLoaderResult& result);
    void finish();
};

}  // namespace cloud
