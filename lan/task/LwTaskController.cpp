/*
 * Keeps a list of transfer tasks, starts their work when they become waiting, and ends them on
 * stop, removal or silence. A status change reaches the records first; uploads and timers are then
 * started on the main thread, while server requests may be taken over from other threads.
 * mTaskLock guards the list and is taken before a task's own mLock; mRequestLock is likewise taken
 * before mLock. mTimerLock is not recursive, so it is released before calling anything that takes
 * it again. Readers and notifications get clones, while the lookup methods return the live
 * records.
 */
#include "lan/task/LwTaskController.h"

#include <malloc.h>

#include <algorithm>

#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/task/TaskCreator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "lan/LwClientRequestInfo.h"
#include "lan/LwDeviceContext.h"
#include "lan/LwPeer.h"
#include "lan/util/LwFileManager.h"

namespace {

constexpr double kOutTime = 30.0;

// Runs fn on the main thread: at once when already there, else queued without waiting, so a
// worker never blocks on the main thread (the timer moves by the time the queue takes).
void onMain(std::function<void()> fn) {
    // On the main thread fn runs before this returns, so a caller must not hold a non-recursive
    // lock that fn takes.
    core::RunLoop& main = core::RunLoop::main();
    if (main.isCurrent()) {
        fn();
    } else {
        main.post(std::move(fn));
    }
}

// A task's bodies pass through many short-lived buffers on the server's worker threads, the
// database thread and the main loop; the allocator keeps what they freed in each thread's arena,
// so that after thousands of files the process would hold tens of MiB it no longer uses (the
// records themselves are a small part). Once transfers have been quiet for a second, the free
// pages go back to the system. One pending release at a time; a new end moves it on.
constexpr double kReleaseAfterSeconds = 1.0;
// Only its address is used, as the key under which the pending release can be found and cancelled.
const char kReleaseKey = 0;

void releaseFreedMemorySoon() {
    onMain([] {
        core::RunLoop& main = core::RunLoop::main();
        // Cancelling first keeps a single release pending: transfers ending at 0 s and 0.6 s lead
        // to one release at about 1.6 s.
        main.cancel(&kReleaseKey);
        main.postDelayed(kReleaseAfterSeconds, &kReleaseKey, [] {
            // The database's page cache, filled by the task's rows, is part of what goes back.
            SMPDbUtil::defaultSMPDb().releaseMemory();
            ::malloc_trim(0);
        });
    });
}

}  // namespace

LwTaskController::LwTaskController() { mTaskInfoList.reserve(10); }

LwTaskController::~LwTaskController() {
    std::lock_guard<std::mutex> lock(mTimerLock);
    // The keys are addresses owned by these maps and are freed with them, so their timers have to
    // leave the loop first.
    for (auto& [id, key] : mClientTimerKeys) core::RunLoop::main().cancel(key.get());
    for (auto& [id, key] : mServerTimerKeys) core::RunLoop::main().cancel(key.get());
    std::lock_guard<std::mutex> h(mHandleLock);
    // Bodies still open at this point are incomplete, so the temporary files are deleted along
    // with closing their descriptors.
    for (auto& [key, body] : mFileHandleDic) {
        ::close(body.fd);
        std::remove(body.tempPath.c_str());
    }
}

LwDevicePtr LwTaskController::getMDevice() const {
    // The pointer is copied under the lock, so a caller keeps its device alive even if another
    // thread sets a new one meanwhile.
    std::lock_guard<std::mutex> lock(mDeviceLock);
    return mDevice;
}

void LwTaskController::setMDevice(const LwDevicePtr& device) {
    std::lock_guard<std::mutex> lock(mDeviceLock);
    mDevice = device;
}

// ---- tasks ----------------------------------------------------------------------------------

void LwTaskController::createTask(const LwShakeFileGroup& group, int32_t type, const LwDevicePtr&,
                                  const LwToken& token) {
    createTaskRecords(group, type, token);
    // Looked up again because another thread may have removed the task since; the rows are written
    // with mTaskLock released.
    if (LwTaskInfoPtr task = getTaskInfoByTaskId(token.getInnerToken())) task->storeRows();
}

void LwTaskController::createTaskRecords(const LwShakeFileGroup& group, int32_t type, const LwToken& token) {
    // Built before the lock is taken, so a large offer does not hold up other users of the list.
    LwTaskInfoPtr task = LwTaskInfo::initWithFileGroup(group, type, token);
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    mTaskInfoList.push_back(task);
}

void LwTaskController::appendTask(const LwTaskInfoPtr& task) {
    if (!task) return;
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    mTaskInfoList.push_back(task);
}

// Gives the status to each task with this inner token; the device plays no part. Only kWaiting has
// a follow-up: it means the task may begin, and its type decides what starts.
void LwTaskController::updateTask(const LwToken& token, const LwDevicePtr&, uint32_t status, int32_t errCode) {
    std::vector<LwTaskInfoPtr> matched;
    {
        std::lock_guard<std::recursive_mutex> lock(mTaskLock);
        for (const auto& t : mTaskInfoList) {
            if (t->mToken.getInnerToken() != token.getInnerToken()) continue;
            t->updateTaskStatus(status, errCode);
            TaskInfoTable::updateItemWhereTaskId(t->mToken.getInnerToken(), *t);
            matched.push_back(t);
        }
    }
    if (status != LwFileStatus::kWaiting) return;
    // Runs after mTaskLock is released, because the starts below may run at once on this thread.
    for (const auto& t : matched) {
        switch (t->mType) {
            // Holding self keeps the controller alive until the queued start has run.
            case LwTaskType::kSend: onMain([self = shared_from_this()] { self->startUploadTask(); }); break;
            case LwTaskType::kFetch: startDownloadNetDiskTask(); break;
            // The receiver fetches a share from its URL, so there is no body to send and the task
            // goes straight from waiting to done.
            case LwTaskType::kShared: t->updateTaskStatus(LwFileStatus::kDone, LwErrCode::kNone); break;
            case LwTaskType::kReceive: {
                // The peer has to send the bodies now. Starting the timer here lets a task end
                // even if no body ever arrives.
                LwToken tk = t->mToken;
                onMain([self = shared_from_this(), tk] { self->startServerOutTime(tk); });
                break;
            }
            default: break;
        }
    }
}

std::vector<LwTaskInfoPtr> LwTaskController::getTaskInfoList() const {
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    std::vector<LwTaskInfoPtr> out;
    out.reserve(mTaskInfoList.size());
    // New tasks are appended, so walking backwards lists the newest first. Clones let the caller
    // read without holding any lock.
    for (auto it = mTaskInfoList.rbegin(); it != mTaskInfoList.rend(); ++it) out.push_back((*it)->clone());
    return out;
}

// Returns the live record, or null if the id is unknown. The pointer stays valid after the task
// leaves the list, but its fields still need the task's mLock.
LwTaskInfoPtr LwTaskController::getTaskInfoByTaskId(const std::string& taskId) const {
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    for (const auto& t : mTaskInfoList) {
        if (t->mToken.getInnerToken() == taskId) return t;
    }
    return nullptr;
}

// Finds the task by one of its files; URL, status and task type must all match. If several tasks
// offer the same URL, the one added earliest wins.
LwTaskInfoPtr LwTaskController::getTaskInfoByName(const std::string& url, int32_t type, uint32_t status) const {
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    for (const auto& t : mTaskInfoList) {
        if (t->mType != type) continue;
        std::lock_guard<std::recursive_mutex> fl(t->mLock);
        for (const auto& f : t->mFileInfoList) {
            if (f->mUrl == url && f->mStatus == status) return t;
        }
    }
    return nullptr;
}

// The list is in order of arrival, so the earliest task with a waiting file is served first.
LwTaskInfoPtr LwTaskController::getFirstWaitingTaskForType(int32_t type) const {
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    for (const auto& t : mTaskInfoList) {
        if (t->mType != type) continue;
        if (t->firstWaitingFile()) return t;
    }
    return nullptr;
}

// Compares whole tokens, where updateTask() compares only the inner part. Only the list is changed
// here; rows and running transfers are for the caller, as in removeByToken().
int LwTaskController::removeTasksWithToken(const LwToken& token) {
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    const auto before = mTaskInfoList.size();
    mTaskInfoList.erase(std::remove_if(mTaskInfoList.begin(), mTaskInfoList.end(),
                                       [&](const LwTaskInfoPtr& t) { return t->mToken == token; }),
                        mTaskInfoList.end());
    return static_cast<int>(before - mTaskInfoList.size());
}

// Forgets one file in memory only; database rows and transfers in flight are left as they are.
void LwTaskController::removeFileRecord(const LwToken& token, const std::string& name, const std::string& taskId) {
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    for (auto it = mTaskInfoList.begin(); it != mTaskInfoList.end(); ++it) {
        if ((*it)->mToken != token) continue;
        std::lock_guard<std::recursive_mutex> fl((*it)->mLock);
        auto& files = (*it)->mFileInfoList;
        auto f = std::find_if(files.begin(), files.end(),
                              [&](const LwFileInfoPtr& x) { return x->mName == name && x->mTaskId == taskId; });
        // Another task may carry the same token, so the search goes on instead of ending here.
        if (f == files.end()) continue;
        files.erase(f);
        (*it)->dropLookups();  // positions have moved
        if (files.empty()) mTaskInfoList.erase(it);
        return;
    }
}

// Withdraws the body upload or shared-URL fetch in flight for the task, so its callbacks never
// reach a file that is being stopped.
void LwTaskController::cancelLoadersOfTask(const std::string& id) {
    if (mUploader) {
        LwFileInfoPtr f = fileOf(mUploader->getUserData());
        if (f && f->mTaskId == id) {
            auto up = mUploader;
            // The member and the user data are cleared before cancel(), so a callback raised by
            // the cancelling itself already finds no file; the local pointer keeps the loader
            // alive through the call.
            mUploader = nullptr;
            up->setUserData(std::any());
            up->cancel();
        }
    }
    if (mNetDownloader) {
        LwFileInfoPtr f = fileOf(mNetDownloader->getUserData());
        if (f && f->mTaskId == id) {
            auto dl = mNetDownloader;
            mNetDownloader = nullptr;
            dl->setUserData(std::any());
            dl->cancel();
            // Unlike an upload, a fetch also has a handle for the incoming body, which has to be
            // given up too.
            closeHandle(f, false);
        }
    }
}

// Cuts off what is in flight and fails the files whose bodies were arriving. Files with no open
// request keep their status: of five files with two bodies arriving, two fail here and three are
// left to the caller, as in timeOutTasks().
void LwTaskController::stopTask(const LwToken& token, const LwDevicePtr&) {
    const std::string id = token.getInnerToken();
    cancelLoadersOfTask(id);
    LwTaskInfoPtr task = getTaskInfoByTaskId(id);
    if (!task) return;
    std::vector<std::pair<LwFileInfoPtr, LwServerRequestPtr>> stalled;
    {
        // Requests are taken out of the map under the locks and answered after their release.
        // Whoever removes an entry owns its answer, so no request is answered twice through this
        // map.
        std::lock_guard<std::recursive_mutex> rl(mRequestLock);
        std::lock_guard<std::recursive_mutex> fl(task->mLock);
        for (const auto& f : task->mFileInfoList) {
            auto it = mServerRequestInfo.find(f->getProxy());
            if (it == mServerRequestInfo.end()) continue;
            stalled.emplace_back(f, it->second);
            mServerRequestInfo.erase(it);
        }
    }
    for (auto& [file, request] : stalled) {
        // The body is short: the file fails now, whichever thread sees the connection end.
        task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
        closeHandle(file, false);
        // Emptied before the answer goes out, so the request no longer leads to the file once its
        // connection ends.
        request->setUserData(std::any());
        answerBadRequest(request);
    }
}

// Withdraws the transfer without setting a file status, unlike stopTask(). The request is found by
// proxy key, so a clone of the record serves as well as the record itself.
void LwTaskController::stopFile(const LwFileInfoPtr& file) {
    if (!file) return;
    const std::string id = file->mTaskId;
    cancelLoadersOfTask(id);
    LwServerRequestPtr request;
    {
        std::lock_guard<std::recursive_mutex> rl(mRequestLock);
        auto it = mServerRequestInfo.find(file->getProxy());
        if (it != mServerRequestInfo.end()) {
            request = it->second;
            mServerRequestInfo.erase(it);
        }
    }
    if (request) {
        request->setUserData(std::any());
        closeHandle(file, false);
        answerBadRequest(request);
    }
}

void LwTaskController::removeByToken(const LwToken& token, const LwDevicePtr& device) {
    // Comes before the removal because stopTask() has to find the task in the list to reach its
    // open requests.
    stopTask(token, device);
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    // The lookup locks mTaskLock a second time, which works because that mutex is recursive.
    // Holding it throughout keeps the check, the row deletion and the removal together.
    if (!getTaskInfoByTaskId(token.getInnerToken())) return;
    TaskInfoTable::deleteItemWhereTaskId(token.getInnerToken());
    removeTasksWithToken(token);
}

void LwTaskController::removeFile(const LwFileInfoPtr& file, const LwToken& token, const LwDevicePtr&) {
    if (!file) return;
    stopFile(file);
    LwTaskInfoPtr task = getTaskInfoByTaskId(token.getInnerToken());
    if (!task) return;
    std::lock_guard<std::recursive_mutex> lock(mTaskLock);
    std::lock_guard<std::recursive_mutex> fl(task->mLock);
    auto& files = task->mFileInfoList;
    // Compared by pointer, so only the task's own record is found; a clone gets its transfer
    // stopped above but removes nothing here.
    auto it = std::find(files.begin(), files.end(), file);
    if (it == files.end()) return;
    files.erase(it);
    task->dropLookups();  // positions have moved
    FileInfoTable::deleteItemWhereNameAndTaskId(file->mName, file->mTaskId);
    if (files.empty()) {
        TaskInfoTable::deleteItemWhereTaskId(token.getInnerToken());
        // A task does not outlive its last file. The local task pointer keeps the record, and with
        // it the mutex held by fl, alive until the locks are released.
        mTaskInfoList.erase(std::remove(mTaskInfoList.begin(), mTaskInfoList.end(), task), mTaskInfoList.end());
    }
}

void LwTaskController::retryFile(const LwFileInfoPtr& file, const LwToken&, const LwDevicePtr&) {
    if (!file || file->mStatus != LwFileStatus::kFailed) return;
    // Set directly because the status setters refuse to move a file that has ended, and a failed
    // file counts as ended.
    file->mStatus = LwFileStatus::kWaiting;
    if (LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId)) task->rewindLookups();
    if (file->mType == LwTaskType::kSend) startUploadTask();
    if (file->mType == LwTaskType::kFetch) startDownloadNetDiskTask();
    FileInfoTable::updateItemWhereNameTaskIdAndPath(file->mName, file->mTaskId, file->mLocalPath, *file);
}

void LwTaskController::stopAllTask() {
    KV_LOG("stopAllTask start");
    {
        std::lock_guard<std::recursive_mutex> lock(mTaskLock);
        // Files that are already done keep their status, since ended files are not moved.
        for (const auto& t : mTaskInfoList) t->updateTaskStatus(LwFileStatus::kFailed, LwErrCode::kFailed);
    }
    KV_LOG("stopAllTask end");
}

// ---- timers ---------------------------------------------------------------------------------

const void* LwTaskController::timerKey(const LwToken& token, bool client) {
    std::lock_guard<std::mutex> lock(mTimerLock);
    auto& keys = client ? mClientTimerKeys : mServerTimerKeys;
    auto& slot = keys[token.getInnerToken()];
    if (!slot) slot = std::make_unique<char>(0);
    return slot.get();
}

// A task's timer ends it 30 s after its last activity. Activity only records its time
// (touch*), and so does starting a timer that runs already: a body arriving in many pieces, or
// many small files one after another, cost no timer work each; when the timer comes due early
// because activity moved the deadline, it re-arms itself for the rest.
void LwTaskController::armOutTime(const LwToken& token, bool client) {
    if (token.isNull()) return;
    {
        std::lock_guard<std::mutex> lock(mTimerLock);
        (client ? mLastClientActivity : mLastServerActivity)[token.getInnerToken()] = core::Clock::nowTime();
        // A failed insert means a timer is already running; the time recorded just above is enough
        // to extend it.
        if (!(client ? mArmedClient : mArmedServer).insert(token.getInnerToken()).second) return;
    }
    // mTimerLock is free again here, which matters because on the main thread scheduleOutTime()
    // runs at once and takes it.
    const void* key = timerKey(token, client);
    // A weak pointer, so a pending timer does not keep the controller alive for up to 30 s.
    std::weak_ptr<LwTaskController> weak = weak_from_this();
    onMain([weak, key, token, client] {
        core::RunLoop::main().cancel(key);
        if (auto self = weak.lock()) self->scheduleOutTime(token, client, key);
    });
}

// Does not involve the main thread: the running timer compares this time with the clock when it
// fires.
void LwTaskController::touchOutTime(const LwToken& token, bool client) {
    if (token.isNull()) return;
    std::lock_guard<std::mutex> lock(mTimerLock);
    (client ? mLastClientActivity : mLastServerActivity)[token.getInnerToken()] = core::Clock::nowTime();
}

core::TimePoint LwTaskController::outTimeDeadline(const LwToken& token, bool client) {
    std::lock_guard<std::mutex> lock(mTimerLock);
    return deadlineLocked(token, client);
}

// The caller holds mTimerLock; the timer callback relies on this to test and disarm under one
// lock. A token with no recorded activity counts as active now and so gets the full 30 s.
core::TimePoint LwTaskController::deadlineLocked(const LwToken& token, bool client) const {
    const auto& last = client ? mLastClientActivity : mLastServerActivity;
    auto it = last.find(token.getInnerToken());
    const core::TimePoint from = it == last.end() ? core::Clock::nowTime() : it->second;
    return from + core::seconds(kOutTime);
}

void LwTaskController::scheduleOutTime(const LwToken& token, bool client, const void* key) {
    core::Duration left = outTimeDeadline(token, client) - core::Clock::nowTime();
    // The deadline may have passed while this call waited in the main queue; the timer then fires
    // as soon as it can.
    if (left < core::Duration::zero()) left = core::Duration::zero();
    std::weak_ptr<LwTaskController> weak = weak_from_this();
    core::RunLoop::main().postDelayed(left, key, [weak, token, client, key] {
        auto self = weak.lock();
        if (!self) return;
        bool due;
        {
            // Due and no longer armed in one step: activity recorded after this starts a new timer.
            std::lock_guard<std::mutex> lock(self->mTimerLock);
            due = core::Clock::nowTime() >= self->deadlineLocked(token, client);
            if (due) (client ? self->mArmedClient : self->mArmedServer).erase(token.getInnerToken());
        }
        if (!due) {
            // Started at 0 s with activity at 20 s, the timer fires at 30 s, finds the deadline at
            // 50 s and waits 20 s more. This is outside the lock because scheduling takes
            // mTimerLock again.
            self->scheduleOutTime(token, client, key);
        } else if (client) {
            self->clientTaskOutTimeUpdate(token);
        } else {
            self->serverTaskOutTimeUpdate(token);
        }
    });
}

void LwTaskController::startClientOutTime(const LwToken& token) { armOutTime(token, true); }

void LwTaskController::stopClientOutTime(const LwToken& token) { disarmOutTime(token, true); }

void LwTaskController::startServerOutTime(const LwToken& token) { armOutTime(token, false); }

void LwTaskController::stopServerOutTime(const LwToken& token) { disarmOutTime(token, false); }

// The recorded activity time stays behind without effect, because the next start overwrites it
// before arming.
void LwTaskController::disarmOutTime(const LwToken& token, bool client) {
    if (token.isNull()) return;
    {
        std::lock_guard<std::mutex> lock(mTimerLock);
        (client ? mArmedClient : mArmedServer).erase(token.getInnerToken());
    }
    const void* key = timerKey(token, client);
    onMain([key] { core::RunLoop::main().cancel(key); });
}

namespace {

void timeOutTasks(LwTaskController& c, const LwToken& token) {
    std::vector<LwTaskInfoPtr> copies;
    {
        std::lock_guard<std::recursive_mutex> lock(c.mTaskLock);
        for (const auto& t : c.mTaskInfoList) {
            if (t->mToken.getInnerToken() != token.getInnerToken()) continue;
            t->updateTaskStatus(LwFileStatus::kFailed, LwErrCode::kTimedOut);
            // Cloned after the status change, so observers see the failure; the copies are posted
            // once mTaskLock is released, so a slow observer does not block the list.
            copies.push_back(t->clone());
        }
    }
    // The rows follow on the database's thread: ending thousands of them must not hold the main
    // loop (any reader through the database object still sees them written).
    for (const auto& copy : copies) {
        core::NotificationCenter::defaultCenter().post("kv_app_file_transfer_outtime", copy);
    }
    releaseFreedMemorySoon();
}

}  // namespace

void LwTaskController::clientTaskOutTimeUpdate(const LwToken& token) {
    KV_LOG("clientTaskOutTimeUpdate");
    // Stopping first matters for the error codes: files whose bodies were arriving end with
    // kFailed and keep it, and timeOutTasks() then gives kTimedOut to those not yet ended.
    stopTask(token, getMDevice());
    timeOutTasks(*this, token);
}

void LwTaskController::serverTaskOutTimeUpdate(const LwToken& token) {
    if (token.isNull()) return;
    KV_LOG("serverTaskOutTimeUpdate start");
    stopTask(token, getMDevice());
    timeOutTasks(*this, token);
}

// The task must not be null. Both notifications share one snapshot, taken after the flush, so
// later changes to the live record do not show in it.
void LwTaskController::postEndNotifications(const LwTaskInfoPtr& task) {
    // A task is announced ended once its rows say so.
    SMPDbUtil::defaultSMPDb().flush();
    task->dropLookups();
    LwTaskInfoPtr copy = task->clone();
    core::NotificationCenter::defaultCenter().post("kv_transfer_finish_update_ui", copy);
    core::NotificationCenter::defaultCenter().post("kv_app_file_transfer_finish", copy);
    releaseFreedMemorySoon();
}

LwFileInfoPtr LwTaskController::fileOf(const std::any& userData) const {
    // The pointer form of any_cast gives null instead of throwing when the value is empty or of
    // another type. That is how cleared user data comes to mean "no file"; the stored type must be
    // exactly LwFileInfoPtr.
    if (const auto* f = std::any_cast<LwFileInfoPtr>(&userData)) return *f;
    return nullptr;
}
