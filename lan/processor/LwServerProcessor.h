#pragma once
// The answering side of the command protocol. As the server delegate of the Wi-Fi context it
// collects command bodies, answers "server_info_req" at once and, for "send_file_req", asks the
// monitor to accept or refuse while the HTTP worker waits (without spinning; an offer while no
// monitor is set, or from a request without a device Cookie, is refused at once). Requests to
// other paths (file bodies) go to the data-flow delegate, the task manager.
//
// Hooks run on the HTTP worker thread of each connection; mRequests has its own lock.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "lan/LwPeer.h"
#include "lan/LwProtocols.h"
#include "lan/LwServerRequest.h"
#include "lan/processor/ILwServerMonitor.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/task/LwToken.h"

class LwRequestSession {
public:
    explicit LwRequestSession(std::shared_ptr<LwServerRequest> request) : mRequest(std::move(request)) {}
    std::shared_ptr<LwServerRequest> mRequest;
    std::shared_ptr<LwPeer> mPeer;
    core::Bytes mContent;
    bool mOuttime = false;
    bool mTooLarge = false;
};

class LwServerMonitorSession : public ILwServerMonitorSession {
public:
    bool responseWithChooise(bool accept) override;
    // Blocks the calling worker until responseWithChooise() was called.
    void waitForChoice();
    bool choice() const;

    std::shared_ptr<LwServerRequest> mRequest;
    bool mNeedRunLoop = false;
    LwToken mToken;
    std::shared_ptr<LwDevice> mDevice;
    bool mChooise = false;

private:
    mutable std::mutex mMutex;
    std::condition_variable mCv;
};

class LwReceiveSendFileInfo {
public:
    std::shared_ptr<LwShakeFileGroup> mFileGrop;
    std::shared_ptr<ILwServerMonitorSession> mSession;
    std::shared_ptr<LwDevice> mDevice;
};

class ILwTaskManager;

class LwServerProcessor : public ILwServerDelegate, public std::enable_shared_from_this<LwServerProcessor> {
public:
    // Makes the processor and registers it as server delegate of the transport contexts.
    static std::shared_ptr<LwServerProcessor> create();
    ~LwServerProcessor() override;
    void unregister();

    bool onClientRequest(std::shared_ptr<LwServerRequest> request) override;
    bool onClientData(LwBodyPiece data, std::shared_ptr<LwServerRequest> request) override;
    bool onCompletedRequest(std::shared_ptr<LwServerRequest> request) override;
    void onKillRequest(std::shared_ptr<LwServerRequest> request) override;

    void setSpiderMonitor(std::shared_ptr<ILwServerMonitor> monitor);
    void setDataFlowDelegate(std::shared_ptr<ILwTaskManager> delegate);
    void sendReceiveSendFileActionToUI(const std::shared_ptr<LwReceiveSendFileInfo>& info);
    // The engine is going away: offers waiting for the monitor are refused now (returns once
    // their answers are written, at most 5 s), and every later offer is refused at once, so no
    // server worker is left waiting.
    void closeDown();

    static constexpr size_t kMaxCommandBody = 4 * 1024 * 1024;

private:
    std::shared_ptr<LwRequestSession> sessionOf(const std::shared_ptr<LwServerRequest>& request);
    void removeSession(const std::shared_ptr<LwServerRequest>& request);
    void answerOffer(const std::shared_ptr<LwRequestSession>& session, const std::shared_ptr<LwShakeFileGroup>& group,
                     const std::shared_ptr<LwDevice>& own);

    std::mutex mDelegateLock;
    std::shared_ptr<ILwServerMonitor> mMonitor;
    std::shared_ptr<ILwTaskManager> mDataFlowDelegate;
    std::mutex mLock;
    std::map<std::string, std::shared_ptr<LwRequestSession>> mRequests;
    bool mClosing = false;                                         // under mLock
    std::set<std::shared_ptr<LwServerMonitorSession>> mWaiting;   // offers waiting for the monitor (mLock)
    int mAnswering = 0;                                            // offers being answered (mLock)
    std::condition_variable mAnswered;
};
