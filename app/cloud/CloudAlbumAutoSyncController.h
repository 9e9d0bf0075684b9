#pragma once
// CloudAlbumAutoSyncController: the album auto-backup. One run lists every photo of the library,
// drops those whose recorded copy's CID is already in the cloud album "/手机相册/", writes a JPEG
// copy of each remaining photo (reusing a recorded copy that is still there) with its record in
// "old.db", and queues them all as one batch. It has no screen; the root container owns it.
//
// One run at a time (onBackup). endBackup stops only the uploads the backup queued (their batch
// ids are remembered for the process), never the user's own; a run that is ended goes on
// exporting but queues nothing. A failed cloud listing is asked again every 30 s. The steps are
// chained on the main thread; the check of recorded copies and each JPEG's encoding run on
// short-lived worker threads. A run queues its photos only for the account whose album it
// listed, and only while that account is still logged in.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/model/CloudAlbumAutoSyncEngine.h"
#include "app/model/FileItem.h"
#include "cloud/protocol/FileListener.h"
#include "lan/db/SqliteConnection.h"
#include "platform/foundation/Timer.h"
#include "platform/media/PhotoLibrary.h"

class CloudAlbumAutoSyncController : public CloudAlbumAutoSyncEngine,
                                     public cloud::FileListener,
                                     public std::enable_shared_from_this<CloudAlbumAutoSyncController> {
public:
    static constexpr double kListRetrySeconds = 30.0;
    static constexpr double kAlertDelay = 1.0;

    static std::shared_ptr<CloudAlbumAutoSyncController> create();
    ~CloudAlbumAutoSyncController() override;

    void setDelegate(std::weak_ptr<CloudAlbumAutoSyncDelegate> d) override { delegate = std::move(d); }
    void beginBackup() override;
    void endBackup() override;

    void getAlbumURL();
    void getUrlFromGroups();
    void getUserFileInfo();
    void getUserFileListRet(std::shared_ptr<cloud::CkFileList> list, int32_t retCode, const std::any& userData,
                            int32_t taskId) override;
    void writeImage();
    void getFileImage();
    // Exports the entry at mCurrentImageIndex (it has no usable recorded copy), or ends the
    // export when none is left.
    void exportCurrent();
    void allImageWritten();
    void upload();
    bool checkDbExist();
    bool isURLExisted(const std::string& url);
    // The batch ids the backup queued in this process.
    static std::set<std::string>& backupBatches();

    SqliteConnectionPtr mDB;
    std::vector<media::AssetsGroupPtr> mAssetsGroupArray;
    std::vector<FileItemPtr> mFileItemArray;
    int32_t mCurrentGroupIndex = 0;
    int32_t mCurrentImageIndex = 0;
    int32_t mRequestId = 0;
    std::shared_ptr<media::PhotoLibrary> mALAssetsLibrary;
    bool onBackup = false;
    bool isUserBackup = false;
    std::weak_ptr<CloudAlbumAutoSyncDelegate> delegate;

private:
    void baseInfo();
    void endRun(bool tellDelegate);
    void libraryFailed(const media::LibraryError& error);
    std::shared_ptr<core::Timer> mRetryTimer;
    // Bumped by every run: steps of an older run that arrive late are dropped.
    uint64_t mRun = 0;
    // The account whose album the run checked; its photos are queued only for it.
    std::string mRunUserId;
};
