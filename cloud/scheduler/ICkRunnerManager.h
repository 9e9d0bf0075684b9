/*
 * Abstract interface for running and controlling ICkRunner objects: startRunner takes a shared
 * runner and answers a uint32_t, the same type the stop, pause, resume, remove and info calls take
 * as runnerId.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/scheduler/ICkRunner.h"

namespace cloud {

class ICkRunnerManager {
public:
    // Virtual, so deleting through a pointer to this interface also runs the implementing class's
    // destructor.
    virtual ~ICkRunnerManager() = default;
    virtual uint32_t startRunner(const std::shared_ptr<ICkRunner>& runner) = 0;
    virtual void stopRunner(uint32_t runnerId) = 0;
    virtual void pauseRunner(uint32_t runnerId) = 0;
    virtual void resumeRunner(uint32_t runnerId) = 0;
    virtual void removeRunner(uint32_t runnerId) = 0;
    virtual void pauseAllRunner() = 0;
    virtual void resumeAllRunner() = 0;
    virtual void stopAllRunner() = 0;
    // nullopt (none) when no runner's status shares a bit with the mask.
    virtual std::optional<std::vector<std::shared_ptr<CkRunnerInfo>>> getRunnerInfoListWithType(uint32_t mask) = 0;
    virtual std::shared_ptr<CkRunnerInfo> getRunnerInfo(uint32_t runnerId) = 0;
};

}  // namespace cloud
