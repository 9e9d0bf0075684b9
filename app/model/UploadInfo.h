#pragma once
// UploadInfo: one entry of the application's upload queue (UploadManager): which local file goes
// to which cloud path for which user, the timeline batch it is committed under, and how far it
// got. A caller creates it empty, sets its fields and hands it to the queue; from then on only
// the queue changes it, on the main thread.
//
// Status (mUploadStatus): -1 being written (a picture on its way to a JPEG file), 0 waiting,
// 1 uploading (also while the service verifies the file after 100 %), 3 failed or stopped,
// 4 finished, 5 deleted. The two observers are held weakly: an entry never keeps a row alive.
// The entry answers the timeline commit of its finished file (commitRecordRet).
#include <cstdint>
#include <memory>
#include <string>

#include "app/base/KVNotifications.h"
#include "cloud/protocol/TimeLineListener.h"

class UPloadProgressDelegate {
public:
    virtual ~UPloadProgressDelegate() = default;
    virtual void uploadProgressWithProgress(float progress, int32_t uploadStatus) {}
    virtual void uploadFileDeleted() {}
};

// The upload list row that shows an entry.
class UPloadProgressForUploadListDelegate {
public:
    virtual ~UPloadProgressForUploadListDelegate() = default;
    virtual void uploadProgressWithProgress(float progress, int32_t speed, uint64_t fileSize, int32_t uploadStatus) = 0;
};

class UploadInfo : public cloud::TimeLineListener {
public:
    enum Status : int32_t {
        kPreparing = -1,
        kWaiting = 0,
        kUploading = 1,
        kUnused = 2,
        kFailed = 3,
        kFinished = 4,
        kDeleted = 5,
    };

    static std::shared_ptr<UploadInfo> create() { return std::make_shared<UploadInfo>(); }

    std::string mLocalPath;
    std::string mCloudPath;
    std::string mUserID;
    std::string mBatchID;
    bool isRecordFile = false;
    uint64_t mFileSize = 0;
    float mProgress = 0;
    bool mISCHECKING = false;
    std::string mCid;
    int32_t mUploadStatus = kWaiting;
    int32_t mfailedReason = 0;
    int32_t mTaskID = -1;
    std::weak_ptr<UPloadProgressDelegate> observer;
    std::weak_ptr<UPloadProgressForUploadListDelegate> uploadListObserver;
    uint64_t recordTime = 0;

    // Set while the entry waits to be admitted again after the application resigned active.
    bool mStoppedAtResign = false;
    // The local file is a copy made for this upload (album backup): removed once confirmed.
    bool mRemoveLocalCopyWhenDone = false;

    // The text an upload list row shows for a failed entry: "空间不足" (507), "流量不足" (509),
    // else "上传失败".
    static std::string failureText(int32_t failedReason);

    void commitRecordRet(const cloud::BatchRecordList& records, int32_t errCode, const std::any& userData,
                         int32_t taskId) override;
};

using UploadInfoPtr = std::shared_ptr<UploadInfo>;
