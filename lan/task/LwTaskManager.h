#pragma once
// The one keeper of transfer tasks: a controller per peer id, the stored history in the
// transfer database, the queries of the LAN facade, the routing of file-body requests of the
// embedded server to the controller of the peer named in their Cookie, and the background and
// termination notices.
//
// The table of controllers is locked only around a lookup or an insertion, never while calling
// into a controller. Server hooks run on the server's worker threads; the rest on the main thread.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lan/task/ILwTaskManager.h"
#include "lan/task/LwTaskController.h"

class LwTaskManager : public ILwTaskManager, public std::enable_shared_from_this<LwTaskManager> {
public:
    static std::shared_ptr<LwTaskManager> taskManager();
    // Tests: forgets the shared manager (a new one is made by the next taskManager()).
    static void resetForTesting();

    // Made once per process: at its making it ends what an earlier run left unfinished (every
    // unended file row fails with error 4, temporary bodies are removed).
    LwTaskManager();
    static void recoverUnfinishedTransfers();

    // The task's records and its rows, as createTaskRecords() then storeTaskRows().
    void createTask(const LwShakeFileGroup& group, int32_t type, const std::shared_ptr<LwDevice>& device,
                    const LwToken& token) override;
    // The task's records only, live at once in the peer's controller (bodies find it).
    void createTaskRecords(const LwShakeFileGroup& group, int32_t type, const std::shared_ptr<LwDevice>& device,
                           const LwToken& token);
    // The rows of a task made by createTaskRecords(), in one transaction.
    void storeTaskRows(const LwToken& token);
    void updateTask(const LwToken& token, const std::shared_ptr<LwDevice>& device, uint32_t status,
                    int32_t errCode) override;
    void stopTask(const LwToken& token, const std::shared_ptr<LwDevice>& device) override;
    void removeByToken(const LwToken& token, const std::shared_ptr<LwDevice>& device) override;
    void removeFile(const LwFileInfoPtr& file, const LwToken& token, const std::shared_ptr<LwDevice>& device) override;
    void retryFile(const LwFileInfoPtr& file, const LwToken& token, const std::shared_ptr<LwDevice>& device) override;

    LwTaskInfoPtr getTaskByToken(const LwToken& token);
    // The controllers of this run (their tasks are the live ones), without reading the database.
    std::vector<LwTaskControllerPtr> liveControllers();
    std::vector<LwTaskInfoPtr> getTaskList();
    std::optional<std::vector<LwTaskInfoPtr>> getTaskListForPeerId(const std::string& peerId);
    std::optional<std::vector<LwTaskInfoPtr>> getTaskListForDevice(const std::shared_ptr<LwDevice>& device);
    std::optional<std::vector<LwFileInfoPtr>> getFileListForTask(const LwToken& token);
    LwToken getTokenByFile(const LwFileInfo& file);
    std::vector<LwFileInfoPtr> getAllFileList();
    std::vector<LwFileInfoPtr> getFileListForType(int32_t category);
    bool removeLocalFile(const LwFileInfo& file);
    void stopAllTask();
    void checkWaitReplyIsTimeout() {}
    LwTaskControllerPtr controllerFromDbForPeerId(const std::string& peerId);
    void storeToDbForController(const LwTaskControllerPtr& controller);
    // Whether a transaction id belongs to a live task or a stored row (fresh ids are drawn again).
    bool isTransactionIdTaken(const std::string& transactionId);
    // A fresh token for the peer whose transaction id is not taken.
    LwToken freshToken(const std::string& peerId);

    LwTaskControllerPtr controllerForPeerId(const std::string& peerId);

    // ILwServerDelegate
    bool onClientRequest(std::shared_ptr<LwServerRequest> request) override;
    bool onClientData(LwBodyPiece data, std::shared_ptr<LwServerRequest> request) override;
    bool onCompletedRequest(std::shared_ptr<LwServerRequest> request) override;
    void onKillRequest(std::shared_ptr<LwServerRequest> request) override {}

    // ILwSpiderApp
    void onAppWillEnterForeground() override {}
    void onAppDidEnterBackground() override;
    void onAppWillTerminate() override;

private:
    LwTaskControllerPtr controllerForRequest(const std::shared_ptr<LwServerRequest>& request);

    std::mutex mTasksLock;
    std::map<std::string, LwTaskControllerPtr> mTasks;
    // The controller that took a body, by request key, so its chunks skip the Cookie parsing.
    std::mutex mBodiesLock;
    std::map<std::string, LwTaskControllerPtr> mBodies;
};
