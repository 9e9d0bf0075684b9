/*
 * Entries enter one process-wide queue, either directly or after a detached thread has written
 * their picture to disk. startUpload moves them from waiting to uploading, calling itself again
 * through startNextUpload until the slots are full or nothing suits the current user. A repeating
 * timer copies task progress into the entries, and onUploadCompleted settles each one by its task
 * id. The queue and nUploadingCount tie the methods together: code that takes an entry out of the
 * uploading state has to give its slot back, unless mISCHECKING says that this has happened. The
 * manager must be owned by a shared_ptr, because tasks and callbacks use shared_from_this.
 */
#include "app/model/UploadManager.h"

#include <algorithm>
#include <thread>

#include "app/base/CKSystem.h"
#include "app/base/KVAppContext.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "common/kv_common.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Image.h"

namespace {

// The one list of the process, shared by every instance.
std::vector<UploadInfoPtr>& queue() {
    // Allocated once and not freed, so code that runs while the process exits still finds a live
    // list.
    static auto* list = new std::vector<UploadInfoPtr>();
    return *list;
}

std::shared_ptr<UploadManager>& sharedManager() {
    // Holds an empty pointer until defautManger fills it; resetForTesting empties it again, so the
    // next call builds a new manager.
    static auto* m = new std::shared_ptr<UploadManager>();
    return *m;
}

// Compares pointers, not contents: two entries with the same paths are still two entries.
bool inQueue(const UploadInfoPtr& info) {
    const auto& q = queue();
    return std::find(q.begin(), q.end(), info) != q.end();
}

}  // namespace

std::shared_ptr<UploadManager> UploadManager::defautManger() {
    auto& m = sharedManager();
    if (!m) m = std::make_shared<UploadManager>();
    return m;
}

void UploadManager::resetForTesting() {
    if (auto& m = sharedManager()) {
        // A timer that is running posts the finish notification here, so observers can hear one
        // during a reset.
        m->stopTimer();
        m.reset();
    }
    queue().clear();
}

UploadManager::UploadManager() = default;

UploadManager::~UploadManager() {
    // The timer is invalidated directly and not through stopTimer, so destruction posts no finish
    // notification.
    if (mUpdateTimer) mUpdateTimer->invalidate();
    _totalProgressDelegate.reset();
}

// The entry holds its observer weakly, so one that has gone is skipped. With clear set the link is
// dropped after the call, which makes this the last report that observer gets unless it is
// attached again.
void UploadManager::tellObserver(UploadInfo& info, float progress, int32_t status, bool clear) {
    if (auto o = info.observer.lock()) o->uploadProgressWithProgress(progress, status);
    if (clear) info.observer.reset();
}

void UploadManager::tellListObserver(UploadInfo& info, float progress, int32_t speed, uint64_t size, int32_t status,
                                     bool clear) {
    if (auto o = info.uploadListObserver.lock()) o->uploadProgressWithProgress(progress, speed, size, status);
    if (clear) info.uploadListObserver.reset();
}

void UploadManager::sendTotalProgress() {
    // An empty queue sends nothing, so the receiver keeps its last figure and does not fall back
    // to 0 when the list is emptied.
    if (queue().empty()) return;
    if (auto d = _totalProgressDelegate.lock()) d->uploadProgressWithTotalProgress(getTotalProgress());
}

void UploadManager::uploadFileWithInfo(const std::vector<UploadInfoPtr>& infos) {
    for (const auto& info : infos) {
        if (!info) continue;
        if (info->mUserID.empty()) {
            // Nobody to upload it for: it could only ever go to whoever logs in next.
            KV_LOG("an upload without a user was not queued");
            continue;
        }
        info->mProgress = 0;
        if (info->mLocalPath.empty() || !core::files::isRegularFile(info->mLocalPath)) {
            // Nothing was written to send: listed as failed, never admitted.
            info->mUploadStatus = UploadInfo::kFailed;
            info->mfailedReason = 0;
        } else {
            info->mUploadStatus = UploadInfo::kWaiting;
        }
        queue().push_back(info);
    }
    // One call serves the whole batch, since each admission leads on to the next.
    startUpload();
}

// Runs on the writing thread, so it is static and touches neither the queue nor an entry. Each
// early return hands back an outcome whose ok is still false; ok is set once the file is on disk
// and its cid is known.
UploadManager::WriteOutcome UploadManager::writePicture(const gfx::PicturePtr& image, const std::string& path) {
    WriteOutcome out;
    if (!image || path.empty()) return out;
    // Pictures of this platform are stored upright already: turning them is a no-op.
    gfx::Image upright = image->toImage();
    if (upright.isNull()) return out;
    auto jpeg = upright.encodeJpeg(1.0);
    if (!jpeg) return out;
    if (!core::files::writeAtomically(path, *jpeg)) return out;
    auto cid = kv_common::getCidWithFilePath(path);
    if (!cid) return out;
    out.ok = true;
    out.cid = *cid;
    // The size is clamped before it becomes unsigned: a negative result such as -1 would otherwise
    // turn into 18446744073709551615.
    out.size = static_cast<uint64_t>(std::max<int64_t>(0, core::files::fileSize(path)));
    return out;
}

void UploadManager::uploadFileWithImage(gfx::PicturePtr image, const UploadInfoPtr& info) {
    if (!info) return;
    if (info->mUserID.empty()) {
        KV_LOG("an upload without a user was not queued");
        return;
    }
    // Queued before its file exists, so the entry is listed and counts as unfinished, while
    // startUpload passes over it because it takes waiting entries alone.
    info->mUploadStatus = UploadInfo::kPreparing;
    info->mProgress = 0;
    queue().push_back(info);
    std::weak_ptr<UploadManager> weak = shared_from_this();
    const std::string path = info->mLocalPath;
    // The thread works from its own copy of the path and only carries the info pointer through.
    // The entry's fields are read and changed back on the main loop, so they need no lock.
    std::thread([weak, image = std::move(image), info, path] {
        WriteOutcome outcome = writePicture(image, path);
        core::RunLoop::main().post([weak, info, outcome] {
            // If the manager is gone by now, the outcome is dropped.
            if (auto self = weak.lock()) self->writeDataToFileFinished(info, outcome);
        });
    }).detach();
}

void UploadManager::writeDataToFileFinished(const UploadInfoPtr& info, const WriteOutcome& outcome) {
    // An entry deleted while its picture was written is out of the queue: it is never uploaded.
    if (!inQueue(info)) return;
    if (!outcome.ok) {
        info->mUploadStatus = UploadInfo::kFailed;
    } else {
        info->mCid = outcome.cid;
        info->mFileSize = outcome.size;
    }
    // The entry's status is tested here and not the outcome, so an entry marked failed elsewhere
    // during a successful write stays failed.
    if (info->mUploadStatus == UploadInfo::kFailed) {
        tellListObserver(*info, 0, 0, info->mFileSize, UploadInfo::kFailed, true);
    } else {
        info->mUploadStatus = UploadInfo::kWaiting;
        info->mProgress = 0;
        tellListObserver(*info, 0, 0, info->mFileSize, UploadInfo::kWaiting, false);
    }
    info->mProgress = 0;
    sendTotalProgress();
    startUpload();
}

const std::vector<UploadInfoPtr>& UploadManager::getUPloadList() const { return queue(); }

// Each entry weighs the same whatever its size, and a failed one counts as 100 like a finished
// one, so the total can still reach 100. With four entries, one finished, one failed, one at 50
// and one waiting at 0, share is 0.25: the running part gives 12.5, the ended part 0.25 * 200 =
// 50, and the result is 62.5.
float UploadManager::getTotalProgress() const {
    const auto& q = queue();
    if (q.empty()) return 0;
    const float share = static_cast<float>(1.0 / static_cast<double>(q.size()));
    float total = 0;
    int ended = 0;
    for (const auto& e : q) {
        if (e->mUploadStatus == UploadInfo::kFailed || e->mUploadStatus == UploadInfo::kFinished) ++ended;
        else total += share * e->mProgress;
    }
    return total + share * static_cast<float>(100 * ended);
}

// Waiting entries of every account count as unfinished here, which is why OnTimerUpdate also asks
// hasWorkForCurrentUser. An empty queue is finished.
bool UploadManager::isUploadFinished() const {
    for (const auto& e : queue()) {
        if (e->mUploadStatus == UploadInfo::kWaiting || e->mUploadStatus == UploadInfo::kUploading ||
            e->mUploadStatus == UploadInfo::kPreparing)
            return false;
    }
    return true;
}

bool UploadManager::hasWorkForCurrentUser() const {
    // A missing user id becomes an empty string, which the test below refuses to match. Entries
    // being written or sent count whoever owns them.
    const std::string user = CKSystem::getUserId().value_or("");
    for (const auto& e : queue()) {
        if (e->mUploadStatus == UploadInfo::kPreparing || e->mUploadStatus == UploadInfo::kUploading) return true;
        if (e->mUploadStatus == UploadInfo::kWaiting && !user.empty() && e->mUserID == user) return true;
    }
    return false;
}

bool UploadManager::canUploadInCurrentNetwork() const {
    // One source reporting 1 is enough; uploads are held back when neither does.
    return CKSystem::getCurNetType() == 1 || KVAppContext::currentNetStatus() == 1;
}

UploadInfoPtr UploadManager::getUploadingRecordFile() const {
    const auto& q = queue();
    // Walks from the back, so the record file queued last wins when several are running or
    // waiting.
    for (auto it = q.rbegin(); it != q.rend(); ++it) {
        const auto& e = *it;
        if (e->isRecordFile && (e->mUploadStatus == UploadInfo::kUploading || e->mUploadStatus == UploadInfo::kWaiting))
            return e;
    }
    return nullptr;
}

std::vector<std::shared_ptr<cloud::CkTaskInfo>> UploadManager::getUploadInfoWithUserID(
    const std::string&, const std::vector<std::string>& cloudPaths) const {
    std::vector<std::shared_ptr<cloud::CkTaskInfo>> out;
    // For each path the first entry that carries it decides, even when it has no task. Paths
    // without a live task add nothing, so the result can be shorter than cloudPaths and must not
    // be matched to it by index.
    for (const auto& path : cloudPaths) {
        for (const auto& e : queue()) {
            if (e->mCloudPath != path) continue;
            if (e->mTaskID >= 0) {
                if (auto t = cloud::CkTaskManager::getUploadTaskInfo(static_cast<uint32_t>(e->mTaskID))) out.push_back(t);
            }
            break;
        }
    }
    return out;
}

std::optional<std::vector<std::shared_ptr<cloud::CkTaskInfo>>> UploadManager::getUPloadListByState(uint32_t mask) const {
    return cloud::CkTaskManager::getUploadTaskInfoListForState(mask);
}

void UploadManager::setTotalProgressDelegate(const std::weak_ptr<UploadTotalProgressDelegate>& delegate) {
    _totalProgressDelegate = delegate;
}

// Each call admits at most one entry and then calls itself again. With five suitable entries
// waiting and three free slots, the first three calls admit one each and the fourth returns at the
// slot test.
void UploadManager::startUpload() {
    if (!canUploadInCurrentNetwork()) {
        // Posted before the login test, so a logged-out application hears of the closed network
        // too. The timer is left as it is.
        core::NotificationCenter::defaultCenter().post(kUploadBeginNotification, false);
        return;
    }
    if (!CKSystem::isLoged()) return;
    core::NotificationCenter::defaultCenter().post(kUploadBeginNotification, true);
    // Started before the slot test and the search, so it may run although nothing was admitted;
    // OnTimerUpdate then stops it at its next tick.
    core::RunLoop::main().invoke([this] { startTimer(); });
    if (nUploadingCount > kMaxRunning - 1) return;
    // Only the logged-in user's entries go, under that user's session; the entries of another
    // account wait until it logs in again.
    const std::string user = CKSystem::getUserId().value_or("");
    UploadInfoPtr next;
    for (const auto& e : queue()) {
        if (e->mUploadStatus == UploadInfo::kWaiting && !user.empty() && e->mUserID == user) {
            next = e;
            break;
        }
    }
    if (!next) return;
    // Status and count change before the task starts, so a nested startUpload cannot pick this
    // entry again or exceed the limit.
    next->mUploadStatus = UploadInfo::kUploading;
    ++nUploadingCount;
    const uint32_t id = cloud::CkTaskManager::startUploadTaskByFile(next->mLocalPath, next->mCloudPath, next->mUserID,
                                                                    next->mCid, shared_from_this());
    // A negative mTaskID means that the entry has no task, so the lookups elsewhere test for >= 0
    // before they use it.
    next->mTaskID = static_cast<int32_t>(id);
    startNextUpload();
}

void UploadManager::startNextUpload() { startUpload(); }

void UploadManager::startTimer() {
    if (mUpdateTimer) return;
    // The manager owns the timer, so a strong pointer in the callback would keep both alive for
    // good.
    std::weak_ptr<UploadManager> weak = shared_from_this();
    mUpdateTimer = core::Timer::scheduled(kTimerSeconds, true, [weak] {
        if (auto self = weak.lock()) self->OnTimerUpdate();
    });
}

void UploadManager::stopTimer() {
    // The early return ties the finish notification to a timer that existed: a second stop in a
    // row posts nothing.
    if (!mUpdateTimer) return;
    if (mUpdateTimer->isValid()) mUpdateTimer->invalidate();
    // Dropped before the notification goes out, so observers see isTimerRunning as false and may
    // start a new timer.
    mUpdateTimer.reset();
    core::NotificationCenter::defaultCenter().post(kUploadFinishNotification);
}

void UploadManager::OnTimerUpdate() {
    // The second test lets the timer stop while entries of another account still wait. Neither
    // case leaves an entry uploading, so the pass below has nothing to poll then.
    if (isUploadFinished() || !hasWorkForCurrentUser()) stopTimer();
    // A copy: startUpload below may append nothing, but observers may call back into the queue.
    const std::vector<UploadInfoPtr> entries = queue();
    for (const auto& e : entries) {
        if (e->mUploadStatus != UploadInfo::kUploading || e->mTaskID < 0) continue;
        auto task = cloud::CkTaskManager::getUploadTaskInfo(static_cast<uint32_t>(e->mTaskID));
        if (!task) continue;
        // A size the caller left at 0 is filled in from the task.
        if (e->mFileSize == 0) e->mFileSize = task->mFileSize.load();
        e->mProgress = static_cast<float>(task->mProgress.load());
        tellObserver(*e, e->mProgress, e->mUploadStatus, false);
        tellListObserver(*e, static_cast<float>(task->mProgress.load()), task->mSpeed.load(), task->mFileSize.load(),
                         e->mUploadStatus, false);
        e->mProgress = static_cast<float>(task->mProgress.load());
        sendTotalProgress();
        // mISCHECKING records that the slot was given back. Without it, every later tick at 100
        // would lower nUploadingCount again, and so would the completion.
        if (!e->mISCHECKING && e->mProgress == 100.0f) {
            e->mISCHECKING = true;
            --nUploadingCount;
            startUpload();
        }
    }
}

void UploadManager::onUploadCompleted(uint32_t taskId, int32_t errCode) {
    UploadInfoPtr info;
    for (const auto& e : queue()) {
        if (e->mTaskID >= 0 && static_cast<uint32_t>(e->mTaskID) == taskId) {
            info = e;
            break;
        }
    }
    // Stopping an upload sets its mTaskID to -1 and deleting takes it out of the queue, so a late
    // completion of such a task matches nothing and cannot overwrite the newer state. It still
    // gives waiting entries a chance to start.
    if (!info) {
        startUpload();
        return;
    }
    // With three running, an entry that reached 100 at a tick has already brought the count to 2,
    // and its completion leaves it there. One that completes between ticks is counted down here.
    if (!info->mISCHECKING) --nUploadingCount;
    info->mISCHECKING = false;
    if (errCode != 0) {
        info->mUploadStatus = UploadInfo::kFailed;
        info->mfailedReason = errCode;
        info->mTaskID = -1;
    } else {
        // This has to precede noteUploadFinish: removeLocalCopyWhenUnused keeps the file while any
        // entry naming it is unfinished, this one included.
        info->mUploadStatus = UploadInfo::kFinished;
        info->mTaskID = -1;
        noteUploadFinish(info);
    }
    tellObserver(*info, 0, info->mUploadStatus, true);
    tellListObserver(*info, 0, 0, info->mFileSize, info->mUploadStatus, true);
    info->mProgress = 0;
    sendTotalProgress();
    if (errCode == 0) {
        auto& box = cloud::CkFeedBox::instance();
        if (auto userId = box.getUserId()) box.getAccountInfo(*userId, {}, nullptr);
    }
    startUpload();
}

void UploadManager::removeLocalCopyWhenUnused(const std::string& localPath) {
    if (localPath.empty()) return;
    // A copy made only to be backed up goes once the service has it, unless another entry (an
    // upload the user asked for from the same photo's copy) still names it; then it goes when
    // the last of them has finished. Its record stays.
    bool wanted = false;
    for (const auto& e : queue()) {
        if (e->mLocalPath != localPath) continue;
        // A failed entry keeps the file as well, because a restart sends it from the same path.
        if (e->mUploadStatus != UploadInfo::kFinished) return;
        // One flagged entry is enough, but the loop has to see them all first. Of two finished
        // entries with this path, one flagged, the file goes; with neither flagged it stays.
        wanted = wanted || e->mRemoveLocalCopyWhenDone;
    }
    if (wanted) core::files::removeItem(localPath);
}

void UploadManager::noteUploadFinish(const UploadInfoPtr& info) {
    removeLocalCopyWhenUnused(info->mLocalPath);
    auto& box = cloud::CkFeedBox::instance();
    if (info->isRecordFile) box.commitAutoRecord(info->mCloudPath, info->recordTime, info->mBatchID, {}, info);
    else box.commitAddFileRecord(info->mCloudPath, info->mBatchID, {}, info);
}

void UploadManager::stopAllUpload() { stopEntries(false); }

void UploadManager::stopEntries(bool atResign) {
    stopTimer();
    // Observers called in the loop may change the queue, which would invalidate iteration over the
    // live list.
    const std::vector<UploadInfoPtr> entries = queue();
    for (const auto& e : entries) {
        if (e->mUploadStatus == UploadInfo::kWaiting) {
            e->mUploadStatus = UploadInfo::kFailed;
        } else if (e->mUploadStatus == UploadInfo::kUploading) {
            e->mUploadStatus = UploadInfo::kFailed;
            if (e->mTaskID >= 0) cloud::CkTaskManager::stopUploadTask(static_cast<uint32_t>(e->mTaskID));
            e->mTaskID = -1;
        } else if (!atResign && e->mUploadStatus == UploadInfo::kFailed && e->mStoppedAtResign) {
            // Stopped at resign, and now for good: its own observer hears the end it was spared.
            e->mStoppedAtResign = false;
            tellObserver(*e, 0, UploadInfo::kFailed, true);
            continue;
        } else {
            continue;
        }
        e->mISCHECKING = false;
        // Marks which failures readmitUploadsStoppedAtResign may revive; a final stop stores
        // false, so its entries stay failed.
        e->mStoppedAtResign = atResign;
        // A stop at resign is undone when the application becomes active again, so it is not
        // the end of the upload for the entry's own observer (a relay waits to announce it).
        if (!atResign) tellObserver(*e, 0, UploadInfo::kFailed, true);
        tellListObserver(*e, 0, 0, e->mFileSize, UploadInfo::kFailed, true);
        e->mProgress = 0;
        sendTotalProgress();
    }
    // No entry is left uploading, so the count is set outright, with no need to tell apart those
    // whose slot was already returned.
    nUploadingCount = 0;
}

void UploadManager::stopUploadsOfBatch(const std::string& batchId) {
    // An empty id would match every entry that carries no batch.
    if (batchId.empty()) return;
    bool stopped = false;
    const std::vector<UploadInfoPtr> entries = queue();
    for (const auto& e : entries) {
        if (e->mBatchID != batchId) continue;
        if (e->mUploadStatus == UploadInfo::kWaiting) {
            e->mUploadStatus = UploadInfo::kFailed;
        } else if (e->mUploadStatus == UploadInfo::kUploading) {
            e->mUploadStatus = UploadInfo::kFailed;
            if (e->mTaskID >= 0) cloud::CkTaskManager::stopUploadTask(static_cast<uint32_t>(e->mTaskID));
            e->mTaskID = -1;
            // An entry whose body is sent and that waits for the service's check gave its slot
            // back already.
            if (!e->mISCHECKING && nUploadingCount > 0) --nUploadingCount;
        } else {
            continue;
        }
        e->mISCHECKING = false;
        e->mStoppedAtResign = false;
        tellObserver(*e, 0, UploadInfo::kFailed, true);
        tellListObserver(*e, 0, 0, e->mFileSize, UploadInfo::kFailed, true);
        e->mProgress = 0;
        stopped = true;
    }
    if (!stopped) return;
    sendTotalProgress();
    // The others go on; a freed place is taken by the next waiting upload.
    startNextUpload();
}

void UploadManager::deleteUploadList() { queue().clear(); }

void UploadManager::deleteDownloadWithLocalPath(const std::vector<std::string>& localPaths) {
    // Gathered first, because deleteUploads edits the queue. One path can match several entries,
    // and a path listed twice must not add an entry twice.
    std::vector<UploadInfoPtr> matching;
    for (const auto& path : localPaths) {
        for (const auto& e : queue()) {
            if (e->mLocalPath == path && std::find(matching.begin(), matching.end(), e) == matching.end())
                matching.push_back(e);
        }
    }
    deleteUploads(matching);
}

void UploadManager::deleteUploads(const std::vector<UploadInfoPtr>& entries) {
    std::vector<UploadInfoPtr> collected;
    for (const auto& e : entries) {
        // An entry no longer queued has no slot to return; counting it down would let too many
        // uploads run.
        if (!e || !inQueue(e)) continue;
        if (std::find(collected.begin(), collected.end(), e) != collected.end()) continue;
        if (e->mUploadStatus == UploadInfo::kUploading) {
            if (e->mTaskID >= 0) cloud::CkTaskManager::stopUploadTask(static_cast<uint32_t>(e->mTaskID));
            e->mTaskID = -1;
            if (!e->mISCHECKING) --nUploadingCount;
        }
        // Set for entries in any state. A picture still being written is dropped when its outcome
        // arrives, since the entry is no longer in the queue.
        e->mUploadStatus = UploadInfo::kDeleted;
        e->mTaskID = -1;
        tellObserver(*e, 0, UploadInfo::kDeleted, false);
        collected.push_back(e);
    }
    // Removal comes after the loop, so observers told above still find their entry in the list.
    auto& q = queue();
    q.erase(std::remove_if(q.begin(), q.end(),
                           [&](const UploadInfoPtr& e) {
                               return std::find(collected.begin(), collected.end(), e) != collected.end();
                           }),
            q.end());
    startUpload();
}

void UploadManager::reStartUploadWithLocalPath(const std::optional<std::vector<std::string>>& localPaths) {
    auto restartable = [](const UploadInfo& e) {
        return e.mUploadStatus == UploadInfo::kUnused || e.mUploadStatus == UploadInfo::kFailed;
    };
    // A missing list means every restartable entry. A list that is present but empty matches none
    // and merely calls startUpload.
    if (localPaths) {
        for (const auto& e : queue()) {
            if (!restartable(*e)) continue;
            if (std::find(localPaths->begin(), localPaths->end(), e->mLocalPath) != localPaths->end())
                e->mUploadStatus = UploadInfo::kWaiting;
        }
        startUpload();
        return;
    }
    nUploadingCount = 0;
    const std::vector<UploadInfoPtr> entries = queue();
    for (const auto& e : entries) {
        if (restartable(*e)) {
            e->mUploadStatus = UploadInfo::kWaiting;
            e->mISCHECKING = false;
            tellObserver(*e, 0, UploadInfo::kWaiting, false);
            tellListObserver(*e, 0, 0, e->mFileSize, UploadInfo::kWaiting, false);
            e->mProgress = 0;
            sendTotalProgress();
        }
        startUpload();
    }
}

void UploadManager::stopAllUploadForResign() { stopEntries(true); }

void UploadManager::readmitUploadsStoppedAtResign() {
    bool any = false;
    for (const auto& e : queue()) {
        if (!e->mStoppedAtResign) continue;
        // Cleared before the status test: an entry restarted in the meantime loses the old mark
        // and is otherwise left alone.
        e->mStoppedAtResign = false;
        if (e->mUploadStatus != UploadInfo::kFailed) continue;
        e->mUploadStatus = UploadInfo::kWaiting;
        e->mProgress = 0;
        e->mfailedReason = 0;
        tellListObserver(*e, 0, 0, e->mFileSize, UploadInfo::kWaiting, false);
        any = true;
    }
    // Called once, after all the entries are marked, so they are admitted in queue order.
    if (any) startUpload();
}

void UploadManager::restartWaitingUploads() {
    const std::string user = CKSystem::getUserId().value_or("");
    for (const auto& e : queue()) {
        if (e->mUploadStatus == UploadInfo::kWaiting && !user.empty() && e->mUserID == user) {
            // One match is enough, since startUpload finds the rest itself. Returning at once also
            // avoids walking a queue that its callbacks may have changed. Without a match no
            // notification is posted and no timer starts.
            startUpload();
            return;
        }
    }
}

void UploadManager::holdUploadsForExpiredSession() {
    // What runs was started under the session that has ended: it goes back to waiting and runs
    // again once its user has logged in again.
    stopTimer();
    const std::vector<UploadInfoPtr> entries = queue();
    for (const auto& e : entries) {
        if (e->mUploadStatus != UploadInfo::kUploading) continue;
        if (e->mTaskID >= 0) cloud::CkTaskManager::stopUploadTask(static_cast<uint32_t>(e->mTaskID));
        e->mTaskID = -1;
        e->mISCHECKING = false;
        e->mUploadStatus = UploadInfo::kWaiting;
        e->mProgress = 0;
        // The entry's own observer is not told, because for it the upload has not ended.
        tellListObserver(*e, 0, 0, e->mFileSize, UploadInfo::kWaiting, false);
    }
    // Every uploading entry was put back above, checking ones included, so all slots are free.
    nUploadingCount = 0;
    sendTotalProgress();
}
