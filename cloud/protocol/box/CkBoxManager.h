#pragma once
// The runner manager of all boxes: five at a time, a box leaves the queue as soon as it
// succeeds, fails or is stopped. Its ids are the task ids of every service call. Only
// startRunner and stopRunner act; pause, resume and the queries answer nothing.
#include <memory>

#include "cloud/scheduler/CkRunnerManager.h"

namespace cloud {

class CkBoxManager : public CkRunnerManager {
public:
    static std::shared_ptr<CkBoxManager> defaultManager();
    // A fresh manager (ids from 1 again) for the next test; the old one's requests are stopped.
    static void resetDefaultForTesting();

    CkBoxManager();

    void pauseRunner(uint32_t) override {}
    void resumeRunner(uint32_t) override {}
    void pauseAllRunner() override {}
    void resumeAllRunner() override {}
    void stopAllRunner() override {}
    std::optional<std::vector<std::shared_ptr<CkRunnerInfo>>> getRunnerInfoListWithType(uint32_t) override {
        return std::nullopt;
    }
    std::shared_ptr<CkRunnerInfo> getRunnerInfo(uint32_t) override { return nullptr; }
};

}  // namespace cloud
