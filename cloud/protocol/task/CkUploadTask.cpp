/*
 * Carries one upload from the commit request to the service's confirmation. start() sends the
 * commit, and its reply either names the URL for the file body or says that no body is needed.
 * Both ways lead to the verifying status, in which queryFile() asks for the node's state at
 * intervals until it is done, fails or reaches the query limit. The reply handlers and timers
 * check isStopped() before acting, so a stopped task tells its listener nothing more.
 */
#include "cloud/protocol/task/CkUploadTask.h"

#include "cloud/loader/CkUrlLoader.h"
#include "cloud/loader/CkXmlLoader.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/box/CkBox.h"
#include "cloud/protocol/box/CkCommandDocuments.h"
#include "cloud/protocol/model/CkFileProxy.h"
#include "cloud/protocol/model/CkReplyValue.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/Log.h"

namespace cloud {

// The session values are copied here, so the upload keeps those of the moment it was made even if
// the session changes later; a missing one becomes empty text. The gcid, cid and size are copied
// too, so the record must be filled in before the task is built.
CkUploadTask::CkUploadTask(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string localPath,
                           std::shared_ptr<ICkUploadListenner> listener)
    : CkUploader(std::move(taskInfo), std::move(url), std::move(localPath)), mUploaderListenner(std::move(listener)) {
    auto& box = CkFeedBox::instance();
    mRemotePath = mTaskInfo->mCloudPath;
    mVantrelSessionId = box.getVantrelSessionId().value_or("");
    mMemberSessionId = box.getSessionId().value_or("");
    mPeerId = Util::getPeerId();
    mUserId = box.getUserId().value_or("");
    mGcid = mTaskInfo->mGcid;
    mCid = mTaskInfo->mCid;
    mFileSize = mTaskInfo->mFileSize.load();
}

void CkUploadTask::setListener(std::shared_ptr<ICkUploadListenner> listener) {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    mUploaderListenner = std::move(listener);
}

std::shared_ptr<ICkUploadListenner> CkUploadTask::listener() {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    // Hands out a copy of the pointer, so the callback runs outside the mutex and may itself call
    // setListener().
    return mUploaderListenner;
}

void CkUploadTask::report(int32_t code) {
    if (auto l = listener()) l->onUploadCompleted(getRunnerId(), code);
}

// The listener hears the code while the task still has its old status; the failed status follows.
void CkUploadTask::fail(int32_t code) {
    report(code);
    setRunnerStatus(kCkRunnerFailed);
}

bool CkUploadTask::start() {
    std::optional<uint32_t> old;
    {
        // The check and the change share one lock, so a second start(), or one after stop(), finds
        // a status other than waiting and returns false.
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        if (mRunnerInfo->mStatus.load() != kCkRunnerWaiting) return false;
        old = exchangeStatus(kCkRunnerRunning);
    }
    mInvokeThread = core::RunLoop::currentShared();
    if (old) reportStatusChange(kCkRunnerRunning, *old);
    // An empty user id in the record skips this check. A record of user 7 under a session of user
    // 9 fails with -1, though start() still returns true.
    if (!mTaskInfo->mUserId.empty() && mTaskInfo->mUserId != mUserId) {
        // The session belongs to another account than the file's: nothing is sent under it. The
        // caller hears the failure on the next pass, after it has learnt the task id.
        KV_LOG("upload refused: the file belongs to another account than the session");
        auto me = uploadSelf();
        core::RunLoop::current().postDelayed(0.0, this, [me] {
            if (!me->isStopped()) me->fail(-1);
        });
        return true;
    }
    addFile();
    return true;
}

// Cancels the delayed calls posted under this task's tag; a task that was never started has no run
// loop to cancel on. The status becomes stopped before the loader is cancelled, so a reply that
// still arrives meets isStopped() and is dropped. The uploader's cancel() runs on the work thread,
// with a strong pointer keeping the task alive until then.
bool CkUploadTask::stop() {
    if (mInvokeThread) mInvokeThread->cancel(this);
    mQueryScheduled = false;
    std::optional<uint32_t> old;
    {
        std::lock_guard<CkRunnerInfo> guard(*mRunnerInfo);
        old = exchangeStatus(kCkRunnerStopped);
    }
    if (mCommandLoader) {
        mCommandLoader->cancel();
        mCommandLoader.reset();
    }
    setFuture(nullptr);
    auto me = self();
    mWorkThread->perform([me] { me->cancel(); });
    if (old) reportStatusChange(kCkRunnerStopped, *old);
    return true;
}

std::shared_ptr<CkXmlLoader> CkUploadTask::makeCommandLoader(
    const std::string& document, void (CkUploadTask::*handler)(const std::shared_ptr<CkDataLoaderResult>&)) {
    auto loader = CkXmlLoader::create();
    loader->setUrl(CkHosts::portalHost() + "/wireless_interface_netdisk?encrypt=1");
    loader->setHttpMethodPostWithData(core::Bytes(document.begin(), document.end()));
    auto me = uploadSelf();
    // The handler holds a strong pointer, so the task outlives its request; mCommandLoader lets
    // stop() cancel that request meanwhile.
    loader->setTarget(me, [me, handler](const std::shared_ptr<CkDataLoaderResult>& r) { ((*me).*handler)(r); });
    mCommandLoader = loader;
    setFuture(loader);
    return loader;
}

void CkUploadTask::addFile() {
    doc::Session session{mUserId, mVantrelSessionId, mPeerId};
    // The document carries the session id: it is never logged.
    auto loader = makeCommandLoader(doc::uploadCommit(session, mRemotePath, mGcid, mCid, mFileSize), &CkUploadTask::onAddFile);
    loader->run();
}

void CkUploadTask::onAddFile(const std::shared_ptr<CkDataLoaderResult>& result) {
    mCommandLoader.reset();
    setFuture(nullptr);
    if (isStopped()) return;
    // Three codes are checked in turn: the loader's error, the reply's status (200 expected) and
    // the file entry's status (0 expected). The listener gets the first one that is wrong.
    if (result->mErrCode != 0) {
        fail(result->mErrCode);
        return;
    }
    int32_t status = CkBox::getStatusCodeFromParseResult(*result);
    if (status != 200) {
        fail(status);
        return;
    }
    auto proxy = CkFileProxy::createFileProxyFromDictionary(result->mParseResult);
    if (!proxy) {
        // A 200 without its action tells neither where the body goes nor that none is needed.
        fail(-1);
        return;
    }
    if (proxy->mStatus != 0) {
        KV_LOG("%s : status = %d", __func__, proxy->mStatus);
        fail(proxy->mStatus);
        return;
    }
    if (proxy->mIsNeedUpload) {
        mUrl = proxy->mUploadUrl;
        mTransactionId = proxy->mTransactionId;
        mNodeId = proxy->mNodeId;
        // The URL comes from the reply, so its host is checked before uploadFile(); a refused one
        // ends the upload with -1 and no body is sent.
        if (!CkHosts::isCloudUrl(mUrl)) {
            KV_LOG("refused an upload URL outside the configured cloud hosts: %s", core::redactUrl(mUrl).c_str());
            fail(-1);
            return;
        }
        uploadFile();
        return;
    }
    // No body to send: the identifiers of a transfer are not taken, and the status queries name
    // the file by its path alone.
    setRunnerStatus(kCkRunnerVerifying);
    scheduleQuery();
}

void CkUploadTask::setCookies(CkUrlLoader& loader) {
    // The file is described as a single chunk: 5000 bytes give filesize 5000, chunksize 5000 and
    // chunkseq 0.
    const std::string size = std::to_string(mFileSize);
    loader.addCookieWithKey("sessionid", mMemberSessionId);
    loader.addCookieWithKey("userid", mUserId);
    loader.addCookieWithKey("peerid", mPeerId);
    loader.addCookieWithKey("transactionid", mTransactionId);
    loader.addCookieWithKey("nodeid", mNodeId);
    loader.addCookieWithKey("encrypttype", std::string("0"));
    loader.addCookieWithKey("iscompress", std::string("0"));
    loader.addCookieWithKey("filesize", size);
    loader.addCookieWithKey("chunksize", size);
    loader.addCookieWithKey("chunkseq", std::string("0"));
}

void CkUploadTask::onUploadError(int32_t code) {
    if (isStopped()) return;
    setFuture(nullptr);
    fail(code);
}

// A sent body is not yet a success: the task stays verifying until a query confirms the file.
void CkUploadTask::onFinishUpload() {
    if (isStopped()) return;
    setFuture(nullptr);
    mTaskInfo->setErrCode(0);
    setRunnerStatus(kCkRunnerVerifying);
    scheduleQuery();
}

// Posts a single query; the chain goes on only when onQueryFile() calls this again, so the
// interval runs from the last reply.
void CkUploadTask::scheduleQuery() {
    auto me = uploadSelf();
    mQueryScheduled = true;
    core::RunLoop::current().postDelayed(kQueryIntervalSeconds, this, [me] {
        if (!me->isStopped()) me->queryFile();
    });
}

void CkUploadTask::queryFile() {
    mQueryScheduled = false;
    doc::Session session{mUserId, mVantrelSessionId, mPeerId};
    auto loader = makeCommandLoader(doc::uploadQuery(session, mTransactionId, mRemotePath), &CkUploadTask::onQueryFile);
    ++mQueryCount;
    loader->run();
}

void CkUploadTask::onQueryFile(const std::shared_ptr<CkDataLoaderResult>& result) {
    mCommandLoader.reset();
    setFuture(nullptr);
    if (isStopped()) return;
    // The count went up when the query was sent, so the reply to query number kMaxQueries ends the
    // upload with -1 before its content is read.
    if (mQueryCount >= kMaxQueries) {
        fail(-1);
        return;
    }
    if (result->mErrCode != 0) {
        fail(result->mErrCode);
        return;
    }
    const core::Value* command = reply::command(result->mParseResult);
    if (!command || reply::text(*command, "type") != "query_resp") {
        fail(-1);
        return;
    }
    // A status that cannot be read is a failure of its own (-1), never the success code.
    std::optional<int32_t> status = reply::strictInt32(*command, "status");
    if (!status) {
        fail(-1);
        return;
    }
    if (*status != 200) {
        fail(*status);
        return;
    }
    const core::Value* response = reply::child(*command, "Response");
    const core::Value* node = response ? reply::child(*response, "node") : nullptr;
    // A missing node or an unreadable status becomes -1 and so reaches the last branch. 1 and 6
    // wait for another interval, 4 is the success, and other values fail.
    int32_t nodeStatus = node ? reply::strictInt32(*node, "status").value_or(-1) : -1;
    if (nodeStatus == 1 || nodeStatus == 6) {
        scheduleQuery();
    } else if (nodeStatus == 4) {
        report(0);
        setRunnerStatus(kCkRunnerSucceeded);
    } else {
        fail(-1);
    }
}

uint32_t CkTaskManager::startUploadTaskByFile(const std::string& localPath, const std::string& cloudPath,
                                              const std::string& userId, const std::string& cid,
                                              std::shared_ptr<ICkUploadListenner> listener) {
    auto info = std::make_shared<CkTaskInfo>();
    info->mUserId = userId;
    info->mCloudPath = cloudPath;
    info->mLocalPath = localPath;
    info->mCid = cid;
    // The size is read once here, and both the commit document and the cookies use it. The task
    // gets an empty URL because the commit reply supplies the real one.
    info->mFileSize = CkFileManager::getFileSize(localPath);
    auto task = std::make_shared<CkUploadTask>(info, "", localPath, std::move(listener));
    return uploadManager()->startTask(task);
}

void CkTaskManager::setUploadListener(std::shared_ptr<ICkUploadListenner> listener, uint32_t taskId) {
    // An unknown id or a runner of another type gives null, and the new listener is then not kept.
    auto task = std::dynamic_pointer_cast<CkUploadTask>(uploadManager()->getTaskByTaskId(taskId));
    if (task) task->setListener(std::move(listener));
}

}  // namespace cloud
