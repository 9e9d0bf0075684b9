/*
 * Merges the peers reported by the transport contexts into a table keyed by peer id and forwards
 * transfer work to the processor and the task manager. Reports arrive through
 * LwSpiderDiscoveraProxy, hop to the main loop and fill or empty a slot of an LwProxyDevice; an
 * entry stays only while it still answers a context. Starting discovery also makes each chosen
 * context an app listener, and stopping undoes both. File lists combine what is on disk with what
 * the task manager has stored.
 */
#include "lan/LwSpider.h"

#include <algorithm>

#include "lan/LwDeviceContext.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace {
std::unique_ptr<LwSpider> gSpider;
}  // namespace

void LwIconInfo::onGetInfoForDeviceRet(std::shared_ptr<LwDevice> device, int retCode) {
    if (retCode != 0) return;
    // The local copy keeps the delegate alive through the call, even if the callback replaces it.
    if (auto d = LwSpider::defaultSpider().mUpdateDelegate) d->onIconUpdate(device);
}

void LwSpiderDiscoveraProxy::onMeetDevice(std::shared_ptr<LwPeer> peer) {
    // The lambda owns a reference to the peer until the main loop runs it, and looks the facade up
    // at that time instead of capturing a pointer that could go stale.
    core::RunLoop::main().post([peer] { LwSpider::defaultSpider().onMeetDevice(peer); });
}

void LwSpiderDiscoveraProxy::onUpdateDevice(std::shared_ptr<LwPeer> peer) {
    core::RunLoop::main().post([peer] { LwSpider::defaultSpider().onUpdateDevice(peer); });
}

void LwSpiderDiscoveraProxy::onMissDevice(std::shared_ptr<LwPeer> peer) {
    core::RunLoop::main().post([peer] { LwSpider::defaultSpider().onMissDevice(peer); });
}

LwSpider& LwSpider::defaultSpider() {
    // Creation takes no lock, so the first call must not race with another thread.
    if (!gSpider) gSpider = std::make_unique<LwSpider>();
    return *gSpider;
}

void LwSpider::resetForTesting() {
    // The facade goes first: its destructor may still run stopDiscover(), and its listener list
    // holds a raw pointer to the task manager.
    gSpider.reset();
    LwTaskManager::resetForTesting();
    OvSsdpInterface::resetForTesting();
}

LwSpider::LwSpider() {
    mTaskManager = LwTaskManager::taskManager();
    mProcessor = std::make_unique<LwProcessor>();
    mProcessor->setDataFlowDelegate(mTaskManager);
    mAppListeners.reserve(2);
    // Registered once here and not removed by stopDiscover(), so the task manager hears lifecycle
    // notices even while discovery is off. Being first in the list, it hears them before the
    // contexts.
    addAppListener(mTaskManager.get());
}

LwSpider::~LwSpider() {
    if (mSpiderStatus) stopDiscover();
}

std::shared_ptr<LwPeer> LwSpider::getMyDevice() {
    // Type 1 is asked whatever the discovery mask is; without such a context the result is null.
    LwDeviceContext* c = LwDeviceContext::getContextByType(1);
    return c ? c->getCurrentPeer() : nullptr;
}

void LwSpider::addAppListener(ILwSpiderApp* listener) {
    if (!listener) return;
    std::lock_guard<std::recursive_mutex> lock(mAppListenersLock);
    // restartDiscover() adds the contexts again without removing them, so this check is what keeps
    // a context from hearing each notice twice.
    if (std::find(mAppListeners.begin(), mAppListeners.end(), listener) == mAppListeners.end()) {
        mAppListeners.push_back(listener);
    }
}

void LwSpider::removeAppListener(ILwSpiderApp* listener) {
    std::lock_guard<std::recursive_mutex> lock(mAppListenersLock);
    mAppListeners.erase(std::remove(mAppListeners.begin(), mAppListeners.end(), listener), mAppListeners.end());
}

void LwSpider::onAppWillEnterForeground() {
    // Discovery starts before the broadcast so that the contexts it registers hear this notice
    // too.
    startDiscover();
    std::lock_guard<std::recursive_mutex> lock(mAppListenersLock);
    // The loop walks a copy, and the lock is recursive, so a listener may add or remove listeners
    // from inside its callback. One removed during the round is still called in that round.
    for (auto* l : std::vector<ILwSpiderApp*>(mAppListeners)) l->onAppWillEnterForeground();
}

void LwSpider::onAppDidEnterBackground() {
    // Discovery stops first, which takes the Wi-Fi context out of the listeners: the HTTP
    // server keeps running through the background.
    stopDiscover();
    std::lock_guard<std::recursive_mutex> lock(mAppListenersLock);
    for (auto* l : std::vector<ILwSpiderApp*>(mAppListeners)) l->onAppDidEnterBackground();
}

void LwSpider::onAppWillTerminate() {
    KV_LOG("onAppWillTerminate");
    {
        // The lock is released before shutdown(), because stopDiscover() takes mLock and then this
        // one; holding it across that call would reverse the lock order.
        std::lock_guard<std::recursive_mutex> lock(mAppListenersLock);
        for (auto* l : std::vector<ILwSpiderApp*>(mAppListeners)) l->onAppWillTerminate();
    }
    shutdown();
}

void LwSpider::shutdown() {
    stopDiscover();
    mProcessor->mServer->closeDown();
    mProcessor->mClient->cancelAll();
    // Both types are visited regardless of mSpiderType, so a context whose discovery was switched
    // off earlier is shut down as well.
    for (int type = 0; type <= 1; ++type) {
        if (LwDeviceContext* c = LwDeviceContext::getContextByType(type)) c->shutdown();
    }
}

void LwSpider::onMeetDevice(std::shared_ptr<LwPeer> peer) {
    if (!peer) return;
    const std::string peerId = peer->getPeerId();
    std::lock_guard<std::mutex> lock(mPeersLock);
    // operator[] inserts a null entry for an unknown id, which is how a newly met device is told
    // from one already seen on another transport.
    auto& d = mPeers[peerId];
    if (!d) {
        d = LwProxyDevice::create();
        // Icon records outlive table entries. A device that leaves and returns with the same
        // modify time causes no new fetch; a changed time causes one. mPeersLock is held here and
        // is not recursive, so getInfoForDevice() must not call back synchronously into a method
        // that takes it.
        auto icon = mIconTokens.find(peerId);
        if (icon == mIconTokens.end()) {
            LwToken token = mProcessor->getInfoForDevice(peer, nullptr);
            mIconTokens[peerId] = std::make_shared<LwIconInfo>(peerId, peer->getIconPathModifyTime(), token);
        } else if (icon->second->mIconModifyTime != peer->getIconPathModifyTime()) {
            icon->second->mToken = mProcessor->getInfoForDevice(peer, icon->second);
            icon->second->mIconModifyTime = peer->getIconPathModifyTime();
        }
    }
    d->setPeer(peer, peer->getDeviceType());
    auto device = d;
    // A peer type outside 0 to 2 is ignored by setPeer(), so a new entry would be left with no
    // context; it is dropped at once. The local pointer keeps the device alive, as the reference d
    // dies with the entry.
    if (!device->getContext()) mPeers.erase(peerId);
}

void LwSpider::onMissDevice(std::shared_ptr<LwPeer> peer) {
    if (!peer) return;
    std::lock_guard<std::mutex> lock(mPeersLock);
    auto it = mPeers.find(peer->getPeerId());
    if (it == mPeers.end()) return;
    // Only the slot of the reporting transport is emptied. A device met on types 0 and 1 survives
    // a miss on 0 by answering from 1, and is erased after the miss on 1.
    it->second->setPeer(nullptr, peer->getDeviceType());
    if (!it->second->getContext()) mPeers.erase(it);
}

void LwSpider::clearAllIcon() {
    std::lock_guard<std::mutex> lock(mPeersLock);
    // Devices already in the table are not fetched again by this; the icon check runs only when an
    // entry is created.
    mIconTokens.clear();
}

void LwSpider::checkDevice(const std::shared_ptr<LwProxyDevice>& device, const std::string& peerId) {
    if (device && !device->getContext()) mPeers.erase(peerId);
}

void LwSpider::setSpiderMonitor(std::shared_ptr<ILwServerMonitor> monitor) {
    mProcessor->setSpiderMonitor(std::move(monitor));
}

void LwSpider::startDiscover() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mSpiderStatus) doStartDiscover();
}

void LwSpider::restartDiscover() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Restarting does nothing while discovery is stopped. The inner scope then frees mPeersLock
    // before doStartDiscover() takes the listener lock, as the two must not be held together.
    if (!mSpiderStatus) return;
    {
        std::lock_guard<std::mutex> p(mPeersLock);
        mPeers.clear();
    }
    doStartDiscover();
}

void LwSpider::doStartDiscover() {
    if (!mProxy) mProxy = std::make_shared<LwSpiderDiscoveraProxy>();
    for (int i = 0; i <= 1; ++i) {
        // Bit i of the mask stands for transport type i. With the default mask 2, type 0 is
        // skipped (2 & 1 is 0) and type 1 starts (2 & 2 is 2). The caller holds mLock.
        if (!(mSpiderType & (1u << i))) continue;
        LwDeviceContext* c = LwDeviceContext::getContextByType(i);
        if (!c) continue;
        c->startDiscoverWithDelegate(mProxy);
        c->setDiscoverDelegate(mProxy);
        addAppListener(c);
    }
    mSpiderStatus = 1;
}

void LwSpider::stopDiscover() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mSpiderStatus) return;
    for (int i = 0; i <= 1; ++i) {
        // Relies on mSpiderType still being the mask of the running transports, which is why
        // setDiscoverDeviceType() stores a new mask only after its changes.
        if (!(mSpiderType & (1u << i))) continue;
        LwDeviceContext* c = LwDeviceContext::getContextByType(i);
        if (!c) continue;
        c->stopDiscover();
        c->setDiscoverDelegate(nullptr);
        removeAppListener(c);
    }
    mSpiderStatus = 0;
    mProxy.reset();
    std::lock_guard<std::mutex> p(mPeersLock);
    // The icon records are kept, so the next start does not fetch unchanged icons again.
    mPeers.clear();
}

void LwSpider::setDeviceUpdateDelegate(std::shared_ptr<ILwDeviceUpdateDelegate> delegate) {
    mUpdateDelegate = std::move(delegate);
}

std::vector<std::shared_ptr<LwProxyDevice>> LwSpider::getDeviceList() {
    std::lock_guard<std::mutex> lock(mPeersLock);
    std::vector<std::shared_ptr<LwProxyDevice>> out;
    // Copies let the caller read without the lock, since later slot changes touch only the table's
    // own objects. The list is ordered by peer id.
    for (auto& [id, d] : mPeers) out.push_back(d->copy());
    return out;
}

void LwSpider::setDiscoverDeviceType(unsigned mask) {
    if (mask == mSpiderType) return;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // While discovery is stopped only the mask is recorded, and the next start uses it.
        if (mSpiderStatus) {
            for (int i = 0; i <= 1; ++i) {
                const unsigned bit = 1u << i;
                // Transports whose bit is unchanged keep running. Going from 2 to 3 starts type 0
                // and leaves type 1 alone; going from 3 to 1 stops only type 1.
                if ((mSpiderType & bit) == (mask & bit)) continue;
                LwDeviceContext* c = LwDeviceContext::getContextByType(i);
                if (mask & bit) {
                    if (c) {
                        c->startDiscoverWithDelegate(mProxy);
                        addAppListener(c);
                    }
                } else {
                    clearDeviceByType(i);
                    if (c) {
                        c->stopDiscover();
                        removeAppListener(c);
                    }
                }
            }
        }
    }
    mSpiderType = mask;
}

void LwSpider::clearDeviceByType(int type) {
    std::lock_guard<std::mutex> lock(mPeersLock);
    for (auto it = mPeers.begin(); it != mPeers.end();) {
        // Devices also met on the other transport stay and answer from that slot.
        it->second->setPeer(nullptr, type);
        if (!it->second->getContext()) {
            it = mPeers.erase(it);
        } else {
            ++it;
        }
    }
}

void LwSpider::sendChangeMyDeviceInfo() {
    std::vector<std::shared_ptr<LwDevice>> devices;
    // getDeviceList() has released mPeersLock by the time the processor sends, so sending does not
    // block discovery reports.
    for (auto& d : getDeviceList()) devices.push_back(d);
    mProcessor->sendChangeMyDeviceInfo(devices);
}

LwToken LwSpider::sendFiles(const std::vector<std::string>& paths, std::shared_ptr<LwDevice> device) {
    return mProcessor->sendFiles(paths, std::move(device));
}

LwToken LwSpider::shareFiles(const std::vector<std::shared_ptr<LwShakeFile>>& files, std::shared_ptr<LwDevice> device) {
    return mProcessor->shareFiles(files, std::move(device));
}

void LwSpider::removeByToken(const LwToken& token, std::shared_ptr<LwDevice> device) {
    mProcessor->removeByToken(token, device);
    mTaskManager->removeByToken(token, device);
}

void LwSpider::removeFile(const LwFileInfoPtr& file, const LwToken& token, std::shared_ptr<LwDevice> device) {
    mTaskManager->removeFile(file, token, device);
}

LwToken LwSpider::getTokenByFile(const LwFileInfo& file) { return mTaskManager->getTokenByFile(file); }

std::vector<LwTaskInfoPtr> LwSpider::getTaskList() { return mTaskManager->getTaskList(); }

std::vector<LwTaskInfoPtr> LwSpider::getTaskListForDevice(std::shared_ptr<LwDevice> device) {
    auto list = mTaskManager->getTaskListForDevice(device);
    // A missing result becomes an empty list, so the caller cannot tell the two apart.
    return list ? *list : std::vector<LwTaskInfoPtr>{};
}

std::vector<LwFileInfoPtr> LwSpider::getFileListForTask(const LwTaskInfo& task) {
    auto list = mTaskManager->getFileListForTask(task.mToken);
    return list ? *list : std::vector<LwFileInfoPtr>{};
}

std::vector<LwFileInfoPtr> LwSpider::mergeWithDisk(std::vector<std::string> disk, std::vector<LwFileInfoPtr> stored) {
    // With nothing on disk the stored records pass through unchanged, in their own order and
    // including those without a local path.
    if (disk.empty()) return stored;
    std::map<std::string, LwFileInfoPtr> byPath;
    for (const auto& path : disk) {
        auto bare = std::make_shared<LwFileInfo>();
        bare->mLocalPath = path;
        byPath[path] = bare;
    }
    for (const auto& f : stored) {
        // A stored record replaces the bare one for its path. Disk paths b and a with stored
        // records for b and c give a bare, then b and c as stored, sorted by path. Records without
        // a path are left out here, as they have no key.
        if (!f->mLocalPath.empty()) byPath[f->mLocalPath] = f;
    }
    std::vector<LwFileInfoPtr> out;
    for (auto& [path, f] : byPath) out.push_back(f);
    return out;
}

std::vector<LwFileInfoPtr> LwSpider::getAllFileList() {
    LwFileManager fm;
    return mergeWithDisk(fm.getSpiderFileListForAllType(), mTaskManager->getAllFileList());
}

std::vector<LwFileInfoPtr> LwSpider::getFileListForType(int32_t category) {
    LwFileManager fm;
    auto disk = fm.getSpiderFileListForType(category);
    return mergeWithDisk(disk ? *disk : std::vector<std::string>{}, mTaskManager->getFileListForType(category));
}

bool LwSpider::removeLocalFile(const LwFileInfo& file) { return mTaskManager->removeLocalFile(file); }

void LwSpider::retryFile(const LwFileInfoPtr& file, const LwToken& token, std::shared_ptr<LwDevice> device) {
    if (!file || file->mStatus != LwFileStatus::kFailed) return;
    if (file->mType == LwTaskType::kShared) {
        // A failed share is not retried in place: its old record is removed and the same path,
        // size and URL are shared as a new task. The new token is not returned, so the caller must
        // not expect the old one to follow the transfer.
        mTaskManager->removeFile(file, token, device);
        auto share = LwShakeFile::initWithFileName(file->mLocalPath, file->mSize, file->mUrl);
        mProcessor->shareFiles({share}, device);
        return;
    }
    mTaskManager->retryFile(file, token, device);
}

void LwSpider::stopAllTask() { mTaskManager->stopAllTask(); }
