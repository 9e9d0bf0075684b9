#pragma once
// Results of the file service (listings, properties, make folder, delete, move, copy). Every
// callback is optional (the default does nothing); the last two arguments are the caller's
// user data and the task id.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cloud {

class CkFile;
class CkFileList;

class FileListener {
public:
    virtual ~FileListener() = default;
    virtual void getUserFileListRet(std::shared_ptr<CkFileList> list, int32_t retCode, const std::any& userData,
                                    int32_t taskId) {}
    virtual void getFilePropertyRet(std::shared_ptr<CkFile> file, int32_t retCode, const std::any& userData,
                                    int32_t taskId) {}
    virtual void makeDirRet(const std::optional<std::string>& path, int32_t retCode, const std::any& userData,
                            int32_t taskId) {}
    virtual void deleteFileRet(const std::optional<std::string>& path, int32_t retCode, const std::any& userData,
                               int32_t taskId) {}
    virtual void moveFileRet(const std::optional<std::string>& path, int32_t retCode, const std::any& userData,
                             int32_t taskId) {}
    virtual void copyFileRet(const std::optional<std::string>& path, int32_t retCode, const std::any& userData,
                             int32_t taskId) {}
    // Code 0 when every action succeeded, 2 when none did (or the request failed), 1 otherwise.
    virtual void deleteFilesWithPathsRet(int32_t retCode, int32_t successCount, int32_t failedCount,
                                         const std::any& userData, int32_t taskId) {}
};

}  // namespace cloud
