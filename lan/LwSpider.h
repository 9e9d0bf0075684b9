#pragma once
// The one object through which the screens use the LAN engine: discovery on the transports of
// a bit mask, the table of devices met (one LwProxyDevice per peer id, copies handed out), one
// server-info fetch per newly met device, the lifecycle notices fanned out to the parts that
// need them, and sends, shares, removals, retries and task queries forwarded to the command
// processor and the task manager.
//
// Call it on the main thread (sendChangeMyDeviceInfo may run on the cloud worker thread).
// Discovery reports reach it through LwSpiderDiscoveraProxy, which moves them to the main
// thread. Locks: the facade before mPeers, the facade before mAppListeners; mPeers and
// mAppListeners are never held together.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lan/LwPeer.h"
#include "lan/LwProtocols.h"
#include "lan/LwProxyDevice.h"
#include "lan/processor/ILwServerMonitor.h"
#include "lan/processor/LwProcessor.h"
#include "lan/task/LwTaskInfo.h"
#include "lan/task/LwTaskManager.h"

class LwIconInfo : public ILwDeviceInfoListener {
public:
    LwIconInfo(std::string peerId, std::string time, LwToken token)
        : mPeerId(std::move(peerId)), mIconModifyTime(std::move(time)), mToken(std::move(token)) {}
    void onGetInfoForDeviceRet(std::shared_ptr<LwDevice> device, int retCode) override;

    std::string mPeerId;
    std::string mIconModifyTime;
    LwToken mToken;
};

class LwSpiderDiscoveraProxy : public ILwDiscoveraDelegate {
public:
    void onMeetDevice(std::shared_ptr<LwPeer> peer) override;
    void onUpdateDevice(std::shared_ptr<LwPeer> peer) override;
    void onMissDevice(std::shared_ptr<LwPeer> peer) override;
};

class LwSpider : public ILwSpiderDiscovera, public ILwSpiderApp, public ILwDiscoveraDelegate {
public:
    static LwSpider& defaultSpider();
    // Tests: drops the facade (and the task manager); the next defaultSpider() makes new ones.
    static void resetForTesting();

    LwSpider();
    ~LwSpider() override;

    std::shared_ptr<LwPeer> getMyDevice();
    // Listeners are not owned: the task manager and the transport contexts live for the process.
    void addAppListener(ILwSpiderApp* listener);
    void removeAppListener(ILwSpiderApp* listener);

    void onAppWillEnterForeground() override;
    void onAppDidEnterBackground() override;
    void onAppWillTerminate() override;
    // Ends the engine: discovery stops, offers waiting for the monitor are refused, and every
    // thread the engine owns (server, discovery receiver, requests in flight) is stopped and
    // joined. Runs at the end of onAppWillTerminate(); call it before main returns. The main
    // loop need not run.
    void shutdown();

    void onMeetDevice(std::shared_ptr<LwPeer> peer) override;
    void onUpdateDevice(std::shared_ptr<LwPeer> peer) override {}
    void onMissDevice(std::shared_ptr<LwPeer> peer) override;
    void clearAllIcon();
    void checkDevice(const std::shared_ptr<LwProxyDevice>& device, const std::string& peerId);

    void setSpiderMonitor(std::shared_ptr<ILwServerMonitor> monitor);

    void startDiscover() override;
    void restartDiscover() override;
    void stopDiscover() override;
    void setDeviceUpdateDelegate(std::shared_ptr<ILwDeviceUpdateDelegate> delegate) override;
    std::vector<std::shared_ptr<LwProxyDevice>> getDeviceList() override;
    void setDiscoverDeviceType(unsigned mask) override;
    unsigned getDiscoverDeviceType() override { return mSpiderType; }
    void clearDeviceByType(int type);

    void sendChangeMyDeviceInfo();
    LwToken sendFiles(const std::vector<std::string>& paths, std::shared_ptr<LwDevice> device);
    LwToken shareFiles(const std::vector<std::shared_ptr<LwShakeFile>>& files, std::shared_ptr<LwDevice> device);
    void removeByToken(const LwToken& token, std::shared_ptr<LwDevice> device);
    void removeFile(const LwFileInfoPtr& file, const LwToken& token, std::shared_ptr<LwDevice> device);
    LwToken getTokenByFile(const LwFileInfo& file);
    std::vector<LwTaskInfoPtr> getTaskList();
    std::vector<LwTaskInfoPtr> getTaskListForDevice(std::shared_ptr<LwDevice> device);
    std::vector<LwFileInfoPtr> getFileListForTask(const LwTaskInfo& task);
    std::vector<LwFileInfoPtr> getAllFileList();
    std::vector<LwFileInfoPtr> getFileListForType(int32_t category);
    bool removeLocalFile(const LwFileInfo& file);
    void retryFile(const LwFileInfoPtr& file, const LwToken& token, std::shared_ptr<LwDevice> device);
    void stopAllTask();

    std::shared_ptr<ILwDeviceUpdateDelegate> mUpdateDelegate;
    std::shared_ptr<LwTaskManager> mTaskManager;
    std::unique_ptr<LwProcessor> mProcessor;
    uint8_t mSpiderStatus = 0;
    unsigned mSpiderType = 2;

private:
    void doStartDiscover();
    std::vector<LwFileInfoPtr> mergeWithDisk(std::vector<std::string> disk, std::vector<LwFileInfoPtr> stored);

    std::recursive_mutex mLock;
    std::mutex mPeersLock;
    std::map<std::string, std::shared_ptr<LwProxyDevice>> mPeers;
    std::map<std::string, std::shared_ptr<LwIconInfo>> mIconTokens;
    std::shared_ptr<LwSpiderDiscoveraProxy> mProxy;
    std::recursive_mutex mAppListenersLock;
    std::vector<ILwSpiderApp*> mAppListeners;
};
