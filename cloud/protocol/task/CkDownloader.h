#pragma once
// The download engine: one HTTP GET whose body goes into "<destination>~tmp" beside the
// destination and is moved into place when complete (an existing destination is never
// replaced: that ends in 2004). The request and every file write run on the network work
// thread (CkThread); the outcome is handed back to the thread that called start().
//
// Codes: 0 in place; the reply's HTTP status when it is not 200; 2000 no Content-Length (or 0);
// 2001 temporary file not created; 2004 not moved into place; 2006 transfer not completed.
// A failure leaves the temporary file with what was written so far.
//
// stop() may come from the starting thread at any time: the request is cancelled on the work
// thread and no outcome is reported afterwards. Make downloaders with std::make_shared.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/loader/ICkUrlLoaderListenner.h"
#include "cloud/protocol/task/CkTask.h"
#include "cloud/scheduler/CkThread.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/RunLoop.h"

namespace cloud {

class CkUrlLoader;

class CkDownloader : public CkTask, public ICkUrlLoaderListenner {
public:
    static constexpr int32_t kNoSize = 2000;
    static constexpr int32_t kTempNotCreated = 2001;
    static constexpr int32_t kNotMoved = 2004;
    static constexpr int32_t kNotCompleted = 2006;
    // Received bytes are written once the buffer holds more than this.
    static constexpr size_t kWriteThreshold = 16383;

    CkDownloader(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string localPath);
    ~CkDownloader() override;

    bool start() override;
    bool stop() override;

    // Cancels and drops the loader (work thread).
    void cancel();
    // Cancels the loader, keeps the code and hands onDownloadError(code) to the starting thread.
    void interruptWithErrCode(int32_t code);

    void onResponse(int32_t statusCode, const CkHeaderMap& header, CkUrlLoader* loader) override;
    void onReceive(const core::Bytes& data, CkUrlLoader* loader) override;
    void onComplete(int32_t code, CkUrlLoader* loader) override;

    // Outcomes, on the starting thread; the base keeps the record's error code only.
    virtual void onBeginDownload();
    virtual void onDownloadError(int32_t code);
    virtual void onFinishDownload();

    static std::string tempPathFor(const std::string& localPath) { return localPath + "~tmp"; }

    std::shared_ptr<core::RunLoop> mInvokeThread;
    CkThread* mWorkThread;
    std::string mUrl;
    std::string mLocalPath;
    core::Bytes mReceivedData;
    int mFileHandle = -1;
    std::atomic<int32_t> mErrCode{0};
    std::atomic<uint64_t> mFileSize{0};
    int32_t mTimeOut = 0;

protected:
    bool isStopped() const { return mRunnerInfo->mStatus.load() == kCkRunnerStopped; }
    // Hands fn to the starting thread, dropped when the task was stopped meanwhile.
    void toInvoker(void (CkDownloader::*fn)());
    void doDownloadFile();
    void closeFile();
    bool flushBuffer();
    std::shared_ptr<CkDownloader> self() { return std::static_pointer_cast<CkDownloader>(shared_from_this()); }

    std::shared_ptr<CkUrlLoader> mLoader;  // work thread only
};

}  // namespace cloud
