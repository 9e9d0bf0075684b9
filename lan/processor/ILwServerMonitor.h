#pragma once
// The seams between the command processors and the application: who decides on incoming
// offers (ILwServerMonitor, told on the main thread), the decision handle it gets
// (ILwServerMonitorSession, answered exactly once from any thread), and who hears the result
// of a server-info fetch (ILwDeviceInfoListener).
#include <memory>

class LwDevice;
class LwPeer;
class LwShakeFileGroup;

class ILwServerMonitorSession {
public:
    virtual ~ILwServerMonitorSession() = default;
    // Stores the choice and ends the wait of the offer's worker; false when there is nothing
    // to answer.
    virtual bool responseWithChooise(bool accept) = 0;
};

class ILwServerMonitor {
public:
    virtual ~ILwServerMonitor() = default;
    // An incoming offer, on the main thread. Answer the session once, now or later, from any
    // thread; the offering peer's request stays open until then.
    virtual void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup> group, std::shared_ptr<LwDevice> device,
                                              std::shared_ptr<ILwServerMonitorSession> session) = 0;
    virtual void onSessionOutTime(std::shared_ptr<ILwServerMonitorSession> session) {}
    virtual void onReceivedDownloaDilfesRequest() {}
    // A device introduced itself ("server_info_req"), on the main thread, after it was answered;
    // the avatar it carried, if any, is already stored at its avatar path. For observers only.
    virtual void onReceivedDeviceInfo(std::shared_ptr<LwPeer> peer) {}
};

class ILwDeviceInfoListener {
public:
    virtual ~ILwDeviceInfoListener() = default;
    // 0 for success, else the HTTP status of the reply.
    virtual void onGetInfoForDeviceRet(std::shared_ptr<LwDevice> device, int retCode) = 0;
};
