#pragma once
// The upload body engine: one streamed HTTP POST of a local file (Content-Length the file's
// size) on the network work thread; send reports move the record's progress, and the outcome
// is handed back to the thread that started the POST. Subclasses add cookies through
// setCookies() and replace the outcome operations. Make uploaders with std::make_shared.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/loader/ICkUrlLoaderListenner.h"
#include "cloud/protocol/task/CkTask.h"
#include "cloud/scheduler/CkThread.h"
#include "platform/foundation/RunLoop.h"

namespace cloud {

class CkUrlLoader;

class CkUploader : public CkTask, public ICkUrlLoaderListenner {
public:
    CkUploader(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string localPath);

    bool start() override;
    // Records the calling thread as the one that hears the outcome and sends the body from the
    // work thread.
    void uploadFile();
    // The hook for the body POST's cookies; none here.
    virtual void setCookies(CkUrlLoader& loader) {}
    // Cancels and drops the body loader (work thread).
    void cancel();

    void onResponse(int32_t statusCode, const CkHeaderMap& header, CkUrlLoader* loader) override;
    void onSent(int64_t sent, int64_t allSentSize, int64_t totalSize, CkUrlLoader* loader) override;
    void onReceive(const core::Bytes& data, CkUrlLoader* loader) override {}
    void onComplete(int32_t code, CkUrlLoader* loader) override;

    // Outcomes on the starting thread; each does nothing once the task is stopped.
    virtual void onBeginUpload();
    virtual void onUploadError(int32_t code);
    virtual void onFinishUpload();

    std::shared_ptr<core::RunLoop> mInvokeThread;
    CkThread* mWorkThread;
    std::string mUrl;
    std::string mLocalPath;
    std::atomic<int32_t> mErrCode{0};

protected:
    bool isStopped() const { return mRunnerInfo->mStatus.load() == kCkRunnerStopped; }
    void doUploadFile();
    void toInvoker(std::function<void()> fn);
    std::shared_ptr<CkUploader> self() { return std::static_pointer_cast<CkUploader>(shared_from_this()); }

    std::shared_ptr<CkUrlLoader> mBodyLoader;  // work thread only
};

}  // namespace cloud
