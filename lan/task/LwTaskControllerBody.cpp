// The movement of file bodies: sending each file of a send task with one POST, receiving each
// file of a receive task through the embedded server's hooks, fetching shared URLs with a GET.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>

#include "lan/LwClientRequestInfo.h"
#include "lan/LwDeviceContext.h"
#include "lan/LwPeer.h"
#include "lan/db/FileInfoTable.h"
#include "lan/task/LwTaskController.h"
#include "lan/task/TaskCreator.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"


// ---- sending --------------------------------------------------------------------------------

void LwTaskController::startUploadTask() {
    if (mUploader) return;
    LwDevicePtr device = getMDevice();
    if (!device) return;
    LwTaskInfoPtr task = getFirstWaitingTaskForType(LwTaskType::kSend);
    if (!task) return;
    LwFileInfoPtr file;
    {
        std::lock_guard<std::recursive_mutex> fl(task->mLock);
        file = task->firstWaitingFile();
        if (file) file->mStatus = LwFileStatus::kRunning;
    }
    if (!file) return;
    LwDeviceContext* context = device->getContext();
    if (!context) {
        task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
        return;
    }
    auto info = LwClientRequestInfo::create();
    // The path is the file's name as offered, and the peer decodes it once: a "#" or "?" left
    // as it is would end the path there, so the name is escaped whole here.
    std::string name;
    for (char c : LwURLLoader::escapeUrlText(file->mName)) {
        if (c == '#') name += "%23";
        else if (c == '?') name += "%3F";
        else name += c;
    }
    info->mUrl = "http://" + device->getIp() + ":" + device->getPort() + "/" + name;
    info->mUrlEscaped = true;
    info->mMethod = "POST";
    info->mCookies["transaction_id"] = file->mTaskId;
    info->mFilePath = file->mLocalPath;
    mUploader = context->sendRequest(info, device, shared_from_this());
    startClientOutTime(task->mToken);
    if (mUploader) {
        mUploader->setUserData(file);
    } else {
        task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
    }
}

void LwTaskController::onResponseWithStatus(int status, const LwHeaderDictionary&, ILwConnectionPtr connection) {
    LwFileInfoPtr file = fileOf(connection->getUserData());
    if (!file) return;
    LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId);
    if (!task) return;
    startClientOutTime(task->mToken);
    if (status != 200) task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
}

void LwTaskController::onDataSent(uint64_t sent, uint64_t, ILwConnectionPtr connection) {
    LwFileInfoPtr file = fileOf(connection->getUserData());
    if (!file) return;
    LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId);
    if (!task) return;
    touchOutTime(task->mToken, true);
    std::lock_guard<std::recursive_mutex> fl(task->mLock);
    file->updateProgress(sent);
}

void LwTaskController::onDataReceived(const core::Bytes&, ILwConnectionPtr) {}

void LwTaskController::onCompletedWitErr(int err, ILwConnectionPtr connection) {
    LwFileInfoPtr file = fileOf(connection->getUserData());
    if (!file) return;
    LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId);
    if (err != 0) {
        if (task) task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
        stopFile(file);
    } else if (task && file->mStatus != LwFileStatus::kFailed) {
        task->updateFileStatus(LwFileStatus::kDone, LwErrCode::kNone, *file);
    }
    if (mUploader == connection) mUploader = nullptr;
    connection->setUserData(std::any());
    startUploadTask();
    if (!task) return;
    if (task->isFinishTask()) {
        stopClientOutTime(task->mToken);
        postEndNotifications(task);
    } else {
        startClientOutTime(task->mToken);
    }
}

// ---- receiving ------------------------------------------------------------------------------

namespace {

// Moves from onto to unless something is there already (then errno is EEXIST).
bool placeWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

bool LwTaskController::openHandle(const LwFileInfoPtr& file) {
    std::lock_guard<std::mutex> lock(mHandleLock);
    const std::string key = file->getProxy();
    if (mFileHandleDic.count(key)) return false;
    // The body goes to a temporary file of its own, opened once; only a complete body is ever
    // moved to the final name, and never over a file that is already there (closeHandle picks
    // another name then). The target is not looked up here too: that cost a failed lookup of the
    // path for every file, and a name free now could still be taken before the body ends.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = LwFileManager::receiveTempPath(file->mLocalPath, attempt);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT) {
            // The category folder is made when a body first needs it (or again, after it was
            // removed), not looked up on disk for every file.
            LwFileManager::mkDir(LwFileManager().getSpiderHomePathForType(LwFileManager::categoryOfFile(file->mLocalPath)));
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        mFileHandleDic[key] = OpenBody{fd, temp, false};
        return true;
    }
    return false;
}

bool LwTaskController::closeHandle(const LwFileInfoPtr& file, bool complete) {
    OpenBody body;
    {
        std::lock_guard<std::mutex> lock(mHandleLock);
        auto it = mFileHandleDic.find(file->getProxy());
        if (it == mFileHandleDic.end()) return false;
        body = it->second;
        mFileHandleDic.erase(it);
    }
    const bool written = ::close(body.fd) == 0 && !body.writeFailed;
    if (!complete || !written) {
        ::unlink(body.tempPath.c_str());
        return false;
    }
    const std::string before = file->mLocalPath;
    std::string target = before;
    for (int attempt = 0; !placeWithoutReplacing(body.tempPath, target); ++attempt) {
        if (errno != EEXIST || attempt >= 1000) {
            ::unlink(body.tempPath.c_str());
            return false;
        }
        // Another body took the name meanwhile.
        target = uniqueReceivePath(before);
    }
    if (target != before) {
        file->mLocalPath = target;
        FileInfoTable::updateItemWhereNameTaskIdAndPath(file->mName, file->mTaskId, before, *file);
    }
    return true;
}

void LwTaskController::answerBadRequest(const LwServerRequestPtr& request) {
    if (!request || !request->mResponse) return;
    request->mResponse->setMResponseStatus(400);
    LwDevicePtr own;
    if (LwDevicePtr device = getMDevice()) {
        if (LwDeviceContext* c = device->getContext()) own = c->getCurrentPeer();
    }
    request->responseWithDevice(own);
}

bool LwTaskController::onClientRequest(LwServerRequestPtr request) {
    if (!request) return false;
    LwDevicePtr device = getMDevice();
    LwTaskInfoPtr task;
    LwFileInfoPtr file;
    // Bodies come only from the address the offer came from.
    const bool fromPeer = device && requestRemoteAddress(*request) == device->getIp();
    if (fromPeer) {
        std::lock_guard<std::recursive_mutex> lock(mTaskLock);
        for (const auto& t : mTaskInfoList) {
            if (t->mType != LwTaskType::kReceive) continue;
            // The first waiting record of that name in offered order (the list is in reverse):
            // two files of one name are both taken.
            file = t->lastWaitingFileWithUrl(request->mUrl);
            if (file) {
                task = t;
                break;
            }
        }
    }
    if (task && file && task->updateFileStatus(LwFileStatus::kRunning, LwErrCode::kNone, *file) && openHandle(file)) {
        startServerOutTime(task->mToken);
        // A stalled body is ended by the task's timer alone, always with a 400.
        request->keepReadingUntilAnswered();
        storeBodyDirectly(task, file, request);
        request->setUserData(file);
        std::lock_guard<std::recursive_mutex> rl(mRequestLock);
        mServerRequestInfo[file->getProxy()] = request;
        return true;
    }
    if (task && file && file->mStatus == LwFileStatus::kRunning) {
        // The file could not be created.
        task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
    }
    LwDevicePtr own;
    if (device) {
        if (LwDeviceContext* c = device->getContext()) own = c->getCurrentPeer();
    }
    request->interruptWithDevice(own);
    return false;
}

void LwTaskController::storeBodyDirectly(const LwTaskInfoPtr& task, const LwFileInfoPtr& file,
                                         const LwServerRequestPtr& request) {
    uint64_t already;
    {
        std::lock_guard<std::recursive_mutex> fl(task->mLock);
        already = file->mProgress;
    }
    if (already >= file->mSize) return;
    // Under the handle's lock, so the descriptor handed over is the body's own: the server
    // keeps a duplicate, and a stop that closes ours meanwhile cannot send the bytes elsewhere.
    std::lock_guard<std::mutex> lock(mHandleLock);
    auto it = mFileHandleDic.find(file->getProxy());
    // Never more than the offered size reaches the disk: the rest would come as bytes.
    if (it != mFileHandleDic.end()) request->storeBodyIn(it->second.fd, file->mSize - already);
}

bool LwTaskController::onClientData(LwBodyPiece data, LwServerRequestPtr request) {
    if (!request) return true;
    LwFileInfoPtr file = fileOf(request->getUserData());
    if (!file) return true;
    LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId);
    if (!task) return true;
    touchOutTime(task->mToken, false);
    uint64_t already;
    {
        std::lock_guard<std::recursive_mutex> fl(task->mLock);
        already = file->mProgress;
    }
    {
        std::lock_guard<std::mutex> lock(mHandleLock);
        auto it = mFileHandleDic.find(file->getProxy());
        if (it != mFileHandleDic.end()) {
            if (data.storedBytes() > 0) {
                // The server wrote these into the file itself.
                if (data.storeFailed()) it->second.writeFailed = true;
            } else if (already < file->mSize) {
                // Never more than the offered size reaches the disk. Written straight from the
                // server's buffer: a piece is as large as the socket had, a buffer of our own
                // would only add a copy.
                const size_t n = static_cast<size_t>(std::min<uint64_t>(data.size(), file->mSize - already));
                if (!core::files::writeAll(it->second.fd, data.data(), n)) it->second.writeFailed = true;
            }
        }
    }
    std::lock_guard<std::recursive_mutex> fl(task->mLock);
    file->mProgress += data.bodyBytes();
    return true;
}

bool LwTaskController::onCompletedRequest(LwServerRequestPtr request) {
    if (!request) return false;
    LwFileInfoPtr file = fileOf(request->getUserData());
    if (!file) return false;
    request->setUserData(std::any());
    bool stillOpen;
    {
        std::lock_guard<std::recursive_mutex> rl(mRequestLock);
        stillOpen = mServerRequestInfo.erase(file->getProxy()) > 0;
    }
    LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId);
    bool whole = false;
    if (task) {
        std::lock_guard<std::recursive_mutex> fl(task->mLock);
        whole = file->mProgress == file->mSize && !file->isEnded();
    }
    // Only a whole body of a file still under way goes into place; the rest leaves nothing.
    whole = closeHandle(file, whole) && whole;
    if (!task) return false;
    if (whole) {
        // A file failed meanwhile (background, time-out) stays failed, and so the sender is
        // told it did not arrive.
        if (!task->updateFileStatus(LwFileStatus::kDone, LwErrCode::kNone, *file)) whole = false;
    } else {
        task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
    }
    if (task->isFinishTask()) {
        stopServerOutTime(task->mToken);
        postEndNotifications(task);
    } else {
        startServerOutTime(task->mToken);
    }
    if (whole) return true;
    // A body of another length than offered, or for a file that has failed, is refused (the
    // sender marks its file failed).
    if (stillOpen) answerBadRequest(request);
    return false;
}

void LwTaskController::onKillRequest(LwServerRequestPtr request) {
    if (request) request->setUserData(std::any());
}

// ---- fetching shared URLs -------------------------------------------------------------------

namespace {

// Shared URLs are fetched over http or https only. The loader checks every address it
// connects to; this only spares a request for URLs that plainly name this machine.
bool isFetchableUrl(const std::string& url, const std::string& ownIp) {
    std::string rest;
    if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
    } else {
        return false;
    }
    std::string host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (!host.empty() && host[0] == '[') return false;  // IPv6 literals are not spoken on this LAN
    host = host.substr(0, host.find(':'));
    if (host.empty() || host == "localhost" || host == ownIp || host == "0.0.0.0") return false;
    if (host.rfind("127.", 0) == 0 || host.rfind("169.254.", 0) == 0) return false;
    return true;
}

}  // namespace

void LwTaskController::startDownloadNetDiskTask() {
    KV_LOG("startDownloadNetDiskTask start");
    std::weak_ptr<LwTaskController> weak = weak_from_this();
    core::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->download();
    });
}

void LwTaskController::download() {
    LwTaskInfoPtr task = getFirstWaitingTaskForType(LwTaskType::kFetch);
    if (!task) return;
    LwFileInfoPtr file;
    {
        std::lock_guard<std::recursive_mutex> fl(task->mLock);
        file = task->firstWaitingFile();
        if (file) file->mStatus = LwFileStatus::kRunning;
    }
    if (!file) return;
    std::string ownIp;
    if (LwDevicePtr device = getMDevice()) {
        if (LwDeviceContext* c = device->getContext()) {
            if (auto own = c->getCurrentPeer()) ownIp = own->getIp();
        }
    }
    if (!isFetchableUrl(file->mUrl, ownIp)) {
        task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
        if (task->isFinishTask()) {
            stopServerOutTime(task->mToken);
            postEndNotifications(task);
        }
        startDownloadNetDiskTask();
        return;
    }
    auto loader = LwURLLoader::create();
    mNetDownloader = loader;
    loader->setRefusesLocalAddresses(true);
    loader->addArgWithKey("name", file->mName);
    loader->setUserData(file);
    loader->setMDelegate(shared_from_this());
    loader->setUrl(file->mUrl);
    KV_LOG("%s", core::redactUrl(file->mUrl).c_str());
    {
        // The server thread copies the task's records (storing rows) under this lock.
        std::lock_guard<std::recursive_mutex> fl(task->mLock);
        file->mProgress = 0;
    }
    loader->run();
    startServerOutTime(task->mToken);
}

void LwTaskController::onResponse(int status, const LwHeaderDictionary& headers, LwURLLoader* loader) {
    LwFileInfoPtr file = fileOf(loader->getUserData());
    if (!file) return;
    LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId);
    KV_LOG("onResponse statusCode = %d", status);
    if (task) startServerOutTime(task->mToken);
    int64_t length = -1;
    if (auto it = headers.find("Content-Length"); it != headers.end()) {
        try {
            length = std::stoll(it->second);
        } catch (...) {
            length = -1;
        }
    }
    // A 0-byte shared file can be fetched too.
    if (status == 200 && length >= 0 && static_cast<uint64_t>(length) == file->mSize) {
        {
            std::unique_lock<std::recursive_mutex> fl;
            if (task) fl = std::unique_lock<std::recursive_mutex>(task->mLock);
            file->mProgress = 0;
        }
        openHandle(file);
    } else {
        // The answer is rejected: nothing it carries counts.
        loader->setUserData(std::any());
        loader->cancel();
        if (mNetDownloader.get() == loader) mNetDownloader = nullptr;
        if (task) {
            task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
            if (task->isFinishTask()) {
                stopServerOutTime(task->mToken);
                postEndNotifications(task);
            }
        }
        startDownloadNetDiskTask();
    }
}

void LwTaskController::onReceive(const core::Bytes& data, LwURLLoader* loader) {
    LwFileInfoPtr file = fileOf(loader->getUserData());
    if (!file) return;
    LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId);
    if (task) touchOutTime(task->mToken, false);
    {
        std::lock_guard<std::mutex> lock(mHandleLock);
        auto it = mFileHandleDic.find(file->getProxy());
        if (it != mFileHandleDic.end() && !core::files::writeAll(it->second.fd, data.data(), data.size())) {
            it->second.writeFailed = true;
        }
    }
    if (task) {
        std::lock_guard<std::recursive_mutex> fl(task->mLock);
        file->updateProgress(data.size());
    }
}

void LwTaskController::onComplete(int code, LwURLLoader* loader) {
    LwFileInfoPtr file = fileOf(loader->getUserData());
    if (!file) return;
    loader->setUserData(std::any());
    LwTaskInfoPtr task = getTaskInfoByTaskId(file->mTaskId);
    const bool placed = closeHandle(file, task && code == 0 && file->mProgress == file->mSize);
    if (mNetDownloader.get() == loader) mNetDownloader = nullptr;
    if (!task) return;
    if (!placed) {
        task->updateFileStatus(LwFileStatus::kFailed, LwErrCode::kFailed, *file);
    } else {
        task->updateFileStatus(LwFileStatus::kDone, LwErrCode::kNone, *file);
    }
    // The next waiting file starts whatever the outcome of this one.
    startDownloadNetDiskTask();
    if (task->isFinishTask()) {
        stopServerOutTime(task->mToken);
        postEndNotifications(task);
    } else {
        startServerOutTime(task->mToken);
    }
}
