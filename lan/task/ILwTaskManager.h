#pragma once
// The operations of whoever keeps transfer tasks: the task manager, and the per-peer controller
// it forwards to. Both also take the embedded server's body hooks and the lifecycle notices.
#include <memory>

#include "lan/LwProtocols.h"
#include "lan/task/LwFileInfo.h"
#include "lan/task/LwToken.h"

class LwShakeFileGroup;

class ILwTaskManager : public ILwServerDelegate, public ILwSpiderApp {
public:
    ~ILwTaskManager() override = default;
    virtual void createTask(const LwShakeFileGroup& group, int32_t type, const std::shared_ptr<LwDevice>& device,
                            const LwToken& token) = 0;
    virtual void updateTask(const LwToken& token, const std::shared_ptr<LwDevice>& device, uint32_t status,
                            int32_t errCode) = 0;
    virtual void stopTask(const LwToken& token, const std::shared_ptr<LwDevice>& device) = 0;
    virtual void removeByToken(const LwToken& token, const std::shared_ptr<LwDevice>& device) = 0;
    virtual void removeFile(const LwFileInfoPtr& file, const LwToken& token,
                            const std::shared_ptr<LwDevice>& device) = 0;
    virtual void retryFile(const LwFileInfoPtr& file, const LwToken& token,
                           const std::shared_ptr<LwDevice>& device) = 0;
};
