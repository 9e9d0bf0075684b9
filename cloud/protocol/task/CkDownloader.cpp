/*
 * Moves one transfer between two threads. start() remembers the caller's run loop and queues the
 * request on the work thread, where the loader's response, data and completion callbacks open,
 * fill and finally move the temporary file. Outcomes are posted back to the remembered loop and
 * dropped there if the task has been stopped. Dropping mLoader is what ends a transfer: callbacks
 * from any other loader are ignored.
 */
#include "cloud/protocol/task/CkDownloader.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include "cloud/loader/CkUrlLoader.h"
#include "cloud/protocol/CkFileManager.h"
#include "platform/foundation/Log.h"

namespace cloud {

CkDownloader::CkDownloader(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string localPath)
    : CkTask(std::move(taskInfo)), mWorkThread(&CkThread::instance()), mUrl(std::move(url)),
      mLocalPath(std::move(localPath)) {
    mReceivedData.reserve(100);
}

CkDownloader::~CkDownloader() {
    if (mFileHandle >= 0) ::close(mFileHandle);
}

bool CkDownloader::start() {
    std::optional<uint32_t> old;
    {
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        // Checking and changing the status under one lock lets a waiting task start only once; a
        // second call returns false.
        if (mRunnerInfo->mStatus.load() != kCkRunnerWaiting) return false;
        mInvokeThread = core::RunLoop::currentShared();
        old = exchangeStatus(kCkRunnerRunning);
    }
    if (old) reportStatusChange(kCkRunnerRunning, *old);
    // The queued lambda owns a reference, so the task outlives the caller's pointer until the work
    // has run.
    auto me = self();
    mWorkThread->perform([me] { me->doDownloadFile(); });
    return true;
}

bool CkDownloader::stop() {
    if (mInvokeThread) mInvokeThread->cancel(this);
    std::optional<uint32_t> old;
    {
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        // The status changes before the cancellation is queued, so outcomes already posted but not
        // yet run see the stop and are dropped.
        old = exchangeStatus(kCkRunnerStopped);
    }
    // The loader lives on the work thread: it is cancelled there.
    auto me = self();
    mWorkThread->perform([me] { me->cancel(); });
    if (old) reportStatusChange(kCkRunnerStopped, *old);
    return true;
}

void CkDownloader::doDownloadFile() {
    {
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        // stop() may have come between start() and this point; no loader is made then.
        if (mRunnerInfo->mStatus.load() != kCkRunnerRunning) return;
    }
    auto loader = CkUrlLoader::create();
    loader->setUrl(mUrl);
    loader->setListener(self());
    if (mTimeOut > 0) loader->setTimeOut(mTimeOut);
    // Set before run(), because the callbacks compare their loader with mLoader.
    mLoader = loader;
    setFuture(loader);
    loader->run();
}

void CkDownloader::cancel() {
    if (mLoader) {
        mLoader->cancel();
        mLoader.reset();
    }
    setFuture(nullptr);
    closeFile();
}

void CkDownloader::toInvoker(void (CkDownloader::*fn)()) {
    auto me = self();
    if (!mInvokeThread) return;
    mInvokeThread->post([me, fn] {
        // The stop test runs on the starting thread just before the call. Calling through the
        // member pointer is virtual, so overrides in derived tasks are reached.
        if (!me->isStopped()) (me.get()->*fn)();
    });
}

void CkDownloader::interruptWithErrCode(int32_t code) {
    // Cancelling first closes the file and makes later callbacks of this loader stale, so one
    // failure is not followed by another. It does nothing harmful when onComplete has already
    // cancelled.
    cancel();
    mErrCode = code;
    auto me = self();
    if (!mInvokeThread) return;
    mInvokeThread->post([me, code] {
        if (!me->isStopped()) me->onDownloadError(code);
    });
}

void CkDownloader::closeFile() {
    if (mFileHandle >= 0) {
        ::close(mFileHandle);
        mFileHandle = -1;
    }
}

bool CkDownloader::flushBuffer() {
    size_t done = 0;
    while (done < mReceivedData.size()) {
        // write() may take only part of the data: of 20000 bytes it may accept 12000, and the next
        // pass offers the remaining 8000. The buffer is cleared only after all of it is written.
        ssize_t n = ::write(mFileHandle, mReceivedData.data() + done, mReceivedData.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    mReceivedData.clear();
    return true;
}

void CkDownloader::onResponse(int32_t statusCode, const CkHeaderMap& header, CkUrlLoader* loader) {
    if (loader != mLoader.get()) return;
    if (statusCode != 200) {
        interruptWithErrCode(statusCode);
        return;
    }
    mErrCode = 0;
    uint64_t size = 0;
    for (const auto& [name, value] : header) {
        // Header names are case-insensitive in HTTP. A value that is not a number parses as 0 and
        // ends in kNoSize.
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            size = std::strtoull(value.c_str(), nullptr, 10);
            break;
        }
    }
    mFileSize = size;
    if (size == 0) {
        interruptWithErrCode(kNoSize);
        return;
    }
    // Posted before the file is touched, so the reset of the error code is queued ahead of any
    // failure below.
    toInvoker(&CkDownloader::onBeginDownload);
    std::string tmp = tempPathFor(mLocalPath);
    if (!CkFileManager::createFile(tmp)) {
        interruptWithErrCode(kTempNotCreated);
        return;
    }
    // Opened without O_CREAT, so it relies on createFile having made the file.
    mFileHandle = ::open(tmp.c_str(), O_WRONLY | O_CLOEXEC);
    if (mFileHandle < 0) {
        interruptWithErrCode(kTempNotCreated);
        return;
    }
    mReceivedData.clear();
}

void CkDownloader::onReceive(const core::Bytes& data, CkUrlLoader* loader) {
    if (loader != mLoader.get() || mFileHandle < 0) return;
    mTaskInfo->setCurOperatedSize(data.size());
    mReceivedData.insert(mReceivedData.end(), data.begin(), data.end());
    // With the limit at 16383, a buffer of exactly that size waits and 16384 bytes are written.
    // What stays behind is flushed by onComplete.
    if (mReceivedData.size() > kWriteThreshold && !flushBuffer()) {
        // A disk that refuses the bytes ends the transfer as not completed.
        interruptWithErrCode(kNotCompleted);
    }
}

void CkDownloader::onComplete(int32_t code, CkUrlLoader* loader) {
    if (loader != mLoader.get()) return;
    bool open = mFileHandle >= 0;
    int fd = mFileHandle;
    mFileHandle = -1;  // cancel() must not close it before the last write
    cancel();
    mErrCode = code;
    if (code != 0 || !open) {
        // cancel() saw -1 and closed nothing, so the descriptor has to be closed here.
        if (fd >= 0) ::close(fd);
        interruptWithErrCode(kNotCompleted);
        return;
    }
    mFileHandle = fd;
    bool written = flushBuffer();
    // The file is flushed and closed before the move, so the destination name appears only once
    // the last bytes have been written.
    closeFile();
    if (!written) {
        interruptWithErrCode(kNotCompleted);
        return;
    }
    if (CkFileManager::moveFile(tempPathFor(mLocalPath), mLocalPath)) {
        toInvoker(&CkDownloader::onFinishDownload);
    } else {
        interruptWithErrCode(kNotMoved);
    }
}

void CkDownloader::onBeginDownload() {
    mTaskInfo->setErrCode(0);
    // The size was stored on the work thread and is read here on the starting thread, hence the
    // atomic.
    mTaskInfo->setFileSize(mFileSize.load());
}

void CkDownloader::onDownloadError(int32_t code) { mTaskInfo->setErrCode(code); }

void CkDownloader::onFinishDownload() { mTaskInfo->setErrCode(0); }

}  // namespace cloud
