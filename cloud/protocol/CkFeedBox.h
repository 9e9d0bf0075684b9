#pragma once
// The one object through which the application reaches the cloud service: it holds the session
// (the member, the cloud-disk session, a quota answer) and its categories are the service
// calls of the screens, each defined in a .cpp of its own (CkFeedBox_UserCenter.cpp, ...).
//
// Every service call answers a task id (1 upwards, from the box manager; -1 when it refuses its
// arguments) and later exactly one callback to its listener on the calling thread, unless
// cancel(taskId) came first.
//
// Session fields are replaced on the main thread and read by request writers there and by
// URL loaders made on the network work thread, so they sit behind a lock; getters answer copies.
#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/UserCenterListener.h"
#include "cloud/protocol/FileListener.h"
#include "cloud/protocol/ICkSameUserPipeListener.h"
#include "cloud/protocol/TimeLineListener.h"
#include "cloud/protocol/UserFeedbackListener.h"

namespace cloud {

class FileRecord;
class CkSupFile;

class ICkSessionListener {
public:
    virtual ~ICkSessionListener() = default;
    virtual void onSessionIdError(const std::optional<std::string>& userId) = 0;
};

class CkFeedBox {
public:
    static CkFeedBox& instance();
    // Clears the session (tests).
    void resetForTesting();

    std::optional<std::string> getUserId() const;
    std::optional<std::string> getUserName() const;
    std::optional<std::string> getSessionId() const;
    std::optional<std::string> getJumpKey() const;
    std::optional<std::string> getYondraId() const;
    std::optional<std::string> getVantrelSessionId() const;
    uint64_t getAllSpace() const;
    uint64_t getUsedSpace() const;
    uint64_t getAllBandwidth() const;
    uint64_t getUsedBandwidth() const;

    void setUser(std::shared_ptr<User> user);
    std::shared_ptr<User> getUser() const;
    void setVantrel(std::shared_ptr<Vantrel> vantrel);
    std::shared_ptr<Vantrel> getVantrel() const;
    void setAccountInfo(std::shared_ptr<CkAccountInfo> info);
    std::shared_ptr<CkAccountInfo> getAccountInfo() const;
    void setSessionListener(std::shared_ptr<ICkSessionListener> listener);
    std::shared_ptr<ICkSessionListener> getSessionListener() const;
    void setOsVersion(const std::string& version);
    void setScreenWidth(int32_t width, int32_t height);

    std::string getDeviceName() const;
    std::string getComputerName() const { return "ipad"; }
    std::string getUIVersion() const { return "1.9.1.0"; }

    void cancel(uint32_t taskId);
    // Withdraws the delayed calls queued on the calling thread's run loop with observer as key.
    void cancelBoxByObserver(const void* observer);

    // Categories: each service family declares its calls here in a block of its own and
    // defines them in CkFeedBox_<Category>.cpp.

    // Category UserCenter (CkFeedBox_UserCenter.cpp).
    int32_t checkVerifyCodeWithUser(const std::string& user, std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t getVerifyCode(std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t login(const std::string& user, const std::string& password, const std::string& verifycode,
                  const std::optional<std::string>& verifykey, std::any userData,
                  std::shared_ptr<UserCenterListener> observer);
    int32_t getAccountInfo(const std::string& userId, std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t logout(std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t getBasicInfo(const std::string& userId, std::any userData, std::shared_ptr<UserCenterListener> observer);
    int32_t queryIsAvailableAccount(const std::optional<std::string>& account, int32_t type, std::any userData,
                                    std::shared_ptr<UserCenterListener> observer);
    int32_t queryIsAvailablePassword(const std::optional<std::string>& password, std::any userData,
                                     std::shared_ptr<UserCenterListener> observer);
    int32_t sendVerifyCodeToMobile(const std::optional<std::string>& mobile, std::any userData,
                                   std::shared_ptr<UserCenterListener> observer);
    int32_t registerAccount(const std::optional<std::string>& account, const std::optional<std::string>& password,
                            const std::string& nickname, int32_t type, const std::string& verifyCode,
                            const std::optional<std::string>& verifyKey, std::any userData,
                            std::shared_ptr<UserCenterListener> observer);
    int32_t getImageVerification(std::any userData, std::shared_ptr<UserCenterListener> observer);

    // Category File (CkFeedBox_File.cpp). The leading user id is not sent: every command
    // carries the session's member user id.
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
    // -1 when the two lists differ in length.
    int32_t deleteFilesWithPaths(const std::vector<std::string>& paths, const std::vector<int32_t>& pathTypes,
                                 const std::string& userId, std::any userData, std::shared_ptr<FileListener> observer);
    int32_t moveFile(const std::string& userId, const std::string& fromPath, const std::string& toPath, bool overwrite,
                     std::any userData, std::shared_ptr<FileListener> observer);
    int32_t copyFile(const std::string& userId, const std::string& fromPath, const std::string& toPath, bool overwrite,
                     std::any userData, std::shared_ptr<FileListener> observer);

    // Category TimeLine (CkFeedBox_TimeLine.cpp).
    int32_t commitMemoRecord(const std::string& memo, const std::string& batchId, std::any userData,
                             std::shared_ptr<TimeLineListener> observer);
    int32_t commitAutoRecord(const std::string& cloudPath, uint64_t recordLength, const std::string& batchId,
                             std::any userData, std::shared_ptr<TimeLineListener> observer);
    int32_t commitAddFileRecord(const std::string& cloudPath, const std::string& batchId, std::any userData,
                                std::shared_ptr<TimeLineListener> observer);
    int32_t deleteRecord(const std::vector<std::string>& batchIds, std::any userData,
                         std::shared_ptr<TimeLineListener> observer);
    int32_t getRecordList(int32_t pageNo, std::any userData, std::shared_ptr<TimeLineListener> observer);
    int32_t getBatchDetailList(const std::string& batchId, int32_t pageNo, std::any userData,
                               std::shared_ptr<TimeLineListener> observer);
    int32_t getImageInfo(const std::vector<std::shared_ptr<FileRecord>>& files, std::any userData,
                         std::shared_ptr<TimeLineListener> observer);

    // Category SameUserPipe (CkFeedBox_SameUserPipe.cpp): the listener comes before the user data.
    int32_t loginSupWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);
    int32_t logoutSupWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);
    int32_t getSupPeerListWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);
    int32_t addSupFile(std::shared_ptr<CkSupFile> file, std::shared_ptr<ICkSameUserPipeListener> observer,
                       std::any userData);
    int32_t getSupFileListForFileStatus(int32_t readType, bool allDevice,
                                        std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);

    // Category Feedback (CkFeedBox_Feedback.cpp).
    int32_t commitFeedback(const std::string& desc, const std::string& qq, const std::string& mail, std::any userData,
                           std::shared_ptr<UserFeedbackListener> observer);

    // Fields (use the accessors above from other threads).
    std::shared_ptr<User> mUser;
    std::shared_ptr<Vantrel> mVantrel;
    std::shared_ptr<CkAccountInfo> mAccountInfo;
    std::string mOsVersion;
    int32_t mScreenWidth = 0;
    int32_t mScreenHeight = 0;
    std::shared_ptr<ICkSessionListener> mSessionListener;

private:
    CkFeedBox() = default;
    mutable std::mutex mMutex;
};

}  // namespace cloud
