/*
 * The contract between a manager and its units of work: the manager assigns an id and a listener,
 * then drives the runner by start, stop, pause and resume, and reads its status to choose what to
 * start.
 */
#pragma once
#include <cstdint>
#include <memory>

#include "cloud/scheduler/CkRunnerInfo.h"
#include "cloud/scheduler/ICkRunnerStatusChangedListener.h"

namespace cloud {

class ICkRunner {
public:
    virtual ~ICkRunner() = default;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool pause() = 0;
    virtual bool resume() = 0;
    virtual std::shared_ptr<CkRunnerInfo> getRunnerInfo() = 0;
    virtual uint32_t getRunnerId() = 0;
    virtual void setRunnerId(uint32_t runnerId) = 0;
    virtual uint32_t getRunnerStatus() = 0;
    virtual void setRunnerStatus(uint32_t status) = 0;
    virtual void setRunnerStatusChangedListener(const std::shared_ptr<ICkRunnerStatusChangedListener>& listener) = 0;
};

}  // namespace cloud
