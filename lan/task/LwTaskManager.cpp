/*
 * Keeps one live controller per peer id in mTasks and answers queries from those controllers, from
 * the database rows, or from both merged. Work on a task looks its controller up under mTasksLock
 * and calls it after the lock is released. A new task needs its records in the controller before
 * its rows are written, because the rows are made from the records. A file body passes through
 * onClientRequest, onClientData and onCompletedRequest, which share mBodies: the first enters the
 * controller that accepted the body, the last takes it out.
 */
#include "lan/task/LwTaskManager.h"

#include <algorithm>
#include <unordered_map>

#include "lan/LwPeer.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/processor/LwPeerInfo.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {
// Guards gManager and is not re-entrant. taskManager() holds it while the constructor runs, so
// nothing the constructor calls may ask for taskManager() again, or the thread would block on
// itself.
std::mutex gManagerLock;
std::shared_ptr<LwTaskManager> gManager;
}  // namespace

// Makes the manager at the first call. Other threads wait here until its recovery is over, so none
// of them can start a transfer whose rows that recovery would then fail.
std::shared_ptr<LwTaskManager> LwTaskManager::taskManager() {
    std::lock_guard<std::mutex> lock(gManagerLock);
    if (!gManager) gManager = std::make_shared<LwTaskManager>();
    return gManager;
}

// Making a manager by hand runs the recovery too: done while transfers are under way, it would
// fail their unfinished rows.
LwTaskManager::LwTaskManager() { recoverUnfinishedTransfers(); }

void LwTaskManager::recoverUnfinishedTransfers() {
    // No transfer of this process has started yet: whatever is unfinished was cut off by the
    // end of an earlier run (a crash, a kill) and can never complete.
    FileInfoTable::failUnfinishedRows();
    LwFileManager().removeReceiveTempFiles();
}

// Drops only the shared reference: whoever still holds the old manager keeps it alive. The next
// taskManager() runs the recovery again.
void LwTaskManager::resetForTesting() {
    std::lock_guard<std::mutex> lock(gManagerLock);
    gManager.reset();
}

// Uses find() so that asking about an unknown peer leaves no empty slot in mTasks. The returned
// pointer keeps the controller alive after the lock is gone.
LwTaskControllerPtr LwTaskManager::controllerForPeerId(const std::string& peerId) {
    std::lock_guard<std::mutex> lock(mTasksLock);
    auto it = mTasks.find(peerId);
    return it == mTasks.end() ? nullptr : it->second;
}

// Records are filed under the device's peer id, but storeTaskRows() finds them by the token's, so
// both must name the same peer or no row is written. With a null device no record is made.
void LwTaskManager::createTask(const LwShakeFileGroup& group, int32_t type, const std::shared_ptr<LwDevice>& device,
                               const LwToken& token) {
    createTaskRecords(group, type, device, token);
    storeTaskRows(token);
}

void LwTaskManager::storeTaskRows(const LwToken& token) {
    if (auto task = getTaskByToken(token)) task->storeRows();
}

void LwTaskManager::createTaskRecords(const LwShakeFileGroup& group, int32_t type,
                                      const std::shared_ptr<LwDevice>& device, const LwToken& token) {
    if (!device) return;
    const std::string peerId = device->getPeerId();
    LwTaskControllerPtr controller;
    {
        std::lock_guard<std::mutex> lock(mTasksLock);
        // operator[] leaves a null slot for a new peer, filled under the same lock: two threads
        // making a peer's first task end up with one controller.
        auto& slot = mTasks[peerId];
        if (!slot) {
            slot = std::make_shared<LwTaskController>();
            // Set before the lock is released, so no other thread finds a new controller in the
            // table without its device.
            slot->setMDevice(device);
        }
        controller = slot;
    }
    // A desktop peer that moved to another address keeps its controller; the address follows.
    if (auto current = std::dynamic_pointer_cast<LwPeer>(controller->getMDevice())) {
        if (current->getProductType() == 24 && current->getPeerId() == peerId && current->getIp() != device->getIp()) {
            // The address is changed on a copy that then replaces the device, so code still
            // holding the old object does not see its address change midway.
            auto moved = current->copy();
            moved->mIp = device->getIp();
            controller->setMDevice(moved);
        }
    }
    auto rows = DeviceInfoTable::selectItemWherePeerId(peerId);
    // Inserts only when the query answered and found nothing; a query without an answer is not
    // taken for an unknown device.
    if (rows && rows->empty()) DeviceInfoTable::insertItem(device);
    controller->createTaskRecords(group, type, token);
}

void LwTaskManager::updateTask(const LwToken& token, const std::shared_ptr<LwDevice>& device, uint32_t status,
                               int32_t errCode) {
    if (token.isNull() || !device) return;
    if (auto c = controllerForPeerId(device->getPeerId())) c->updateTask(token, device, status, errCode);
}

void LwTaskManager::stopTask(const LwToken& token, const std::shared_ptr<LwDevice>& device) {
    if (token.isNull() || !device) return;
    if (auto c = controllerForPeerId(device->getPeerId())) c->stopTask(token, device);
}

// The peer comes from the token and the device is ignored. Rows are deleted even without a live
// controller, so history of an earlier run can be removed as well.
void LwTaskManager::removeByToken(const LwToken& token, const std::shared_ptr<LwDevice>&) {
    if (token.isNull()) return;
    if (auto c = controllerForPeerId(token.getPeerId())) c->removeTasksWithToken(token);
    TaskInfoTable::deleteItemWhereTaskId(token.getInnerToken());
    FileInfoTable::deleteItemWhereTaskId(token.getInnerToken());
}

void LwTaskManager::removeFile(const LwFileInfoPtr& file, const LwToken& token, const std::shared_ptr<LwDevice>&) {
    if (!file || token.isNull()) {
        KV_LOG("remove File valid arguments!:");
        return;
    }
    if (auto c = controllerForPeerId(token.getPeerId())) c->removeFileRecord(token, file->mName, file->mTaskId);
    FileInfoTable::deleteItemWhereNameAndTaskId(file->mName, file->mTaskId);
    // The task row goes with its last file row: of two files, removing the first leaves a count of
    // 1 and keeps the task, removing the second leaves 0 and deletes it. The count uses the file's
    // task id and the deletion the token's, so both must belong to the same task.
    if (FileInfoTable::getItemCountByTaskId(file->mTaskId) == 0) {
        TaskInfoTable::deleteItemWhereTaskId(token.getInnerToken());
    }
}

// Does nothing when the token's peer has no live controller. The file and device are handed on
// unchecked.
void LwTaskManager::retryFile(const LwFileInfoPtr& file, const LwToken& token, const std::shared_ptr<LwDevice>& device) {
    if (auto c = controllerForPeerId(token.getPeerId())) c->retryFile(file, token, device);
}

std::vector<LwTaskControllerPtr> LwTaskManager::liveControllers() {
    std::lock_guard<std::mutex> lock(mTasksLock);
    std::vector<LwTaskControllerPtr> out;
    for (auto& [id, c] : mTasks) out.push_back(c);
    return out;
}

LwTaskInfoPtr LwTaskManager::getTaskByToken(const LwToken& token) {
    auto c = controllerForPeerId(token.getPeerId());
    if (!c) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(c->mTaskLock);
    LwTaskInfoPtr found;
    for (const auto& t : c->mTaskInfoList) {
        // The loop runs on after a match, so the last task in the list with an equal token is
        // returned.
        if (t->mToken == token) found = t;
    }
    return found;
}

namespace {

// Appends to the list, so it is meant for a task just read from its row: a second call would
// double the files. The query runs before the task's lock is taken, so the lock is not held while
// the database works.
void loadFiles(const LwTaskInfoPtr& task) {
    auto files = FileInfoTable::selectItemWhereTaskId(task->mToken.getInnerToken());
    if (!files) return;
    std::lock_guard<std::recursive_mutex> lock(task->mLock);
    for (const auto& f : *files) task->mFileInfoList.push_back(f);
}

}  // namespace

// Built from stored rows alone, with one file query per task; the records of live controllers are
// not consulted.
std::vector<LwTaskInfoPtr> LwTaskManager::getTaskList() {
    auto tasks = TaskInfoTable::selectItem({});
    if (!tasks) return {};
    for (const auto& t : *tasks) loadFiles(t);
    return *tasks;
}

// Live tasks come first, then stored ones not yet listed: live 7 and 8 with stored 8 and 9 give 7,
// 8, 9. No value means an empty peer id, or neither a controller nor an answer from the database;
// a known peer without tasks gives an empty list.
std::optional<std::vector<LwTaskInfoPtr>> LwTaskManager::getTaskListForPeerId(const std::string& peerId) {
    if (peerId.empty()) return std::nullopt;
    std::optional<std::vector<LwTaskInfoPtr>> result;
    if (auto c = controllerForPeerId(peerId)) result = c->getTaskInfoList();
    auto stored = TaskInfoTable::selectItemWherePeerId(peerId);
    if (!stored) return result;
    if (!result) result.emplace();
    for (const auto& t : *stored) {
        // The live record wins over its row, which may lag behind because status changes are
        // written later in batches.
        const bool live = std::any_of(result->begin(), result->end(), [&](const LwTaskInfoPtr& x) {
            return x->mToken.getInnerToken() == t->mToken.getInnerToken();
        });
        if (live) continue;
        loadFiles(t);
        result->push_back(t);
    }
    return result;
}

std::optional<std::vector<LwTaskInfoPtr>> LwTaskManager::getTaskListForDevice(const std::shared_ptr<LwDevice>& device) {
    if (!device) return std::nullopt;
    return getTaskListForPeerId(device->getPeerId());
}

// No value means the task was not found, while an empty list means a task without files.
std::optional<std::vector<LwFileInfoPtr>> LwTaskManager::getFileListForTask(const LwToken& token) {
    auto tasks = getTaskListForPeerId(token.getPeerId());
    if (!tasks) return std::nullopt;
    for (const auto& t : *tasks) {
        if (t->mToken.getInnerToken() == token.getInnerToken()) return t->files();
    }
    return std::nullopt;
}

// Reads the task row, so a task made by createTaskRecords() alone yields a default-made token
// until its rows are stored.
LwToken LwTaskManager::getTokenByFile(const LwFileInfo& file) {
    auto tasks = TaskInfoTable::selectItemWhereTaskId(file.mTaskId);
    if (!tasks || tasks->empty()) return {};
    return (*tasks)[0]->mToken;
}

std::vector<LwFileInfoPtr> LwTaskManager::getAllFileList() {
    auto files = FileInfoTable::selectDistinctItemByField("mLocalPath");
    return files ? *files : std::vector<LwFileInfoPtr>{};
}

std::vector<LwFileInfoPtr> LwTaskManager::getFileListForType(int32_t category) {
    std::vector<LwFileInfoPtr> out;
    for (const auto& f : getAllFileList()) {
        // The category is worked out from the file name at each call, over the whole list.
        if (LwFileManager::categoryOfFile(f->mName) == category) out.push_back(f);
    }
    return out;
}

// Rows are deleted only once the file is gone from disk, so a failed removal keeps its history. A
// file already missing counts as removed. Rows are matched by path, whichever task they belong to.
bool LwTaskManager::removeLocalFile(const LwFileInfo& file) {
    if (file.mLocalPath.empty()) return false;
    if (core::files::exists(file.mLocalPath)) core::files::removeItem(file.mLocalPath);
    if (core::files::exists(file.mLocalPath)) return false;
    FileInfoTable::deleteItemWhereLocalPath(file.mLocalPath);
    return true;
}

void LwTaskManager::stopAllTask() {
    std::vector<LwTaskControllerPtr> all;
    {
        std::lock_guard<std::mutex> lock(mTasksLock);
        // Copied so that the controllers are called without mTasksLock: a controller that calls
        // back into the manager would otherwise block on it.
        for (auto& [id, c] : mTasks) all.push_back(c);
    }
    for (auto& c : all) c->stopAllTask();
}

// Builds a separate controller from stored rows and does not enter it in mTasks, so lookups and
// body requests do not reach it. An empty peer id gives null, an unknown peer a controller without
// device or tasks.
LwTaskControllerPtr LwTaskManager::controllerFromDbForPeerId(const std::string& peerId) {
    if (peerId.empty()) return nullptr;
    auto controller = std::make_shared<LwTaskController>();
    auto devices = DeviceInfoTable::selectItemWherePeerId(peerId);
    if (!devices || devices->empty()) return controller;
    controller->setMDevice(devices->front());
    auto tasks = TaskInfoTable::selectItemWherePeerId(peerId);
    if (!tasks) return controller;
    for (const auto& t : *tasks) {
        loadFiles(t);
        controller->appendTask(t);
    }
    return controller;
}

void LwTaskManager::storeToDbForController(const LwTaskControllerPtr& controller) {
    if (!controller) return;
    auto device = controller->getMDevice();
    if (!device) return;
    std::vector<std::pair<LwTaskInfoPtr, std::vector<LwFileInfoPtr>>> tasks;
    {
        std::lock_guard<std::recursive_mutex> lock(controller->mTaskLock);
        for (const auto& t : controller->mTaskInfoList) tasks.emplace_back(t, t->files());
    }
    // Records are read before the database is held: a task's lock is never taken inside.
    SMPDbUtil::Transaction transaction(SMPDbUtil::defaultSMPDb());
    auto rows = DeviceInfoTable::selectItemWherePeerId(device->getPeerId());
    // The device's row decides for everything below it: if it exists, device, files and tasks are
    // updated, otherwise all are inserted.
    if (rows && !rows->empty()) {
        DeviceInfoTable::updateItemWhereTaskId(device->getPeerId(), device);
        for (const auto& [t, files] : tasks) {
            for (const auto& f : files) FileInfoTable::updateItemWhereNameAndTaskID(f->mName, f->mTaskId, *f);
            TaskInfoTable::updateItemWhereTaskId(t->mToken.getInnerToken(), *t);
        }
    } else {
        DeviceInfoTable::insertItem(device);
        for (const auto& [t, files] : tasks) {
            for (const auto& f : files) FileInfoTable::insertItem(*f);
            TaskInfoTable::insertItem(*t);
        }
    }
}

// Live tasks are asked as well as rows, since a task has records before its rows are stored.
bool LwTaskManager::isTransactionIdTaken(const std::string& transactionId) {
    std::vector<LwTaskControllerPtr> all;
    {
        std::lock_guard<std::mutex> lock(mTasksLock);
        for (auto& [id, c] : mTasks) all.push_back(c);
    }
    for (auto& c : all) {
        if (c->getTaskInfoByTaskId(transactionId)) return true;
    }
    auto rows = TaskInfoTable::selectItemWhereTaskId(transactionId);
    return rows && !rows->empty();
}

// Drawing an id does not reserve it: it counts as taken only once a task carrying it is in a
// controller or in the database.
LwToken LwTaskManager::freshToken(const std::string& peerId) {
    auto isTaken = [this](const std::string& id) { return isTransactionIdTaken(id); };
    std::string id = LwToken::freshTransactionId(peerId, isTaken);
    // Every id of this second is taken: the next second brings a thousand more.
    while (isTaken(id)) id = LwToken::freshTransactionId(peerId, isTaken);
    return LwToken::initWithPeerIdAndTransactionId(peerId, id);
}

LwTaskControllerPtr LwTaskManager::controllerForRequest(const std::shared_ptr<LwServerRequest>& request) {
    if (!request) return nullptr;
    auto it = request->mHeaders.find("Cookie");
    if (it == request->mHeaders.end()) return nullptr;
    auto peer = LwPeerInfo::createPeerFromCookies(it->second);
    if (!peer) return nullptr;
    return controllerForPeerId(peer->getPeerId());
}

bool LwTaskManager::onClientRequest(std::shared_ptr<LwServerRequest> request) {
    auto c = controllerForRequest(request);
    if (c) {
        // A body the controller refuses gets no entry in mBodies and is not interrupted here,
        // unlike one for which no controller is found.
        if (!c->onClientRequest(request)) return false;
        std::lock_guard<std::mutex> lock(mBodiesLock);
        mBodies[request->mProxy] = c;
        return true;
    }
    // A body that no task claims is closed at once, unanswered.
    if (request) request->interruptWithDevice(nullptr);
    return false;
}

bool LwTaskManager::onClientData(LwBodyPiece data, std::shared_ptr<LwServerRequest> request) {
    if (!request) return false;
    LwTaskControllerPtr c;
    {
        std::lock_guard<std::mutex> lock(mBodiesLock);
        auto it = mBodies.find(request->mProxy);
        if (it != mBodies.end()) c = it->second;
    }
    // Without an entry the controller is found again through the Cookie.
    if (!c) c = controllerForRequest(request);
    return c ? c->onClientData(data, request) : false;
}

bool LwTaskManager::onCompletedRequest(std::shared_ptr<LwServerRequest> request) {
    if (!request) return false;
    LwTaskControllerPtr c;
    {
        std::lock_guard<std::mutex> lock(mBodiesLock);
        auto it = mBodies.find(request->mProxy);
        if (it != mBodies.end()) {
            c = it->second;
            // Erased before the controller is told, so the entry goes whatever the controller
            // answers. Without this call it would stay and keep the controller alive.
            mBodies.erase(it);
        }
    }
    if (!c) c = controllerForRequest(request);
    return c ? c->onCompletedRequest(request) : false;
}

// Stops the controllers one after another on the calling thread and returns only after the last
// stopAllTask() has returned.
void LwTaskManager::onAppDidEnterBackground() {
    KV_LOG("onAppDidEnterBackground start");
    std::vector<LwTaskControllerPtr> all;
    {
        std::lock_guard<std::mutex> lock(mTasksLock);
        for (auto& [id, c] : mTasks) all.push_back(c);
    }
    for (auto& c : all) {
        KV_LOG("onAppDidEnterBackground stopAllTask start");
        c->stopAllTask();
        KV_LOG("onAppDidEnterBackground stopAllTask end");
    }
    KV_LOG("onAppDidEnterBackground end");
}

void LwTaskManager::onAppWillTerminate() {
    // Only this run's tasks can have unfinished rows (an earlier run's are ended at start-up):
    // their rows that have not ended fail, error codes unchanged, in one transaction.
    std::vector<LwTaskControllerPtr> all;
    {
        std::lock_guard<std::mutex> lock(mTasksLock);
        for (auto& [id, c] : mTasks) all.push_back(c);
    }
    std::vector<std::string> taskIds;
    for (const auto& c : all) {
        // Held only while the ids are copied and released before the transaction opens, so the
        // database is never held while waiting for a controller's lock. Only rows are failed here;
        // the records in memory keep their status.
        std::lock_guard<std::recursive_mutex> lock(c->mTaskLock);
        for (const auto& t : c->mTaskInfoList) taskIds.push_back(t->mToken.getInnerToken());
    }
    SMPDbUtil::Transaction transaction(SMPDbUtil::defaultSMPDb());
    for (const auto& id : taskIds) FileInfoTable::failUnendedItems(id);
}
