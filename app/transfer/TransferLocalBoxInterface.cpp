#include "app/transfer/TransferLocalBoxInterface.h"

#include "app/base/CKSystem.h"
#include "app/model/TransitManage.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "cloud/tools/Util.h"
#include "lan/LwPeer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr int32_t kMoveFailed = 2004;

// A cloud path inside the relay folder, without "." or ".." components or empty ones.
bool isRelayPath(const std::string& path) {
    const std::string folder = TransferLocalBoxInterface::kRelayFolder;
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    size_t start = folder.size();
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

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
    if (own.empty() || file.mDestUser->mPeerId != own) return false;
    if (file.mDestUser->mUserId != *userId || file.mSourUser->mUserId != *userId) return false;
    return isRelayPath(file.mFilePath) && !file.mShareUrl.empty();
}

void TransferLocalBoxInterface::onGetSupFileListRet(int32_t code, const std::vector<std::shared_ptr<cloud::CkSupFile>>& files,
                                                    const std::any&, int32_t, int32_t timeInterval) {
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
        mFileList.push_back(f);
        added = true;
    }
    if (added) downloadNextFile();
}

void TransferLocalBoxInterface::downloadNextFile() {
    if (mFileList.empty() || mDownloadTask != 0) return;
    mFile = mFileList.front();
    const auto userId = CKSystem::getUserId();
    if (!CKSystem::isLoged() || !userId) return;
    mFileList.pop_front();
    mDownloadTask = cloud::CkTaskManager::startDownloadTaskByUrl(mFile->mShareUrl, mFile->mFilePath, *userId,
                                                                shared_from_this());
    if (mDownloadTask == 0) mFileList.push_back(mFile);
}

void TransferLocalBoxInterface::onDownloadCompleted(uint32_t taskId, int32_t errCode) {
    if (taskId != mDownloadTask) return;
    mDownloadTask = 0;
    auto keep = shared_from_this();
    const auto userId = CKSystem::getUserId();
    if (!mFile || !userId) return;
    if (errCode == 0 || errCode == kMoveFailed) {
        auto files = cloud::CkFileManager::manager();
        if (files->isUserFilePathExist(*userId, mFile->mFilePath)) {
            if (auto path = files->getUserFilePath(*userId, mFile->mFilePath)) {
                storeThisFile(*path);
                return;
            }
        }
        // Nothing arrived: this file is skipped, the others go on.
        KV_LOG("relay download left no file; skipped");
    } else {
        // Tried again at the next poll.
        mFileList.push_back(mFile);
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
    TransitManage::transitFiles({localPath}, peer, TransitManage::kRelayReceived);
    if (!mFileList.empty()) downloadNextFile();
    else if (auto d = delegate.lock()) d->TransferonGetSupFileListRet();
}
