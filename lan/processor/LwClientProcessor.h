#pragma once
// The asking side of the command protocol: server-info fetches and file offers (push and
// share by URL) sent to a peer's "/ov_server_info?cmd", each tracked by an LwConnectionInfo
// until its reply turns into task status changes or a listener call.
//
// Called on the main thread (sendChangeMyDeviceInfo also from a worker); connection callbacks
// arrive on the run loop of the thread that sent the request. mConnections has its own lock.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lan/LwDevice.h"
#include "lan/LwProtocols.h"
#include "lan/processor/ILwServerMonitor.h"
#include "lan/processor/LwShakeFile.h"
#include "lan/task/LwToken.h"

class LwConnectionInfo {
public:
    static std::shared_ptr<LwConnectionInfo> initWithToken(const LwToken& token, int32_t type,
                                                           std::shared_ptr<LwDevice> device);

    LwToken mToken;
    LwToken mTaskToken;
    int32_t mType = 0;  // 2 file offer, 3 server-info fetch
    core::Bytes mContent;
    std::shared_ptr<LwDevice> mDevice;
    std::shared_ptr<ILwConnection> connect;
    std::shared_ptr<ILwDeviceInfoListener> mListener;
};

class LwClientProcessor : public ILwConnectionDelegate, public std::enable_shared_from_this<LwClientProcessor> {
public:
    LwToken getInfoForDevice(std::shared_ptr<LwDevice> device, std::shared_ptr<ILwDeviceInfoListener> listener);
    LwToken sendFiles(const std::vector<std::string>& paths, std::shared_ptr<LwDevice> device);
    LwToken shareFiles(const std::vector<std::shared_ptr<LwShakeFile>>& files, std::shared_ptr<LwDevice> device);
    void removeByToken(const LwToken& token, std::shared_ptr<LwDevice> device);
    void sendChangeMyDeviceInfo(const std::vector<std::shared_ptr<LwDevice>>& devices);
    // Withdraws every command in flight: no callback follows, and the connections let go of
    // this processor (each holds its delegate until its last event).
    void cancelAll();

    void onResponseWithStatus(int status, const LwHeaderDictionary& headers, std::shared_ptr<ILwConnection> connection) override;
    void onDataSent(uint64_t sent, uint64_t allSize, std::shared_ptr<ILwConnection> connection) override {}
    void onDataReceived(const core::Bytes& data, std::shared_ptr<ILwConnection> connection) override;
    void onCompletedWitErr(int error, std::shared_ptr<ILwConnection> connection) override;

    // Tests: how many commands are pending.
    size_t pendingCount();

private:
    std::shared_ptr<LwConnectionInfo> recordOf(const std::shared_ptr<ILwConnection>& connection);
    LwToken send(const std::shared_ptr<LwConnectionInfo>& record, const std::string& xml);

    std::mutex mLock;
    std::map<std::string, std::shared_ptr<LwConnectionInfo>> mConnections;
};
