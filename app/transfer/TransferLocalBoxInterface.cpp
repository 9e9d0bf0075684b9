/*
 * Polls the relay for files addressed to this device and brings them down one at a time. The timer
 * calls handleTimer, whose request is answered in onGetSupFileListRet; accepted records join
 * mFileList, and downloadNextFile moves the front one to mFile and starts it. onDownloadCompleted
 * records the file through storeThisFile and goes on, or puts a failed one back. mDownloadTask is
 * the gate: while it is not 0, no other download starts.
 */
#include "app/transfer/TransferLocalBoxInterface.h"

#include "app/base/CKSystem.h"
#include "app/model/TransitManage.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "cloud/protocol/task/CkDownloader.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "cloud/tools/Util.h"
#include "lan/LwPeer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// A cloud path inside the relay folder, without "." or ".." components or empty ones.
bool isRelayPath(const std::string& path) {
    const std::string folder = TransferLocalBoxInterface::kRelayFolder;
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    size_t start = folder.size();
    // Runs up to and including the length so that a trailing slash is caught: in "/.transport/a/"
    // the part "a" ends at 13, start becomes 14, the path's length, and the empty part there
    // rejects it.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
        start = end + 1;
    }
    return true;
}

// "/.transport/x.jpg" -> "/.transport/x (n).jpg"; a name without an extension, or one that
// starts with its only dot, gets the number at its end.
std::string numberedPath(const std::string& path, int n) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    const std::string number = " (" + std::to_string(n) + ")";
    // Only a dot past the first character of the name marks an extension. In "/.transport/notes"
    // the last dot is at 1 and the name starts at 12, giving "/.transport/notes (1)".
    if (dot == std::string::npos || dot <= nameStart) return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

// One record of the pipe: the same file (its download address and path) from the same device.
bool sameRecord(const cloud::CkSupFile& a, const cloud::CkSupFile& b) {
    const std::string fromA = a.mSourUser ? a.mSourUser->mPeerId : std::string();
    const std::string fromB = b.mSourUser ? b.mSourUser->mPeerId : std::string();
    return a.mShareUrl == b.mShareUrl && a.mFilePath == b.mFilePath && fromA == fromB;
}

constexpr int kMaxNameVariants = 10000;

}  // namespace

// A shared_ptr must own the object before beginTimer, which calls weak_from_this. The observer and
// timer blocks hold it weakly, so neither keeps it alive; self.get() is the key under which the
// destructor removes the observer.
std::shared_ptr<TransferLocalBoxInterface> TransferLocalBoxInterface::init() {
    std::shared_ptr<TransferLocalBoxInterface> self(new TransferLocalBoxInterface());
    std::weak_ptr<TransferLocalBoxInterface> weak = self;
    core::NotificationCenter::defaultCenter().addObserver("USER_WILL_LOGOUT_NOTIFICATION", [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->notifylogout();
    }, self.get());
    self->mtimeInterval = kDefaultInterval;
    self->beginTimer();
    self->mCount = 0;
    return self;
}

TransferLocalBoxInterface::~TransferLocalBoxInterface() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    if (timer) timer->invalidate();
}

void TransferLocalBoxInterface::beginTimer() {
    if (timer) timer->invalidate();
    std::weak_ptr<TransferLocalBoxInterface> weak = weak_from_this();
    timer = core::Timer::scheduled(mtimeInterval, true, [weak] {
        if (auto s = weak.lock()) s->handleTimer();
    });
}

// The download at the end does not wait for the answer: a list with nothing new starts no
// download, so a file put back after a failure would otherwise stay in the queue.
void TransferLocalBoxInterface::handleTimer() {
    if (!CKSystem::isLoged()) return;
    cloud::CkFeedBox::instance().getSupFileListForFileStatus(0, false, shared_from_this(), {});
    // A file whose download failed waits for this poll to be tried again.
    downloadNextFile();
}

void TransferLocalBoxInterface::notifylogout() {
    if (CKSystem::isLoged()) cloud::CkFeedBox::instance().logoutSupWithObserver(shared_from_this(), {});
}

bool TransferLocalBoxInterface::isForThisDevice(const cloud::CkSupFile& file) {
    const auto userId = CKSystem::getUserId();
    if (!userId || userId->empty() || !file.mDestUser || !file.mSourUser) return false;
    const std::string own = cloud::Util::getPeerId();
    // An empty own id is refused first, or a record with an empty destination id would pass as
    // addressed here.
    if (own.empty() || file.mDestUser->mPeerId != own) return false;
    if (file.mDestUser->mUserId != *userId || file.mSourUser->mUserId != *userId) return false;
    return isRelayPath(file.mFilePath) && !file.mShareUrl.empty();
}

void TransferLocalBoxInterface::onGetSupFileListRet(int32_t code, const std::vector<std::shared_ptr<cloud::CkSupFile>>& files,
                                                    const std::any&, int32_t, int32_t timeInterval) {
    // The interval is taken before the code is looked at, so a failed answer can change it too.
    // With 60 running, 120 restarts the timer; 60 again, 0 or 3600 leaves it as it is.
    if (double(timeInterval) != mtimeInterval && timeInterval >= 1 && timeInterval <= 3599) {
        mtimeInterval = timeInterval;
        beginTimer();
    }
    if ((code != 0 && code != 200) || files.empty()) return;
    bool added = false;
    for (const auto& f : files) {
        if (!f || !isForThisDevice(*f)) {
            if (f) KV_LOG("relay record not for this device dropped");
            continue;
        }
        // Listed again while it waits here or comes down: it is fetched once.
        if (isQueuedOrDownloading(*f)) continue;
        // Queued at once, so a record listed twice in the same answer is found by the check above.
        mFileList.push_back(f);
        added = true;
    }
    if (added) downloadNextFile();
}

bool TransferLocalBoxInterface::isQueuedOrDownloading(const cloud::CkSupFile& file) const {
    // mFile keeps the last record after its download has ended, so it counts only while a task is
    // running.
    if (mDownloadTask != 0 && mFile && sameRecord(*mFile, file)) return true;
    for (const auto& queued : mFileList)
        if (queued && sameRecord(*queued, file)) return true;
    return false;
}

std::optional<std::string> TransferLocalBoxInterface::freeMirrorPath(const std::string& userId,
                                                                     const std::string& cloudPath) {
    // A name received before keeps its file: the new one comes down beside it under a free
    // name and is recorded as itself.
    auto files = cloud::CkFileManager::manager();
    std::string candidate = cloudPath;
    for (int n = 1; n <= kMaxNameVariants; ++n) {
        auto local = files->getUserFilePath(userId, candidate);
        if (!local) return std::nullopt;
        if (!core::files::exists(*local) && !core::files::exists(cloud::CkDownloader::tempPathFor(*local)))
            return candidate;
        // Numbered from cloudPath, not from the last candidate: "x (2).jpg" follows "x (1).jpg",
        // not "x (1) (2).jpg".
        candidate = numberedPath(cloudPath, n);
    }
    return std::nullopt;
}

void TransferLocalBoxInterface::downloadNextFile() {
    if (mFileList.empty() || mDownloadTask != 0) return;
    mFile = mFileList.front();
    const auto userId = CKSystem::getUserId();
    if (!CKSystem::isLoged() || !userId) return;
    // Removed only once the login is known, so without one the record stays at the front for a
    // later poll.
    mFileList.pop_front();
    auto target = freeMirrorPath(*userId, mFile->mFilePath);
    if (!target) {
        KV_LOG("relay file has no free name in the mirror; skipped");
        if (!mFileList.empty()) downloadNextFile();
        return;
    }
    mTargetPath = *target;
    mDownloadTask = cloud::CkTaskManager::startDownloadTaskByUrl(mFile->mShareUrl, mTargetPath, *userId,
                                                                shared_from_this());
    // No task was started, so the record goes to the end and waits; starting again from here could
    // loop.
    if (mDownloadTask == 0) mFileList.push_back(mFile);
}

void TransferLocalBoxInterface::onDownloadCompleted(uint32_t taskId, int32_t errCode) {
    if (taskId != mDownloadTask) return;
    // Cleared before anything below: downloadNextFile returns at once while it is set.
    mDownloadTask = 0;
    auto keep = shared_from_this();
    const auto userId = CKSystem::getUserId();
    if (!mFile || !userId) return;
    if (errCode == 0) {
        auto files = cloud::CkFileManager::manager();
        if (files->isUserFilePathExist(*userId, mTargetPath)) {
            if (auto path = files->getUserFilePath(*userId, mTargetPath)) {
                storeThisFile(*path);
                return;
            }
        }
        // Nothing arrived: this file is skipped, the others go on.
        KV_LOG("relay download left no file; skipped");
    } else {
        // Not fetched, or not moved into place (2004: the free name was taken meanwhile):
        // tried again at the next poll, under a name free then.
        mFileList.push_back(mFile);
        // No next download is started here: a lone failing file would be fetched again at once,
        // over and over. The others in the queue wait for the poll too.
        return;
    }
    if (!mFileList.empty()) downloadNextFile();
    else if (auto d = delegate.lock()) d->TransferonGetSupFileListRet();
}

void TransferLocalBoxInterface::storeThisFile(const std::string& localPath) {
    if (!mFile || !mFile->mSourUser) return;
    auto peer = LwPeer::create();
    peer->mPeerId = mFile->mSourUser->mPeerId;
    peer->mDeviceName = mFile->mSourUser->mDeviceName;
    peer->mOsVersion = mFile->mSourUser->mComputerName;
    peer->mProductType = 28;
    // Recorded before the queue goes on, because downloadNextFile overwrites mFile with the next
    // record.
    TransitManage::transitFiles({localPath}, peer, TransitManage::kRelayReceived);
    if (!mFileList.empty()) downloadNextFile();
    else if (auto d = delegate.lock()) d->TransferonGetSupFileListRet();
}
