#pragma once
// The command processors as one object: the asking side and the answering side, owned by the
// LAN facade. Teardown clears the answering side's monitor and delegate first.
#include <memory>
#include <string>
#include <vector>

#include "lan/processor/LwClientProcessor.h"
#include "lan/processor/LwServerProcessor.h"

class LwProcessor {
public:
    LwProcessor();
    ~LwProcessor();

    LwToken getInfoForDevice(std::shared_ptr<LwDevice> device, std::shared_ptr<ILwDeviceInfoListener> listener);
    LwToken sendFiles(const std::vector<std::string>& paths, std::shared_ptr<LwDevice> device);
    LwToken shareFiles(const std::vector<std::shared_ptr<LwShakeFile>>& files, std::shared_ptr<LwDevice> device);
    void removeByToken(const LwToken& token, std::shared_ptr<LwDevice> device);
    void setSpiderMonitor(std::shared_ptr<ILwServerMonitor> monitor);
    void setDataFlowDelegate(std::shared_ptr<ILwTaskManager> delegate);
    void sendChangeMyDeviceInfo(const std::vector<std::shared_ptr<LwDevice>>& devices);

    std::shared_ptr<LwClientProcessor> mClient;
    std::shared_ptr<LwServerProcessor> mServer;
};
