#pragma once
// Every transfer task exchanged with one peer: the records in memory, the file status machine,
// the 30-second inactivity timers, the end and time-out notifications, the database rows that
// follow each status change, and the movement of file bodies (sent by POST, received through
// the embedded server's hooks, fetched from shared URLs).
//
// Threads: the ILwTaskManager operations, timers, uploads and fetches run on the main thread;
// the server hooks run on the server's worker threads. Locks: mTaskLock (the task list) before
// a task's file-list lock; mRequestLock before a file-list lock; mHandleLock alone. No lock is
// held while waiting for the main thread.
#include <any>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lan/task/LwTaskInfo.h"
#include "lan/task/LwToken.h"
#include "platform/foundation/Clock.h"
#include "lan/LwDevice.h"
#include "lan/LwProtocols.h"
#include "lan/LwServerRequest.h"
#include "lan/task/ILwTaskManager.h"
#include "lan/http/LwURLLoader.h"

using LwDevicePtr = std::shared_ptr<LwDevice>;
using LwServerRequestPtr = std::shared_ptr<LwServerRequest>;
using ILwConnectionPtr = std::shared_ptr<ILwConnection>;

class LwTaskController : public std::enable_shared_from_this<LwTaskController>,
                         public ILwTaskManager,
                         public ILwConnectionDelegate,
                         public LwURLLoaderDelegate {
public:
    LwTaskController();
    ~LwTaskController() override;

    // ILwTaskManager
    void createTask(const LwShakeFileGroup& group, int32_t type, const LwDevicePtr& device,
                    const LwToken& token) override;
    void updateTask(const LwToken& token, const LwDevicePtr& device, uint32_t status, int32_t errCode) override;
    void stopTask(const LwToken& token, const LwDevicePtr& device) override;
    void removeByToken(const LwToken& token, const LwDevicePtr& device) override;
    void removeFile(const LwFileInfoPtr& file, const LwToken& token, const LwDevicePtr& device) override;
    void retryFile(const LwFileInfoPtr& file, const LwToken& token, const LwDevicePtr& device) override;
    void stopFile(const LwFileInfoPtr& file);
    // The task's records only (createTask writes its rows too).
    void createTaskRecords(const LwShakeFileGroup& group, int32_t type, const LwToken& token);

    // Lookups.
    std::vector<LwTaskInfoPtr> getTaskInfoList() const;  // copies, newest first
    LwTaskInfoPtr getTaskInfoByTaskId(const std::string& taskId) const;
    LwTaskInfoPtr getTaskInfoByName(const std::string& url, int32_t type, uint32_t status) const;
    LwTaskInfoPtr getFirstWaitingTaskForType(int32_t type) const;
    // Appends a task read from the database (the task manager's restore).
    void appendTask(const LwTaskInfoPtr& task);
    // Removes every live task equal to the token; returns how many.
    int removeTasksWithToken(const LwToken& token);
    // Removes one record (by name and task id) of the task; drops the task when it is empty.
    void removeFileRecord(const LwToken& token, const std::string& name, const std::string& taskId);

    void stopAllTask();

    // ILwSpiderApp: nothing to do per controller.
    void onAppWillEnterForeground() override {}
    void onAppDidEnterBackground() override {}
    void onAppWillTerminate() override {}

    // Timers (main thread).
    void startClientOutTime(const LwToken& token);
    void stopClientOutTime(const LwToken& token);
    void clientTaskOutTimeUpdate(const LwToken& token);
    void startServerOutTime(const LwToken& token);
    void stopServerOutTime(const LwToken& token);
    void serverTaskOutTimeUpdate(const LwToken& token);

    // Sending.
    void startUploadTask();
    void onResponseWithStatus(int status, const LwHeaderDictionary& headers, ILwConnectionPtr connection) override;
    void onDataSent(uint64_t sent, uint64_t allSize, ILwConnectionPtr connection) override;
    void onDataReceived(const core::Bytes& data, ILwConnectionPtr connection) override;
    void onCompletedWitErr(int err, ILwConnectionPtr connection) override;

    // Receiving (server worker threads).
    bool onClientRequest(LwServerRequestPtr request) override;
    bool onClientData(LwBodyPiece data, LwServerRequestPtr request) override;
    bool onCompletedRequest(LwServerRequestPtr request) override;
    void onKillRequest(LwServerRequestPtr request) override;

    // Fetching shared URLs.
    void startDownloadNetDiskTask();
    void download();
    void onResponse(int status, const LwHeaderDictionary& headers, LwURLLoader* loader) override;
    void onReceive(const core::Bytes& data, LwURLLoader* loader) override;
    void onComplete(int err, LwURLLoader* loader) override;

    LwDevicePtr getMDevice() const;
    void setMDevice(const LwDevicePtr& device);

    std::vector<LwTaskInfoPtr> mTaskInfoList;
    mutable std::recursive_mutex mTaskLock;

private:
    void cancelLoadersOfTask(const std::string& taskId);
    const void* timerKey(const LwToken& token, bool client);
    // Timers: arm records now as the last activity and starts the timer unless it runs already;
    // touch only records the activity (any thread), and a timer that comes due before 30 s have
    // passed since the last activity re-arms itself for the rest.
    void armOutTime(const LwToken& token, bool client);
    void touchOutTime(const LwToken& token, bool client);
    void scheduleOutTime(const LwToken& token, bool client, const void* key);
    core::TimePoint outTimeDeadline(const LwToken& token, bool client);
    core::TimePoint deadlineLocked(const LwToken& token, bool client) const;  // under mTimerLock
    void disarmOutTime(const LwToken& token, bool client);
    void postEndNotifications(const LwTaskInfoPtr& task);
    LwFileInfoPtr fileOf(const std::any& userData) const;
    void answerBadRequest(const LwServerRequestPtr& request);
    // Opens the body of a received or fetched file, once, under a temporary name beside its
    // final one (a final name that is taken moves on to "name (1).ext"...).
    bool openHandle(const LwFileInfoPtr& file);
    // Closes the file's body. complete: the body is renamed into place, never over another file
    // (a name taken meanwhile moves on to the next free one, and the row follows); answers
    // whether the file is now in place. Otherwise the temporary file is removed.
    bool closeHandle(const LwFileInfoPtr& file, bool complete);
    // Lets the server write a large body straight into the file's open body, up to its size.
    void storeBodyDirectly(const LwTaskInfoPtr& task, const LwFileInfoPtr& file, const LwServerRequestPtr& request);

    mutable std::mutex mDeviceLock;
    LwDevicePtr mDevice;

    struct OpenBody {
        int fd = -1;  // written unbuffered: pieces come as large as the socket reads
        std::string tempPath;
        bool writeFailed = false;
    };
    std::mutex mHandleLock;
    std::map<std::string, OpenBody> mFileHandleDic;  // file proxy key -> body being written

    std::recursive_mutex mRequestLock;
    std::map<std::string, LwServerRequestPtr> mServerRequestInfo;

    ILwConnectionPtr mUploader;
    std::shared_ptr<LwURLLoader> mNetDownloader;

    std::mutex mTimerLock;
    std::map<std::string, std::unique_ptr<char>> mClientTimerKeys, mServerTimerKeys;
    std::map<std::string, core::TimePoint> mLastClientActivity, mLastServerActivity;
    std::set<std::string> mArmedClient, mArmedServer;  // tokens whose timer is scheduled
};

using LwTaskControllerPtr = std::shared_ptr<LwTaskController>;
