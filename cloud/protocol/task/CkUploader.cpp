/*
 * Runs one body POST across two threads. start() claims the waiting task and uploadFile()
 * remembers the caller's run loop; the work thread then builds the loader. Progress goes straight
 * into the task record, while outcomes travel back through toInvoker(). mBodyLoader marks the
 * current transfer: once it is dropped, later callbacks from that loader are ignored, so one POST
 * yields one final outcome.
 */
#include "cloud/protocol/task/CkUploader.h"

#include "cloud/loader/CkUrlLoader.h"

namespace cloud {

CkUploader::CkUploader(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string localPath)
    : CkTask(std::move(taskInfo)), mWorkThread(&CkThread::instance()), mUrl(std::move(url)),
      mLocalPath(std::move(localPath)) {}

bool CkUploader::start() {
    std::optional<uint32_t> old;
    {
        // The status test and the change share one lock, so of two threads calling start() only
        // one gets past it. exchangeStatus() locks again, which the re-entrant record lock allows.
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        if (mRunnerInfo->mStatus.load() != kCkRunnerWaiting) return false;
        old = exchangeStatus(kCkRunnerRunning);
    }
    if (old) reportStatusChange(kCkRunnerRunning, *old);
    uploadFile();
    return true;
}

void CkUploader::uploadFile() {
    mInvokeThread = core::RunLoop::currentShared();
    auto me = self();
    mWorkThread->perform([me] { me->doUploadFile(); });
}

void CkUploader::doUploadFile() {
    // A stop() may land between posting this work and running it; the POST is then never made.
    if (mRunnerInfo->mStatus.load() != kCkRunnerRunning) return;
    auto loader = CkUrlLoader::create();
    loader->setUrl(mUrl);
    loader->setListener(self());
    loader->setHttpMethodPostWithInputStream(mLocalPath, static_cast<int64_t>(mTaskInfo->mFileSize.load()));
    setCookies(*loader);
    mBodyLoader = loader;
    // As the runner's future, the loader is what stop() and pause() cancel.
    setFuture(loader);
    loader->run();
}

void CkUploader::cancel() {
    if (mBodyLoader) {
        mBodyLoader->cancel();
        mBodyLoader.reset();
    }
}

void CkUploader::toInvoker(std::function<void()> fn) {
    auto me = self();
    if (!mInvokeThread) return;
    mInvokeThread->post([me, fn = std::move(fn)] {
        // Stopping is tested when the outcome runs, not when it is posted, so a stop() made in
        // between still silences it.
        if (!me->isStopped()) fn();
    });
}

void CkUploader::onResponse(int32_t statusCode, const CkHeaderMap& header, CkUrlLoader* loader) {
    if (loader != mBodyLoader.get()) return;
    auto me = self();
    if (statusCode == 200) {
        mErrCode = 0;
        toInvoker([me] { me->onBeginUpload(); });
        return;
    }
    mErrCode = statusCode;
    // Dropping the loader first makes its later onComplete() fail the pointer test: a 403 reports
    // onUploadError(403) and nothing more.
    cancel();
    toInvoker([me, statusCode] { me->onUploadError(statusCode); });
}

void CkUploader::onSent(int64_t sent, int64_t allSentSize, int64_t totalSize, CkUrlLoader* loader) {
    if (loader != mBodyLoader.get()) return;
    mTaskInfo->setTaskInfo(static_cast<uint64_t>(sent), static_cast<uint64_t>(allSentSize),
                           static_cast<uint64_t>(totalSize));
}

void CkUploader::onComplete(int32_t code, CkUrlLoader* loader) {
    if (loader != mBodyLoader.get()) return;
    cancel();
    mErrCode = code;
    auto me = self();
    if (code != 0) toInvoker([me, code] { me->onUploadError(code); });
    else toInvoker([me] { me->onFinishUpload(); });
}

void CkUploader::onBeginUpload() {
    if (isStopped()) return;
    mTaskInfo->setErrCode(0);
}

void CkUploader::onUploadError(int32_t code) {
    if (isStopped()) return;
    // The code is stored before the status changes, so a status listener already finds it in the
    // record.
    mTaskInfo->setErrCode(code);
    setRunnerStatus(kCkRunnerFailed);
}

void CkUploader::onFinishUpload() {
    if (isStopped()) return;
    mTaskInfo->setErrCode(0);
    setRunnerStatus(kCkRunnerSucceeded);
}

}  // namespace cloud
