#pragma once
// UploadManager: the application's one queue of cloud uploads (one per process, reached through
// AppDelegate::getGlobalUploadManager). It applies the network policy ("WIFI" uploads only on
// Wi-Fi, "ALLNET" on any network), runs at most 3 uploads at once through the cloud task
// manager, polls their progress every 1.0 s, commits each finished file to the timeline under
// the batch id its caller gave, refreshes the account figures, and reports to the rows (per-entry
// observers), to a total-progress receiver (the upload status strip) and by notifications:
// "UPLOAD_BEGIN_NOTIFICATION" (object a bool: true when uploads may run now) at every admission
// that passes the login test, "UPLOAD_FINISH_NOTIFICATION" when the progress timer stops.
//
// A slot is freed as soon as an upload's body reached 100 % (the entry then stays uploading,
// "checking", until the service confirms it). Pictures handed over as images are written to
// JPEG on a thread of their own first (status -1); everything else runs on the main thread.
//
// Rules of this build beyond the plain queue: an entry is uploaded only while the user who
// queued it (mUserID) is logged in, under that user's session; an entry without a user is never
// queued, and one without a written local file is never admitted (it is listed as failed);
// entries still being written count as unfinished; uploads stopped because the application
// resigned active are admitted again when it becomes active (readmitUploadsStoppedAtResign), and
// that stop is not their end for the entry's own observer; waiting entries are admitted again on
// a change to Wi-Fi and on login (restartWaitingUploads); a backup copy is removed only when no
// unfinished entry names it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVNotifications.h"
#include "app/model/UploadInfo.h"
#include "cloud/protocol/task/CkTaskInfo.h"
#include "cloud/protocol/task/ICkUploadListenner.h"
#include "platform/graphics/Picture.h"

namespace core {
class Timer;
}

class UploadTotalProgressDelegate {
public:
    virtual ~UploadTotalProgressDelegate() = default;
    virtual void uploadProgressWithTotalProgress(float totalProgress) = 0;
};

class UploadManager : public cloud::ICkUploadListenner, public std::enable_shared_from_this<UploadManager> {
public:
    static constexpr int kMaxRunning = 3;
    static constexpr double kTimerSeconds = 1.0;

    // The queue of the process, made on the first call.
    static std::shared_ptr<UploadManager> defautManger();
    // Stops the timer and forgets the queue (tests).
    static void resetForTesting();
    UploadManager();
    ~UploadManager() override;

    // Queueing.
    void uploadFileWithInfo(const std::vector<UploadInfoPtr>& infos);
    void uploadFileWithImage(gfx::PicturePtr image, const UploadInfoPtr& info);

    // Queries.
    const std::vector<UploadInfoPtr>& getUPloadList() const;
    float getTotalProgress() const;
    bool isUploadFinished() const;
    bool canUploadInCurrentNetwork() const;
    // Something is being written or sent, or waits for the logged-in user.
    bool hasWorkForCurrentUser() const;
    UploadInfoPtr getUploadingRecordFile() const;
    std::vector<std::shared_ptr<cloud::CkTaskInfo>> getUploadInfoWithUserID(const std::string& userId,
                                                                            const std::vector<std::string>& cloudPaths) const;
    std::optional<std::vector<std::shared_ptr<cloud::CkTaskInfo>>> getUPloadListByState(uint32_t mask) const;

    // Control.
    void setTotalProgressDelegate(const std::weak_ptr<UploadTotalProgressDelegate>& delegate);
    std::shared_ptr<UploadTotalProgressDelegate> totalProgressDelegate() const { return _totalProgressDelegate.lock(); }
    void startUpload();
    void startNextUpload();
    void stopAllUpload();
    // Stops the waiting and running uploads of one batch only; the rest of the queue goes on.
    void stopUploadsOfBatch(const std::string& batchId);
    void deleteUploadList();
    void deleteDownloadWithLocalPath(const std::vector<std::string>& localPaths);
    // Deletes exactly these entries (the rows a user picked), not every entry of their paths.
    void deleteUploads(const std::vector<UploadInfoPtr>& entries);
    void reStartUploadWithLocalPath(const std::optional<std::vector<std::string>>& localPaths);
    void startTimer();
    void stopTimer();
    void OnTimerUpdate();
    void noteUploadFinish(const UploadInfoPtr& info);
    void onUploadCompleted(uint32_t taskId, int32_t errCode) override;

    // Application events.
    void stopAllUploadForResign();
    void readmitUploadsStoppedAtResign();
    void restartWaitingUploads();
    // The session ended without a logout: running uploads go back to waiting for their user.
    void holdUploadsForExpiredSession();

    int32_t nUploadingCount = 0;
    bool isTimerRunning() const { return mUpdateTimer != nullptr; }

private:
    struct WriteOutcome {
        bool ok = false;
        std::string cid;
        uint64_t size = 0;
    };
    static WriteOutcome writePicture(const gfx::PicturePtr& image, const std::string& path);
    void stopEntries(bool atResign);
    void removeLocalCopyWhenUnused(const std::string& localPath);
    void writeDataToFileFinished(const UploadInfoPtr& info, const WriteOutcome& outcome);
    void sendTotalProgress();
    static void tellObserver(UploadInfo& info, float progress, int32_t status, bool clear);
    static void tellListObserver(UploadInfo& info, float progress, int32_t speed, uint64_t size, int32_t status,
                                 bool clear);

    std::shared_ptr<core::Timer> mUpdateTimer;
    std::weak_ptr<UploadTotalProgressDelegate> _totalProgressDelegate;
};
